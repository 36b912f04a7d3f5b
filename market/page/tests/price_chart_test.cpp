// The price chart: round ticks, the derived window, rows, averages and axis,
// crosshair texts in two time zones, painting and the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "chart_support.h"
#include "market/money_text.h"
#include "market/page/price_chart.h"

namespace {

using namespace kivui::auc;
using namespace charttest;
namespace theme = kivui::theme;

class Chart : public ::testing::Test {
 protected:
  void SetUp() override { chart_font(); }
};

class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST(NiceTicks, RoundValuesForTheAxis) {
  struct Case {
    double low, high;
    int n;
    QList<double> want;
  };
  const Case cases[] = {
      {0, 1000, 5, {0, 200, 400, 600, 800, 1000}},
      {150, 1230, 4, {500, 1000}},
      {0, 2, 5, {0, 0.5, 1, 1.5, 2}},
      {-30, 30, 3, {-20, 0, 20}},
      {5, 5, 3, {}},
      {6, 5, 3, {}},
      {0, 10, 0, {}},
  };
  for (const auto& c : cases) {
    const auto got = nice_ticks(c.low, c.high, c.n);
    ASSERT_EQ(got.size(), c.want.size()) << c.low << ".." << c.high;
    for (qsizetype i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9);
  }
  EXPECT_LE(nice_ticks(0, 1e12, 1000000).size(), 64);
  EXPECT_TRUE(nice_ticks(0, std::numeric_limits<double>::infinity(), 3).isEmpty());
}

TEST(NiceTicks, CopperAxisDrawsEachLabelOnce) {
  // 0 .. 2 copper in five intervals: 0.5 and 1 read "1c", 1.5 and 2 read "2c".
  QStringList drawn;
  for (double v : nice_ticks(0, 2, 5)) {
    const QString label = QString::fromStdString(kiv::money_short(v));
    if (drawn.isEmpty() || drawn.back() != label) drawn << label;
  }
  EXPECT_EQ(drawn, (QStringList{"0c", "1c", "2c"}));
}

TEST_F(Chart, StartsEmptyAndAnswersTheLayout) {
  PriceChart chart;
  chart.setFont(chart_font());
  EXPECT_EQ(chart.sizeHint(), QSize(640, 420));
  EXPECT_EQ(chart.minimumSizeHint(), QSize(360, 240));
  EXPECT_TRUE(chart.hasMouseTracking());
  EXPECT_EQ(chart.range(), kiv::ChartRange::Week);
  EXPECT_EQ(chart.crosshair(), -1);
  chart.resize(640, 420);
  const auto [P, V] = chart.areas();
  // D = 420 - 28 - 48 = 344; PA = 240.
  EXPECT_EQ(P, QRectF(12, 28, 562, 240));
  EXPECT_EQ(V, QRectF(12, 292, 562, 104));
  chart.resize(5, 5);
  const auto [p2, v2] = chart.areas();
  EXPECT_EQ(p2.width(), 10);
  EXPECT_EQ(p2.height() + v2.height(), 20);
  // No window yet: every time sits in the middle.
  EXPECT_EQ(chart.x_of(123, QRectF(10, 0, 100, 10)), 60);
}

TEST_F(Chart, NewestRowFortyDaysOldLeavesTheWindowEmpty) {
  const double now = kDay0 + 12 * 3600;
  auto h = history(now - 40 * kDay, 48, 3);
  PriceChart chart;
  chart.set_history(h, now);
  EXPECT_EQ(chart.window_start(), chart.window_end());
  EXPECT_TRUE(chart.hourly().empty());
  EXPECT_TRUE(chart.daily().empty());
  EXPECT_EQ(chart.y_min(), 0);
  EXPECT_EQ(chart.y_max(), 1);
  // The empty text is the only thing drawn: no frame of the price area.
  const QImage img = render(chart, 640, 420);
  EXPECT_EQ(count_near(img, QRect(12, 28, 562, 1), theme::kChartAxis, 0), 0);
  chart.set_history(nullptr, now);
  EXPECT_EQ(chart.window_end(), now);
  EXPECT_EQ(chart.window_start(), now - 7 * kDay);
}

TEST_F(Chart, WindowRowsAndHourlyAverages) {
  const double now = kDay0 + 12 * 3600;
  auto h = history(now, 24 * 20, 20);
  PriceChart chart;
  chart.set_history(h, now);
  EXPECT_EQ(chart.window_end(), now - 3600);
  EXPECT_EQ(chart.window_start(), now - 3600 - 7 * kDay);
  EXPECT_EQ(chart.hourly().size(), 24u * 7 + 1);
  EXPECT_EQ(chart.hourly().front().time, chart.window_start());
  // Days whose end lies after the window start: 8 (the first one cut).
  EXPECT_EQ(chart.daily().size(), 8u);
  EXPECT_EQ(chart.legend_names(), (QStringList{"Daily OHLC", "Market", "Lowest", "SMA 24h", "EMA 24h"}));
  ASSERT_FALSE(chart.sma_points().empty());
  EXPECT_EQ(chart.sma_points().back().time, chart.window_end());
  // Bars are one hour wide, cut at the window.
  ASSERT_EQ(chart.bars().size(), chart.hourly().size());
  EXPECT_EQ(chart.bars().front().start, chart.window_start());
  EXPECT_EQ(chart.bars()[1].end - chart.bars()[1].start, 3600);
  EXPECT_EQ(chart.bars().back().end, chart.window_end());
  EXPECT_EQ(chart.supply_peak(), 100 + 24 * 20 - 1);
  EXPECT_EQ(chart.turnover_peak(), 6);
  // Axis: candle lows reach 8000, the market 14790; padded by 8 % of 6790.
  EXPECT_DOUBLE_EQ(chart.y_min(), 8000 - 543.2);
  EXPECT_DOUBLE_EQ(chart.y_max(), 14790 + 543.2);
}

TEST_F(Chart, FourteenDaysAverageDailyClosesAtDayEnds) {
  const double now = kDay0 + 12 * 3600;
  auto h = history(now, 48, 30);
  PriceChart chart;
  chart.set_history(h, now);
  chart.set_range(kiv::ChartRange::TwoWeeks);
  EXPECT_EQ(chart.average_name(), "7d");
  EXPECT_EQ(chart.legend_names(), (QStringList{"Daily OHLC", "Market", "Lowest", "SMA 7d", "EMA 7d"}));
  ASSERT_FALSE(chart.sma_points().empty());
  ASSERT_EQ(chart.sma_points().size(), chart.ema_points().size());
  for (const auto& pt : chart.sma_points()) {
    const bool day_end = std::fmod(pt.time, kDay) == 0 || pt.time == chart.window_end();
    EXPECT_TRUE(day_end) << pt.time;
    EXPECT_GE(pt.time, chart.window_start());
  }
  // The newest day ends after the window: its point stands at the window end.
  EXPECT_EQ(chart.sma_points().back().time, chart.window_end());
  // One bar per day, a whole day wide inside the window.
  ASSERT_EQ(chart.bars().size(), chart.daily().size());
  EXPECT_EQ(chart.bars()[1].end - chart.bars()[1].start, kDay);
}

TEST_F(Chart, AxisFromMarketPricesWhenEverythingIsOff) {
  const double now = kDay0 + 12 * 3600;
  auto h = history(now, 10, 0);
  PriceChart chart;
  chart.set_history(h, now);
  chart.set_overlays(false, false, false, false, false);
  EXPECT_TRUE(chart.legend_names().isEmpty());
  // Market 10000 .. 10090, padded by 8 % of 90.
  EXPECT_DOUBLE_EQ(chart.y_min(), 10000 - 7.2);
  EXPECT_DOUBLE_EQ(chart.y_max(), 10090 + 7.2);
}

TEST_F(Chart, AxisWithoutPricesAndWithOnePoint) {
  const double now = kDay0 + 12 * 3600;
  auto none = std::make_shared<qv::V2ItemHistory>();
  none->hourly = {hour(now - 3600, 0, 0), hour(now - 7200, 0, 0)};
  none->hourly[0].time = now - 7200;
  none->hourly[1].time = now - 3600;
  PriceChart chart;
  chart.set_history(none, now);
  EXPECT_EQ(chart.hourly().size(), 2u);
  EXPECT_EQ(chart.y_min(), 0);
  EXPECT_EQ(chart.y_max(), 1);

  auto one = std::make_shared<qv::V2ItemHistory>();
  one->hourly = {hour(now - 3600, 4000, 0)};
  chart.set_history(one, now);
  // One value: pad = 5 %, lower end held at 0 or above.
  EXPECT_DOUBLE_EQ(chart.y_min(), 3800);
  EXPECT_DOUBLE_EQ(chart.y_max(), 4200);
  // The single point is a dot of the market colour at the window's end.
  chart.set_overlays(false, true, false, false, false);
  const QImage img = render(chart, 640, 420);
  const auto [P, V] = chart.areas();
  const QPoint c(static_cast<int>(std::round(chart.x_of(now - 3600, P))) - 1, static_cast<int>(P.center().y()));
  EXPECT_TRUE(near(img.pixelColor(c), theme::kChartMarket, 20)) << img.pixelColor(c).name().toStdString();
  EXPECT_FALSE(near(img.pixelColor(c - QPoint(5, 0)), theme::kChartMarket, 40));
}

TEST_F(Chart, WideLegendTakesTwoRowsAndMovesThePriceAreaDown) {
  const double now = kDay0 + 12 * 3600;
  PriceChart chart;
  chart.setFont(chart_font());
  chart.set_history(history(now, 24 * 10, 10), now);
  chart.resize(640, 420);
  EXPECT_EQ(chart.legend_rows(), 1);
  EXPECT_EQ(chart.areas().first.y(), 28);
  chart.resize(300, 420);
  EXPECT_EQ(chart.legend_rows(), 2);
  EXPECT_EQ(chart.areas().first.y(), 44);
}

TEST_F(Chart, NearestRows) {
  const std::vector<qv::V2HourlyPoint> hourly = {hour(1000, 1, 1), hour(2000, 1, 1), hour(4000, 1, 1)};
  struct Case {
    double t;
    int want;
  };
  for (const auto& c : {Case{0, 0}, Case{1500, 0}, Case{1501, 1}, Case{3000, 1}, Case{9999, 2}})
    EXPECT_EQ(kivui::auc::nearest_hourly_row(hourly, c.t), c.want) << c.t;
  const std::vector<qv::V2DailyBar> daily = {day(kDay0, 1, 1, 1, 1), day(kDay0 + 2 * kDay, 1, 1, 1, 1)};
  // With hourly rows, a time outside every day finds none.
  EXPECT_EQ(kivui::auc::nearest_daily_row(daily, true, kDay0 + 1.5 * kDay), -1);
  EXPECT_EQ(kivui::auc::nearest_daily_row(daily, true, kDay0 + 2 * kDay), 1);
  EXPECT_EQ(kivui::auc::nearest_hourly_row({}, 5), -1);
  // Without: the day whose midday is nearest, the earlier on a tie.
  EXPECT_EQ(kivui::auc::nearest_daily_row(daily, false, kDay0 + 1.5 * kDay), 0);
  EXPECT_EQ(kivui::auc::nearest_daily_row(daily, false, kDay0 + 1.6 * kDay), 1);
  EXPECT_EQ(kivui::auc::nearest_daily_row(daily, false, kDay0 - 9 * kDay), 0);
  EXPECT_EQ(kivui::auc::nearest_daily_row({}, false, kDay0), -1);
  // The chart answers from its own rows: none before a history is set.
  PriceChart chart;
  EXPECT_EQ(chart.nearest_hourly(5), -1);
  EXPECT_EQ(chart.nearest_daily(kDay0), -1);
}

TEST_F(Chart, CrosshairFraction) {
  PriceChart chart;
  struct Case {
    double in, want;
  };
  for (const auto& c : {Case{0.25, 0.25}, Case{1.7, 1}, Case{-0.2, -1}, Case{0, 0},
                        Case{std::numeric_limits<double>::quiet_NaN(), 1}}) {
    chart.set_crosshair_fraction(c.in);
    EXPECT_EQ(chart.crosshair(), c.want) << c.in;
  }
  chart.set_crosshair_fraction(-0.2);
  EXPECT_TRUE(chart.crosshair_lines().isEmpty());
}

TEST_F(Chart, CrosshairLinesInLocalTimeAcrossSummerTime) {
  // 2026-03-29: Berlin moves from UTC+1 to UTC+2 at 01:00 UTC.
  const double d = 1774742400;
  auto h = std::make_shared<qv::V2ItemHistory>();
  h->hourly = {hour(d + 1800, 12345, 12000, 1234567, 89), hour(d + 5400, 20000, 19000, 5, 6)};
  h->daily = {day(d, 10000, 30000, 40000, 9000)};
  PriceChart chart;
  chart.set_history(h, d + 5400);
  ASSERT_EQ(chart.window_end(), d + 5400);
  struct Case {
    const char* tz;
    double fraction;
    const char* first;
  };
  const Case cases[] = {
      {"UTC", 0, "Mar 29, 12:30 AM"},
      {"UTC", 1, "Mar 29, 1:30 AM"},
      {"Europe/Berlin", 0, "Mar 29, 1:30 AM"},
      {"Europe/Berlin", 1, "Mar 29, 3:30 AM"},
  };
  for (const auto& c : cases) {
    LocalZone zone(c.tz);
    chart.set_crosshair_fraction(c.fraction);
    const QStringList lines = chart.crosshair_lines();
    ASSERT_EQ(lines.size(), 7) << c.tz;
    EXPECT_EQ(lines[0], c.first) << c.tz;
  }
  chart.set_crosshair_fraction(1);
  EXPECT_EQ(chart.crosshair_lines().mid(1),
            (QStringList{"Market 2g", "Lowest 1g 90s", "Listed Supply 5", "Est. Turnover 6", "Day open 1g, close 3g",
                         "Day high 4g, low 90s"}));
  chart.set_crosshair_fraction(0);
  EXPECT_EQ(chart.crosshair_lines()[3], "Listed Supply 1,234,567");
  // The x of a time, and of the window's ends.
  const QRectF area(12, 0, 100, 10);
  EXPECT_EQ(chart.x_of(chart.window_start(), area), 12);
  EXPECT_EQ(chart.x_of(chart.window_end(), area), 112);
}

TEST_F(Chart, DailyRowsOnlyPutTheCrosshairAtMidday) {
  const double now = kDay0 + 20 * 3600;
  auto h = history(now, 0, 20);
  PriceChart chart;
  chart.set_history(h, now);
  // The newest day ends after now: the window ends at now.
  EXPECT_EQ(chart.window_end(), now);
  EXPECT_TRUE(chart.hourly().empty());
  EXPECT_EQ(chart.daily().size(), 8u);
  EXPECT_EQ(chart.legend_names(), QStringList{"Daily OHLC"});
  chart.set_crosshair_fraction(1);
  const QStringList lines = chart.crosshair_lines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "Oct 4 (UTC day)");
  EXPECT_EQ(lines[3], "Listed Supply 419 (day average)");
  EXPECT_EQ(lines[4], "Est. Turnover 59");

