// Blended quotes, craft margins and watchlist alerts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "market/craft_margin.h"
#include "market/local_scans.h"
#include "market/watchlist.h"
#include "market_builders.h"
#include "testsupport/fixture_auction.h"

namespace {

using mtest::row;

// The second price is set one below the first and the last two figures are 3 and 4, so a field
// copied to the wrong place shows up in the checks.
qv::LocalScanItem scan_item(std::int64_t id, std::int64_t price, double time) {
  return qv::LocalScanItem{id, price, price - 1, 3, 4, time};
}

TEST(BlendedQuotes, NewerSideWins) {
  const auto r = row(7, 500, 600);
  // Age is now minus the time of the side that was chosen: 5000 - 1000 = 4000.
  auto q = qv::blend_quote(7, &r, 1000, nullptr, 5000);
  EXPECT_EQ(q.source, "Blizzard API");
  EXPECT_EQ(q.price, 500);
  EXPECT_EQ(q.age, 4000);
  EXPECT_TRUE(q.has_api);
  EXPECT_FALSE(q.has_scan);
  // On equal times the API price wins, yet the scan is still reported with its own age, so
  // has_scan and from_scan can differ.
  auto same = scan_item(7, 900, 1000);
  q = qv::blend_quote(7, &r, 1000, &same, 5000);
  EXPECT_EQ(q.source, "Blizzard API");
  EXPECT_TRUE(q.has_scan);
  EXPECT_EQ(q.scan_age, 4000);
  EXPECT_FALSE(q.from_scan);
  auto newer = scan_item(7, 900, 1001);
  // The scan is newer by one second and takes the price. With now at 500 both ages would be
  // negative, and they are held at 0.
  q = qv::blend_quote(7, &r, 1000, &newer, 500);  // now before both: ages 0
  EXPECT_EQ(q.source, "Live In-Game Scan");
  EXPECT_TRUE(q.from_scan);
  EXPECT_EQ(q.price, 900);
  EXPECT_EQ(q.scan_second_price, 899);
  EXPECT_EQ(q.scan_third, 3);
  EXPECT_EQ(q.age, 0);
  EXPECT_EQ(q.scan_age, 0);
  // A scan price of 0 counts as no scan at all, however new it is. With no row either, the quote
  // is blank.
  auto zero = scan_item(7, 0, 2000);
  q = qv::blend_quote(7, nullptr, 1000, &zero, 5000);
  EXPECT_EQ(q.source, "");
  EXPECT_FALSE(q.has_scan || q.has_api);
  EXPECT_EQ(q.price, 0);
  // A row with only a market price still counts as API data, but the market price does not stand
  // in for the lowest one: price stays 0 and api_market carries 800. A row with both at 0 counts
  // as absent.
  const auto market_only = row(7, 0, 800);
  q = qv::blend_quote(7, &market_only, 1000, nullptr, 5000);
  EXPECT_EQ(q.source, "Blizzard API");
  EXPECT_EQ(q.price, 0);
  EXPECT_EQ(q.api_market, 800);
  const auto nothing = row(7, 0, 0);
  q = qv::blend_quote(7, &nothing, 1000, &newer, 5000);
  EXPECT_FALSE(q.has_api);
  EXPECT_TRUE(q.from_scan);

  // The result is the union of both sides in id order. Items 1 and 5 have rows and 2, 5 and 6 have
  // scans; item 3 is 0 on both sides and drops out. Item 5 takes the scan because 1500 is later
  // than 1000. Without a scan only 1 and 5 are left.
  auto s = mtest::summary("1-horde", "Horde", {row(1, 5), row(3, 0, 0), row(5, 9)}, 1000);
  qv::LocalScan scan;
  scan.items[2] = scan_item(2, 4, 999);
  scan.items[3] = scan_item(3, 0, 999);
  scan.items[5] = scan_item(5, 8, 1500);
  scan.items[6] = scan_item(6, 8, 10);
  auto all = qv::blend_quotes(s, &scan, 2000);
  std::vector<std::int64_t> ids;
  for (const auto& x : all) ids.push_back(x.item_id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 5, 6}));
  EXPECT_EQ(all[2].source, "Live In-Game Scan");
  EXPECT_EQ(qv::blend_quotes(s, nullptr, 2000).size(), 2u);
}

// Each row is id, lowest price, market price. Lowest and market differ for every item, so the
// totals reveal which one was used.
qv::V2Summary bronze_house() {
  return mtest::summary("1-horde", "Horde", {row(2840, 50, 60), row(2841, 100, 130), row(3576, 70, 75)});
}

// The recipe is picked by position, so reordering the starter list breaks these tests. They need
// the entry that turns one 2840 and one 3576 into two 2841.
const qv::CraftRecipe& bronze() { return qv::starter_recipes()[2]; }

