// Reading characters from the saved files of a game version folder on disk,
// and the kivtool commands over them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "roster/characters.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"
#include "value_builders.h"

namespace {

using kivtest::GameFixture;
using rostertest::tbl;

// Text of a saved file whose DovraneGuideDB table holds one character at alts.chars[key]. The key
// has the form "Name-Realm", and the reader takes the realm from it when it begins with the given
// name: "Bea-Far" with "Bea" gives Bea on Far. An empty name makes the key itself the name, which
// the kivtool test uses for "Bo".
std::string guide_text(const std::string& key, const std::string& name) {
  return GameFixture::saved_vars_text(
      {{"DovraneGuideDB", tbl({{"alts", tbl({{"chars", tbl({{key, tbl({{"name", name}})}})}})}})}});
}

// A temporary Classic Era folder with the paths and flavor the reader needs. Each member is
// initialised from the one before it, and C++ initialises them in the order they are declared, so
// tmp must stay first and flavor after dir. Destruction runs the other way round, so tmp outlives
// the members built on its path.
struct Folder {
  kivtest::TempDir tmp;
  GameFixture game = GameFixture::under(tmp.path());
  std::string dir = game.add_classic_era();
  qv::WowFlavor flavor{qv::Flavor::ClassicEra, dir};
  // Builds the path and creates nothing, so it can also name an account that does not exist, such
  // as "Z" below.
  std::string account_file(const std::string& account) const {
    return dir + "/WTF/Account/" + account + "/SavedVariables/DovraneSuite.lua";
  }
};

}  // namespace

TEST(CharacterReaders, AccountsInOrderAndOneProblemLinePerBadFile) {
  Folder f;
  // B is written before A, so the order A, B expected below has to come from the reader and not
  // from the order of creation.
  GameFixture::write_account_saved(f.dir, "B", "DovraneSuite.lua", guide_text("Bea-Far", "Bea"));
  GameFixture::write_account_saved(f.dir, "A", "DovraneSuite.lua", guide_text("Abe-Far", "Abe"));
  // The text ends where a value is due, so the parse fails. The returned path is kept because the
  // problem line must begin with it.
  const std::string broken =
      GameFixture::write_account_saved(f.dir, "C", "DovraneSuite.lua", "DovraneSuiteDB = {\n  [1] = ");
  // The earlier add-on name, character files and a file without either table add nothing.
  GameFixture::write_account_saved(f.dir, "D", "Thandrel.lua", guide_text("Old-Far", "Old"));
  // This file lies in a character's folder under account A. If it were read, "Chr" would be a
  // third record.
  GameFixture::write_character_saved(f.dir, "A", "Far", "Abe", "DovraneSuite.lua", guide_text("Chr-Far", "Chr"));
  GameFixture::write_account_saved(f.dir, "E", "DovraneSuite.lua", "Other = { 1, 2 }\n");

  const auto fs = qv::make_real_file_system();
  std::vector<std::string> problems;
  const auto records = qv::read_flavor_characters(*fs, f.flavor, &problems);
  // A and B give one record each, while C gives a problem instead of a record. The size is
  // asserted because the lines below index into the list.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "Abe");
  EXPECT_EQ(records[0].account, "A");
  EXPECT_EQ(records[0].flavor_dir, "_classic_era_");
  EXPECT_EQ(records[1].account, "B");
  ASSERT_EQ(problems.size(), 1u);
  // The path goes into a pattern, so its dots are escaped to match literally. No other character
  // is escaped, so the temporary path must hold nothing else that is special in a regex. The
  // parser's wording is left open, and the byte position at the end is required.
  EXPECT_TRUE(std::regex_match(
      problems[0], std::regex(std::regex_replace(broken, std::regex("[.]"), "\\.") + ": .+ \\(at byte [0-9]+\\)")))
      << problems[0];
  // The problem list is optional: with a null pointer the same two records come back.
  EXPECT_EQ(qv::read_flavor_characters(*fs, f.flavor, nullptr).size(), 2u);
  // By path: no folder name, no account.
  const auto by_path = qv::read_characters(*fs, f.account_file("A"), {});
  ASSERT_EQ(by_path.characters.size(), 1u);
  EXPECT_EQ(by_path.characters[0].flavor_dir, "");
  EXPECT_EQ(by_path.characters[0].account, "");
  // A missing file keeps the reader's text.
  const auto missing = qv::read_characters(*fs, f.account_file("Z"), {});
  EXPECT_EQ(missing.status, qv::ReadStatus::missing);
  EXPECT_EQ(missing.message, "no such file");
  // The earlier add-on name is refused when handed over as a saved file.
  qv::SavedVarsFile old;
  old.flavor_dir = f.dir;
  old.account = "D";
  // This flag marks the file as the earlier add-on's. D's file was written above, and the status
  // is not_plain rather than missing, so the refusal is about the kind of file.
  old.old_name = true;
  const auto refused = qv::read_characters(*fs, old, {});
  EXPECT_EQ(refused.status, qv::ReadStatus::not_plain);
  EXPECT_EQ(refused.message, "not a Dovrane Suite account file");
  // A version folder without saved files is no problem: it gives no records, and the list still
  // holds the single line from the call above.
  EXPECT_TRUE(qv::read_flavor_characters(*fs, {qv::Flavor::Forever, f.tmp.sub("nothing")}, &problems).empty());
  EXPECT_EQ(problems.size(), 1u);
}