  // The crosshair line stands at the newest day's midday.
  const QImage img = render(chart, 640, 420);
  const auto [P, V] = chart.areas();
  const int x = static_cast<int>(std::round(chart.x_of(kDay0 + 43200, P)));
  EXPECT_GT(count_near(img, QRect(x, static_cast<int>(V.y()) + 2, 1, static_cast<int>(V.height()) - 4),
                       theme::kChartCrosshair, 0),
            10);
}

TEST_F(Chart, PaintsGridFramesLinesAndBars) {
  const double now = kDay0 + 12 * 3600;
  PriceChart chart;
  chart.set_history(history(now, 24 * 10, 10), now);
  const QImage img = render(chart, 640, 420);
  const auto [P, V] = chart.areas();
  // Card frame and corner outside the card.
  EXPECT_TRUE(near(img.pixelColor(320, 0), theme::kHairline, 2));
  EXPECT_TRUE(near(img.pixelColor(1, 200), theme::kCardFill, 2) || near(img.pixelColor(1, 200), theme::kHairline, 2));
  // Frames of both areas in the axis colour.
  EXPECT_GT(count_near(img, QRect(12, static_cast<int>(P.y()), 562, 1), theme::kChartAxis, 0), 400);
  EXPECT_GT(count_near(img, QRect(12, static_cast<int>(V.bottom()) - 1, 562, 1), theme::kChartAxis, 0), 50);
  // Horizontal grid lines inside the price area.
  int grid_rows = 0;
  for (int y = static_cast<int>(P.y()) + 2; y < P.bottom() - 2; ++y)
    if (near(img.pixelColor(13, y), theme::kChartGrid, 0) && near(img.pixelColor(14, y), theme::kChartGrid, 0))
      ++grid_rows;
  EXPECT_GE(grid_rows, 3);
  // The market line, and the supply and turnover bars.
  EXPECT_GT(count_near(img, P.toRect(), theme::kChartMarket, 8), 300);
  EXPECT_GT(count_near(img, V.toRect(), theme::kChartSupply, 0), 500);
  EXPECT_GT(count_near(img, V.toRect(), theme::kChartTurnover, 0), 20);
  // No crosshair tag without a crosshair.
  EXPECT_EQ(
      count_near(img, QRect(static_cast<int>(P.right()) + 2, static_cast<int>(P.y()), 62, static_cast<int>(P.height())),
                 theme::kAccent, 0),
      0);
}

