// A widgets application for the auction table tests, and row builders.
#pragma once

#include <QApplication>

#include <string>

#include "market/screener.h"

namespace tabletest {

inline void ensure_widgets_app() {
  static int argc = 1;
  static char name[] = "kiv-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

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