TEST(CharacterReaders, TooBigAndChangingFiles) {
  Folder f;
  GameFixture::write_account_saved(f.dir, "A", "DovraneSuite.lua", guide_text("Abe-Far", "Abe"));
  const std::string big = GameFixture::write_account_saved(f.dir, "B", "DovraneSuite.lua", "");
  // One byte more than the 33554432 named in the message, so this is the smallest size that is
  // refused.
  std::filesystem::resize_file(big, 33554433);
  GameFixture::write_account_saved(f.dir, "C", "DovraneSuite.lua", guide_text("Cid-Far", "Cid"));
  kivtest::FaultFs fs;
  // Every second look at C's size and time sees a change: each of the five reads is spoiled.
  const std::string c = f.account_file("C");
  // The looks come in pairs around each read: 1 and 2, 3 and 4, up to 9 and 10. Changing looks 2,
  // 4, 6, 8 and 10 leaves no attempt with a matching pair, so the reader gives up after the fifth.
  for (int nth = 2; nth <= 10; nth += 2) fs.change_stat(nth, c);
  std::vector<std::string> problems;
  const auto records = qv::read_flavor_characters(fs, f.flavor, &problems);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, "Abe");
  // Problems follow the account order, B before C, and neither failure costs account A its record.
  EXPECT_EQ(problems, (std::vector<std::string>{big + ": the file is bigger than 33554432 bytes",
                                                c + ": the file kept changing while it was read"}));
  // One change is read past.
  kivtest::FaultFs once;
  // Only the first pair of looks differs, so the second attempt succeeds. A new FaultFs is used
  // because the first one still carries its five changes.
  once.change_stat(2, c);
  EXPECT_EQ(qv::read_characters(once, c, {}).characters.size(), 1u);
}

TEST(CharacterReaders, FixtureFilesInBothLayouts) {
  Folder f;
  kivtest::RosterSetup setup;
  setup.characters = 12;
  kivtest::write_roster_account(f.dir, "ACC1", setup);
  // The same setup object is reused, so the second account also gets 12 characters. Only the
  // layout, the seed and the least file size differ.
  setup.layout = kivtest::SavedLayout::Unindented;
  setup.seed = 2;
  setup.file_bytes = 300000;
  const std::string padded = kivtest::write_roster_account(f.dir, "ACC2", setup);
  EXPECT_GE(std::filesystem::file_size(padded), 300000u);
  const auto fs = qv::make_real_file_system();
  std::vector<std::string> problems;
  const auto records = qv::read_flavor_characters(*fs, f.flavor, &problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(records.size(), 26u);  // 12 characters and one guide-only per account
  int full = 0;
  for (const auto& r : records) {
    // The guide-only record has no detailed entry, so the checks below would fail on it.
    if (!r.in_alts) {
      EXPECT_TRUE(r.in_guide);
      continue;
    }
    ++full;
    EXPECT_TRUE(r.in_inventory && r.in_guide) << r.label;
    // An optional is true when it holds a value, so this asks for presence and a level of 0 would
    // pass.
    EXPECT_TRUE(r.level && r.money && r.played && r.mail) << r.label;
    EXPECT_FALSE(r.bags.empty() || r.bank.empty() || r.gear.empty() || r.skills.empty() || r.reputation.empty());
    EXPECT_EQ(r.gold_history.size(), 7u);
    // 120 hours are 432000 seconds, so the last sighting lies less than five days before the
    // fixture's present.
    EXPECT_GT(r.last_seen, kivtest::kRosterNow - 120 * 3600.0);
    for (const auto& bag : r.bags)
      for (const auto& slot : bag.slots) EXPECT_EQ(qv::item_id_from_link(slot.link), slot.item_id);
  }
  // 2 accounts times 12 characters: shows that the detailed checks above ran for each of them.
  EXPECT_EQ(full, 24);
  // Case variants of one realm stay apart; names with a realm show none.
  EXPECT_EQ(records[0].realm, "1234");
  EXPECT_EQ(records[0].realm_shown, "");
  int dashed = 0;
  // The condition is a bool and adds 0 or 1, so this counts the names with a hyphen whose realm is
  // not shown.
  for (const auto& r : records) dashed += r.name.find('-') != std::string::npos && r.realm_shown.empty();
  EXPECT_EQ(dashed, 6);
}

// A caller about to end may keep the parsed source rather than free it; the
// records are the same either way and own all their text.
TEST(CharacterReaders, KeepingTheSourceGivesTheSameRecords) {
  Folder f;
  kivtest::RosterSetup setup;
  setup.characters = 5;
  const std::string file = kivtest::write_roster_account(f.dir, "ACC", setup);
  const auto fs = qv::make_real_file_system();
  qv::ReaderOptions keeping;
  keeping.keep_source = true;
  const qv::CharacterReadResult plain = qv::read_characters(*fs, file, qv::ReaderOptions{});
  qv::CharacterReadResult kept = qv::read_characters(*fs, file, keeping);
  EXPECT_EQ(plain.source, nullptr);
  ASSERT_NE(kept.source, nullptr);
  // The source is freed before the comparison on purpose. A record that still pointed into the
  // parsed tree would now read freed memory instead of passing unnoticed.
  kept.source.reset();
  ASSERT_EQ(kept.status, qv::ReadStatus::ok);
  ASSERT_EQ(kept.characters.size(), plain.characters.size());
  for (std::size_t i = 0; i < plain.characters.size(); ++i) {
    const qv::CharacterRecord& a = plain.characters[i];
    const qv::CharacterRecord& b = kept.characters[i];
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.gear, b.gear);
    // The sizes are asserted at each level because the loops index both results by the counts of
    // the first.
    ASSERT_EQ(a.bags.size(), b.bags.size());
    for (std::size_t j = 0; j < a.bags.size(); ++j) {
      ASSERT_EQ(a.bags[j].slots.size(), b.bags[j].slots.size());
      for (std::size_t k = 0; k < a.bags[j].slots.size(); ++k)
        EXPECT_EQ(a.bags[j].slots[k].link, b.bags[j].slots[k].link);
    }
  }
  // A broken file keeps nothing.
  GameFixture::write_account_saved(f.dir, "BAD", "DovraneSuite.lua", "DovraneSuiteDB = {\n  [1] = ");
  const qv::CharacterReadResult broken = qv::read_characters(*fs, f.account_file("BAD"), keeping);
  EXPECT_NE(broken.status, qv::ReadStatus::ok);
  EXPECT_EQ(broken.source, nullptr);
}

