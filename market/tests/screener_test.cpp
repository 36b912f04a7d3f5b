// The screener, vendor flips and house gaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "market/screener.h"
#include "market_builders.h"

namespace {

using mtest::row;
using qv::ScreenerFilter;
using qv::ScreenerSort;

// Checks the gap, screener, arbitrage and vendor flip functions on small summaries built in
// memory, against results worked out by hand. The filter and sort tests share one sample summary
// and catalog whose values sit on or beside the bounds they probe, so changing a sample row shifts
// several expected id lists. The random test shuffles its list of houses and expects equal
// results, then recomputes the gaps by brute force.
std::vector<std::int64_t> ids(const std::vector<qv::ScreenerRow>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.item_id);
  return out;
}

// A gap buys at the first house's lowest price and sells at the second's. The cut is 5 % of 200,
// so the profit is 200 - 100 - 10 = 90, which is 90 % of the buy price. The units are the selling
// house's 8, not 3. A neutral seller takes 15 %.
TEST(Screener, TheGapExample) {
  auto a = mtest::summary("1-alliance", "Alliance", {row(5, 100, 100, 3)});
  auto b = mtest::summary("2-horde", "Horde", {row(5, 200, 200, 8)});
  auto g = qv::house_gap(a, a.items[0], b, b.items[0]);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->cut, 10);
  EXPECT_EQ(g->profit, 90);
  EXPECT_DOUBLE_EQ(g->profit_pct, 90.0);
  EXPECT_EQ(g->units, 8);
  // The losing direction still yields a gap, here 100 - 200 - 5 = -105, so callers have to drop
  // losses themselves.
  auto back = qv::house_gap(b, b.items[0], a, a.items[0]);
  ASSERT_TRUE(back);
  EXPECT_LT(back->profit, 0);
  auto n = mtest::summary("3-neutral", "Neutral", {row(5, 200)});
  EXPECT_EQ(qv::house_gap(a, a.items[0], n, n.items[0])->cut, 30);
  auto zero = mtest::summary("4-horde", "Horde", {row(5, 0, 50)});
  EXPECT_FALSE(qv::house_gap(a, a.items[0], zero, zero.items[0]));
  EXPECT_FALSE(qv::house_gap(a, a.items[0], a, a.items[0]));

  auto rows = qv::run_screener(a, nullptr, {&b}, {}, ScreenerSort::item_id, false, 0);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].best_gap);
  EXPECT_EQ(rows[0].best_gap->buy_house, "1-alliance");
  EXPECT_EQ(rows[0].best_gap->sell_house, "2-horde");
  // Equal profits: the buy house that sorts first.
  auto c = mtest::summary("0-horde", "Horde", {row(5, 100, 100, 3)});
  auto seller = mtest::summary("5-horde", "Horde", {row(5, 200, 100, 3)});
  // Both buy houses ask 100 and the sale at 200 costs 10, so either earns 90 and the house id
  // decides. Swapping the pointers below must change nothing.
  rows = qv::run_screener(seller, nullptr, {&a, &c}, {}, ScreenerSort::item_id, false, 0);
  EXPECT_EQ(rows[0].best_gap->buy_house, "0-horde");
  rows = qv::run_screener(seller, nullptr, {&c, &a}, {}, ScreenerSort::item_id, false, 0);
  EXPECT_EQ(rows[0].best_gap->buy_house, "0-horde");
  // Buying at a or at c and selling at b both earn 90, yet arbitrage gives one row per item.
  auto arb = qv::find_arbitrage({&a, &b, &c}, 0, 0);
  ASSERT_EQ(arb.size(), 1u);
  EXPECT_EQ(arb[0].buy_house, "0-horde");
  EXPECT_TRUE(qv::find_arbitrage({&a, &a, nullptr}, 0, 0).empty());
  EXPECT_TRUE(qv::find_arbitrage({&b, &a}, 91, 0).empty());
  EXPECT_EQ(qv::find_arbitrage({&b, &a}, 90, 0).size(), 1u);
}

