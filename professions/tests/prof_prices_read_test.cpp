// The profession planner's auction prices read from disk: the market cache's
// kept house summaries (WoW Forever), then the player's own scans.
#include <gtest/gtest.h>

#include <map>

#include "core/kiv_store.h"
#include "market/auction_market.h"
#include "market/market_text.h"
#include "prices/house_matches.h"
#include "professions/prof_prices.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

// Fixed clock for the whole file, so ages come out exact. The Tool test passes the same number as
// --now, and its expected as_of values are this minus 900 (1699999100) and minus 300 (1699999700).
constexpr double kNow = 1700000000;

// The times here are 600 seconds old while keep_summary uses 900, so a reported age shows which of
// the two records it was taken from. The listing count matters when no match settles the house,
// since the busiest candidate is then picked.
qv::V2HouseInfo house(const std::string& id, long long number, const std::string& faction, long long listings) {
  qv::V2HouseInfo h;
  h.id = id;
  h.house_id = number;
  h.name = "House " + id;
  h.faction = faction;
  h.updated = kNow - 600;
  h.summary_updated = kNow - 600;
  h.listing_count = listings;
  h.item_count = 10;
  return h;
}

// Prices of 0 stand for "none". A row is priced by lowest, or by market when lowest is 0, and is
// left out when both are 0.
qv::V2SummaryItem row(long long id, long long lowest, long long market) {
  qv::V2SummaryItem r;
  r.item_id = id;
  r.lowest = lowest;
  r.market = market;
  r.listings = 1;
  r.supply = 1;
  return r;
}

// A confirmed pairing of a region and faction with one house id. The id is not checked against any
// house list here, which lets a test name a house the list lacks.
qv::HouseMatch match(const std::string& region, const std::string& house, const std::string& faction) {
  qv::HouseMatch m;
  m.region = region;
  m.faction = faction;
  m.house = house;
  m.manual = true;
  m.at = kNow - 100;
  return m;
}

// Each test gets its own temporary game and data folders, fills them through the helpers, and then
// calls read(). The helpers write with the app's own store and market code, so the reader meets
// files in their real format.
class ProfPricesRead : public ::testing::Test {
 protected:
  // Both game flavors are installed, so a test can put scans in either folder and pick the game by
  // word. Region eu is the default; a test that needs another calls config again, which saves over
  // it.
  void SetUp() override {
    forever = game.add_forever();
    era = game.add_classic_era();
    in.flavors = {{qv::Flavor::Forever, forever}, {qv::Flavor::ClassicEra, era}};
    config("{ region = \"eu\" }");
  }

