// The one QApplication of the shell tests (with the theme installed), a
// helper that runs the event loop until a condition holds, and a core over
// temporary folders for building main windows.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>

#include "app/kiv.h"
#include "core/platform.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace shelltest {

QApplication& app();

// Runs the event loop until pred holds or ms have passed; returns pred().
inline bool wait_until(const std::function<bool()>& pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return pred();
}

// Runs the event loop for ms milliseconds.
inline void spin(int ms) {
  wait_until([] { return false; }, ms);
}

// A core whose scan looks only inside one temporary folder (which holds one
// game with both versions) and whose store lies there too.
struct World {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock;
  std::unique_ptr<kiv::Kiv> kiv;

  World();
};

}  // namespace shelltest
