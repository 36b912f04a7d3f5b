/*
 * Checks how characters named in three saved tables (suite, guide and auction) are merged into one
 * list, each entry with a realm, name, faction and last-seen time. Most tests build the tables in
 * memory, pass them to roster_from_saved, where a null pointer stands for a table that is absent,
 * and compare the list in order through expect_who. One test writes account files to a temporary
 * folder and reads them back with read_saved_roster. The last one takes a ready list and asks
 * roster_factions which factions it holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/platform.h"
#include "roster/saved_roster.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GuideCharacter;
using kivtest::RecCharacter;
using kivtest::SuiteCharacter;

// The four fields the tests compare most often. An unknown faction is an empty text and an unknown
// time is 0, the same as in the list under test.
struct Who {
  std::string realm, name, faction;
  double seen;
};

// Flavor and account are dropped here, so a test that cares about them has to look at the original
// list.
std::vector<Who> who(const std::vector<qv::LedgerCharacter>& list) {
  std::vector<Who> out;
  for (const auto& c : list) out.push_back({c.realm, c.character, c.faction, c.seen});
  return out;
}

void expect_who(const std::vector<qv::LedgerCharacter>& got, const std::vector<Who>& want) {
  auto g = who(got);
  // A different length ends this helper before the loop could index past the shorter list. It ends
  // the helper alone, and the calling test carries on.
  ASSERT_EQ(g.size(), want.size());
  for (std::size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i].realm, want[i].realm) << i;
    EXPECT_EQ(g[i].name, want[i].name) << i;
    EXPECT_EQ(g[i].faction, want[i].faction) << i;
    EXPECT_EQ(g[i].seen, want[i].seen) << i;
  }
}

TEST(SavedRoster, GuideKeysGiveNameAndRealm) {
  // A key is read as name, hyphen, realm, but the realm is taken from it only if the key begins
  // with the saved name. "Dee-Realm" with the name Zed therefore has no realm. "Bob-X" has no
  // saved name to compare with, so the whole key becomes the name.
  qv::Value guide = kivtest::guide_db({
      {"Ann-Emberfall", "Ann", "Alliance", 10},
      {"Ann", "Ann", std::nullopt, std::nullopt},
      {"Bob-X", std::nullopt, "Horde", 5},
      {"Cy-", "Cy", std::nullopt, std::nullopt},         // realm empty after the hyphen
      {"Dee-Realm", "Zed", std::nullopt, std::nullopt},  // key does not begin with the name
  });
  auto got = qv::roster_from_saved(nullptr, &guide, nullptr, "_forever_", "ACC");
  expect_who(got, {{"Emberfall", "Ann", "Alliance", 10},
                   {"", "Ann", "", 0},
                   {"", "Bob-X", "Horde", 5},
                   {"", "Cy", "", 0},
                   {"", "Zed", "", 0}});
  // Flavor and account are not in the tables; each entry gets them from the call's arguments.
  for (const auto& c : got) {
    EXPECT_EQ(c.flavor, "_forever_");
    EXPECT_EQ(c.account, "ACC");
  }
}

TEST(SavedRoster, FactionFollowsTheNewerTime) {
  struct Case {
    double rec_time;
    std::string want_faction;
    double want_seen;
  };
  // The suite says Horde at time 100 and the auction record says Alliance at each of these times.
  // At 50 the suite's faction stays, at 150 the record wins, and on the tie at 100 the record,
  // merged later, wins too. The time kept is the larger of the two.
  for (const Case& k : std::vector<Case>{{50, "Horde", 100}, {100, "Alliance", 100}, {150, "Alliance", 150}}) {
    qv::Value suite = kivtest::suite_db({{"Emberfall", "Ann", "Horde", 100}});
    RecCharacter rc("Emberfall", "Ann");
    rc.seen = k.rec_time;
    rc.faction = "Alliance";
    qv::Value auction = kivtest::auction_db({rc});
    auto got = qv::roster_from_saved(&suite, nullptr, &auction, "_forever_", "ACC");
    expect_who(got, {{"Emberfall", "Ann", k.want_faction, k.want_seen}});
  }
}

TEST(SavedRoster, OddFactionsTimesAndNames) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A name or realm may have 200 characters but not 201, and one with a tab or the 0x7F control
  // character drops the whole entry, while accented UTF-8 letters pass. A bad faction or time does
  // not drop the entry: "Neutral" and the lower-case "alliance" become empty, and -3 and NaN
  // become 0.
  qv::Value suite =
      kivtest::suite_db({{"R", "Ann", "Horde", 5},
                         {"R", "Bob", "Neutral", -3},
                         {"R", "Cy", "alliance", nan},
                         {"R", std::string(201, 'x'), "Horde", 1},
                         {"R", "Tab\tName", "Horde", 1},
                         {std::string(201, 'r'), "Dee", "Horde", 1},
                         {"R", std::string(200, 'y'), std::nullopt, std::nullopt},
                         {"R\x7f", "Eve", std::nullopt, std::nullopt},
                         {"R\xc3\xa9", "F\xc3\xa9", std::nullopt, std::nullopt}},
                        // The inventory names Ann again with an unknown faction: the known one stays.
                        {{"R", "Ann", "Neutral", std::nullopt}, {"", "NoRealm", "Alliance", std::nullopt}});
  auto got = qv::roster_from_saved(&suite, nullptr, nullptr, "_classic_era_", "ACC");
  expect_who(got, {{"R", "Ann", "Horde", 5},
                   {"R", "Bob", "", 0},
                   {"R", "Cy", "", 0},
                   {"R", std::string(200, 'y'), "", 0},
                   {"R\xc3\xa9", "F\xc3\xa9", "", 0},
                   {"", "NoRealm", "Alliance", 0}});
  // A known faction is never replaced by an unknown one, whatever the time.
  qv::Value later = kivtest::suite_db({{"R", "Ann", "Horde", 5}});
  // The key "Ann-R" gives the same name and realm as the suite's entry, so the two merge: the time
  // moves from 5 to 500 while Horde stays.
  qv::Value guide = kivtest::guide_db({{"Ann-R", "Ann", "Neutral", 500}});
  expect_who(qv::roster_from_saved(&later, &guide, nullptr, "f", "a"), {{"R", "Ann", "Horde", 500}});
}

TEST(SavedRoster, WrongTypesAndBadFlavorOrAccount) {
  // Wrong types are not converted. Ann stays, but her number for a faction and her text for a time
  // count as unknown. Bob is not a table, realm 3 is not a text key and the inventory is not a
  // table, so these add nobody.
  qv::Value suite = kivtest::lua_value(
      R"({alts = {realms = {R = {Ann = {faction = 7, t = "9"}, Bob = 5}, [3] = {Cy = {}}}}, inventory = "x"})");
  auto got = qv::roster_from_saved(&suite, nullptr, nullptr, "f", "a");
  expect_who(got, {{"R", "Ann", "", 0}});
  qv::Value str("not a table");
  EXPECT_TRUE(qv::roster_from_saved(&str, &str, &str, "f", "a").empty());
  // The same table gave Ann above, so these empty results come from the flavor or account alone:
  // an empty one, one with a line break, and one of 201 characters.
  EXPECT_TRUE(qv::roster_from_saved(&suite, nullptr, nullptr, "", "a").empty());
  EXPECT_TRUE(qv::roster_from_saved(&suite, nullptr, nullptr, "f", "a\nb").empty());
  EXPECT_TRUE(qv::roster_from_saved(&suite, nullptr, nullptr, "f", std::string(201, 'a')).empty());
}

TEST(SavedRoster, AFileNamesAtMost2000Characters) {
  std::vector<SuiteCharacter> alts;
  // The time of 1 is lower than the 9 given to C5 below, so that later entry counts as the newer
  // one.
  for (int i = 0; i < 2500; ++i) alts.push_back({"R", "C" + std::to_string(i), std::nullopt, 1});
  // A name already listed is still updated after the cap.
  alts.push_back({"R", "C5", "Horde", 9});
  qv::Value suite = kivtest::suite_db(alts);
  auto got = qv::roster_from_saved(&suite, nullptr, nullptr, "f", "a");
  // The checks after this one index into the list, so a wrong size has to end the test here. The
  // first 2000 names in table order are kept, C0 to C1999, and C2000 onwards are dropped.
  ASSERT_EQ(got.size(), 2000u);
  EXPECT_EQ(got.front().character, "C0");
  EXPECT_EQ(got.back().character, "C1999");
  EXPECT_EQ(got[5].faction, "Horde");
  EXPECT_EQ(got[5].seen, 9);
}

TEST(SavedRoster, ReadsAccountFilesOfTheCurrentName) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  kivtest::write_suite_saved(ver, "ACC1", {{"DovraneSuiteDB", kivtest::suite_db({{"R", "Ann", "Horde", 3}})}});
  RecCharacter rc("R", "Bob");
  rc.faction = "Alliance";
  rc.seen = 4;
  // One file can hold several tables. This one also uses the layout without indentation, so
  // reading must not depend on leading spaces.
  kivtest::write_suite_saved(ver, "ACC2",
                             {{"DovraneSuiteAuctionDB", kivtest::auction_db({rc})},
                              {"DovraneGuideDB", kivtest::guide_db({{"Ann-R", "Ann", std::nullopt, std::nullopt}})}},
                             kivtest::SavedLayout::Unindented);
  // Ignored: the old name, a character's file, a file that is not plain data.
  kivtest::GameFixture::write_account_saved(ver, "ACC1", "Thandrel.lua",
                                            "DovraneSuiteDB = {alts = {realms = {R = {Old = {}}}}}\n");
  kivtest::GameFixture::write_character_saved(ver, "ACC1", "R", "Ann", "DovraneSuite.lua",
                                              "DovraneSuiteDB = {alts = {realms = {R = {Chr = {}}}}}\n");
  // The value is a function call, not plain data. The file has to be passed over without the call
  // being run, or the test process itself could end.
  kivtest::GameFixture::write_account_saved(ver, "ACC3", "DovraneSuite.lua", "DovraneSuiteDB = os.exit()\n");

  auto fs = qv::make_real_file_system();
  auto got = qv::read_saved_roster(*fs, qv::WowFlavor{qv::Flavor::Forever, ver});
  // Ann of realm R is in both accounts and is listed twice, because entries from different
  // accounts are not merged.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].account, "ACC1");
  EXPECT_EQ(got[0].character, "Ann");
  EXPECT_EQ(got[0].flavor, "_forever_");
  EXPECT_EQ(got[1].account, "ACC2");
  EXPECT_EQ(got[1].character, "Ann");  // the guide's source comes before the auction records
  EXPECT_EQ(got[2].character, "Bob");
  EXPECT_EQ(got[2].faction, "Alliance");
  EXPECT_EQ(got[2].seen, 4);

  // A game folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(qv::read_saved_roster(*fs, qv::WowFlavor{qv::Flavor::Forever, tmp.sub("nowhere")}).empty());
}

TEST(SavedRoster, Factions) {
  std::vector<qv::LedgerCharacter> list(3);
  list[0].flavor = "_forever_";
  list[0].faction = "Horde";
  list[1].flavor = "_classic_era_";
  list[1].faction = "Alliance";
  list[2].flavor = "_forever_";
  list[2].faction = "";
  // An empty flavor means all games. The third entry's empty faction adds nothing, and Alliance
  // comes first although Horde stands first in the list, so the result does not follow the order
  // of the characters.
  EXPECT_EQ(qv::roster_factions(list, ""), (std::vector<std::string>{"Alliance", "Horde"}));
  EXPECT_EQ(qv::roster_factions(list, "_forever_"), (std::vector<std::string>{"Horde"}));
  EXPECT_EQ(qv::roster_factions(list, "_classic_era_"), (std::vector<std::string>{"Alliance"}));
  EXPECT_TRUE(qv::roster_factions(list, "other").empty());
  EXPECT_TRUE(qv::roster_factions({}, "").empty());
}

}  // namespace
