/*
 * Checks how auction scans are parsed, picked and compared with house tables. Parser tests feed in
 * row text or Lua values and expect a bad row or scan to be dropped while its neighbours stay. The
 * folder test writes saved files into a temporary game folder and reads them back through the real
 * file system. Scoring tests build one scan and one table by hand and check the counts, points and
 * final value. Each test makes its own data, so they can run in any order.
 */
#include "prices/fingerprints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "price_tables.h"
#include "price_test_support.h"
#include "scan_fixture.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using pricetest::fingerprint;
using pricetest::house;
using pricetest::lua;
using qv::FingerprintItem;

// Joins the items as "item/price/quantity " so that one string comparison covers values, order and
// count; the trailing blank is part of each expected text.
std::string items_text(const std::vector<FingerprintItem>& items) {
  std::string out;
  for (const auto& i : items)
    out += std::to_string(i.item) + "/" + std::to_string(i.price) + "/" + std::to_string(i.quantity) + " ";
  return out;
}

// A row needs at least three plain digit fields; further fields are ignored. The first row of an
// item wins, so "5,10,1;5,12,2" leaves only 5/10/1. Signs, blanks, fractions and empty fields drop
// the row. Item 10000000, price 10000000000000 and quantity 1000000000 still pass and one more of
// each fails; a quantity of 0 passes, while an item or price of 0 does not.
TEST(ScanRows, RowsThatBreakARuleArePassedOver) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7,125,40;9,87,112", "7/125/40 9/87/112 "},
      {"5,10,1;5,12,2", "5/10/1 "},
      {"5,10", ""},
      {"5,10,0", "5/10/0 "},
      {"5,10,1,extra,more", "5/10/1 "},
      {";;5,10,1;", "5/10/1 "},
      {"-5,10,1;5, 10,1;5,1.5,1;5,+1,1;5,,1", ""},
      {"0,10,1;10000001,10,1;5,0,1;5,10000000000001,1;5,10,1000000001", ""},
      {"10000000,10000000000000,1000000000", "10000000/10000000000000/1000000000 "},
      {"123456789012345,1,1", ""},
      {"00005,010,01", "5/10/1 "},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(items_text(qv::parse_scan_rows(text)), want) << text;
  std::string many;
  // 400 good rows with different items are cut to the first 300, so the last one kept is item 300.
  for (int i = 1; i <= 400; ++i) many += std::to_string(i) + ",5,5;";
  const auto items = qv::parse_scan_rows(many);
  ASSERT_EQ(items.size(), 300u);
  EXPECT_EQ(items.back().item, 300);
}

// Each case changes one property of a scan that is otherwise kept. The time must be a positive
// number of bounded size, v must be 1, and the faction word is matched with its case. A scan whose
// rows yield no item is dropped too, as "5,10" shows.
TEST(Fingerprints, ScansThatBreakARuleAreLeftOut) {
  struct Case {
    std::string scan;
    bool kept;
  };
  const std::string good_rows = "rows = \"1,2,3\"";
  const std::vector<Case> cases = {
      {"{ t = 100, v = 1, faction = \"Horde\", " + good_rows + " }", true},
      {"{ t = 100.5, v = 1, faction = \"Horde\", " + good_rows + " }", true},
      {"{ t = 100, v = 2, faction = \"Horde\", " + good_rows + " }", false},
      {"{ t = 0, v = 1, faction = \"Horde\", " + good_rows + " }", false},
      {"{ t = 100000000001, v = 1, faction = \"Horde\", " + good_rows + " }", false},
      {"{ t = \"100\", v = 1, faction = \"Horde\", " + good_rows + " }", false},
      {"{ t = 100, faction = \"Horde\", " + good_rows + " }", false},
      {"{ t = 100, v = 1, faction = \"All\", " + good_rows + " }", false},
      {"{ t = 100, v = 1, faction = \"horde\", " + good_rows + " }", false},
      {"{ t = 100, v = 1, faction = \"Neutral\", rows = \"5,10\" }", false},
      {"{ t = 100, v = 1, faction = \"Alliance\", rows = 5 }", false},
      {"{ t = 100, v = 1, faction = \"Alliance\", rows = \"" + std::string(70000, '1') + "\" }", false},
      {"{ t = 100, v = 1, faction = \"Alliance\" }", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scan);
    const auto scans = qv::fingerprints_from(lua("{ house = { s = " + c.scan + " } }"));
    EXPECT_EQ(scans.size(), c.kept ? 1u : 0u);
  }
  // A scan under a number instead of a text key is skipped, and a value of the wrong type gives an
  // empty list instead of an error.
  EXPECT_TRUE(
      qv::fingerprints_from(lua("{ house = { [5] = { t = 1, v = 1, faction = \"Horde\", " + good_rows + " } } }"))
          .empty());
  EXPECT_TRUE(qv::fingerprints_from(lua("{ house = 5 }")).empty());
  EXPECT_TRUE(qv::fingerprints_from(lua("5")).empty());
}

