// The one QApplication of the theme tests, made on first use and kept for the
// whole test program (Qt allows one per process).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace themetest {

inline QApplication& app() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "theme_tests";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);
}

// The application with the theme installed (done once).
QApplication& themed_app();

// Runs the event loop until pred holds or ms have passed; returns pred().
inline bool wait_until(const std::function<bool()>& pred, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return pred();
}

}  // namespace themetest