// Frames after the first reuse the chart painted without its crosshair; each
// must equal the frame a new chart paints from the same state, whatever
// changed in between.
TEST_F(Chart, LaterFramesEqualFreshPaints) {
  const double now = kDay0 + 12 * 3600;
  const auto h = history(now, 24 * 20, 20);
  PriceChart chart;
  chart.setFont(chart_font());
  chart.set_range(kiv::ChartRange::Week);
  chart.set_history(h, now);
  chart.set_crosshair_fraction(0.2);
  render(chart, 640, 420);
  auto fresh = [&](int w, int ht) {
    PriceChart other;
    other.setFont(chart.font());
    other.set_range(chart.range());
    other.set_overlays(chart.show_candles(), chart.show_market(), chart.show_lowest(), chart.show_sma(),
                       chart.show_ema());
    other.set_history(chart.history(), chart.now());
    other.set_crosshair_fraction(chart.crosshair());
    return render(other, w, ht);
  };
  const std::vector<std::function<void()>> steps = {
      [&] { chart.set_crosshair_fraction(0.7); },
      [&] { chart.rebuild(); },
      [&] { chart.set_crosshair_fraction(-1); },
      [&] { chart.set_range(kiv::ChartRange::Month); },
      [&] { chart.set_overlays(true, false, true, false, true); },
      [&] { chart.set_history(history(now, 24 * 3, 2), now); },
      [&] { chart.set_history(nullptr, now); },
      [&] { chart.set_history(h, now + 3600); },
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i]();
    EXPECT_EQ(render(chart, 640, 420), fresh(640, 420)) << "after step " << i;
  }
  EXPECT_EQ(render(chart, 500, 300), fresh(500, 300)) << "after a resize";
  EXPECT_EQ(render(chart, 500, 300), fresh(500, 300)) << "again at the same size";
}

