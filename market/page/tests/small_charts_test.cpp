// The depth chart, the profit chart with its day ticks, and the eliding label.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>

#include "chart_support.h"
#include "market/page/depth_chart.h"
#include "market/page/elided_label.h"
#include "market/page/pnl_chart.h"

namespace {

using namespace kivui::auc;
using namespace charttest;
namespace theme = kivui::theme;

class SmallCharts : public ::testing::Test {
 protected:
  void SetUp() override { chart_font(); }
};

qv::V2DepthTier tier(long long price, long long count) {
  qv::V2DepthTier t;
  t.price = price;
  t.units = count;
  t.count = count;
  return t;
}

qv::DailyPnl pnl(double day, long long realized, long long cumulative) {
  qv::DailyPnl d;
  d.day = day;
  d.realized = realized;
  d.cumulative = cumulative;
  return d;
}

TEST(PnlDayTicks, LabelEveryFewDays) {
  struct Case {
    int days;
    double width;
    int step;
  };
  const Case cases[] = {{30, 500, 5}, {400, 300, 180}, {400, 150, 365}, {1, 500, 1}, {3000, 70, 3000}};
  for (const auto& c : cases) {
    const double first = kDay0;
    const double last = kDay0 + (c.days - 1) * kDay;
    const auto ticks = pnl_day_ticks(first, last, c.width);
    ASSERT_FALSE(ticks.isEmpty()) << c.days;
    EXPECT_EQ(ticks.front().time, first);
    if (ticks.size() > 1) {
      EXPECT_EQ(ticks[1].time - ticks[0].time, c.step * kDay) << c.days << " " << c.width;
    }
    EXPECT_LE(ticks.back().time, last);
    EXPECT_GT(ticks.back().time + c.step * kDay, last);
  }
  const auto ticks = pnl_day_ticks(kDay0 + 5, kDay0 + 29 * kDay, 500);
  EXPECT_EQ(ticks.front().label, "Oct 4");
  EXPECT_EQ(ticks[1].label, "Oct 9");
  EXPECT_TRUE(pnl_day_ticks(kDay0, kDay0 - kDay, 500).isEmpty());
  // A width under one label still gives labels.
  EXPECT_EQ(pnl_day_ticks(kDay0, kDay0 + 2 * kDay, 0).size(), 1);
}

TEST_F(SmallCharts, DepthOfOneTierRunsAcrossTheWholeWidth) {
  DepthChart chart;
  EXPECT_EQ(chart.sizeHint(), QSize(280, 170));
  EXPECT_EQ(chart.minimumSizeHint(), QSize(200, 120));
  chart.set_depth({tier(1000, 50)});
  const QImage img = render(chart, 280, 170);
  const int DW = 280 - 60;
  const int yb = 170 - 24;
  const QColor fill = blend(theme::kAccent, 48, theme::kCardFill);
  // Filled from the left edge to the right edge above the baseline.
  EXPECT_TRUE(near(img.pixelColor(50, yb - 20), fill, 3)) << img.pixelColor(50, yb - 20).name().toStdString();
  EXPECT_TRUE(near(img.pixelColor(46 + DW - 3, yb - 20), fill, 3));
  // Baseline in the axis colour.
  EXPECT_TRUE(near(img.pixelColor(46 + DW / 2, yb), theme::kChartAxis, 2));
  // Only the lowest price is labelled: the right half under the baseline stays empty.
  EXPECT_GT(count_near(img, QRect(46, yb + 4, DW / 2, 16), theme::kCardFill, 0), 0);
  EXPECT_EQ(count_near(img, QRect(46 + DW / 2, yb + 4, DW / 2, 16), theme::kCardFill, 0), DW / 2 * 16);
  EXPECT_LT(count_near(img, QRect(46, yb + 4, DW / 2, 16), theme::kCardFill, 0), DW / 2 * 16);
}

TEST_F(SmallCharts, DepthWithALastCountOfZeroAndNoTiers) {
  DepthChart chart;
  chart.set_depth({tier(100, 0), tier(200, 0)});
  QImage img = render(chart, 280, 170);
  const int yb = 170 - 24;
  // Top value 1: the staircase lies on the baseline, nothing filled above it.
  const QColor fill = blend(theme::kAccent, 48, theme::kCardFill);
  EXPECT_EQ(count_near(img, QRect(47, 12, 220, yb - 14), fill, 3), 0);
  // Both prices labelled.
  EXPECT_LT(count_near(img, QRect(46 + 110, yb + 4, 110, 16), theme::kCardFill, 0), 110 * 16);
  chart.set_depth({});
  img = render(chart, 280, 170);
  EXPECT_GT(count_near(img, QRect(16, 8, 248, 154), theme::kChartText, 30), 20);
  EXPECT_EQ(count_near(img, QRect(46, yb, 220, 1), theme::kChartAxis, 0), 0);
  for (auto size : {QSize(1, 1), QSize(8, 8)}) {
    chart.set_depth({tier(5, 3), tier(7, 9)});
    render(chart, size.width(), size.height());
  }
}

TEST_F(SmallCharts, ProfitOfOneDayStandsInTheMiddleWithADot) {
  PnlChart chart;
  EXPECT_EQ(chart.sizeHint(), QSize(640, 240));
  EXPECT_EQ(chart.minimumSizeHint(), QSize(320, 150));
  chart.set_days({pnl(kDay0, 50000, 20000)});
  const QImage img = render(chart, 640, 240);
  const double PW = 640 - 134;
  const double CH = 240 - 56;
  const double yb = 30 + CH;
  const double mid = 64 + PW / 2;
  // Gains only: the zero line is the bottom of the plot, no padding below.
  EXPECT_TRUE(near(img.pixelColor(70, static_cast<int>(yb)), theme::kChartAxis, 0));
  // The bar is 22 px wide (the widest), centred.
  EXPECT_TRUE(near(img.pixelColor(static_cast<int>(mid), static_cast<int>(yb) - 10), theme::kUp, 0));
  EXPECT_TRUE(near(img.pixelColor(static_cast<int>(mid) - 10, static_cast<int>(yb) - 10), theme::kUp, 0));
  EXPECT_FALSE(near(img.pixelColor(static_cast<int>(mid) - 13, static_cast<int>(yb) - 10), theme::kUp, 10));
  // The running total is one 6 px dot, on its own scale: 20000 over 0..21600.
  const double yc = yb - 20000 / 21600.0 * CH;
  EXPECT_TRUE(near(img.pixelColor(static_cast<int>(mid), static_cast<int>(yc)), theme::kChartTurnover, 10));
  EXPECT_FALSE(near(img.pixelColor(static_cast<int>(mid) + 5, static_cast<int>(yc)), theme::kChartTurnover, 10));
}

TEST_F(SmallCharts, ProfitWithLossesAndDaysOfZero) {
  PnlChart chart;
  chart.set_days({pnl(kDay0, 10000, 10000), pnl(kDay0 + kDay, -30000, -20000), pnl(kDay0 + 2 * kDay, 0, -20000)});
  QImage img = render(chart, 640, 240);
  const double CH = 240 - 56;
  const double yb = 30 + CH;
  // Scale -30000 - 3200 .. 10000 + 3200: the zero line sits above the bottom.
  const double y0 = std::round(yb - (0 + 33200) / 46400.0 * CH) + 0.5;
  EXPECT_TRUE(near(img.pixelColor(66, static_cast<int>(y0)), theme::kChartAxis, 0));
  EXPECT_GT(count_near(img, QRect(64, 30, 506, 184), theme::kDown, 0), 100);
  EXPECT_GT(count_near(img, QRect(64, 30, 506, 184), theme::kUp, 0), 50);
  // Days of 0 draw no bar; all zero draws neither colour.
  chart.set_days({pnl(kDay0, 0, 0), pnl(kDay0 + kDay, 0, 0)});
  img = render(chart, 640, 240);
  EXPECT_EQ(count_near(img, QRect(64, 30, 506, 184), theme::kUp, 0), 0);
  EXPECT_EQ(count_near(img, QRect(64, 30, 506, 184), theme::kDown, 0), 0);
  // Years of days, and widgets under 10 px, paint without trouble.
  std::vector<qv::DailyPnl> years;
  for (int i = 0; i < 2000; ++i) years.push_back(pnl(kDay0 + i * kDay, i % 3 - 1, i));
  chart.set_days(years);
  render(chart, 640, 240);
  render(chart, 5, 5);
  chart.set_days({});
  img = render(chart, 640, 240);
  EXPECT_GT(count_near(img, QRect(16, 8, 608, 224), theme::kChartText, 30), 20);
}

TEST_F(SmallCharts, ElidedLabelFitsAndShowsTheWholeTextWhenCut) {
  ElidedLabel label;
  label.setFont(chart_font());
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  const QString text = "Silvermoon <b>auction</b> house & friends";
  label.set_full_text(text);
  label.show();  // resize events reach shown widgets only
  EXPECT_EQ(label.minimumSizeHint().width(), 24);
  const int whole = QFontMetrics(label.font()).horizontalAdvance(text);
  EXPECT_EQ(label.sizeHint().width(), whole + 4);

  label.resize(whole + 10, 20);
  EXPECT_EQ(label.text(), text);
  EXPECT_TRUE(label.toolTip().isEmpty());

  label.resize(80, 20);
  EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
  EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), 80);
  // The tooltip shows the whole text as plain text, never as markup.
  EXPECT_TRUE(label.toolTip().contains("&lt;b&gt;auction&lt;/b&gt; house &amp; friends"))
      << label.toolTip().toStdString();

  label.setMargin(10);
  label.resize(15, 20);
  label.fit();
  EXPECT_EQ(QFontMetrics(label.font()).horizontalAdvance(label.text()), 0);
  EXPECT_FALSE(label.toolTip().isEmpty());

  label.resize(400, 20);
  label.setText("other");
  label.set_full_text("Short");
  EXPECT_EQ(label.text(), "Short");
  EXPECT_TRUE(label.toolTip().isEmpty());
}

}  // namespace
