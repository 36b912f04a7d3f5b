// The one QApplication of the theme tests, made on first use and kept for the
// whole test program (Qt allows one per process).
#pragma once

#include <QApplication>

#include "testsupport/qt/qt_app.h"

namespace themetest {

inline QApplication& app() { return *kivtest::widgets_app("theme_tests", kivtest::QtScreen::OffscreenUnlessSet); }

// The application with the theme installed (done once).
QApplication& themed_app();

using kivtest::wait_until;

}  // namespace themetest
