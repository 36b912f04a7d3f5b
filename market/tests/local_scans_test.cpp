// In-game scans read from the add-on's saved file.
#include <gtest/gtest.h>

#include <string>

#include "core/platform.h"
#include "core/saved_vars.h"
#include "market/local_scans.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Rows under "agg" take their time from the t beside them and hold four numbers, the first two
// being price and second price. Rows under "realms" carry their own time as the second number:
// "8,1001,1" is price 8 at time 1001. The odd entries each break one rule that the test below
// checks.
const char* const kScans = R"({
  agg = {
    ["Ost-Varn-Alliance"] = { t = 1000, rows = {
      ["123"] = "1500,1400,3,2", [124] = "1500,1400,3", ["125"] = "1500, 1400,3,2", ["126"] = "1500,1400,3,2,9",
      ["0"] = "1,1,1,1", ["10000001"] = "1,1,1,1", ["12a"] = "1,1,1,1", ["00000012"] = "7,0,0,0",
      ["127"] = "0,0,0,0", ["128"] = "-1,5,5,5", ["129"] = "1234567890123456,1,1,1", [130] = "5,5,5,5",
      ["131"] = "9,9,9,9", ["132"] = "0,0,0,0", [1.5] = "1,1,1,1" } },
    ["Kelm-Horde"] = { t = 0, rows = { ["1"] = "1,1,1,1" } },
    ["Bad-Horde"] = { t = -5, rows = { ["1"] = "1,1,1,1" } },
    ["Str-Horde"] = { t = "9", rows = { ["1"] = "1,1,1,1" } },
    Plain = { t = 50, rows = { ["1"] = "1,1,1,1" } },
    ["Empty-Horde"] = { t = 50, rows = { ["1"] = "x" } },
  },
  realms = {
    ["Ost-Varn-Alliance"] = { items = { ["130"] = "6,999,1", ["131"] = "8,1001,1", ["132"] = "4,10,0",
                                        ["140"] = "10,2000,0", ["141"] = "0,2000,0", ["142"] = "5,0,0",
                                        ["143"] = "5,5,-1" } },
    ["Kelm-Horde"] = { items = { ["7"] = "70,3000,1" } },
  },
})";

TEST(LocalScans, FromTheSavedTable) {
  // Three of the keys vanish: Bad-Horde has a negative time, Str-Horde has its time as text, and
  // Empty-Horde has no readable row. Kelm-Horde survives through its "realms" row alone, as its
  // "agg" time is 0.
  auto scans = qv::local_scans_from(kivtest::lua_value(kScans));
  ASSERT_EQ(scans.size(), 3u);  // key order: Kelm-Horde, Ost-Varn-Alliance, Plain
  EXPECT_EQ(scans[0].key, "Kelm-Horde");
  EXPECT_EQ(scans[0].realm, "Kelm");
  EXPECT_EQ(scans[0].faction, "Horde");
  EXPECT_EQ(scans[0].time, 3000);
  ASSERT_EQ(scans[0].items.size(), 1u);
  const qv::LocalScan& ost = scans[1];
  // The faction is what follows the last dash, so a realm name may contain dashes itself. A key
  // without a dash is all realm and has an empty faction.
  EXPECT_EQ(ost.realm, "Ost-Varn");
  EXPECT_EQ(ost.faction, "Alliance");
  // The scan's time is that of its newest accepted row, here item 140 at 2000, and not the "agg"
  // time of 1000.
  EXPECT_EQ(ost.time, 2000);
  EXPECT_EQ(scans[2].faction, "");
  EXPECT_EQ(scans[2].realm, "Plain");

  auto item = [&](std::int64_t id) -> const qv::LocalScanItem* {
    auto it = ost.items.find(id);
    return it == ost.items.end() ? nullptr : &it->second;
  };
  ASSERT_TRUE(item(123));
  EXPECT_EQ(*item(123), (qv::LocalScanItem{123, 1500, 1400, 3, 2, 1000}));
  // Three numbers are too few, and item 125 fails for the space after its comma. A fifth number,
  // as in item 126, is ignored.
  EXPECT_FALSE(item(124));
  EXPECT_FALSE(item(125));
  ASSERT_TRUE(item(126));
  EXPECT_EQ(item(126)->fourth, 2);
  EXPECT_FALSE(item(0));
  EXPECT_FALSE(item(10000001));
  // The key "00000012" is read as the number 12, leading zeros and all.
  ASSERT_TRUE(item(12));
  EXPECT_EQ(item(12)->price, 7);
  ASSERT_TRUE(item(127));  // zeros are kept
  EXPECT_EQ(item(127)->price, 0);
  EXPECT_FALSE(item(128));
  // The price has sixteen digits, which is too long to be accepted.
  EXPECT_FALSE(item(129));
  EXPECT_EQ(item(130)->price, 5);  // the realms row is older: skipped
  EXPECT_EQ(item(131)->price, 8);  // newer: replaces
  EXPECT_EQ(item(131)->second_price, 0);
  EXPECT_EQ(item(131)->time, 1001);
  EXPECT_EQ(item(132)->price, 4);  // the agg price was 0: replaced whatever the time
  EXPECT_EQ(item(140)->price, 10);
  // A "realms" row needs a price and a time above zero and no negative third number; items 141,
  // 142 and 143 each miss one of these.
  EXPECT_FALSE(item(141));
  EXPECT_FALSE(item(142));
  EXPECT_FALSE(item(143));
  // The eight are 12, 123, 126, 127, 130, 131, 132 and 140. The count also proves that the keys
  // "12a" and 1.5 were dropped.
  EXPECT_EQ(ost.items.size(), 8u);

  EXPECT_TRUE(qv::local_scans_from(qv::Value("x")).empty());
  EXPECT_TRUE(qv::local_scans_from(kivtest::lua_value("{agg = 5, realms = {}}")).empty());
}

