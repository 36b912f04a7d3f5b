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
#include "testsupport/qt/qt_app.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace shelltest {

QApplication& app();

using kivtest::wait_until;

// Runs the event loop for ms milliseconds.
inline void spin(int ms) { kivtest::run_events_for(ms); }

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
