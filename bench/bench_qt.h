// The Qt application of the benchmarks that build widgets or run an event
// loop, made as the first step of their main() (MainSteps::start).
#pragma once

#include <QApplication>
#include <QCoreApplication>

#include <memory>

#include "testsupport/qt/qt_app.h"

namespace kivbench {

// A widgets application on the given screen.
inline auto widgets_app(kivtest::QtScreen screen) {
  return [screen](int& argc, char** argv) -> std::shared_ptr<void> {
    return kivtest::make_widgets_app(argc, argv, screen);
  };
}

// A plain application, for an event loop without widgets.
inline std::shared_ptr<void> core_app(int& argc, char** argv) { return std::make_shared<QCoreApplication>(argc, argv); }

}  // namespace kivbench