// Items 10 and 12 have a 14 day average and so a deal, 11 has a lowest price of 0, 13 carries both
// changes and 14 has no units. Rates are in basis points: 500 is 5 %. The callback sets the fields
// beyond the four common ones.
qv::V2Summary sample() {
  auto r = [](std::int64_t id, std::int64_t lowest, std::int64_t market, std::int64_t units, auto more) {
    auto x = row(id, lowest, market, units);
    more(x);
    return x;
  };
  auto none = [](qv::V2SummaryItem&) {};
  return mtest::summary("12-horde", "Horde",
                        {r(10, 50, 100, 10,
                           [](auto& x) {
                             x.avg_14d = 100;
                             x.change_24h_bps = 500;
                             x.spark = {1, 2};
                           }),
                         r(11, 0, 100, 10, none),
                         r(12, 80, 100, 10,
                           [](auto& x) {
                             x.avg_14d = 100;
                             x.avg_30d = 90;
                             x.volatility_bps = 300;
                           }),
                         r(13, 200, 50, 1,
                           [](auto& x) {
                             x.change_24h_bps = -100;
                             x.change_7d_bps = 900;
                             x.turnover_24h = 7;
                           }),
                         r(14, 5, 5, 0, [](auto& x) { x.mid_high = 9; }), r(15, 100, 20, 50, none)});
}

// Item 15 has no entry and 14 has an empty name, which gives the filters and the name sort rows
// that lack catalog data.
qv::V2Catalog sample_catalog() {
  return mtest::catalog({mtest::entry(10, "Peacebloom", "Herbs", 1, 60), mtest::entry(11, "bronze bar", "Ore & Bars"),
                         mtest::entry(12, "Copper Bar", "Ore & Bars", 2, 10),
                         mtest::entry(13, "Elixir", "Consumables", 3, 500), mtest::entry(14, "", "Weird", 0)});
}

TEST(Screener, FiltersInOrder) {
  const auto s = sample();
  const auto cat = sample_catalog();
  // A null argument here selects the sample catalog, so the cases that need no catalog at all call
  // run_screener directly. Sorting by id without a limit leaves the filter alone to decide the
  // list.
  auto run = [&](ScreenerFilter f, const qv::V2Catalog* c = nullptr) {
    return ids(qv::run_screener(s, c ? c : &cat, {}, f, ScreenerSort::item_id, false, 0));
  };
  EXPECT_EQ(run({}), (std::vector<std::int64_t>{10, 11, 12, 13, 14, 15}));
  ScreenerFilter f;
  f.category = "Ore & Bars";
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{11, 12}));
  f.category = "Weird";  // not one of the nine: "Other"
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{14, 15}));
  f = {};
  f.search = "BAR";
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{11, 12}));
  qv::V2Catalog empty_catalog;
  EXPECT_TRUE(qv::run_screener(s, nullptr, {}, f, ScreenerSort::item_id, false, 0).empty());
  f = {};
  // A maximum of -1 counts as no bound; taken literally it would drop all six rows.
  f.min_lowest = 0;
  f.max_lowest = -1;
  EXPECT_EQ(run(f).size(), 6u);
  f.min_lowest = 100;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{13, 15}));
  f = {};
  // Item 11 passes with its lowest price of 0: the maximum does not drop rows that have no price.
  // Item 10 sits exactly on the bound.
  f.max_lowest = 50;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{10, 11, 14}));
  f = {};
  f.min_units = 10;
  f.min_quality = 1;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{10, 11, 12}));
  f = {};
  // A deal is how far the lowest price lies below the average: (100 - 50) / 100 = 50 % for item 10
  // and 20 % for item 12, just on the inclusive bound.
  f.min_deal_14d = 20;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{10, 12}));
  f.min_deal_14d = -1000;  // a present bound drops the rows without a deal
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{10, 12}));
  f = {};
  f.min_deal_30d = 10;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{12}));
  f = {};
  // Bounds are in percent, rows in basis points: item 10's 500 is 5 %, above 4, and item 13's -100
  // is -1 %, below 0. The other rows have a change of 0, which counts as a value.
  f.min_change_24h = 0;
  f.max_change_24h = 4;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{11, 12, 14, 15}));
  f = {};
  f.min_change_7d = 1;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{13}));
  f = {};
  f.min_volatility = 2;
  f.max_volatility = 3;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{12}));
  f = {};
  // A flip is the vendor price less the lowest price: 60 - 50 = 10 for item 10, 500 - 200 = 300
  // for item 13.
  f.vendor_flips_only = true;
  EXPECT_EQ(run(f), (std::vector<std::int64_t>{10, 13}));
  EXPECT_TRUE(qv::run_screener(s, nullptr, {}, f, ScreenerSort::item_id, false, 0).empty());
  f = {};
  f.min_house_gap = 0;
  EXPECT_TRUE(run(f).empty());  // no other house: no gap
  // Item 13 is cheaper in the other house, so its gap runs from there to here. Item 15 earns 300 -
  // 100 - 15 = 185, or 185 %, and so outlasts the bound of 90.5.
  auto other = mtest::summary("13-alliance", "Alliance", {row(10, 100), row(13, 100), row(15, 300)});
  auto rows = qv::run_screener(s, &cat, {&other}, f, ScreenerSort::item_id, false, 0);
  EXPECT_EQ(ids(rows), (std::vector<std::int64_t>{10, 13, 15}));
  f.min_house_gap = 90;
  rows = qv::run_screener(s, &cat, {&other}, f, ScreenerSort::item_id, false, 0);
  // 50 -> 100 less 5 and 100 -> 200 less 10 are both 90 %, not below the bound.
  EXPECT_EQ(ids(rows), (std::vector<std::int64_t>{10, 13, 15}));
  f.min_house_gap = 90.5;
  rows = qv::run_screener(s, &cat, {&other}, f, ScreenerSort::item_id, false, 0);
  EXPECT_EQ(ids(rows), (std::vector<std::int64_t>{15}));

  auto full = qv::run_screener(s, &cat, {}, {}, ScreenerSort::item_id, false, 2);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0].name, "Peacebloom");
  EXPECT_EQ(full[0].category, "Herbs");
  EXPECT_EQ(full[0].vendor_flip, 10);
  EXPECT_EQ(full[0].spark, (std::vector<std::int64_t>{1, 2}));
  EXPECT_DOUBLE_EQ(full[0].listed_value, 1000);
  EXPECT_EQ(full[1].category, "Ore & Bars");
  EXPECT_EQ(full[1].vendor_flip, 0);
}

