/*
 * Checks the profession state helpers in four steps: side and skill lookup, reading saved tables
 * from parsed Lua values, choosing which saved files on disk to read, and counting owned items.
 * The helpers at the top build Lua values, character records and bags in memory, so only the
 * file-choosing test touches the disk, inside a temporary directory. That test and the owned-items
 * test change their data as they go, so their later checks depend on the steps before them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "core/lua_reader.h"
#include "professions/prof_state.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Parses one Lua value by making it the right side of an assignment, since the parser takes whole
// saved-variables text. On a parse error the check fails with the parser's message and an empty
// value comes back, so the caller goes on without reading a missing file.
qv::Value lua(const std::string& text) {
  qv::ParseOutcome o = qv::parse_saved_variables("X = " + text);
  EXPECT_TRUE(o.file) << (o.error ? o.error->message : "");
  return o.file ? o.file->assignments[0].value : qv::Value();
}

qv::CharacterRecord character(std::string name, std::string realm, std::string faction,
                              std::string account = "ACCOUNT1") {
  qv::CharacterRecord c;
  c.flavor_dir = "_classic_era_";
  c.account = std::move(account);
  c.name = std::move(name);
  c.realm = std::move(realm);
  // Built from the record's own fields, because the name and realm parameters have already been
  // moved from.
  c.label = c.name + " (" + c.realm + ")";
  c.faction = std::move(faction);
  return c;
}

// Turns {item id, count} pairs into a bag whose slots are numbered from 1 in the order given. Zero
// ids and zero counts go in unchanged, which lets a test feed in empty slots.
qv::Bag bag(std::vector<std::pair<long long, long long>> slots) {
  qv::Bag b;
  int n = 0;
  for (auto [id, count] : slots) {
    qv::BagSlot s;
    s.slot = ++n;
    s.item_id = id;
    s.count = count;
    b.slots.push_back(s);
  }
  return b;
}

TEST(ProfState, SideAndSkill) {
  EXPECT_EQ(kiv::prof_side("Alliance"), "A");
  EXPECT_EQ(kiv::prof_side("Horde"), "H");
  // The match is exact: a lower-case name, a trailing space, another faction or no faction all
  // give an empty side.
  for (const char* other : {"alliance", "Alliance ", "Neutral", ""}) EXPECT_EQ(kiv::prof_side(other), "") << other;
  qv::CharacterRecord c = character("Aerin", "Stormhold", "Horde");
  // Cooking stands in both lists with different ranks, so the rank of 1 below shows which list is
  // searched first.
  c.primary_professions = {{"Mining", 80, 150}, {"Cooking", 1, 75}};
  c.secondary_professions = {{"Cooking", 120, 150}, {"Fishing", 5, 75}};
  EXPECT_EQ(kiv::prof_skill_of(c, "Cooking")->rank, 1);  // primary first
  EXPECT_EQ(kiv::prof_skill_of(c, "Fishing")->max_rank, 75);
  EXPECT_FALSE(kiv::prof_skill_of(c, "cooking"));
}

TEST(ProfState, SavedFrom) {
  // Each entry tests one rule. A recipe counts as known when its key is a string of at most 200
  // characters and its value is true in Lua's sense: false drops out, but 0 stays. The
  // 65-character specialization is refused and reads as empty. Mining is found at index 3, so the
  // list need not start at 1.
  const qv::Value chr =
      lua("{ knownRecipes = { Cooking = { [\"Spiced Wolf Meat\"] = true, [\"Roasted Boar Meat\"] = false, [5] = true,"
          "  [\"" +
          std::string(201, 'x') + "\"] = 1, [\"" + std::string(200, 'y') +
          "\"] = 0 } },"
          " profSpec = { Engineering = \"" +
          std::string(65, 'g') +
          "\", Cooking = \"Chef\" },"
          " professions = { primary = { [3] = \"Mining\" }, secondary = \"Mining\" } }");
  // Only A and D survive: B has no usable number, C is not a table and 7 is not a string key.
  // Halves round away from zero, so 150.5 becomes 151 and -2.5 becomes -3. A's grey of 200000 is
  // out of range and is left unset, while -100000 is still accepted.
  const qv::Value acct =
      lua("{ tradeObservations = { Cooking = { A = { learn = 150.5, grey = 200000 }, B = { grey = \"x\" },"
          "  C = 5, [7] = { learn = 1 }, D = { yellow = -100000, green = -2.5 } } } }");
  kiv::ProfSaved s = kiv::prof_saved_from(&chr, &acct, "Cooking");
  EXPECT_TRUE(s.has_character_table);
  EXPECT_TRUE(s.has_account_table);
  EXPECT_EQ(s.known, (std::set<std::string>{"Spiced Wolf Meat", std::string(200, 'y')}));
  EXPECT_EQ(s.spec, "Chef");
  EXPECT_TRUE(s.knows_mining);
  ASSERT_EQ(s.observed.size(), 2u);
  EXPECT_EQ(s.observed.at("A").learn, 151);
  EXPECT_FALSE(s.observed.at("A").grey);
  EXPECT_EQ(s.observed.at("D").yellow, -100000);
  EXPECT_EQ(s.observed.at("D").green, -3);
  EXPECT_EQ(kiv::prof_saved_from(&chr, nullptr, "Engineering").spec, "");

  const qv::Value wrong = lua("\"text\"");
  s = kiv::prof_saved_from(&wrong, nullptr, "Cooking");
  EXPECT_FALSE(s.has_character_table);
  EXPECT_FALSE(s.has_account_table);
  // A table with fields of the wrong type still counts as present; only its contents come out
  // empty.
  const qv::Value odd = lua("{ knownRecipes = 4, professions = { primary = { \"Herbalism\" } } }");
  s = kiv::prof_saved_from(&odd, &odd, "Cooking");
  EXPECT_TRUE(s.has_character_table);
  EXPECT_TRUE(s.known.empty());
  EXPECT_FALSE(s.knows_mining);
}

// The recipe name serves as a marker: whichever name turns up in the known set tells which
// character file was read.
std::string char_text(const std::string& known) {
  return "DovraneSuiteCharDB = { knownRecipes = { Cooking = { [\"" + known + "\"] = true } } }\n";
}

TEST(ProfState, ReadSavedChoosesTheFiles) {
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string era = game.add_classic_era();
  using G = kivtest::GameFixture;
  const qv::WowFlavor flavor{qv::Flavor::ClassicEra, era};
  auto fs = qv::make_real_file_system();
  const auto obs = [](const std::string& name) {
    return "DovraneSuiteDB = { tradeObservations = { Cooking = { [\"" + name + "\"] = { learn = 1 } } } }\n";
  };
  // Three account files compete, and only the one in the character's own account under the
  // DovraneSuite name may be read. The character files below follow the same pattern.
  G::write_account_saved(era, "ACCOUNT1", "DovraneSuite.lua", obs("acct1"));
  G::write_account_saved(era, "ACCOUNT1", "Thandrel.lua", obs("old name"));
  G::write_account_saved(era, "ACCOUNT2", "DovraneSuite.lua", obs("acct2"));
  G::write_character_saved(era, "ACCOUNT1", "Stormhold", "Aerin", "DovraneSuite.lua", char_text("home"));
  G::write_character_saved(era, "ACCOUNT1", "Stormhold", "Aerin", "Thandrel.lua", char_text("old"));
  G::write_character_saved(era, "ACCOUNT2", "Stormhold", "Aerin", "DovraneSuite.lua", char_text("other account"));

  qv::CharacterRecord aerin = character("Aerin", "Stormhold", "Alliance");
  kiv::ProfSaved s = kiv::read_prof_saved(*fs, flavor, aerin, "Cooking");
  EXPECT_EQ(s.known, (std::set<std::string>{"home"}));
  EXPECT_EQ(s.observed.size(), 1u);
  EXPECT_TRUE(s.observed.count("acct1"));

  // A single candidate on another realm is used; two on other realms: neither.
  qv::CharacterRecord away = character("Aerin", "Elsewhere", "Alliance");
  EXPECT_EQ(kiv::read_prof_saved(*fs, flavor, away, "Cooking").known, (std::set<std::string>{"home"}));
  // A second realm folder for the same name makes the choice ambiguous for the character on
  // Elsewhere. The account table does not depend on the realm, so it is still read.
  G::write_character_saved(era, "ACCOUNT1", "Zeth", "Aerin", "DovraneSuite.lua", char_text("zeth"));
  s = kiv::read_prof_saved(*fs, flavor, away, "Cooking");
  EXPECT_FALSE(s.has_character_table);
  EXPECT_TRUE(s.has_account_table);
  // With two candidates the one on the character's realm is taken.
  EXPECT_EQ(kiv::read_prof_saved(*fs, flavor, aerin, "Cooking").known, (std::set<std::string>{"home"}));

  // Over 32 MiB: read as missing.
  const std::string big =
      G::write_character_saved(era, "ACCOUNT1", "Stormhold", "Aerin", "DovraneSuite.lua", char_text("big"));
  // One byte more than 32 * 1024 * 1024 = 33554432. The known set must then stay empty, so neither
  // the older file beside it nor the one on the other realm steps in.
  std::filesystem::resize_file(big, 33554433);  // sparse: quick to make
  s = kiv::read_prof_saved(*fs, flavor, aerin, "Cooking");
  EXPECT_FALSE(s.has_character_table);
  EXPECT_TRUE(s.known.empty());
}

TEST(ProfState, OwnedAndOthers) {
  qv::CharacterRecord me = character("Aerin", "Stormhold", "Alliance");
  // Item 10 lies in two slots and adds up to 2 + 3 = 5. The slot with count 0 and the one with
  // item id 0 must leave no entry in the result.
  me.bags = {bag({{10, 2}, {11, 0}, {0, 5}, {10, 3}})};
  // Adding 9 more of item 12 would overflow 64 bits, so the sum has to stop at the largest value.
  me.bank = {bag({{10, 4}, {12, std::numeric_limits<std::int64_t>::max()}}), bag({{12, 9}})};
  me.bank_seen = 0;
  // Same name, realm and side but another account: this is a different character and must be
  // counted as one.
  qv::CharacterRecord twin = character("Aerin", "Stormhold", "Alliance", "ACCOUNT2");
  twin.bags = {bag({{10, 100}})};
  twin.bank = {bag({{10, 1000}})};
  qv::CharacterRecord horde = character("Brak", "Stormhold", "Horde");
  horde.bags = {bag({{10, 7}})};
  qv::CharacterRecord elsewhere = character("Cyl", "Zeth", "Alliance");
  elsewhere.bags = {bag({{10, 7}})};
  // The list holds copies, while the calls below pass the address of the local record. The
  // character must therefore be recognized by its contents, not its address, or its own bags would
  // count twice.
  const std::vector<qv::CharacterRecord> all = {me, twin, horde, elsewhere};

  using Map = std::map<std::int64_t, std::int64_t>;
  EXPECT_EQ(kiv::prof_owned(all, &me, {}), (Map{{10, 5}}));
  EXPECT_EQ(kiv::prof_owned(all, &me, {false, true}), (Map{{10, 9}, {12, std::numeric_limits<std::int64_t>::max()}}));
  // The options are {others, bank}. Bags alone give 5 + 100 = 105; with the banks it is 5 + 4 +
  // 100 + 1000 = 1109. The Horde character and the one on another realm add nothing.
  EXPECT_EQ(kiv::prof_owned(all, &me, {true, false}), (Map{{10, 105}}));
  EXPECT_EQ(kiv::prof_owned(all, &me, {true, true}).at(10), 1109);
  EXPECT_TRUE(kiv::prof_owned(all, nullptr, {true, true}).empty());
  EXPECT_EQ(kiv::prof_other_characters(all, &me), 1u);
  EXPECT_EQ(kiv::prof_other_characters(all, &twin), 1u);
  EXPECT_EQ(kiv::prof_other_characters(all, nullptr), 0u);
  // Without a faction there is no side to share, so nobody counts as another character.
  qv::CharacterRecord nofaction = me;
  nofaction.faction = "";
  EXPECT_EQ(kiv::prof_other_characters(all, &nofaction), 0u);

  // The number of others is passed in and not worked out here, so each wording can be tested
  // without a matching list.
  EXPECT_EQ(kiv::prof_owned_words(nullptr, {true, true}, 3), "No character is chosen, so nothing counts as owned.");
  EXPECT_EQ(kiv::prof_owned_words(&me, {}, 0),
            "\"Have\" counts Aerin (Stormhold)'s bags. Bags are as of the last logout or reload. Mail is not "
            "counted.");
  EXPECT_EQ(kiv::prof_owned_words(&me, {true, false}, 1),
            "\"Have\" counts Aerin (Stormhold)'s bags, and those of 1 other character on the same realm and side. "
            "Bags are as of the last logout or reload. Mail is not counted.");
  EXPECT_EQ(kiv::prof_owned_words(&me, {true, true}, 0),
            "\"Have\" counts Aerin (Stormhold)'s bags and bank (no other character on the same realm and side was "
            "found). Bags are as of the last logout or reload; a bank is as of the last time it was open. Mail is "
            "not counted. Aerin (Stormhold)'s bank has not been saved yet: open it once in the game.");
  // Any time other than zero means the bank has been seen, which removes the closing hint to open
  // it.
  me.bank_seen = 1700000000;
  EXPECT_EQ(kiv::prof_owned_words(&me, {true, true}, 2),
            "\"Have\" counts Aerin (Stormhold)'s bags and bank, and those of 2 other characters on the same realm "
            "and side. Bags are as of the last logout or reload; a bank is as of the last time it was open. Mail is "
            "not counted.");
}

}  // namespace