// While the crosshair moves, the chart paints again only where it was and
// is, over the frame before; that frame must equal a whole new paint, pixel
// for pixel. With hourly rows and with daily rows only (the crosshair at
// midday), the tip on either side, and the crosshair coming and going.
TEST_F(Chart, CrosshairMovesRepaintOnlyItsRegionAsWholeFramesDraw) {
  const double now = kDay0 + 12 * 3600;
  auto daily_only = std::make_shared<qv::V2ItemHistory>(*history(now, 24 * 20, 20));
  daily_only->hourly.clear();
  const std::vector<std::pair<std::shared_ptr<const qv::V2ItemHistory>, kiv::ChartRange>> charts = {
      {history(now, 24 * 20, 20), kiv::ChartRange::Week}, {daily_only, kiv::ChartRange::Month}};
  for (const auto& [h, range] : charts) {
    PriceChart chart;
    chart.set_range(range);
    chart.set_history(h, now);
    chart.set_crosshair_fraction(0.1);
    QImage frame = render(chart, 640, 420);
    for (double f : {0.15, 0.95, -1.0, 0.5, 0.5, 1.0, 0.0, 0.6}) {
      QRegion dirty = chart.crosshair_region();
      chart.set_crosshair_fraction(f);
      dirty += chart.crosshair_region();
      int area = 0;
      for (const QRect& r : dirty) area += r.width() * r.height();
      EXPECT_LT(area, 640 * 420 / 4) << "crosshair at " << f;
      // The region's bounding box lands at the offset given.
      if (!dirty.isEmpty()) chart.render(&frame, dirty.boundingRect().topLeft(), dirty);
      EXPECT_EQ(frame, render(chart, 640, 420)) << "crosshair at " << f;
    }
  }
}