// Every key in both directions: ties end in rising item id and rows without
// a value come last.
TEST(Screener, SortKeys) {
  auto s = sample();
  // Equal values to tie on.
  s.items.push_back(row(16, 50, 100, 10));
  s.items.push_back(row(9, 50, 100, 10));
  std::sort(s.items.begin(), s.items.end(), [](auto& a, auto& b) { return a.item_id < b.item_id; });
  auto cat = sample_catalog();
  // These names equal item 10's once case is dropped, so 9, 10 and 16 tie on the name key in both
  // directions.
  cat.items.push_back(mtest::entry(9, "PEACEBLOOM"));
  cat.items.push_back(mtest::entry(16, "peacebloom"));
  std::sort(cat.items.begin(), cat.items.end(), [](auto& a, auto& b) { return a.item_id < b.item_id; });
  // Items 10 and 16 both gap 90 % and tie on key 13, while item 9 is missing from this house and
  // has no gap.
  auto other = mtest::summary("13-alliance", "Alliance", {row(10, 100), row(13, 1000), row(16, 100)});
  // Keys 15 and 16 lie past those with an order of their own and are expected to fall back to
  // rising item id.
  for (int key = 0; key <= 16; ++key) {
    for (bool desc : {false, true}) {
      SCOPED_TRACE(std::to_string(key) + (desc ? " desc" : " asc"));
      auto rows = qv::run_screener(s, &cat, {&other}, {}, static_cast<ScreenerSort>(key), desc, 0);
      ASSERT_EQ(rows.size(), s.items.size());
      for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& a = rows[i - 1];
        const auto& b = rows[i];
        // An empty optional stands for a row without a value. A vendor flip of 0 counts as none,
        // but a turnover of 0 is a number.
        auto value = [key](const qv::ScreenerRow& r) -> std::optional<double> {
          switch (key) {
            case 0: return double(r.item_id);
            case 2: return double(r.lowest);
            case 3: return double(r.market);
            case 4: return double(r.units);
            case 5: return r.listed_value;
            case 6: return r.deal_14d;
            case 7: return r.deal_30d;
            case 8: return r.change_24h;
            case 9: return r.change_7d;
            case 10: return r.volatility;
            case 11: return double(r.turnover);
            case 12: return r.spread;
            case 13: return r.best_gap ? std::optional<double>(r.best_gap->profit_pct) : std::nullopt;
            case 14: return r.vendor_flip > 0 ? std::optional<double>(double(r.vendor_flip)) : std::nullopt;
            default: return std::nullopt;
          }
        };
        if (key == 1) {
          auto lower = [](std::string t) {
            for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return t;
          };
          // Items 14 and 15 have no name and go last in both directions, so an empty name must be
          // followed by another.
          if (a.name.empty() || b.name.empty()) {
            EXPECT_TRUE(b.name.empty());
            if (a.name.empty()) {
              EXPECT_LT(a.item_id, b.item_id);
            }
            continue;
          }
          const std::string la = lower(a.name), lb = lower(b.name);
          if (la == lb) {
            EXPECT_LT(a.item_id, b.item_id);
          } else {
            EXPECT_TRUE(desc ? la > lb : la < lb);
          }
          continue;
        }
        if (key > 14) {
          EXPECT_LT(a.item_id, b.item_id);
          continue;
        }
        auto va = value(a), vb = value(b);
        if (!va || !vb) {
          EXPECT_FALSE(vb.has_value() && !va.has_value());
          if (!va && !vb) {
            EXPECT_LT(a.item_id, b.item_id);
          }
          continue;
        }
        if (*va == *vb) {
          EXPECT_LT(a.item_id, b.item_id);
        } else {
          EXPECT_TRUE(desc ? *va > *vb : *va < *vb);
        }
      }
    }
  }
}