TEST(CraftMargins, BronzeBar) {
  // Cost is 50 + 70 = 120 and revenue is 2 * 100 = 200. The default cut of 5% takes 10, and 200 -
  // 10 - 120 leaves 70. The percentage is measured against cost, not revenue.
  auto m = qv::craft_margin(bronze(), bronze_house(), {});
  EXPECT_EQ(m.cost, 120);
  EXPECT_EQ(m.revenue, 200);
  EXPECT_EQ(m.cut, 10);
  EXPECT_EQ(m.margin, 70);
  EXPECT_DOUBLE_EQ(m.margin_pct, 70.0 / 120.0 * 100.0);
  EXPECT_TRUE(m.priced);
  EXPECT_TRUE(m.complete);
  EXPECT_EQ(m.recipe, bronze());

  qv::CraftOptions o;
  o.overrides = {{2840, 0}, {3576, -1}};  // free copper; the -1 is ignored
  m = qv::craft_margin(bronze(), bronze_house(), o);
  EXPECT_EQ(m.cost, 70);
  o.overrides = {{2840, 20000000000000}};
  m = qv::craft_margin(bronze(), bronze_house(), o);
  EXPECT_EQ(m.cost, 10000000000000 + 70);  // held to 1e13
  o = {};
  // The output is now valued at its market price, 2 * 130 = 260.
  o.use_market = true;
  EXPECT_EQ(qv::craft_margin(bronze(), bronze_house(), o).revenue, 260);
  o.cut_rate = 0;
  EXPECT_EQ(qv::craft_margin(bronze(), bronze_house(), o).cut, 0);
  // A rate that is not a number is treated as no cut, so it can't spread into the copper amounts.
  o.cut_rate = std::nan("");
  EXPECT_EQ(qv::craft_margin(bronze(), bronze_house(), o).cut, 0);
}

TEST(CraftMargins, MissingPricesAndOutputs) {
  // Item 3576 has no row, so it is listed as missing and the cost covers only the 50 for 2840. The
  // output can still be priced, which is why priced is true while complete is false.
  auto house = mtest::summary("1-horde", "Horde", {row(2840, 50, 60), row(2841, 0, 130)});
  auto m = qv::craft_margin(bronze(), house, {});
  EXPECT_EQ(m.missing, (std::vector<std::int64_t>{3576}));
  EXPECT_EQ(m.cost, 50);
  EXPECT_TRUE(m.priced);  // lowest 0: the market price is taken
  EXPECT_EQ(m.revenue, 260);
  EXPECT_FALSE(m.complete);
  qv::CraftOptions market;
  // The fallback works both ways: with use_market set and a market price of 0, the lowest price is
  // used, 2 * 40 = 80.
  market.use_market = true;
  auto no_market = mtest::summary("1-horde", "Horde", {row(2841, 40, 0)});
  EXPECT_EQ(qv::craft_margin(bronze(), no_market, market).revenue, 80);
  // An output row with both prices at 0 leaves the craft unpriced with no revenue, but the
  // reagents are still added up, 1 + 1 = 2.
  auto neither = mtest::summary("1-horde", "Horde", {row(2840, 1), row(2841, 0, 0), row(3576, 1)});
  m = qv::craft_margin(bronze(), neither, {});
  EXPECT_FALSE(m.priced);
  EXPECT_FALSE(m.complete);
  EXPECT_EQ(m.revenue, 0);
  EXPECT_EQ(m.cost, 2);
  auto no_output = mtest::summary("1-horde", "Horde", {row(2840, 1), row(3576, 1)});
  m = qv::craft_margin(bronze(), no_output, {});
  EXPECT_FALSE(m.priced || m.complete);
  EXPECT_EQ(m.turnover, 0);

  // With no reagents the cost is 0, and margin_pct is given as 0 instead of dividing by it.
  // Nothing is missing, so the craft is complete.
  qv::CraftRecipe bare;
  bare.recipe_id = 1;
  bare.output_item_id = 2841;
  m = qv::craft_margin(bare, bronze_house(), {});
  EXPECT_EQ(m.cost, 0);
  EXPECT_EQ(m.margin_pct, 0);
  EXPECT_TRUE(m.complete);
  qv::CraftRecipe zero_qty = bare;
  // A quantity of 0 adds nothing to the cost. Item 999 has no price and is reported missing even
  // though its quantity is negative.
  zero_qty.reagents = {{2840, 0, "Copper Bar"}, {999, -5, "Unknown"}};
  m = qv::craft_margin(zero_qty, bronze_house(), {});
  EXPECT_EQ(m.cost, 0);
  EXPECT_EQ(m.missing, (std::vector<std::int64_t>{999}));
  zero_qty.output_quantity = 0;
  m = qv::craft_margin(zero_qty, bronze_house(), {});
  EXPECT_EQ(m.revenue, 0);
  EXPECT_EQ(m.cut, 0);
}