// The same through a shown window: the mouse moves the crosshair, each move
// repaints only its region of the window's backing store, and the window
// then shows what a window painted whole with the crosshair there shows.
TEST_F(Chart, WindowShowsAFreshFrameWhileTheMouseMoves) {
  const double now = kDay0 + 12 * 3600;
  const auto h = history(now, 24 * 20, 20);
  auto shown = [&](PriceChart& chart) {
    chart.setFont(chart_font());
    chart.set_range(kiv::ChartRange::TwoWeeks);
    chart.set_history(h, now);
    chart.resize(900, 420);
    chart.show();
    chart.repaint();
    QApplication::processEvents();
  };
  auto grab = [](PriceChart& chart) {
    QApplication::processEvents();
    return chart.screen()->grabWindow(chart.winId()).toImage();
  };
  PriceChart moving;
  shown(moving);
  const auto [P, V] = moving.areas();
  for (double f : {0.1, 0.12, 0.5, 0.97, 0.4, -1.0, 0.8}) {
    if (f < 0) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(&moving, &leave);
    } else {
      const QPointF at(12 + f * P.width(), P.y() + P.height() / 2);
      QMouseEvent ev(QEvent::MouseMove, at, moving.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(&moving, &ev);
    }
    const QImage after_move = grab(moving);
    PriceChart fresh;
    shown(fresh);
    fresh.set_crosshair_fraction(moving.crosshair());
    fresh.repaint();
    ASSERT_FALSE(after_move.isNull());
    EXPECT_EQ(after_move, grab(fresh)) << "crosshair at " << f;
  }
}