// The rows never depend on the order of the other houses, repeats, nulls or
// the summary itself among them.
TEST(Screener, OrderOfOtherHousesDoesNotMatter) {
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    std::vector<qv::V2Summary> houses;
    for (int h = 0; h < 6; ++h) {
      std::vector<qv::V2SummaryItem> rows;
      for (int id = 1; id <= 40; ++id)
        if (rng() % 3) rows.push_back(row(id, rng() % 4 == 0 ? 0 : 1 + rng() % 300, 1 + rng() % 300, rng() % 50));
      const char* factions[] = {"Horde", "Alliance", "Neutral"};
      // The ids all end in -horde while the faction is drawn at random, so the cut has to follow
      // the faction field.
      houses.push_back(mtest::summary(std::to_string(h + 1) + "-horde", factions[rng() % 3], rows));
    }
    // houses must not grow after this, or the pointers taken here would dangle.
    std::vector<const qv::V2Summary*> others;
    for (auto& h : houses) others.push_back(&h);
    auto base = qv::run_screener(houses[0], nullptr, others, {}, ScreenerSort::listed_value, true, 0);
    auto arb = qv::find_arbitrage(others, 5, 0);
    for (int shuffle = 0; shuffle < 4; ++shuffle) {
      std::vector<const qv::V2Summary*> mixed = others;
      mixed.push_back(nullptr);
      mixed.push_back(others[rng() % others.size()]);
      mixed.push_back(&houses[0]);
      std::shuffle(mixed.begin(), mixed.end(), rng);
      EXPECT_EQ(qv::run_screener(houses[0], nullptr, mixed, {}, ScreenerSort::listed_value, true, 0), base);
      EXPECT_EQ(qv::find_arbitrage(mixed, 5, 0), arb);
    }

    // Brute force: every pair of houses, every item.
    std::vector<qv::HouseGap> brute;
    for (std::int64_t id = 1; id <= 40; ++id) {
      std::optional<qv::HouseGap> best;
      for (auto& a : houses)
        for (auto& b : houses) {
          const auto* ra = a.find(id);
          const auto* rb = b.find(id);
          if (!ra || !rb || &a == &b || ra->lowest < 1 || rb->lowest < 1) continue;
          qv::HouseGap g;
          g.item_id = id;
          g.buy_house = a.id;
          g.sell_house = b.id;
          g.buy_price = ra->lowest;
          g.sell_price = rb->lowest;
          // The small addition keeps a product that should be whole from being floored one too low
          // when binary rounding leaves it just beneath.
          g.cut = static_cast<std::int64_t>(std::floor(rb->lowest * (b.faction == "Neutral" ? 0.15 : 0.05) + 1e-9));
          g.profit = g.sell_price - g.buy_price - g.cut;
          g.profit_pct = double(g.profit) / double(g.buy_price) * 100;
          g.units = rb->supply;
          // The 5 matches the percentage given to find_arbitrage above; change them together.
          if (g.profit < 1 || g.profit_pct < 5) continue;
          if (!best || g.profit > best->profit ||
              (g.profit == best->profit &&
               (g.buy_house < best->buy_house || (g.buy_house == best->buy_house && g.sell_house < best->sell_house))))
            best = g;
        }
      if (best) brute.push_back(*best);
    }
    // brute was filled in rising id, and a stable sort keeps that order among equal percentages,
    // as find_arbitrage is expected to.
    std::stable_sort(brute.begin(), brute.end(), [](auto& a, auto& b) { return a.profit_pct > b.profit_pct; });
    EXPECT_EQ(arb, brute);

    // Each screener row's best gap: the best over the other houses, both ways.
    for (const auto& r : base) {
      std::optional<qv::HouseGap> best;
      for (std::size_t h = 1; h < houses.size(); ++h) {
        // mine is used unchecked because r came from houses[0], which therefore has the item;
        // another house may lack it.
        const auto* mine = houses[0].find(r.item_id);
        const auto* theirs = houses[h].find(r.item_id);
        if (!theirs) continue;
        for (auto g : {qv::house_gap(houses[0], *mine, houses[h], *theirs),
                       qv::house_gap(houses[h], *theirs, houses[0], *mine)}) {
          // house_gap also returns losses and break-even pairs, so they are dropped here.
          if (g && g->profit >= 1 && (!best || qv::gap_preferred(*g, *best))) best = g;
        }
      }
      EXPECT_EQ(r.best_gap, best);
    }
  }
}

