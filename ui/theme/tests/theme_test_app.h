// The one QApplication of the theme tests, made on first use and kept for the
// whole test program (Qt allows one per process).
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

#include "testsupport/qt/qt_app.h"

namespace themetest {

inline QApplication& app() { return *kivtest::widgets_app("theme_tests", kivtest::QtScreen::OffscreenUnlessSet); }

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
