// The auction desk's sync over a real data folder, a fixture game and the
// local fake price server over HTTPS: which region and house are shown,
// which summaries are read, and what the sync tells the refresh cadence.
#include <gtest/gtest.h>

#include <cstdio>

#include "desk_test_support.h"

namespace {

using namespace desktest;
using kivtest::FakePriceServer;

TEST_F(DeskTest, RegionComesFromTheGameWhenTheStoredOneIsRefused) {
  // The stored region is in capitals and is not accepted, so the sync has to look at the portal
  // line in the game's own settings.
  set_config("{ region = \"EU\" }");
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string forever = game.add_forever();
  kivtest::GameFixture::write_file(forever + "/WTF/Config.wtf", "SET locale \"enGB\"\nSET portal \"eu\"\n");
  kiv::AuctionInputs in;
  in.flavors = {{qv::Flavor::Forever, forever}};
  EXPECT_EQ(sync(false, in).region, "eu");

  // No portal line (or no WoW Forever folder): "us".
  kivtest::GameFixture::write_file(forever + "/WTF/Config.wtf", "SET locale \"enGB\"\n");
  EXPECT_EQ(sync(false, in).region, "us");
  EXPECT_EQ(sync(false).region, "us");
  // None of the three syncs was forced, so working out the region must not have touched the
  // network.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DeskTest, UnforcedSyncSendsNothingAndForcedSyncRevalidatesWith304) {
  // The second argument is the time at which the server expects new data. The sync passes it on as
  // answer.next, which sets the refresh cadence.
  serve_houses(houses({house("12-horde", 12, "Horde", 500, kNow - 900)}, kNow + 1800));
  serve_summary(summary("12-horde", "Horde", {item(10, 100, 3)}));
  set_matches({match("12-horde", "Horde", kNow - 50)});

  kiv::AuctionSnapshot first = sync(true);
  EXPECT_TRUE(first.houses_asked);
  EXPECT_TRUE(first.answer.ok);
  EXPECT_FALSE(first.answer.not_modified);
  EXPECT_TRUE(first.has_summary);
  EXPECT_EQ(first.answer.next, kNow + 1800);
  // This is the time of the data itself, not of the request, which was made at kNow.
  EXPECT_EQ(first.answer.last, kNow - 900);
  // The count so far is both the baseline for the quiet sync and the log index of the next
  // request, which is how the 304 line is found below.
  const std::size_t seen = server.request_count();

  kiv::AuctionSnapshot quiet = sync(false);
  EXPECT_EQ(server.request_count(), seen);
  EXPECT_FALSE(quiet.houses_asked);
  // With no request there is no answer to report, so both flags stay false even though the kept
  // copies fill the snapshot.
  EXPECT_FALSE(quiet.answer.ok);
  EXPECT_FALSE(quiet.answer.not_modified);
  EXPECT_TRUE(quiet.has_summary);
  EXPECT_EQ(quiet.house_id, "12-horde");
  EXPECT_EQ(quiet.status, "");

  kiv::AuctionSnapshot again = sync(true);
  EXPECT_TRUE(again.answer.ok);
  // A 304 counts as a good answer: ok and not_modified are set together, and the kept list stays
  // in use.
  EXPECT_TRUE(again.answer.not_modified);
  EXPECT_EQ(server.log().at(seen), "GET " + FakePriceServer::houses_path("eu") + " 304");
  // The kept summary is as new as the houses list says: not asked again.
  EXPECT_EQ(summary_requests().size(), 1u);
}

TEST_F(DeskTest, ViewedHouseAndMatchedHouses) {
  serve_houses(houses({house("12-horde", 12, "Horde", 500), house("14-alliance", 14, "Alliance", 300)}));
  set_matches({match("12-horde", "Horde", kNow - 50)}, "other:99-horde");
  kiv::AuctionSnapshot s = sync(true);
  // An "other:" house the list lacks: the automatic choice runs.
  EXPECT_FALSE(s.viewing_other);
  EXPECT_EQ(s.house_id, "12-horde");
  // The key is region, realm and faction; the middle part is empty because this match names no
  // realm.
  EXPECT_EQ(s.match_key, "eu||Horde");
  EXPECT_TRUE(s.house_manual);
  EXPECT_TRUE(s.match_manual);

  set_matches({match("12-horde", "Horde", kNow - 50)}, "other:14-alliance");
  s = sync(false);
  EXPECT_TRUE(s.viewing_other);
  EXPECT_EQ(s.house_id, "14-alliance");
  // A house viewed directly belongs to no match, so the key is empty, unlike the automatic choice
  // above.
  EXPECT_EQ(s.match_key, "");

  // A viewed match key whose house the (non-empty) list lacks is not used.
  set_matches({match("77-horde", "Horde", kNow - 50)}, "eu||Horde");
  s = sync(false);
  EXPECT_EQ(s.match_key, "");
  EXPECT_EQ(s.guess_faction, "Alliance");  // the busiest fallback took over
  // The Horde house is busier, 500 against 300, but with no character known the fallback tries
  // Alliance first.
  EXPECT_EQ(s.house_id, "14-alliance");
}

TEST_F(DeskTest, ViewedMatchIsUsedWithoutAHousesList) {
  set_matches({match("77-horde", "Horde", kNow - 50)}, "eu||Horde");
  kiv::AuctionSnapshot s = sync(false);
  EXPECT_FALSE(s.houses.has_value());
  // There is no list to check the match against, so it is taken as it is. The same match is
  // dropped once a list with entries lacks its house.
  EXPECT_EQ(s.house_id, "77-horde");
  EXPECT_EQ(s.match_key, "eu||Horde");
  EXPECT_EQ(s.status, "No market data yet. Dovrane Kiv asks the price server once an hour; Refresh asks now.");
  EXPECT_EQ(s.answer.last, 0);
  // Zero stands for no known time, as neither a list nor an answer from the server exists.
  EXPECT_EQ(s.next_refresh(), 0);
}

TEST_F(DeskTest, TenHousesGiveTheShownAndTheFiveBusiestSummaries) {
  std::vector<qv::V2HouseInfo> list;
  for (int i = 1; i <= 10; ++i) {
    list.push_back(house(std::to_string(i) + "-horde", i, "Horde", 100 * i, kNow - 900));
    // A summary is served for each of the ten houses, so the limit on requests comes from the desk
    // and not from missing pages.
    serve_summary(summary(std::to_string(i) + "-horde", "Horde", {item(10 + i, 100, 1)}));
  }
  serve_houses(houses(list));
  set_matches({match("3-horde", "Horde", kNow - 50)});
  kiv::AuctionSnapshot s = sync(true);
  ASSERT_TRUE(s.has_summary);
  std::vector<std::string> ids;
  for (const auto& x : s.summaries) ids.push_back(x.id);
  // The shown house comes first although it is among the quietest. The five with the most listings
  // follow, 1000 down to 600, and houses 1, 2, 4 and 5 are not asked for.
  EXPECT_EQ(ids, (std::vector<std::string>{"3-horde", "10-horde", "9-horde", "8-horde", "7-horde", "6-horde"}));
  std::vector<std::string> want;
  for (const std::string& id : ids) want.push_back("GET " + FakePriceServer::summary_path("eu", id) + " 200");
  // The requests go out in the same order as the results, so the shown house is asked for before
  // the others.
  EXPECT_EQ(summary_requests(), want);
}

TEST_F(DeskTest, ChoicesNewestFirstAndEqualTimesByLabel) {
  serve_houses(houses({house("12-horde", 12, "Horde", 500)}));
  // The times are 500, 500 and 900: Zulu leads as the newest, and the label puts Alpha before
  // Bravo although Bravo was stored first.
  set_matches({match("12-horde", "Horde", 500, false, "Bravo"), match("12-horde", "Horde", 500, false, "Alpha"),
               match("12-horde", "Horde", 900, false, "Zulu")});
  kiv::AuctionSnapshot s = sync(false);
  ASSERT_EQ(s.choices.size(), 3u);
  EXPECT_EQ(s.choices[0].label, "Horde - Zulu");
  EXPECT_EQ(s.choices[1].label, "Horde - Alpha");
  EXPECT_EQ(s.choices[2].label, "Horde - Bravo");
  // The key holds the realm in lower case while the label keeps its capitals, so a label cannot be
  // used to look up a match.
  EXPECT_EQ(s.choices[1].key, "eu|alpha|Horde");
  EXPECT_EQ(s.choices[1].when, 500);
}

TEST_F(DeskTest, BusiestFallbackGuessesOnlyAmongSeveralCandidates) {
  serve_houses(houses({house("5-alliance", 5, "Alliance", 40), house("12-horde", 12, "Horde", 500)}));
  kiv::AuctionSnapshot s = sync(true);
  EXPECT_EQ(s.house_id, "5-alliance");  // no character: Alliance first
  EXPECT_EQ(s.guess_faction, "Alliance");
  // Alliance has a single house here, so picking it is no guess, even though the Horde house is
  // busier.
  EXPECT_FALSE(s.house_guessed);
  // The shown house's summary request failed: its message is the status.
  EXPECT_EQ(s.status, "The price server answered 404.");
  // An unforced sync sends no request that could fail, so the general wording replaces the 404
  // message.
  EXPECT_EQ(sync(false).status, "No prices for this auction house yet.");

  serve_houses(houses({house("5-alliance", 5, "Alliance", 40), house("6-alliance", 6, "Alliance", 90)}));
  s = sync(true);
  EXPECT_EQ(s.house_id, "6-alliance");
  // Two Alliance houses leave a real choice. The one with 90 listings beats the one with 40, and
  // the snapshot marks it as guessed.
  EXPECT_TRUE(s.house_guessed);
}

TEST_F(DeskTest, EmptyHousesListWithAMatchedHouse) {
  serve_houses(houses({}));
  set_matches({match("12-horde", "Horde", kNow - 50)});
  kiv::AuctionSnapshot s = sync(true);
  // An empty list does not overrule the match, but it names no house to ask about, so no summary
  // is requested.
  EXPECT_EQ(s.house_id, "12-horde");
  EXPECT_TRUE(s.summaries.empty());
  EXPECT_EQ(summary_requests().size(), 0u);
  EXPECT_EQ(s.status, "No prices for this auction house yet.");

  set_matches({});
  EXPECT_EQ(sync(false).status, "Open the auction house in game once so Dovrane can find yours");
}

TEST_F(DeskTest, ServerFailuresKeepTheKeptCopyAndWordTheStatus) {
  serve_houses(houses({house("12-horde", 12, "Horde", 500)}));
  set_matches({match("12-horde", "Horde", kNow - 50)});
  // This first good sync stores the list that both failures below must leave in place.
  ASSERT_TRUE(sync(true).houses.has_value());

  server.set_fault(FakePriceServer::houses_path("eu"), FakePriceServer::Fault::status, 500);
  kiv::AuctionSnapshot s = sync(true);
  EXPECT_TRUE(s.houses_asked);
  EXPECT_FALSE(s.answer.ok);
  EXPECT_TRUE(s.houses.has_value());
  EXPECT_EQ(s.status, "The price server answered 500.");

  // The fault is lifted so that the next answer arrives normally and fails only because its body
  // cannot be parsed.
  server.set_fault(FakePriceServer::houses_path("eu"), FakePriceServer::Fault::none);
  server.set_body(FakePriceServer::houses_path("eu"), "{ not json");
  s = sync(true);
  // An unreadable body counts as a failed answer just like a 500, and the kept list is still
  // shown.
  EXPECT_FALSE(s.answer.ok);
  EXPECT_TRUE(s.houses.has_value());
  EXPECT_FALSE(s.status.empty());
}

TEST_F(DeskTest, DamagedSettingsSendNothing) {
  const std::string path = desk.store().path_of("price-config");
  kivtest::GameFixture::write_file(path, "DovraneKivData = {");
  serve_houses(houses({house("12-horde", 12, "Horde", 500)}));
  kiv::AuctionSnapshot s = sync(true);
  // The settings cannot be read, so even a forced sync must not fall back to defaults and contact
  // a server.
  EXPECT_FALSE(s.prices.ok);
  EXPECT_FALSE(s.houses_asked);
  EXPECT_EQ(server.request_count(), 0u);

  kivtest::GameFixture::write_file(desk.store().path_of("house-match"), "DovraneKivData = {");
  // The damaged settings file is removed before new settings are written, which leaves house-match
  // as the one unreadable store for the second half.
  std::remove(path.c_str());
  set_config("{ region = \"eu\", endpoint = \"" + server.origin() + "\" }");
  s = sync(true);
  EXPECT_TRUE(s.choices.empty());
  EXPECT_EQ(s.house_id, "");  // neither the automatic choice nor the busiest fallback
}

TEST(DeskSnapshot, NextRefreshAndNames) {
  kiv::AuctionSnapshot s;
  EXPECT_EQ(s.next_refresh(), 0);
  s.houses = qv::V2Houses{};
  s.houses->updated = 1000;
  // Without a time from the server the next refresh is an hour after the list's update: 1000 +
  // 3600 = 4600. A time given by the server, 7000 below, takes precedence.
  EXPECT_EQ(s.next_refresh(), 4600);
  s.answer.next = 7000;
  EXPECT_EQ(s.next_refresh(), 7000);

  s.catalog = qv::V2Catalog{};
  s.catalog->items = {{10, "", "Herbs", "", 1, 0}, {20, "Linen Cloth", "Trade Goods", "", 1, 0}};
  // An entry with an empty name falls back to the numbered form, just like id 30, which the
  // catalog does not hold.
  EXPECT_EQ(s.item_name(10), "Item 10");
  EXPECT_EQ(s.item_name(20), "Linen Cloth");
  EXPECT_EQ(s.item_name(30), "Item 30");
}

}  // namespace