// Vendor prices for ids 1 to 10 are 10 + (id % 5) * 3, which gives 13, 16, 19, 22 and 10, each
// twice; 11 and 12 get 5. Item 13 has a lowest price of 0, so its vendor price of 100 makes no
// flip.
TEST(Screener, VendorFlips) {
  std::vector<qv::V2SummaryItem> rows;
  std::vector<qv::V2CatalogItem> entries;
  for (int id = 1; id <= 12; ++id) {
    rows.push_back(row(id, 10, 10, id));
    entries.push_back(mtest::entry(id, "I" + std::to_string(id), "", 1, id <= 10 ? 10 + (id % 5) * 3 : 5));
  }
  rows.push_back(row(13, 0, 10, 1));
  entries.push_back(mtest::entry(13, "Free", "", 1, 100));
  auto s = mtest::summary("1-horde", "Horde", rows);
  auto c = mtest::catalog(entries);
  auto all = qv::find_vendor_flips(s, c, 0);
  ASSERT_EQ(all.size(), 8u);  // vendor 10 (id 5, 10) is not above 10
  // Profit per unit sets the order, then rising id: 4 and 9 earn 12, 3 and 8 earn 9. Item 9's
  // larger supply does not lift it above 4.
  EXPECT_EQ(all[0].item_id, 4);
  EXPECT_EQ(all[0].profit, 12);
  EXPECT_EQ(all[1].item_id, 9);
  auto top = qv::find_vendor_flips(s, c, 3);
  EXPECT_EQ(top.size(), 3u);
  EXPECT_EQ(top[2].item_id, 3);
  EXPECT_TRUE(qv::find_vendor_flips(s, qv::V2Catalog{}, 0).empty());
}

// The cut must stay exact at this size: 15 % of 10000000000000 is 1500000000000. Listed value is
// market price times units, 10^13 * 10^12 = 10^25, far past a 64-bit integer, so it is held as a
// double.
TEST(Screener, AmountsAtTheRecordsLimits) {
  auto a = mtest::summary("1-alliance", "Alliance", {row(5, 1, 10000000000000, 1000000000000)});
  auto b = mtest::summary("2-neutral", "Neutral", {row(5, 10000000000000, 10000000000000, 1000000000000)});
  auto g = qv::house_gap(a, a.items[0], b, b.items[0]);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->cut, 1500000000000);
  EXPECT_EQ(g->profit, 10000000000000 - 1 - 1500000000000);
  auto rows = qv::run_screener(a, nullptr, {&b}, {}, ScreenerSort::listed_value, true, 0);
  EXPECT_DOUBLE_EQ(rows[0].listed_value, 1e25);
}

}  // namespace