TEST(Fingerprints, TextsAndConnectedRealms) {
  const std::string ten = "A;B;;C;D;E|x;F;G;H;I;J;K";
  const auto scans = qv::fingerprints_from(
      lua("{ house = { s = { t = 100.25, v = 1, faction = \"Horde\", full = true, realm = \"" + std::string(65, 'r') +
          "\", group = \"Grp\", connected = \"" + ten + "\", rows = \"1,2,3\" } } }"));
  ASSERT_EQ(scans.size(), 1u);
  const auto& s = scans[0];
  EXPECT_EQ(s.key, "s");
  EXPECT_EQ(s.time, 100.25);
  EXPECT_TRUE(s.full);
  EXPECT_EQ(s.realm, "");
  EXPECT_EQ(s.group, "Grp");
  EXPECT_EQ(s.connected, (std::vector<std::string>{"A", "B", "C", "D", "F", "G", "H", "I"}));
  const auto piped = qv::fingerprints_from(
      lua("{ house = { s = { t = 1, v = 1, faction = \"Horde\", full = 1, realm = \"a|b\", rows = \"1,2,3\" } } }"));
  ASSERT_EQ(piped.size(), 1u);
  EXPECT_EQ(piped[0].realm, "");
  EXPECT_FALSE(piped[0].full);
}

// The cut goes by position in the file, not by time: s17 to s20 are the newest here and are still
// the ones left out.
TEST(Fingerprints, AtMostSixteenPerFile) {
  std::string house = "{ house = {";
  for (int i = 1; i <= 20; ++i)
    house += " [\"s" + std::to_string(i) + "\"] = { t = " + std::to_string(i) +
             ", v = 1, faction = \"Horde\", rows = \"1,2,3\" },";
  const auto scans = qv::fingerprints_from(lua(house + " } }"));
  ASSERT_EQ(scans.size(), 16u);
  EXPECT_EQ(scans.back().key, "s16");
}

// Horde has times 200 and 100 in two accounts, so "a" wins. Alliance has two scans at time 50, and
// "c" from the first account stays. Alliance comes first in the result although the Horde scan "b"
// stands before "c" in its file.
TEST(FolderFingerprints, NewestScanPerFactionOverAccounts) {
  kivtest::TempDir t;
  auto fixture = kivtest::GameFixture::under(t.path());
  const std::string dir = fixture.add_forever();
  pricetest::ScanSpec a{.key = "a", .time = 200, .faction = "Horde", .rows = "1,2,3"};
  pricetest::ScanSpec b{.key = "b", .time = 100, .faction = "Horde", .rows = "1,2,3"};
  pricetest::ScanSpec c{.key = "c", .time = 50, .faction = "Alliance", .rows = "1,2,3"};
  pricetest::ScanSpec d{.key = "d", .time = 50, .faction = "Alliance", .rows = "4,5,6"};
  pricetest::write_scans(dir, "ACCOUNT1", {b, c});
  pricetest::write_scans(dir, "ACCOUNT2", {a, d});
  // A per-character file and the earlier add-on name are not read.
  pricetest::ScanSpec late{.key = "late", .time = 900, .faction = "Neutral", .rows = "1,2,3"};
  kivtest::GameFixture::write_character_saved(dir, "ACCOUNT1", "Realm", "Char", "DovraneSuite.lua",
                                              pricetest::auction_saved_text({late}));
  kivtest::GameFixture::write_account_saved(dir, "ACCOUNT3", "Thandrel.lua", pricetest::auction_saved_text({late}));
  auto fs = qv::make_real_file_system();
  const auto scans = qv::read_folder_fingerprints(*fs, {qv::Flavor::Forever, dir});
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].key, "c");
  EXPECT_EQ(scans[1].key, "a");
}

// Here p and q are the scan's price and quantity, r and s the house's. An item within tolerance
// counts and earns 0.25, or 1 when it is in the exact band. A quick scan ignores quantity; a full
// scan needs both to fit, so 100 against 134 fails although the prices are equal.
TEST(ScoreFingerprint, TolerancesAndPoints) {
  struct Case {
    bool full;
    std::int64_t p, q, r, s;
    double updated_offset;
    int counted;
    double points;
  };
  const std::vector<Case> cases = {
      {false, 1000, 0, 1049, 1, 0, 1, 0.25},       // within 5 %, outside the exact band
      {false, 1000, 0, 1001, 1, 0, 1, 1},          // within the exact band (about 2 copper)
      {false, 1000, 0, 1053, 1, 0, 0, 0},          // outside 5 %
      {false, 1000, 0, 1090, 1, 21600, 1, 0.25},   // six hours apart: 10 %
      {false, 1000, 0, 1090, 1, -43200, 1, 0.25},  // the tolerance stops growing
      {false, 1000, 0, 1120, 1, 43200, 0, 0},
      {false, 10, 0, 12, 1, 0, 1, 0.25},  // the 2-copper floor
      {false, 10, 0, 13, 1, 0, 0, 0},
      {true, 1000, 100, 1000, 125, 0, 1, 0.25},  // quantity within 25 %, not exact
      {true, 1000, 100, 1000, 134, 0, 0, 0},     // quantity outside
      {true, 1000, 500, 1000, 501, 0, 1, 1},     // quantity within the exact band
      {true, 1000, 1, 1000, 3, 0, 1, 0.25},      // quantity floor of 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + " " + std::to_string(c.r) + " " + std::to_string(c.q) + " " +
                 std::to_string(c.s));
    // Item 8 is missing from the table, so items stays 2 and the value is points divided by 2;
    // item 9, which only the house has, changes nothing.
    const auto scan = fingerprint({{7, c.p, c.q}, {8, 5, 5}}, c.full);
    const auto table = house("1-horde", "Horde", {}, scan.time + c.updated_offset, {{7, c.r, c.r, c.s}, {9, 5, 5, 5}});
    const auto s = qv::score_fingerprint(scan, table);
    EXPECT_EQ(s.items, 2);
    EXPECT_EQ(s.counted, c.counted);
    EXPECT_DOUBLE_EQ(s.points, c.points);
    EXPECT_DOUBLE_EQ(s.value, c.points / 2);
  }
  // A scan without items has nothing to score; a house without rows still counts the scan's items
  // but gives a value of 0.
  EXPECT_EQ(qv::score_fingerprint(fingerprint({}), house("1-horde", "Horde", {}, 1)).items, 0);
  const auto empty = qv::score_fingerprint(fingerprint({{7, 1, 1}}), house("1-horde", "Horde", {}, 1, {}));
  EXPECT_EQ(empty.items, 1);
  EXPECT_EQ(empty.counted, 0);
  EXPECT_EQ(empty.value, 0);
}