  // A failed ASSERT leaves only this helper, not the calling test, though the test is still marked
  // as failed. The same holds for the other helpers that assert.
  void config(const std::string& lua) {
    ASSERT_EQ(store.save("price-config", kivtest::lua_value(lua), false).status, qv::StoreStatus::ok);
  }
  void matches(std::vector<qv::HouseMatch> list) {
    qv::HouseMatches m;
    m.matches = std::move(list);
    m.carry_over_cleared = true;
    ASSERT_EQ(qv::save_house_matches(store, m).status, qv::StoreStatus::ok);
  }
  // The list is kept under its region's file name, with the newest and oldest data times worked
  // out from the list itself.
  void keep_houses(const std::string& region, std::vector<qv::V2HouseInfo> list) {
    qv::V2Houses h;
    h.region = region;
    h.updated = kNow - 600;
    h.houses = std::move(list);
    qv::AuctionMarket::Kept k{"", qv::v2_houses_json(h), kNow - 60, 0, 0};
    qv::market_data_times(h, k.newest, k.oldest);
    ASSERT_TRUE(market.write_file(qv::AuctionMarket::houses_file(region), k));
  }
  // Three ages meet in a kept summary: the data is 900 seconds old, the house list entry 600 and
  // the kept copy 60. The price tests expect the 900. The file name comes from region and id, so a
  // summary can exist for a house that no list mentions.
  void keep_summary(const std::string& region, const std::string& id, const std::string& faction,
                    std::vector<qv::V2SummaryItem> rows) {
    qv::V2Summary s;
    s.region = region;
    s.id = id;
    s.faction = faction;
    s.name = "House " + id;
    s.updated = kNow - 900;
    s.items = std::move(rows);
    qv::AuctionMarket::Kept k{"", qv::v2_summary_json(s), kNow - 60, 0, 0};
    qv::market_data_times(s, k.newest, k.oldest);
    ASSERT_TRUE(market.write_file(qv::AuctionMarket::summary_file(region, id), k));
  }
  // One "agg" scan per key ("Realm-Faction"), rows as "price,second,third,fourth".
  std::string scans(const std::string& folder, const std::map<std::string, std::string>& by_key) {
    // Builds the scan table as Lua text, with every key sharing the time kNow - 300. The cast to a
    // whole number keeps std::to_string from printing the double with six decimals. Returns the
    // path of the saved file, so a test can damage it later.
    std::string lua = "{ agg = {";
    for (const auto& [key, rows] : by_key)
      lua += " [\"" + key + "\"] = { t = " + std::to_string(static_cast<long long>(kNow - 300)) + ", rows = {" + rows +
             "} },";
    lua += " } }";
    return kivtest::write_suite_saved(folder, "ACCOUNT1", {{"DovraneSuiteAuctionDB", kivtest::lua_value(lua)}});
  }
  // Every file under the data folder with its bytes.
  std::map<std::string, std::string> data_files() const {
    // Only the data folder and price-v2 are looked at, not deeper folders. A folder that cannot be
    // listed counts as empty, so a file created there later still shows up as a difference.
    std::map<std::string, std::string> out;
    for (const std::string& dir : {data, data + "/price-v2"})
      for (const std::string& name : fs->list(dir).value_or(std::vector<std::string>{})) {
        std::string text;
        if (fs->is_file(dir + "/" + name) && fs->read(dir + "/" + name, text)) out[dir + "/" + name] = text;
      }
    return out;
  }
  // The other file system replaces the real one for this read only; the fixtures are still written
  // through fs. An empty side means no side is given.
  kiv::ProfPrices read(std::string_view game_word, std::string_view side, const qv::IFileSystem* other = nullptr) {
    return kiv::read_prof_prices(other ? *other : *fs, data, in, game_word, side, kNow);
  }

  // Declaration order matters: the folders come from tmp, and store and market hold on to fs, so
  // both must be built after it and destroyed before it.
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::GameFixture game{tmp.sub("World of Warcraft")};
  std::string data = tmp.sub("data");
  qv::KivStore store{fs.get(), data};
  qv::AuctionMarket market{false, *fs, &store};
  std::string forever, era;
  kiv::AuctionInputs in;
};

TEST_F(ProfPricesRead, ConfirmedHouseSummaryIsReadWithoutAnyWrite) {
  // The matched house 13 has fewer listings than house 12 (100 against 500), so reading it proves
  // that the match decides and not the size. House 20 is the largest but on the other side.
  keep_houses("eu", {house("12-horde", 12, "Horde", 500), house("13-horde", 13, "Horde", 100),
                     house("20-alliance", 20, "Alliance", 900)});
  keep_summary("eu", "13-horde", "Horde", {row(10, 100, 90), row(11, 0, 450), row(12, 0, 0)});
  matches({match("eu", "13-horde", "Horde")});
  // A scan that would price item 10 at 7. The expected 100 shows that the house summary wins when
  // both exist.
  scans(forever, {{"Stormhold-Horde", "[10] = \"7,8,1,1\""}});
  const auto before = data_files();

  const kiv::ProfPrices p = read("forever", "Horde");
  EXPECT_EQ(p.source, "house");
  EXPECT_EQ(p.faction, "Horde");
  EXPECT_FALSE(p.guessed);
  EXPECT_EQ(p.as_of, kNow - 900);
  // Item 10 takes its lowest, 100. Item 11 has no lowest, so its market value 450 stands in. Item
  // 12 has neither and gets no entry, rather than a price of 0.
  EXPECT_EQ(p.prices, (std::map<std::int64_t, std::int64_t>{{10, 100}, {11, 450}}));
  EXPECT_EQ(p.price(12), std::nullopt);
  // Compares names and bytes with the snapshot taken after the setup, so a file added, removed or
  // rewritten by the read would fail here.
  EXPECT_EQ(data_files(), before);
  EXPECT_EQ(kiv::prof_price_words(p, "forever", kNow),
            "Prices: your Horde auction house, fetched 15 minutes ago. Lowest buyout each. Market data via the "
            "Blizzard Developer API.");
}