TEST(CharacterReaders, KivtoolCharactersAndItemLink) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Folder f;
  // Abe has an empty skills table, no rep table, and bags in which 2 of 4 slots are filled. The
  // mail ids come once as text and once as a number, and both are printed as numbers in ascending
  // order.
  const qv::Value suite = tbl({
      {"alts", tbl({{"realms",
                     tbl({{"Far", tbl({{"Abe", tbl({{"level", 60},
                                                    {"money", 12345},
                                                    {"t", 1700000000},
                                                    {"gear", tbl({{1, "|Hitem:5|h[Hat]|h"}})},
                                                    {"skills", tbl({})},
                                                    {"mail", tbl({{"items", tbl({{"7", 2}, {19019, 3}})}})}})}})}})}})},
      {"inventory",
       tbl({{"Far", tbl({{"Abe", tbl({{"bags", tbl({{0, tbl({{"size", 4}, {1, tbl({{1, 5}})}, {3, tbl({{1, 6}})}})}})},
                                      {"t", 1700000500}})}})}})},
  });
  GameFixture::write_account_saved(f.dir, "ACC", "DovraneSuite.lua",
                                   GameFixture::saved_vars_text({{"DovraneSuiteDB", suite}}) + guide_text("Bo", ""));
  const std::string bad = GameFixture::write_account_saved(f.dir, "BAD", "DovraneSuite.lua", "x = = 1");
  // "-" stands for data that was not saved and 0 for data that was saved but is empty: Abe's
  // skills print 0 and his rep "-". bags counts filled slots, hence 2 and not the size 4. seen is
  // the later of 1700000000 and 1700000500.
  const std::string expected =
      "account=ACC\trealm=-\tname=Bo\tlabel=Bo\tlevel=-\tmoney=-\tbags=-\tbank=-\tgear=-\tskills=-\trep=-\tmail=-"
      "\tgold=0\tseen=-\n"
      "account=ACC\trealm=Far\tname=Abe\tlabel=Abe (Far)\tlevel=60\tmoney=12345\tbags=2\tbank=0\tgear=1\tskills=0"
      "\trep=-\tmail=7:2,19019:3\tgold=0\tseen=1700000500\n";
  kivtest::ToolRun r = kivtest::run_kivtool("characters " + kivtest::shell_quote(f.dir));
  // A broken file in one account does not make the command fail; it is reported after the
  // characters.
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind from position 0 tests for a prefix. It must be an ASSERT, since substr below throws when
  // the output is shorter than the expected text.
  ASSERT_EQ(r.out.rfind(expected, 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(expected.size()).rfind("problem: " + bad + ": ", 0), 0u) << r.out;

  r = kivtest::run_kivtool("characters --file " + kivtest::shell_quote(f.account_file("ACC")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::regex_replace(expected, std::regex("account=ACC"), "account=-"));
  r = kivtest::run_kivtool("characters " + kivtest::shell_quote(f.tmp.path()));
  // A folder that is no game version folder ends with 1, a missing argument with 2.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(kivtest::run_kivtool("characters").status, 2);

  r = kivtest::run_kivtool("item-link " + kivtest::shell_quote("|cff0070dd|Hitem:7::|h[Blue Thing]|h|r"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "7\tBlue Thing\n");
}
