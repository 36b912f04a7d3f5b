// Item indicators from a summary row and its history, and the heat map.
#include <gtest/gtest.h>

#include <cmath>

#include "market/price_series.h"
#include "market_builders.h"

namespace {

// Values climb by one per entry, so each average can be worked out by hand. In an hourly entry the
// second value, 10 + i, is the lowest price and the third, 20 + i, is the one the 24-hour average
// uses. Daily closes run from 100 up, one day apart.
qv::V2ItemHistory history(int hours, int days) {
  qv::V2ItemHistory h;
  for (int i = 0; i < hours; ++i) h.hourly.push_back({1000.0 + 3600 * i, 10 + i, 20 + i, 0, 0, 0});
  for (int i = 0; i < days; ++i) {
    qv::V2DailyBar d;
    d.time = 86400.0 * i;
    d.close = 100 + i;
    h.daily.push_back(d);
  }
  return h;
}

// A lowest price of 0 means nothing to compare, so no deal is given even though the 14-day average
// is known. The spread is 150 / 100 = 1.5. Changes and volatility are divided by 100 to give
// percent: -250 becomes -2.5 and 1234 becomes 12.34.
TEST(Indicators, FromARowAlone) {
  auto r = mtest::row_with(7, [](qv::V2SummaryItem& x) {
    x.lowest = 0;
    x.market = 100;
    x.mid_high = 150;
    x.avg_14d = 500;
    x.change_24h_bps = -250;
    x.volatility_bps = 1234;
    x.low_30d = 3;
    x.high_30d = 9;
  });
  auto ind = qv::item_indicators(r, nullptr);
  EXPECT_EQ(ind.item_id, 7);
  EXPECT_FALSE(ind.deal_14d);
  EXPECT_FALSE(ind.deal_30d);
  ASSERT_TRUE(ind.spread);
  EXPECT_DOUBLE_EQ(*ind.spread, 1.5);
  EXPECT_EQ(ind.change_24h, -2.5);
  EXPECT_DOUBLE_EQ(ind.volatility, 12.34);
  EXPECT_EQ(ind.low_30d, 3);
  EXPECT_EQ(ind.high_30d, 9);
  EXPECT_FALSE(ind.sma_24h || ind.sma_7d || ind.ema_14d || ind.band);
  EXPECT_EQ(ind.units_near_lowest, 0);
  r.lowest = 400;
  ind = qv::item_indicators(r, nullptr);
  // How far the lowest price lies below the average, in percent: (500 - 400) / 500 is 20.
  EXPECT_EQ(ind.deal_14d, 20.0);
  EXPECT_FALSE(ind.deal_30d);  // no 30-day average
  // The spread divides by the market price, so it is left out when that is 0.
  r.market = 0;
  EXPECT_FALSE(qv::item_indicators(r, nullptr).spread);
}

TEST(Indicators, FromAHistory) {
  auto r = mtest::row(7, 100, 100);
  // One hour short of 24 and one day short of 7: an average over a window that isn't full is left
  // out and not taken over fewer entries.
  auto short_h = history(23, 6);
  auto ind = qv::item_indicators(r, &short_h);
  EXPECT_FALSE(ind.sma_24h || ind.sma_7d || ind.sma_14d || ind.ema_7d || ind.ema_14d || ind.band);
  auto full = history(24, 14);
  ind = qv::item_indicators(r, &full);
  ASSERT_TRUE(ind.sma_24h && ind.sma_7d && ind.sma_14d && ind.ema_7d && ind.ema_14d && ind.band);
  // The third values run from 20 to 43, with a mean of 31.5. The last seven closes, 107 to 113,
  // average 110, and all fourteen, 100 to 113, average 106.5.
  EXPECT_DOUBLE_EQ(*ind.sma_24h, 20 + 11.5);
  EXPECT_DOUBLE_EQ(*ind.sma_7d, 110);
  EXPECT_DOUBLE_EQ(*ind.sma_14d, 106.5);
  // With exactly 14 closes the exponential average is still its starting value, the plain mean.
  EXPECT_DOUBLE_EQ(*ind.ema_14d, 106.5);
  EXPECT_DOUBLE_EQ(ind.band->mean, 106.5);
  EXPECT_EQ(ind.band->time, 86400.0 * 13);
  EXPECT_EQ(qv::hourly_lowest_series(full).back().value, 33);
  EXPECT_EQ(qv::daily_close_series(full).size(), 14u);

  qv::V2ItemHistory depth;
  // Each level starts with its price and its units. Ten percent above 1000 is 1100, which still
  // counts, and 1101 does not: 5 + 7 = 12 of 21 units.
  depth.depth = {{1000, 5, 1}, {1100, 7, 1}, {1101, 9, 1}};
  ind = qv::item_indicators(r, &depth);
  EXPECT_EQ(ind.units_near_lowest, 12);
  EXPECT_DOUBLE_EQ(ind.near_lowest_share, 12.0 / 21.0 * 100.0);
  EXPECT_EQ(qv::depth_units_within(depth, 10), 12);
  // A negative or NaN percentage counts as 0, which leaves just the units at the lowest price.
  EXPECT_EQ(qv::depth_units_within(depth, -5), 5);
  EXPECT_EQ(qv::depth_units_within(depth, std::nan("")), 5);
  EXPECT_EQ(qv::depth_units_within(depth, 1000), 21);
  EXPECT_EQ(qv::depth_units_within(qv::V2ItemHistory{}, 10), 0);
  qv::V2ItemHistory none_listed;
  // A level without units makes the total 0, and the share has to come out as 0 and not as 0 / 0.
  none_listed.depth = {{10, 0, 0}};
  EXPECT_EQ(qv::item_indicators(r, &none_listed).near_lowest_share, 0);
}

TEST(Indicators, HeatMap) {
  // The cells come in this fixed order and are all present even for an empty summary, so the
  // checks below can use 0 for Herbs and 8 for Other.
  const std::vector<std::string> names = {"Herbs",           "Ore & Bars", "Consumables", "Enchants", "Trade Goods",
                                          "Equipment (BoE)", "Recipes",    "Containers",  "Other"};
  auto empty = qv::category_heatmap(mtest::summary("1-horde", "Horde", {}), nullptr);
  ASSERT_EQ(empty.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(empty[i].name, names[i]);
    EXPECT_EQ(empty[i].items, 0);
    EXPECT_EQ(empty[i].top_riser, 0);
  }
  auto change = [](std::int64_t id, std::int64_t market, std::int64_t units, std::int64_t c24, std::int64_t c7) {
    return mtest::row_with(id, [&](qv::V2SummaryItem& x) {
      x.market = market;
      x.supply = units;
      x.change_24h_bps = c24;
      x.change_7d_bps = c7;
    });
  };
  // An item weighs as much as its market price times its units: 1000, 3000, 5 and 1 for the four
  // in Herbs, 4006 together.
  auto s = mtest::summary("1-horde", "Horde",
                          {change(1, 100, 10, 1000, -200), change(2, 300, 10, -500, 400), change(3, 5, 1, 1000, 0),
                           change(4, 1, 1, -500, 0), change(5, 7, 7, 300, 300)});
  auto cat =
      mtest::catalog({mtest::entry(1, "A", "Herbs"), mtest::entry(2, "B", "Herbs"), mtest::entry(3, "C", "Herbs"),
                      mtest::entry(4, "D", "Herbs"), mtest::entry(5, "E", "herbs")});
  auto cells = qv::category_heatmap(s, &cat);
  const auto& herbs = cells[0];
  EXPECT_EQ(herbs.items, 4);
  EXPECT_DOUBLE_EQ(herbs.value, 1000 + 3000 + 5 + 1);
  // 10000 copper make one gold.
  EXPECT_DOUBLE_EQ(herbs.value_gold, 4006.0 / 10000);
  // Each change is weighted by the item's value, so the costly item 2 pulls the category down to
  // about -1.24 percent although two of the four items rose.
  EXPECT_DOUBLE_EQ(herbs.change_24h, (1000 * 10.0 + 3000 * -5.0 + 5 * 10.0 + 1 * -5.0) / 4006);
  EXPECT_DOUBLE_EQ(herbs.change_7d, (1000 * -2.0 + 3000 * 4.0) / 4006);
  EXPECT_EQ(herbs.top_riser, 1);  // equal changes: the lower id stays
  EXPECT_EQ(herbs.top_riser_change, 10);
  // Items 2 and 4 both fell by 5 percent, and the lower id is reported here too.
  EXPECT_EQ(herbs.top_faller, 2);
  EXPECT_EQ(herbs.top_faller_change, -5);
  EXPECT_EQ(cells[8].items, 1);  // "herbs" is not "Herbs"
  EXPECT_EQ(cells[8].top_riser, 5);
  // Without a catalog no item has a category, so all five land in Other.
  auto no_catalog = qv::category_heatmap(s, nullptr);
  EXPECT_EQ(no_catalog[8].items, 5);
  EXPECT_EQ(no_catalog[0].items, 0);
}

}  // namespace
