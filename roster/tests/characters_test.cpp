// Characters from the suite's account-wide saved files.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "roster/characters.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Builds a table value from key and value pairs. The elements of an initializer list are const, so
// the pairs are copied into the table, and the finished table is then moved into the value.
qv::Value tbl(std::initializer_list<std::pair<qv::Value, qv::Value>> kv) {
  qv::Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// A profession as the saved file holds it: by position, with the name at 1, the rank at 2 and the
// maximum at 3.
qv::Value prof(const char* name, double rank, double max) { return tbl({{1, name}, {2, rank}, {3, max}}); }

// DovraneSuiteDB with Brin and Ash on Oakvale and a bags-only character.
qv::Value suite() {
  // In "prim" entry 2 is skipped as no table and entry 3 is still read. Index 4 is missing, which
  // ends the list before "Skipped". The level 60.7 is there to be cut to 60.
  const qv::Value brin = tbl({{"faction", "Horde"},
                              {"raceFile", "Scourge"},
                              {"level", 60.7},
                              {"profs", tbl({{"prim", tbl({{1, prof("Tailoring", 280, 300)},
                                                           {2, "not a table"},
                                                           {3, prof("Alchemy", 150, 225)},
                                                           {5, prof("Skipped", 1, 1)}})},
                                             {"sec", tbl({{1, prof("Cooking", 225, 300)}})}})}});
  // Ash is also in the inventory below, there with the faction Horde, so that the test can tell
  // which table wins.
  const qv::Value ash = tbl({{"faction", "Alliance"}, {"raceFile", "NightElf"}, {"level", -1}});
  return tbl({{"alts", tbl({{"realms", tbl({{"Oakvale", tbl({{"Brin", brin}, {"Ash", ash}})}})}})},
              {"inventory", tbl({{"Stonefield", tbl({{"Cara", tbl({{"faction", "Horde"}})}})},
                                 {"Oakvale", tbl({{"Ash", tbl({{"faction", "Horde"}})}})}})}});
}

qv::Value guide() {
  // Brin is already in the suite and must be merged; Dax is new on the same realm. Eve has no
  // realm in her key, Fen-Far has no name field, and the key of "Other" does not begin with that
  // name.
  return tbl({{"alts", tbl({{"chars", tbl({{"Brin-Oakvale", tbl({{"name", "Brin"}, {"faction", "Horde"}})},
                                           {"Dax-Oakvale", tbl({{"name", "Dax"}, {"faction", "Alliance"}})},
                                           {"Eve", tbl({{"name", "Eve"}})},
                                           {"Fen-Far", tbl({})},
                                           {"Gil-Oakvale", tbl({{"name", "Other"}})}})}})}});
}

}  // namespace

TEST(Characters, FromTheSuiteAndTheGuideTables) {
  // The reader takes pointers, so both tables are held in locals that live through the call.
  const qv::Value s = suite();
  const qv::Value g = guide();
  const auto records = qv::characters_from_saved(&s, &g, "_forever_", "ACC");
  std::vector<std::string> labels;
  for (const auto& r : records) labels.push_back(r.label);
  // By realm, then name; an empty realm first.
  EXPECT_EQ(labels, (std::vector<std::string>{"Eve", "Fen-Far", "Other", "Ash (Oakvale)", "Brin (Oakvale)",
                                              "Dax (Oakvale)", "Cara (Stonefield)"}));
  // The indexes used from here on follow the label order above: 3 is Ash, 4 Brin, 5 Dax and 6
  // Cara.
  const qv::CharacterRecord& brin = records[4];
  EXPECT_EQ(brin.flavor_dir, "_forever_");
  EXPECT_EQ(brin.account, "ACC");
  EXPECT_EQ(brin.faction, "Horde");
  EXPECT_EQ(brin.race_file, "Scourge");
  EXPECT_EQ(brin.level, 60);
  EXPECT_TRUE(brin.in_alts && brin.in_guide && !brin.in_inventory);
  EXPECT_TRUE(brin.has_professions);
  ASSERT_EQ(brin.primary_professions.size(), 2u);
  // Alchemy was entry 3 in the file and is at index 1 here, since skipped entries leave no hole.
  EXPECT_EQ(brin.primary_professions[1].name, "Alchemy");
  EXPECT_EQ(brin.primary_professions[1].rank, 150);
  EXPECT_EQ(brin.primary_professions[1].max_rank, 225);
  ASSERT_EQ(brin.secondary_professions.size(), 1u);
  EXPECT_EQ(brin.secondary_professions[0].rank, 225);
  // The detailed table's faction wins; a bad level is absent.
  EXPECT_EQ(records[3].faction, "Alliance");
  EXPECT_FALSE(records[3].level.has_value());
  EXPECT_TRUE(records[3].in_inventory);
  // Cara is not in the alts table, so here the inventory supplies the faction. Dax below gets his
  // from the guide in the same way.
  EXPECT_EQ(records[6].faction, "Horde");
  EXPECT_EQ(records[5].faction, "Alliance");
  EXPECT_TRUE(records[5].primary_professions.empty());
  // A character known from the guide alone has no professions, and the flag says they were not
  // saved rather than that there are none.
  EXPECT_FALSE(records[5].has_professions);
  // Either table may be null; with both null the list is empty.
  EXPECT_TRUE(qv::characters_from_saved(nullptr, nullptr, "", "").empty());
}

