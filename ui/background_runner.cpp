#include "ui/background_runner.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

#include "ui/main_window.h"

namespace kivui {

BackgroundRunner::BackgroundRunner(MainWindow& window_, std::string data_dir_, std::int64_t wow_pid_)
    : QObject(&window_), window(window_), data_dir(std::move(data_dir_)), wow_pid(wow_pid_) {}

BackgroundRunner::~BackgroundRunner() = default;

void BackgroundRunner::start() {
  // Once the event loop runs: one pass, then the end of the program.
  QTimer::singleShot(0, this, [this] {
    window.run_background_pass([] { QCoreApplication::quit(); });
  });
}

}  // namespace kivui