// Banded painting gives the pixels of one call: translucent antialiased
// shapes at fractional places, over a busy picture.
TEST(PaintInBands, SamePictureAsOneCall) {
  chart_font();
  QImage base(700, 300, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < base.height(); ++y)
    for (int x = 0; x < base.width(); ++x) base.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  QColor fill = theme::kChartTipFill;
  for (int k = 0; k < 12; ++k) {
    const QRectF r(3.5 + k * 41.37, 1.25 + k * 7.1, 120.3 + k * 9.7, 250 - k * 17.3);
    auto paint = [&](QPainter& p) {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(QPen(theme::kSlotLine, 1));
      p.setBrush(fill);
      p.drawRoundedRect(r, 8, 8);
    };
    QImage once = base, banded = base;
    {
      QPainter p(&once);
      paint(p);
    }
    {
      QPainter p(&banded);
      paint_in_bands(p, r, [&] { paint(p); });
    }
    EXPECT_EQ(once, banded) << k;
  }
}

TEST_F(Chart, CandlesHollowWhenRisingFilledWhenFalling) {
  const double now = kDay0 + 12 * 3600;
  auto h = history(now, 24 * 10, 10);
  for (int mode = 0; mode < 2; ++mode) {
    PriceChart chart;
    chart.set_history(h, now);
    // Daily range: full colours; 7 days with hourly rows: alpha 150.
    chart.set_range(mode == 0 ? kiv::ChartRange::TwoWeeks : kiv::ChartRange::Week);
    chart.set_overlays(true, false, false, false, false);
    const QImage img = render(chart, 640, 420);
    const auto P = chart.areas().first;
    const QColor down = mode == 0 ? theme::kDown : blend(theme::kDown, 150, theme::kCardFill);
    // Rows 8 (rising) and 7 (falling) of the history: the last two whole days.
    for (int i : {7, 8}) {
      const auto& d = h->daily[static_cast<std::size_t>(i)];
      const double c = chart.x_of(d.time + 43200, P);
      const double mid = P.y() + P.height() / 2 + 10;  // 10000 is the middle of the axis
      const QColor got = img.pixelColor(static_cast<int>(c), static_cast<int>(mid));
      if (d.close > d.open)
        EXPECT_TRUE(near(got, theme::kCardFill, 2)) << mode << " " << got.name().toStdString();
      else
        EXPECT_TRUE(near(got, down, 3)) << mode << " " << got.name().toStdString();
    }
  }
}