TEST(Characters, NamesAndLimits) {
  struct Case {
    const char* name;
    const char* realm;
    const char* shown;
  };
  // The realm is hidden when it is empty, consists of digits, or when the name has a hyphen with
  // text on both sides and so shows a realm itself. A hyphen at the start or end of the name does
  // not count.
  for (const auto& c : std::vector<Case>{{"Ayla", "Stormreach", "Stormreach"},
                                         {"Ayla-Stormreach", "Stormreach", ""},
                                         {"Ayla-", "Stormreach", "Stormreach"},
                                         {"-Ayla", "Stormreach", "Stormreach"},
                                         {"Ayla", "1234", ""},
                                         {"Ayla", "", ""}}) {
    EXPECT_EQ(qv::characters_realm_shown(c.name, c.realm), c.shown) << c.name << " " << c.realm;
    // *c.shown is the first character and is zero for an empty text, so the brackets are expected
    // only when there is a realm to show.
    EXPECT_EQ(qv::characters_label(c.name, c.realm),
              std::string(c.name) + (*c.shown ? std::string(" (") + c.shown + ")" : std::string()));
  }
  // Names of 200 bytes stay; 201 bytes, a tab or 0x7F are left out.
  qv::Table realm;
  realm.set(std::string(200, 'a'), tbl({}));
  realm.set(std::string(201, 'b'), tbl({}));
  realm.set("Tab\tbed", tbl({}));
  realm.set("Del\x7f", tbl({}));
  realm.set("Zo\xc3\xab", tbl({}));
  const qv::Value s = tbl({{"inventory", tbl({{"R", qv::table_value(std::move(realm))}})}});
  // The name of 200 bytes and the one with 0xC3 0xAB stay: bytes above 0x7F are allowed, so UTF-8
  // names pass.
  EXPECT_EQ(qv::characters_from_saved(&s, nullptr, "", "").size(), 2u);
  // At most 2000 characters.
  qv::Table many;
  // Starting at 10000 keeps the names equally long and distinct, so 2100 different characters meet
  // the limit.
  for (int i = 0; i < 2100; ++i) many.set(std::string("C").append(std::to_string(10000 + i)), tbl({}));
  const qv::Value big = tbl({{"inventory", tbl({{"R", qv::table_value(std::move(many))}})}});
  EXPECT_EQ(qv::characters_from_saved(&big, nullptr, "", "").size(), 2000u);
}

TEST(Characters, ReadFlavorCharactersAccountByAccount) {
  kivtest::TempDir tmp;
  const auto game = kivtest::GameFixture::under(tmp.path());
  const std::string dir = game.add_forever();
  using kivtest::GameFixture;
  const qv::Value s = suite();
  // B is written before A, so finding A first below shows that the reader sorts the accounts.
  GameFixture::write_account_saved(dir, "B", "DovraneSuite.lua", GameFixture::saved_vars_text({{"DovraneSuiteDB", s}}));
  GameFixture::write_account_saved(
      dir, "A", "DovraneSuite.lua",
      GameFixture::saved_vars_text(
          {{"DovraneGuideDB", tbl({{"alts", tbl({{"chars", tbl({{"Zed-Far", tbl({{"name", "Zed"}})}})}})}})}},
          kivtest::SavedLayout::Unindented));
  // The table is never closed, so the file cannot be parsed. The path is kept to check the start
  // of the problem line.
  const std::string broken = GameFixture::write_account_saved(dir, "C", "DovraneSuite.lua", "DovraneSuiteDB = {");
  GameFixture::write_account_saved(dir, "D", "Thandrel.lua", GameFixture::saved_vars_text({{"ThandrelDB", s}}));
  GameFixture::write_account_saved(dir, "E", "DovraneSuite.lua", "Other = {}\n");
  // If this character file were read, account A would gain the suite's three characters.
  GameFixture::write_character_saved(dir, "A", "Far", "Zed", "DovraneSuite.lua",
                                     GameFixture::saved_vars_text({{"DovraneSuiteDB", s}}));

  const auto fs = qv::make_real_file_system();
  std::vector<std::string> problems;
  const auto records = qv::read_flavor_characters(*fs, {qv::Flavor::Forever, dir}, &problems);
  // One from A's guide table and three from B: Ash, Brin and Cara. Ash is in two of B's tables but
  // counts once.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].label, "Zed (Far)");
  EXPECT_EQ(records[0].account, "A");
  EXPECT_EQ(records[1].account, "B");
  EXPECT_EQ(records[1].flavor_dir, "_forever_");
  ASSERT_EQ(problems.size(), 1u);
  // rfind from position 0 tests for a prefix, so the parser's own wording after the path may
  // change.
  EXPECT_EQ(problems[0].rfind(broken + ": ", 0), 0u) << problems[0];
  // Without a problem list the failure is dropped.
  EXPECT_EQ(qv::read_flavor_characters(*fs, {qv::Flavor::Forever, dir}, nullptr).size(), 4u);
  // A file read by path carries no folder name or account; a character file
  // is refused when given as a saved file.
  const auto by_path = qv::read_characters(*fs, dir + "/WTF/Account/B/SavedVariables/DovraneSuite.lua", {});
  ASSERT_EQ(by_path.characters.size(), 3u);
  EXPECT_EQ(by_path.characters[0].account, "");
  qv::SavedVarsFile character;
  character.flavor_dir = dir;
  character.flavor = qv::Flavor::Forever;
  // The file described here was written above, so it is this kind that leads to the refusal and
  // not a missing file.
  character.kind = qv::SavedVarsKind::Character;
  character.account = "A";
  character.realm = "Far";
  character.character = "Zed";
  const auto refused = qv::read_characters(*fs, character, {});
  // The status is compared as a number, so reordering the values of the enum would make this fail.
  EXPECT_EQ(static_cast<int>(refused.status), 5);
  EXPECT_EQ(refused.message, "not a Dovrane Suite account file");
}