TEST_F(ProfPricesRead, HouseChoiceWithoutAUsableMatchOrList) {
  keep_houses("eu", {house("12-horde", 12, "Horde", 500), house("13-horde", 13, "Horde", 100)});
  keep_summary("eu", "12-horde", "Horde", {row(10, 100, 90)});
  // Priced at 5 so that it can be told from house 12's 100: the price alone shows which summary
  // was read.
  keep_summary("eu", "99-horde", "Horde", {row(10, 5, 5)});
  // A match whose house is not in the list: the busiest of two candidates.
  matches({match("eu", "99-horde", "Horde")});
  kiv::ProfPrices p = read("forever", "Horde");
  EXPECT_EQ(p.source, "house");
  EXPECT_TRUE(p.guessed);
  EXPECT_EQ(p.price(10), 100);
  EXPECT_EQ(kiv::prof_price_words(p, "forever", kNow),
            "Prices: Dovrane Kiv's best guess at your Horde auction house (open the auction house in the game once "
            "to confirm it), fetched 15 minutes ago. Lowest buyout each. Market data via the Blizzard Developer API.");

  // No list kept: the matched house's summary is read all the same.
  market.drop_file(qv::AuctionMarket::houses_file("eu"));
  p = read("forever", "Horde");
  EXPECT_EQ(p.source, "house");
  // Without a list there is nothing to contradict the match, so it counts as confirmed and not as
  // a guess.
  EXPECT_FALSE(p.guessed);
  EXPECT_EQ(p.price(10), 5);
}

// The unknown region xx leads to the us files. With a single Alliance house and no match, the
// choice is not marked as a guess; that takes two or more candidates.
TEST_F(ProfPricesRead, RegionFallsBackToUs) {
  config("{ region = \"xx\" }");
  keep_houses("us", {house("3-alliance", 3, "Alliance", 10)});
  keep_summary("us", "3-alliance", "Alliance", {row(77, 12, 0)});
  const kiv::ProfPrices p = read("forever", "Alliance");
  EXPECT_EQ(p.source, "house");
  EXPECT_FALSE(p.guessed);
  EXPECT_EQ(p.price(77), 12);
}

// A summary that was read but holds no price still settles the source. The scan's 7 for item 10
// must not slip in.
TEST_F(ProfPricesRead, UnpricedSummaryStillCountsAndScansAreNotTried) {
  keep_houses("eu", {house("12-horde", 12, "Horde", 500)});
  keep_summary("eu", "12-horde", "Horde", {row(10, 0, 0)});
  scans(forever, {{"Stormhold-Horde", "[10] = \"7,8,1,1\""}});
  const kiv::ProfPrices p = read("forever", "Horde");
  EXPECT_EQ(p.source, "house");
  EXPECT_TRUE(p.prices.empty());
}

// Era has no use for the kept house files, so item 10 comes from the scan and not at 100. In the
// Horde scan the lowest is 0 and the second number, 40, is used; item 11 has 0 in both and is
// dropped.
TEST_F(ProfPricesRead, EraSkipsTheCacheAndScansGoSideBySide) {
  keep_houses("eu", {house("12-horde", 12, "Horde", 500)});
  keep_summary("eu", "12-horde", "Horde", {row(10, 100, 90)});
  scans(era,
        {{"Stormhold-Horde", "[10] = \"0,40,1,1\", [11] = \"0,0,1,1\""}, {"Stormhold-Alliance", "[10] = \"0,0,1,1\""}});
  // An Alliance scan with no price gives way to the Horde scan.
  for (std::string_view side : {std::string_view("Horde"), std::string_view()}) {
    const kiv::ProfPrices p = read("era", side);
    EXPECT_EQ(p.source, "scan");
    EXPECT_EQ(p.faction, "Horde");
    EXPECT_EQ(p.as_of, kNow - 300);
    EXPECT_EQ(p.prices, (std::map<std::int64_t, std::int64_t>{{10, 40}}));
    EXPECT_EQ(kiv::prof_price_words(p, "era", kNow),
              "Prices: your own Horde auction scan in the game, from 5 minutes ago. Lowest buyout each.");
  }
  // A side given is the only side tried.
  const kiv::ProfPrices none = read("era", "Alliance");
  // The Alliance scan exists but has no price, so the result is empty with as_of 0 and does not
  // borrow the Horde scan.
  EXPECT_EQ(none.source, "");
  EXPECT_TRUE(none.prices.empty());
  EXPECT_EQ(none.as_of, 0);
}

