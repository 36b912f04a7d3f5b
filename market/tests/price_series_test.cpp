// Moving averages, bands, range statistics, deals and the house cut.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "market/price_series.h"

namespace {

// Points are stamped 100, 101, 102 and so on, so the time on a result shows which input point
// closed its window.
std::vector<qv::SeriesPoint> series(const std::vector<double>& values) {
  std::vector<qv::SeriesPoint> out;
  double t = 100;
  for (double v : values) out.push_back({t++, v});
  return out;
}

std::vector<double> values(const std::vector<qv::SeriesPoint>& s) {
  std::vector<double> out;
  for (const auto& p : s) out.push_back(p.value);
  return out;
}

TEST(PriceSeries, MovingAverages) {
  const auto s = series({1, 2, 3, 4, 10});
  // The first full window of 3 ends at the third point, so 5 points give 3 averages starting at
  // time 102; the last is (3 + 4 + 10) / 3.
  auto a = qv::sma(s, 3);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].time, 102);
  EXPECT_DOUBLE_EQ(a[0].value, 2);
  EXPECT_DOUBLE_EQ(a[1].value, 3);
  EXPECT_NEAR(a[2].value, 5.666667, 1e-6);
  // The seed is the plain mean of the first 3 values, 2. The smoothing factor is 2 / (3 + 1) =
  // 0.5, giving 2 + 0.5 * (4 - 2) = 3, then 3 + 0.5 * (10 - 3) = 6.5.
  auto e = qv::ema(s, 3);
  EXPECT_EQ(values(e), (std::vector<double>{2, 3, 6.5}));
  EXPECT_EQ(e[0].time, 102);
  // A window of 0, or one longer than the 5 points, gives an empty result.
  for (std::size_t n : {std::size_t(0), std::size_t(6)}) {
    EXPECT_TRUE(qv::sma(s, n).empty());
    EXPECT_TRUE(qv::ema(s, n).empty());
    EXPECT_TRUE(qv::volatility_band(s, n, 2).empty());
  }
  ASSERT_EQ(qv::sma(s, 5).size(), 1u);
  EXPECT_EQ(qv::sma(s, 5)[0].time, 104);
  EXPECT_EQ(qv::ema(s, 5)[0].time, 104);
  EXPECT_EQ(values(qv::ema(s, 1)), (std::vector<double>{1, 2, 3, 4, 10}));
  EXPECT_TRUE(qv::sma({}, 1).empty());
}

TEST(PriceSeries, BandsAndRanges) {
  // The deviation divides by n, not n - 1: sqrt(2 / 3) = 0.816497, doubled to 1.632993 either side
  // of 2.
  auto b = qv::volatility_band(series({1, 2, 3}), 3, 2);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_DOUBLE_EQ(b[0].mean, 2);
  EXPECT_NEAR(b[0].upper, 3.632993, 1e-6);
  EXPECT_NEAR(b[0].lower, 0.367007, 1e-6);
  auto flat = qv::volatility_band(series({5, 5, 5, 5}), 2, 2);
  ASSERT_EQ(flat.size(), 3u);
  for (const auto& p : flat) {
    EXPECT_EQ(p.upper, p.mean);
    EXPECT_EQ(p.lower, p.mean);
  }
  // Mean and deviation are both 50, so the lower band would be 50 - 100 = -50; it is held at 0.
  auto wide = qv::volatility_band(series({0, 100}), 2, 2);
  EXPECT_EQ(wide[0].lower, 0);
  EXPECT_DOUBLE_EQ(wide[0].upper, 150);

  auto r = qv::range_stats(series({2, 4, 4, 4, 5, 5, 7, 9}));
  EXPECT_EQ(r.count, 8u);
  EXPECT_EQ(r.min, 2);
  EXPECT_EQ(r.max, 9);
  EXPECT_DOUBLE_EQ(r.mean, 5);
  EXPECT_DOUBLE_EQ(r.deviation, 2);
  auto empty = qv::range_stats({});
  EXPECT_EQ(empty.count, 0u);
  EXPECT_EQ(empty.min, 0);
  EXPECT_EQ(empty.deviation, 0);
}

TEST(PriceSeries, DealsAndCuts) {
  EXPECT_EQ(qv::deal_pct(400, 500), 20.0);
  EXPECT_EQ(qv::deal_pct(600, 500), -20.0);
  EXPECT_FALSE(qv::deal_pct(0, 500));
  EXPECT_FALSE(qv::deal_pct(500, 0));
  EXPECT_EQ(qv::bps_to_pct(-250), -2.5);
  for (const char* f : {"neutral", "Neutral", "NEUTRAL"}) EXPECT_EQ(qv::ah_cut_rate(f), 0.15) << f;
  // Case is ignored but the whole string must match, so a leading space or an extra letter falls
  // back to 5%.
  for (const char* f : {"Alliance", "Horde", " neutral", "", "neutrals"}) EXPECT_EQ(qv::ah_cut_rate(f), 0.05) << f;
  // The cut is rounded down: 5% of 19 is 0.95, which gives 0.
  EXPECT_EQ(qv::ah_cut_copper(19, 0.05), 0);
  EXPECT_EQ(qv::ah_cut_copper(20, 0.05), 1);
  EXPECT_EQ(qv::ah_cut_copper(1000, 0.15), 150);
  EXPECT_EQ(qv::ah_cut_copper(0, 0.05), 0);
  EXPECT_EQ(qv::ah_cut_copper(100, 0), 0);
  EXPECT_EQ(qv::ah_cut_copper(100, std::nan("")), 0);
  EXPECT_EQ(qv::ah_cut_copper(-5, 0.05), 0);
  // At the records' limits the cut stays within 64 bits.
  EXPECT_EQ(qv::ah_cut_copper(10000000000000, 0.15), 1500000000000);
  // The product is computed in floating point, where neighbouring values are 64 apart at this
  // size, hence 816 and not 790 at the end. The next case would pass 64 bits and is held to the
  // maximum.
  EXPECT_EQ(qv::ah_cut_copper(INT64_MAX, 0.05), 461168601842738816);
  EXPECT_EQ(qv::ah_cut_copper(INT64_MAX, 2.0), INT64_MAX);
}

}  // namespace