TEST_F(Chart, CrosshairDrawsThePriceTagAndTip) {
  const double now = kDay0 + 12 * 3600;
  PriceChart chart;
  chart.set_history(history(now, 24 * 10, 10), now);
  chart.set_overlays(false, true, false, false, false);
  chart.set_crosshair_fraction(0.5);
  const QImage img = render(chart, 640, 420);
  const auto P = chart.areas().first;
  const int tag =
      count_near(img, QRect(static_cast<int>(P.right()) + 2, static_cast<int>(P.y()), 62, static_cast<int>(P.height())),
                 theme::kAccent, 0);
  EXPECT_GT(tag, 400);
  QColor tip = theme::kChartTipFill;
  tip = blend(QColor(tip.red(), tip.green(), tip.blue()), tip.alpha(), theme::kCardFill);
  EXPECT_GT(count_near(img, P.toRect(), tip, 2), 1000);
}

TEST_F(Chart, MouseMovesAndClearsTheCrosshair) {
  const double now = kDay0 + 12 * 3600;
  PriceChart chart;
  chart.setFont(chart_font());
  chart.set_history(history(now, 24 * 10, 10), now);
  chart.resize(640, 420);
  const auto [P, V] = chart.areas();
  auto move = [&](QPointF at) {
    QMouseEvent ev(QEvent::MouseMove, at, chart.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&chart, &ev);
  };
  // The gap between the two areas counts as inside.
  move(QPointF(12 + P.width() / 4, P.bottom() + 12));
  EXPECT_DOUBLE_EQ(chart.crosshair(), 0.25);
  EXPECT_FALSE(chart.crosshair_lines().isEmpty());
  move(QPointF(12 + P.width() / 2, V.bottom() + 10));
  EXPECT_EQ(chart.crosshair(), -1);
  move(QPointF(12, P.y()));
  EXPECT_EQ(chart.crosshair(), 0);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&chart, &leave);
  EXPECT_EQ(chart.crosshair(), -1);
}

TEST_F(Chart, TinyWidgetsAndNullHistoriesPaint) {
  const double now = kDay0 + 12 * 3600;
  PriceChart chart;
  for (auto size : {QSize(1, 1), QSize(9, 9), QSize(640, 420)}) {
    render(chart, size.width(), size.height());
    chart.set_history(history(now, 24 * 40, 200), now);
    chart.set_range(kiv::ChartRange::Month);
    chart.set_crosshair_fraction(0.3);
    render(chart, size.width(), size.height());
    chart.set_history(nullptr, now);
  }
  EXPECT_TRUE(chart.hourly().empty());
}

}  // namespace