TEST(CraftMargins, Order) {
  // Complete crafts come first, by falling margin, then incomplete ones, then those with no output
  // price. The ties both make 100 - 5 = 95 and are split by the lower id, 7 before 8. The loss
  // makes 100 - 5 - 100 = -5, yet it ranks ahead of the incomplete craft, whose margin of 950
  // leaves out a reagent's cost.
  qv::CraftRecipe complete_loss, incomplete_gain, unpriced, tie_a, tie_b;
  complete_loss.recipe_id = 5;
  complete_loss.output_item_id = 1;
  complete_loss.reagents = {{2, 1, "x"}};
  incomplete_gain.recipe_id = 1;
  incomplete_gain.output_item_id = 3;
  incomplete_gain.reagents = {{99, 1, "missing"}};
  unpriced.recipe_id = 0;
  unpriced.output_item_id = 4;
  tie_a.recipe_id = 8;
  tie_a.output_item_id = 1;
  tie_b.recipe_id = 7;
  tie_b.output_item_id = 1;
  auto house = mtest::summary("1-horde", "Horde", {row(1, 100), row(2, 100), row(3, 1000)});
  qv::CraftOptions o;
  o.cut_rate = 0.05;
  auto list = qv::craft_margins({incomplete_gain, unpriced, complete_loss, tie_a, tie_b}, house, o);
  std::vector<std::int64_t> ids;
  for (const auto& m : list) ids.push_back(m.recipe.recipe_id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{7, 8, 5, 1, 0}));
  EXPECT_EQ(list[2].margin, -5);
}

TEST(CraftMargins, StarterNamesAgainstTheCatalog) {
  // An id the catalog doesn't hold is not a mismatch, so an empty catalog reports none. Names are
  // compared without regard to case, which is why only 3713 is reported below.
  EXPECT_TRUE(qv::starter_recipe_mismatches(qv::V2Catalog{}).empty());
  auto cat = mtest::catalog({mtest::entry(2840, "COPPER BAR"), mtest::entry(3576, "Tin Bar"),
                             mtest::entry(3713, "Soothing Spice"), mtest::entry(2771, "Tin ore")});
  EXPECT_EQ(qv::starter_recipe_mismatches(cat), (std::vector<std::int64_t>{3713}));
  cat.items[0].name = "Copper Ingot";
  EXPECT_EQ(qv::starter_recipe_mismatches(cat), (std::vector<std::int64_t>{2840, 3713}));
}

// The enabled flag is left at its default, which lets the item raise alerts; a test that wants it
// silent must clear it.
qv::WatchItem watch(std::int64_t id, std::string house, std::int64_t buy, std::int64_t sell) {
  qv::WatchItem w;
  w.item_id = id;
  w.house_id = std::move(house);
  w.target_buy = buy;
  w.target_sell = sell;
  return w;
}

std::vector<std::string> texts(const std::vector<qv::WatchAlert>& alerts) {
  std::vector<std::string> out;
  for (const auto& a : alerts) out.push_back(a.text);
  return out;
}

