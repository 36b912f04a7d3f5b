// A widgets application for the auction table tests, and row builders.
#pragma once

#include <QApplication>

#include <string>

#include "market/screener.h"
#include "testsupport/qt/qt_app.h"

namespace tabletest {

inline void ensure_widgets_app() { kivtest::widgets_app("kiv-tests", kivtest::QtScreen::OffscreenUnlessSet); }

inline qv::ScreenerRow row(long long id, const std::string& name, long long lowest = 100) {
  qv::ScreenerRow r;
  r.item_id = id;
  r.name = name;
  r.lowest = lowest;
  r.market = lowest;
  r.quality = 1;
  return r;
}

}  // namespace tabletest
