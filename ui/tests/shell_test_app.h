// The one QApplication of the shell tests (with the theme installed), a
// helper that runs the event loop until a condition holds, and a core over
// temporary folders for building main windows, and a job that holds a
// runner busy.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <future>
#include <memory>

#include "app/kiv.h"
#include "core/job_runner.h"
#include "core/platform.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace shelltest {

QApplication& app();

using kivtest::wait_until;

// Holds a job runner busy: a job that runs until finish() (or the end of the
// test) lets it return. A page test uses it to check what the page does while
// another job runs.
class HeldJob {
 public:
  explicit HeldJob(kiv::JobRunner& runner) : gate_(release_.get_future().share()) {
    started_ = runner.start([gate = gate_] { gate.wait(); }, [done = done_] { *done = true; });
  }
  ~HeldJob() { open(); }
  bool started() const { return started_; }
  // Lets the work return and waits for the completion on the UI thread.
  bool finish() {
    open();
    return wait_until([this] { return *done_; });
  }

 private:
  void open() {
    if (!opened_) release_.set_value();
    opened_ = true;
  }
  std::promise<void> release_;
  std::shared_future<void> gate_;
  std::shared_ptr<bool> done_ = std::make_shared<bool>(false);
  bool started_ = false;
  bool opened_ = false;
};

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