TEST(WatchAlerts, Sentences) {
  auto s = mtest::summary("12-horde", "Horde", {row(2589, 4500, 5000), row(2592, 75), row(3000, 0, 900)}, 10000);
  auto cat = mtest::catalog({mtest::entry(2589, "Linen Cloth"), mtest::entry(2592, "")});
  // This target of 10000 would be met by the price of 4500, so only the cleared flag keeps it
  // quiet.
  qv::WatchItem off = watch(2589, "12-horde", 10000, 0);
  off.enabled = false;
  // Targets are inclusive, and one item can raise a buy alert followed by a sell alert, as 75
  // against 75 does. Quiet here are the switched-off item, the house with no summary, item 3000
  // with only a market price, targets one copper either side of 4500, and id 0. The null summary
  // is skipped.
  auto alerts = qv::evaluate_watchlist(
      {watch(2589, "12-horde", 5000, 0), watch(2592, "12-horde", 100, 50), off, watch(2589, "13-horde", 9000, 0),
       watch(3000, "12-horde", 1000, 1), watch(2592, "12-horde", 75, 75), watch(2589, "12-horde", 4499, 4501),
       watch(0, "12-horde", 5, 5)},
      {nullptr, &s}, nullptr, "", &cat, 10000 + 3 * 3600);
  // 100 copper make one silver, so 4500 reads 45s. A blank catalog name falls back to "Item" and
  // the id.
  EXPECT_EQ(texts(alerts),
            (std::vector<std::string>{
                "Linen Cloth is listed at 45s, at or below your buy target of 50s (Blizzard API, 3 hours old).",
                "Item 2592 is listed at 75c, at or below your buy target of 1s (Blizzard API, 3 hours old).",
                "Item 2592's lowest listed price is 75c, at or above your sell target of 50c (Blizzard API, 3 hours "
                "old).",
                "Item 2592 is listed at 75c, at or below your buy target of 75c (Blizzard API, 3 hours old).",
                "Item 2592's lowest listed price is 75c, at or above your sell target of 75c (Blizzard API, 3 hours "
                "old).",
            }));
  // Kind 0 is a buy alert and kind 1 a sell alert.
  EXPECT_EQ(alerts[0].kind, 0);
  EXPECT_EQ(alerts[0].price, 4500);
  EXPECT_EQ(alerts[0].target, 5000);
  EXPECT_EQ(alerts[0].source, "Blizzard API");
  EXPECT_EQ(alerts[0].age, 3 * 3600);
  EXPECT_EQ(alerts[2].kind, 1);
  EXPECT_EQ(alerts[2].item, watch(2592, "12-horde", 100, 50));
  // Without a catalog every name is "Item" and the id; the last summary of a house wins.
  auto newer = mtest::summary("12-horde", "Horde", {row(2589, 100)}, 10000);
  // Only the later summary's price of 100 meets the target of 200; the earlier 4500 would not. An
  // age of 89 seconds still reads as "just now".
  alerts = qv::evaluate_watchlist({watch(2589, "12-horde", 200, 0)}, {&s, &newer}, nullptr, "", nullptr, 10089);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].text, "Item 2589 is listed at 1s, at or below your buy target of 2s (Blizzard API, just now).");
}

TEST(WatchAlerts, ScansOfTheShownHouseOnly) {
  auto first = mtest::summary("12-horde", "Horde", {row(2589, 5000)}, 1000);
  auto second = mtest::summary("13-horde", "Horde", {row(2589, 5000)}, 1000);
  auto alliance = mtest::summary("14-alliance", "Alliance", {row(2589, 5000)}, 1000);
  // The t value is the scan's time and the first number in each row is the price. The faction is
  // matched against the end of the key, ignoring case.
  auto scans = qv::local_scans_from(kivtest::lua_value(
      R"({agg = { ["Kelm-Horde"] = {t = 2000, rows = {["2589"] = "6000,1,1,1"}}, ["Ost-Alliance"] = {t = 500, rows = {["2589"] = "100,1,1,1"}} }})"));
  const qv::LocalScan* horde = qv::newest_local_scan(scans, "horde");
  ASSERT_TRUE(horde);
  // The first target, 5500, lies between the API price of 5000 and the scan price of 6000, so that
  // alert can only come from the scan. The other two are met exactly by the API price.
  const std::vector<qv::WatchItem> items = {watch(2589, "12-horde", 0, 5500), watch(2589, "13-horde", 0, 5000),
                                            watch(2589, "14-alliance", 0, 5000)};
  auto alerts = qv::evaluate_watchlist(items, {&first, &second, &alliance}, horde, "12-horde", nullptr, 2000);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].source, "Live In-Game Scan");  // newer, and higher
  EXPECT_EQ(alerts[0].price, 6000);
  EXPECT_EQ(alerts[1].source, "Blizzard API");  // the scan is not this house's
  EXPECT_EQ(alerts[1].price, 5000);
  EXPECT_EQ(alerts[2].source, "Blizzard API");
  // A scan older than, or as old as, the summary loses; the Alliance scan
  // never applies to a Horde house.
  const qv::LocalScan* old = qv::newest_local_scan(scans, "alliance");
  // The scan's price of 100 would meet the target of 200, but its time of 500 is before the
  // summary's 1000, so the price compared is 5000 and no alert is raised.
  alerts = qv::evaluate_watchlist({watch(2589, "14-alliance", 200, 0)}, {&alliance}, old, "14-alliance", nullptr, 2000);
  EXPECT_TRUE(alerts.empty());
  alerts = qv::evaluate_watchlist({watch(2589, "12-horde", 200, 0)}, {&first}, old, "12-horde", nullptr, 2000);
  EXPECT_TRUE(alerts.empty());
  auto same_time = mtest::summary("12-horde", "Horde", {row(2589, 5000)}, 2000);
  // Both prices meet a sell target of 1, so an alert is raised either way and its source shows
  // which side won the tie at 2000.
  alerts = qv::evaluate_watchlist({watch(2589, "12-horde", 0, 1)}, {&same_time}, horde, "12-horde", nullptr, 2000);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].source, "Blizzard API");
}

}  // namespace