TEST_F(ProfPricesRead, BrokenOrUnreadableFilesGiveNoPrices) {
  keep_houses("eu", {house("12-horde", 12, "Horde", 500)});
  keep_summary("eu", "12-horde", "Horde", {row(10, 100, 90)});
  const std::string saved = scans(forever, {{"Stormhold-Horde", "[10] = \"7,8,1,1\""}});
  kivtest::FaultFs faulty(*fs);
  // Both kinds of read fail from the first call, so neither the kept files nor the scan can be
  // loaded although all are intact on disk.
  faulty.fail_from(kivtest::FsOp::Read).fail_from(kivtest::FsOp::ReadLimited);
  kiv::ProfPrices p = read("forever", "Horde", &faulty);
  EXPECT_EQ(p.source, "");
  EXPECT_TRUE(p.prices.empty());

  // Now the real file system is used and the contents are bad instead: a summary that is not in
  // the kept format and a Lua table that never closes.
  kivtest::GameFixture::write_file(data + "/price-v2/" + qv::AuctionMarket::summary_file("eu", "12-horde"), "DK2 x");
  kivtest::GameFixture::write_file(saved, "DovraneSuiteAuctionDB = {");
  p = read("forever", "Horde");
  EXPECT_EQ(p.source, "");
  EXPECT_EQ(kiv::prof_price_words(p, "forever", kNow),
            "No auction prices yet. Dovrane Kiv gets them on the Auctions page, about once an hour while it is open. "
            "Vendor prices are still shown.");
  // An empty data folder also gives an empty result; the scan on disk is still the broken one.
  EXPECT_EQ(kiv::read_prof_prices(*fs, "", in, "forever", "Horde", kNow).source, "");
}

// Runs the same reads through the command line program. With two Horde houses and no match it
// reports a guess, and both rows are priced, hence "prices 2".
TEST_F(ProfPricesRead, Tool) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  keep_houses("eu", {house("12-horde", 12, "Horde", 500), house("13-horde", 13, "Horde", 100)});
  keep_summary("eu", "12-horde", "Horde", {row(10, 100, 90), row(11, 0, 450)});
  scans(era, {{"Stormhold-Horde", "[10] = \"0,40,1,1\""}});
  // The game folder's name contains spaces, so both paths must be quoted for the shell.
  const std::string q = kivtest::shell_quote(data) + " " + kivtest::shell_quote(game.root());
  kivtest::ToolRun run = kivtest::run_kivtool("prof-prices --side Horde --now 1700000000 " + q + " forever");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "source house\nfaction Horde\nguessed 1\nas_of 1699999100\nprices 2\n"
            "Prices: Dovrane Kiv's best guess at your Horde auction house (open the auction house in the game once "
            "to confirm it), fetched 15 minutes ago. Lowest buyout each. Market data via the Blizzard Developer "
            "API.\n");
  run = kivtest::run_kivtool("prof-prices --now 1700000000 " + q + " era");
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the lines before the price count are compared. No side was given, so the faction is the
  // one found in the scan.
  EXPECT_EQ(run.out.substr(0, run.out.find("prices ")), "source scan\nfaction Horde\nguessed 0\nas_of 1699999700\n");
  // An unknown game word and an option without its value both end with status 2.
  EXPECT_EQ(kivtest::run_kivtool("prof-prices " + q + " wrath").status, 2);
  EXPECT_EQ(kivtest::run_kivtool("prof-prices --side").status, 2);
}

}  // namespace
