// Histories, images and pixel checks for the chart tests.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "auction_table_support.h"
#include "market/market_records.h"
#include "theme/theme.h"

namespace charttest {

// Times in these helpers are seconds held as double. Whole seconds of this size are exact in a
// double, so sums of days and hours bring no rounding.
inline constexpr double kDay = 86400;
// 2024-10-04 00:00 UTC.
inline constexpr double kDay0 = 20000 * kDay;

// Widgets application with the carried fonts, so text widths are fixed.
inline QFont chart_font() {
  // The application comes first because Qt needs one before fonts can be loaded or used.
  tabletest::ensure_widgets_app();
  kivui::theme::load_fonts();
  return kivui::theme::font(kivui::theme::Role::Body, 11);
}

inline QImage render(QWidget& w, int width, int height) {
  w.setFont(chart_font());
  w.resize(width, height);
  QImage img(width, height, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, so without the fill any spot the widget leaves unpainted
  // would differ from run to run.
  img.fill(Qt::black);
  w.render(&img);
  // Set to an existing folder, the variable makes each render save 0.png, 1.png and so on.
  // Numbering restarts with each process and overwrites earlier files.
  if (const char* dump = std::getenv("KIV_CHART_DUMP")) {
    static int n = 0;
    img.save(QString("%1/%2.png").arg(dump).arg(n++));
  }
  return img;
}

// Alpha is ignored. With the default tolerance a channel may differ by 6 but not by 7.
inline bool near(QColor a, QColor b, int tol = 6) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

// QRect's bottom and right are the last row and column inside it, hence <=. The rectangle must lie
// within the image.
inline int count_near(const QImage& img, const QRect& r, QColor c, int tol = 6) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (near(img.pixelColor(x, y), c, tol)) ++n;
  return n;
}

inline QColor blend(QColor over, int alpha, QColor under) {
  // Integer division drops the fraction: 200 at alpha 100 over 50 gives 27750 / 255 = 108.
  auto mix = [&](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
  return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()), mix(over.blue(), under.blue()));
}

inline qv::V2HourlyPoint hour(double t, long long market, long long lowest, long long supply = 100,
                              long long turnover = 10) {
  qv::V2HourlyPoint h;
  h.time = t;
  h.market = market;
  h.lowest = lowest;
  h.supply = supply;
  h.turnover = turnover;
  return h;
}

inline qv::V2DailyBar day(double t, long long open, long long close, long long high, long long low,
                          long long supply = 500, long long turnover = 50) {
  qv::V2DailyBar d;
  d.time = t;
  d.open = open;
  d.close = close;
  d.high = high;
  d.low = low;
  d.supply = supply;
  d.turnover = turnover;
  return d;
}

// Hourly rows for the last `hours` whole hours before end (one an hour,
// market 10000 + 10 i) and daily rows for the `days` days up to end's day.
inline std::shared_ptr<qv::V2ItemHistory> history(double end, int hours, int days) {
  auto h = std::make_shared<qv::V2ItemHistory>();
  for (int i = 0; i < hours; ++i) {
    // Oldest first, with no row at end itself: 3 hours give end - 10800, end - 7200 and end -
    // 3600.
    const double t = end - (hours - i) * 3600.0;
    h->hourly.push_back(hour(t, 10000 + 10 * i, 9500 + 10 * i, 100 + i, i % 7));
  }
  // Rounds down to midnight UTC, so the last daily row is end's own day, even when end is exactly
  // midnight.
  const double last_day = std::floor(end / kDay) * kDay;
  for (int i = 0; i < days; ++i) {
    const double t = last_day - (days - 1 - i) * kDay;
    const bool rising = i % 2 == 0;
    h->daily.push_back(day(t, rising ? 9000 : 11000, rising ? 11000 : 9000, 12000, 8000, 400 + i, 40 + i));
  }
  return h;
}

}  // namespace charttest
