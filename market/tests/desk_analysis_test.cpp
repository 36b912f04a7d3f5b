// The analysis half of a sync: the item history that tells how far back the
// data reaches, the movers, craft margins, the watchlist and its alerts, and
// the in-game scan of the shown house.
#include <gtest/gtest.h>

#include "desk_test_support.h"
#include "market/watchlist.h"

namespace {

using namespace desktest;
using kivtest::FakePriceServer;

// A positive first_hour gives two hourly points, the earliest at that time and the other an hour
// before kNow. Zero leaves the hourly list empty, which is how a test reaches the fallback to the
// summary rows.
qv::V2ItemHistory history(const std::string& house, long long item, double first_hour) {
  qv::V2ItemHistory h;
  h.region = "eu";
  h.house = house;
  h.item_id = item;
  h.updated = kNow - 900;
  if (first_hour > 0) h.hourly = {{first_hour, 1, 2, 3, 4, 5}, {kNow - 3600, 1, 2, 3, 4, 5}};
  return h;
}

class DeskAnalysis : public DeskTest {
 protected:
  // Sets up one house, its summary and a match for it, so the sync shows 12-horde without
  // guessing. The id stays the same for each faction; only the faction passed in changes.
  void shown(std::vector<qv::V2SummaryItem> rows, const std::string& faction = "Horde") {
    serve_houses(houses({house("12-horde", 12, faction, 500, kNow - 900)}));
    serve_summary(summary("12-horde", faction, std::move(rows)));
    set_matches({match("12-horde", faction, kNow - 50)});
  }
};

TEST_F(DeskAnalysis, HistoryOfTheLowestIdAmongTiesSetsReadiness) {
  const double updated = kNow - 900;
  // Items 20 and 30 tie at seven listings, the highest count, so the lower id has to decide which
  // history is requested.
  shown({item(10, 100, 2), item(20, 100, 7), item(30, 100, 7)});
  serve_history(history("12-horde", 20, updated - 84600));
  kiv::AuctionSnapshot s = sync(true);
  EXPECT_EQ(server.count(FakePriceServer::history_path("eu", "12-horde", 20)), 1u);
  EXPECT_EQ(server.count(FakePriceServer::history_path("eu", "12-horde", 30)), 0u);
  EXPECT_EQ(s.history_start, updated - 84600);
  // The history reaches back 84600 seconds, or 23.5 hours, from the update. That already counts as
  // a day, so a full 86400 seconds must not be demanded.
  EXPECT_TRUE(s.change_24h_ready);
  EXPECT_FALSE(s.change_7d_ready);
}

TEST_F(DeskAnalysis, ReadinessFallsBackToTheRowsWithoutHourlyPoints) {
  shown({item(10, 100, 2, 5), item(20, 100, 7)});
  serve_history(history("12-horde", 20, 0));
  kiv::AuctionSnapshot s = sync(true);
  EXPECT_EQ(s.history_start, 0);
  // With no hourly points the start stays 0 and the rows decide: the change of 5 on item 10 is
  // enough for the day, while nothing speaks for the week.
  EXPECT_TRUE(s.change_24h_ready);
  EXPECT_FALSE(s.change_7d_ready);
  EXPECT_EQ(s.item_count, 2);
  EXPECT_EQ(s.listing_count, 9);
  // The test items hold two units per listing, so 2 and 7 listings make 4 + 14 = 18 units.
  EXPECT_EQ(s.unit_count, 18);
  EXPECT_EQ(s.rising, 1);
  EXPECT_EQ(s.flat, 1);
  EXPECT_EQ(s.listed_value, 100.0 * 4 + 100.0 * 14);
}

TEST_F(DeskAnalysis, Movers) {
  std::vector<qv::V2SummaryItem> rows;
  // Twenty risers, changes 100..2000 bps; listed value rises with the id.
  for (int i = 1; i <= 20; ++i) rows.push_back(item(i, 100 * i, 2, 100 * i));
  // With a change of 9000 this row would lead the risers if its listing count did not rule it out.
  rows.push_back(item(30, 100, 1, 9000));  // one listing: never a mover
  rows.push_back(item(31, 100, 5, -300));
  rows.push_back(item(32, 100, 5, -800));
  rows.push_back(item(33, 100, 5, 0));
  shown(rows);
  kiv::AuctionSnapshot s = sync(true);
  // Twenty rows qualify but the list stops at eight, largest change first: ids 20 down to 13,
  // which is 2000 down to 1300. Fallers start with the deepest drop, and the row with no change is
  // in neither list.
  ASSERT_EQ(s.risers.size(), 8u);
  EXPECT_EQ(s.risers.front().item_id, 20);
  EXPECT_EQ(s.risers.back().item_id, 13);
  ASSERT_EQ(s.fallers.size(), 2u);
  EXPECT_EQ(s.fallers[0].item_id, 32);
  EXPECT_EQ(s.fallers[1].item_id, 31);
  // The limits on movers do not touch the screener, which keeps all 24 rows.
  EXPECT_EQ(s.screener.size(), rows.size());
}

TEST_F(DeskAnalysis, CutRateFollowsTheShownFaction) {
  shown({item(2589, 100, 3)}, "Neutral");
  kiv::AuctionSnapshot s = sync(true);
  // The loop below would pass on an empty list without checking a single cut, so the list must
  // have entries first.
  ASSERT_FALSE(s.crafts.empty());
  for (const auto& c : s.crafts) EXPECT_EQ(c.cut, qv::ah_cut_copper(c.revenue, 0.15));
}

TEST_F(DeskAnalysis, WatchlistAlertsAndAnUnreadableWatchlist) {
  shown({item(10, 100, 3)});
  qv::WatchItem w;
  w.item_id = 10;
  w.house_id = "12-horde";
  // The target of 150 lies above the listed price of 100, so the alert fires.
  w.target_buy = 150;
  ASSERT_EQ(desk.save_watchlist({w}).status, qv::StoreStatus::ok);
  kiv::AuctionSnapshot s = sync(true);
  EXPECT_TRUE(s.watch_ok);
  ASSERT_EQ(s.watchlist.size(), 1u);
  ASSERT_EQ(s.alerts.size(), 1u);
  EXPECT_EQ(s.alerts[0].price, 100);

  // The text stops after the opening brace and cannot be read. The next sync must lose only the
  // watchlist and its alerts, not the prices.
  kivtest::GameFixture::write_file(desk.store().path_of("auction-watchlist"), "DovraneKivData = {");
  s = sync(false);
  EXPECT_TRUE(s.has_summary);
  EXPECT_FALSE(s.watch_ok);
  EXPECT_TRUE(s.watchlist.empty());
  EXPECT_TRUE(s.alerts.empty());
}

TEST_F(DeskAnalysis, WithoutTheShownSummaryTheHeatMapIsEmptyAndAlertsStillRun) {
  serve_houses(houses({house("12-horde", 12, "Horde", 500), house("14-horde", 14, "Horde", 900, kNow - 900)}));
  // Only the other house has a summary. The watch entry names that house, so its alert can be
  // worked out although the shown house, 12-horde, has no prices.
  serve_summary(summary("14-horde", "Horde", {item(10, 100, 3)}));
  set_matches({match("12-horde", "Horde", kNow - 50)});
  qv::WatchItem w;
  w.item_id = 10;
  w.house_id = "14-horde";
  w.target_buy = 150;
  ASSERT_EQ(desk.save_watchlist({w}).status, qv::StoreStatus::ok);
  kiv::AuctionSnapshot s = sync(true);
  EXPECT_FALSE(s.has_summary);
  ASSERT_EQ(s.summaries.size(), 1u);
  // The heat map keeps its nine entries even without a summary to fill them.
  EXPECT_EQ(s.heat.size(), 9u);
  EXPECT_TRUE(s.screener.empty());
  EXPECT_TRUE(s.crafts.empty());
  EXPECT_EQ(s.alerts.size(), 1u);
}

TEST_F(DeskAnalysis, NewestScanOfTheShownFaction) {
  shown({item(10, 100, 3)});
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string forever = game.add_forever();
  // The scan is filed under realm and faction and stamped one minute before kNow. Its Horde key
  // has to agree with the faction of the shown house to be picked.
  const qv::Value db = kivtest::lua_value(
      "{ agg = { [\"Stormhold-Horde\"] = { t = " + std::to_string(static_cast<long long>(kNow - 60)) +
      ", rows = { [10] = \"90,95,4,2\" } } } }");
  kivtest::write_suite_saved(forever, "ACCOUNT1", {{"DovraneSuiteAuctionDB", db}});
  kiv::AuctionInputs in;
  in.flavors = {{qv::Flavor::Forever, forever}};
  kiv::AuctionSnapshot s = desk.sync(in, &fetcher, kNow, true);
  ASSERT_TRUE(s.scan.has_value());
  EXPECT_EQ(s.scan->faction, "Horde");
  // The scan also reaches the quote of a single item, not just the snapshot's own scan field.
  EXPECT_TRUE(s.quote(10).has_scan);
}

}  // namespace