TEST(ScorePartOf, HeldWhenTheHouseIsNoDearerAndListsEnough) {
  struct Case {
    bool full;
    std::int64_t p, q, r, s;
    int counted;
    double points;
  };
  const std::vector<Case> cases = {
      {false, 100, 0, 90, 1, 1, 0},   // a cheaper listing: held, not exact
      {false, 100, 0, 102, 1, 1, 0},  // the limit is 102
      {false, 100, 0, 104, 1, 0, 0},  {false, 100, 0, 100, 1, 1, 1},
      {true, 100, 27, 100, 20, 1, 1},  // 1.25 x 20 + 2 = 27
      {true, 100, 28, 100, 20, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + " " + std::to_string(c.r) + " " + std::to_string(c.q));
    // Items 8, 9 and 10 are not in the table and only fill the count. If the table's second row of
    // item 7 were used, its quantity of 1000 would wrongly cover the 28 of the last case.
    const auto scan = fingerprint({{7, c.p, c.q}, {8, 1, 1}, {9, 1, 1}, {10, 1, 1}}, c.full);
    // A second row of item 7 is passed over.
    auto table = house("1-horde", "Horde", {}, scan.time, {{7, c.r, c.r, c.s}, {7, 1, 1, 1000}});
    const auto s = qv::score_part_of(scan, table);
    EXPECT_EQ(s.items, 4);
    EXPECT_EQ(s.counted, c.counted);
    EXPECT_DOUBLE_EQ(s.points, c.points);
    EXPECT_DOUBLE_EQ(s.value, c.counted / 4.0);
  }
}

// Item 7 goes because lowest price 50 and quantity 3 agree; the differing third column does not
// matter. Item 8 differs in quantity, and item 9 has no price in either house, so both stay. One
// house alone shares nothing.
TEST(DropSharedItems, SamePriceAndQuantityInTwoHouses) {
  const std::vector<FingerprintItem> items = {{7, 10, 1}, {8, 10, 1}, {9, 10, 1}};
  const auto a = house("1-horde", "Horde", {}, 1, {{7, 50, 50, 3}, {8, 60, 60, 3}, {9, 0, 0, 1}});
  const auto b = house("2-horde", "Horde", {}, 1, {{7, 50, 99, 3}, {8, 60, 60, 4}, {9, 0, 0, 1}});
  EXPECT_EQ(items_text(qv::drop_shared_items(items, {&a, &b})), "8/10/1 9/10/1 ");
  EXPECT_EQ(items_text(qv::drop_shared_items(items, {&a})), "7/10/1 8/10/1 9/10/1 ");
}

// The smallest type the lookup accepts: it needs a time, and the tag shows which point came back.
struct Point {
  double time;
  int tag;
};

// At 3600 both points are equally far and the earlier one wins; one second later the second is
// nearer. A distance of 10800 seconds is still accepted, 10801 is not.
TEST(HourlyPointNear, NearestWithinThreeHours) {
  const std::vector<Point> points = {{0, 1}, {7200, 2}};
  EXPECT_EQ(qv::hourly_point_near(points, 3600)->tag, 1);
  EXPECT_EQ(qv::hourly_point_near(points, 3601)->tag, 2);
  EXPECT_EQ(qv::hourly_point_near(points, 7200 + 10800)->tag, 2);
  EXPECT_EQ(qv::hourly_point_near(points, 7200 + 10801), nullptr);
  EXPECT_EQ(qv::hourly_point_near(std::vector<Point>{{0, 1}}, 15000), nullptr);
  EXPECT_EQ(qv::hourly_point_near(std::vector<Point>{}, 0), nullptr);
}

}  // namespace