// One id under a text key and a number key, and rows out of id order: in
// "agg" the later row wins; in "realms" each row is measured in turn against
// what is held by then.
TEST(LocalScans, RepeatedIdsAndRowsOutOfOrder) {
  // Item 5 shows both rules. In "agg" its price 3 replaces 2; then the "realms" row from time 900
  // loses against 1000, and the one from 2000 wins with price 95. Item 9 keeps its first row,
  // since the second is older (50 against 100).
  auto scans = qv::local_scans_from(kivtest::lua_value(R"({
    agg = { H = { t = 1000, rows = { [7] = "1,0,0,0", ["5"] = "2,0,0,0", [5] = "3,0,0,0", ["3"] = "4,0,0,0" } } },
    realms = { H = { items = { ["9"] = "30,100,0", [9] = "40,50,0", ["8"] = "70,10,0", [8] = "60,20,0",
                               ["5"] = "90,900,0", [5] = "95,2000,0", [3] = "50,1,0", [1] = "10,1,0" } } },
  })"));
  ASSERT_EQ(scans.size(), 1u);
  std::string got;
  for (const auto& [id, item] : scans[0].items)
    got += std::to_string(id) + "=" + std::to_string(item.price) + "@" + std::to_string(item.time) + " ";
  // Ids come out in ascending order, and to_string prints the floating-point time with six
  // decimals.
  EXPECT_EQ(got, "1=10@1.000000 3=4@1000.000000 5=95@2000.000000 7=1@1000.000000 8=60@20.000000 9=30@100.000000 ");
  EXPECT_EQ(scans[0].time, 2000);
  ASSERT_NE(scans[0].items.find(8), scans[0].items.end());
  EXPECT_EQ(scans[0].items.find(8)->second.price, 60);
  EXPECT_EQ(scans[0].items.find(2), scans[0].items.end());
}

TEST(LocalScans, NewestOfAFaction) {
  auto scans = qv::local_scans_from(kivtest::lua_value(
      R"({agg = { ["A-Horde"] = {t = 5, rows = {["1"] = "1,1,1,1"}}, ["B-horde"] = {t = 9, rows = {["1"] = "1,1,1,1"}},
                  ["C-HORDE"] = {t = 9, rows = {["1"] = "1,1,1,1"}}, ["D-Alliance"] = {t = 99, rows = {["1"] = "1,1,1,1"}},
                  Plain = {t = 1, rows = {["1"] = "1,1,1,1"}} }})"));
  ASSERT_EQ(scans.size(), 5u);
  for (const char* f : {"horde", "HORDE", "Horde"}) {
    // The faction is compared without regard to case on both sides. B-horde and C-HORDE share the
    // newest time, 9, and the earlier entry wins; D-Alliance is newer but of another faction.
    const qv::LocalScan* s = qv::newest_local_scan(scans, f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->key, "B-horde");  // the first of the two newest
  }
  // An empty faction matches the scan whose key names none. A faction nobody has gives a null
  // pointer, so callers must check before using the result.
  EXPECT_EQ(qv::newest_local_scan(scans, "")->key, "Plain");
  EXPECT_EQ(qv::newest_local_scan(scans, "neutral"), nullptr);
}

TEST(LocalScans, ReadsOnlyTheCurrentAccountFile) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  const qv::Value db = kivtest::lua_value(kScans);
  // Written without indentation, so the reader cannot depend on how the saved file is laid out.
  kivtest::write_suite_saved(ver, "ACC", {{"DovraneSuiteAuctionDB", db}}, kivtest::SavedLayout::Unindented);
  const std::string text = kivtest::GameFixture::saved_vars_text({{"DovraneSuiteAuctionDB", db}});
  // The same table also goes into a file of another name and into a character's file, so the empty
  // results below are not due to a lack of scans in the folder.
  kivtest::GameFixture::write_account_saved(ver, "ACC", "Thandrel.lua", text);
  kivtest::GameFixture::write_character_saved(ver, "ACC", "R", "C", "DovraneSuite.lua", text);
  kivtest::write_suite_saved(ver, "NODB", {{"DovraneSuiteDB", kivtest::lua_value("{}")}});
  qv::RealFileSystem fs;
  qv::SavedVarsFile f;
  f.flavor_dir = ver;
  f.flavor = qv::Flavor::Forever;
  f.account = "ACC";
  EXPECT_EQ(qv::read_local_scans(fs, f).size(), 3u);
  qv::SavedVarsFile old = f;
  old.old_name = true;
  EXPECT_TRUE(qv::read_local_scans(fs, old).empty());
  qv::SavedVarsFile chr = f;
  chr.kind = qv::SavedVarsKind::Character;
  chr.realm = "R";
  chr.character = "C";
  EXPECT_TRUE(qv::read_local_scans(fs, chr).empty());
  qv::SavedVarsFile nodb = f;
  // Here the account's file exists but has no auction table; the next case names an account with
  // no file. Both give an empty list, not an error.
  nodb.account = "NODB";
  EXPECT_TRUE(qv::read_local_scans(fs, nodb).empty());
  qv::SavedVarsFile missing = f;
  missing.account = "NONE";
  EXPECT_TRUE(qv::read_local_scans(fs, missing).empty());
}

}  // namespace
