// Saved files of the add-on: names, paths, the allow-list and the listing of a
// version folder made by the shared game fixture.
#include "core/saved_vars.h"

#include <gtest/gtest.h>

#include "core/saved_vars_reader.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;
using qv::SavedVarsFile;
using qv::SavedVarsKind;

// Builds an account-wide record. The flavor is set to Forever whatever folder is passed, so a test
// that uses another folder must set the flavor itself or get a mismatched record. Realm and
// character stay empty, which valid() requires of this kind.
SavedVarsFile account_file(const std::string& dir, bool old_name = false) {
  SavedVarsFile f;
  f.flavor_dir = dir;
  f.flavor = qv::Flavor::Forever;
  f.old_name = old_name;
  f.kind = SavedVarsKind::Account;
  f.account = "ACC";
  return f;
}

// Starts from the account record, so folder, flavor, account and old_name are filled in the same
// way. Only the kind and the two names that a character record must have are added.
SavedVarsFile character_file(const std::string& dir, bool old_name = false) {
  SavedVarsFile f = account_file(dir, old_name);
  f.kind = SavedVarsKind::Character;
  f.realm = "Stormhold";
  f.character = "Aerin";
  return f;
}

// A short label per record: "ACC", "ACC old", "ACC/Realm/Char", ...
std::vector<std::string> labels(const std::vector<SavedVarsFile>& files) {
  // The input order is kept, so comparing the result with a list checks the sorting of a listing
  // as well as its contents.
  std::vector<std::string> out;
  for (const auto& f : files) {
    std::string s = f.account;
    if (f.kind == SavedVarsKind::Character) s += "/" + f.realm + "/" + f.character;
    if (f.old_name) s += " old";
    out.push_back(s);
  }
  return out;
}

TEST(SavedVarsFile, NamesAndPaths) {
  SavedVarsFile a = account_file("/g/World of Warcraft/_forever_");
  EXPECT_EQ(a.file_name(), "DovraneSuite.lua");
  EXPECT_EQ(a.relative_path(), "WTF/Account/ACC/SavedVariables/DovraneSuite.lua");
  EXPECT_EQ(a.path(), "/g/World of Warcraft/_forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua");
  // The root is the version folder without its last part and the slash before it.
  EXPECT_EQ(a.wow_root(), "/g/World of Warcraft");

  // The earlier name changes only the file name. Realm and character become two more folders
  // between the account and SavedVariables.
  SavedVarsFile c = character_file("/g/_forever_", true);
  EXPECT_EQ(c.file_name(), "Thandrel.lua");
  EXPECT_EQ(c.relative_path(), "WTF/Account/ACC/Stormhold/Aerin/SavedVariables/Thandrel.lua");

  // A bare folder name and a folder directly under "/" both give an empty root, so an empty result
  // does not tell the two apart. One leading part is enough for a root: "g/_forever_" gives "g".
  EXPECT_EQ(account_file("_forever_").wow_root(), "");
  EXPECT_EQ(account_file("/_forever_").wow_root(), "");
  EXPECT_EQ(account_file("g/_forever_").wow_root(), "g");
}

TEST(SavedVarsFile, Validity) {
  EXPECT_TRUE(account_file("/g/_forever_").valid());
  EXPECT_TRUE(character_file("/g/_forever_").valid());
  EXPECT_TRUE(account_file("_forever_").valid());

  // The same folder without the final slash is accepted above, so the slash must be gone before a
  // record is built.
  EXPECT_FALSE(account_file("/g/_forever_/").valid());
  EXPECT_FALSE(account_file("/g/_classic_era_").valid());  // flavor 1 in the Classic folder
  SavedVarsFile classic = account_file("/g/_classic_era_");
  classic.flavor = qv::Flavor::ClassicEra;
  EXPECT_TRUE(classic.valid());
  SavedVarsFile other = account_file("/g/_forever_");
  other.flavor = static_cast<qv::Flavor>(7);  // any value but 0 is WoW Forever
  EXPECT_TRUE(other.valid());

  // The kind and the names must agree: an account record with a realm is refused, and so is a
  // character record that lacks its character.
  SavedVarsFile with_realm = account_file("/g/_forever_");
  with_realm.realm = "Stormhold";
  EXPECT_FALSE(with_realm.valid());
  SavedVarsFile no_char = character_file("/g/_forever_");
  no_char.character.clear();
  EXPECT_FALSE(no_char.valid());
  SavedVarsFile dotdot = account_file("/g/_forever_");
  // The account becomes a folder in the path, so ".." would turn WTF/Account/../SavedVariables
  // into a place outside the Account folder.
  dotdot.account = "..";
  EXPECT_FALSE(dotdot.valid());
  SavedVarsFile colon = character_file("/g/_forever_");
  colon.realm = "a:b";
  EXPECT_FALSE(colon.valid());
}

TEST(SavedVarsFile, AllowList) {
  SavedVarsFile a = account_file("/g/_forever_");
  // The order matters as well as the names: the listing test below takes element 0 as the file's
  // main table.
  EXPECT_EQ(qv::allowed_tables(a),
            (std::vector<std::string>{"DovraneSuiteDB", "DovraneSuiteAuctionDB", "DovraneSuiteReportsDB"}));
  EXPECT_TRUE(qv::table_allowed(a, "DovraneSuiteAuctionDB"));
  // Names must match exactly. In turn these are the table of a character file, a table of the
  // earlier name, wrong letter case, a trailing space and no name.
  for (const char* refused : {"DovraneSuiteCharDB", "ThandrelDB", "dovranesuitedb", "DovraneSuiteDB ", ""})
    EXPECT_FALSE(qv::table_allowed(a, refused)) << refused;

  EXPECT_EQ(qv::allowed_tables(account_file("/g/_forever_", true)),
            (std::vector<std::string>{"ThandrelDB", "ThandrelAuctionDB", "ThandrelReportsDB"}));
  EXPECT_EQ(qv::allowed_tables(character_file("/g/_forever_")), std::vector<std::string>{"DovraneSuiteCharDB"});
  // Kind and old_name choose the table together, so a character file of the earlier name accepts
  // neither the current name's character table nor, by the same rule, an account table.
  EXPECT_TRUE(qv::table_allowed(character_file("/g/_forever_", true), "ThandrelCharDB"));
  EXPECT_FALSE(qv::table_allowed(character_file("/g/_forever_", true), "DovraneSuiteCharDB"));
  EXPECT_FALSE(qv::table_allowed(character_file("/g/_forever_"), "DovraneSuiteDB"));
}

TEST(ListSavedVars, FixtureGameInOrder) {
  kivtest::TempDir t;
  GameFixture g = GameFixture::under(t.path());
  std::string dir = g.add_forever();
  kivtest::SavedVarsSetup setup;
  // Accounts, realms and characters are all given out of alphabetical order, so the sorted result
  // below cannot simply echo the order of this setup.
  setup.accounts = {"BETA", "ALPHA"};
  setup.realms = {"Zul", "Argent"};
  setup.characters = {"Borik", "Aerin"};
  setup.old_name = true;
  std::vector<std::string> written = GameFixture::add_saved_vars(dir, setup);
  // Each account has 2 files of its own, current and earlier name, plus 2 realms x 2 characters x
  // 2 names = 8, so two accounts give 20.
  ASSERT_EQ(written.size(), 2u * (2 + 4 * 2));

  qv::RealFileSystem fs;
  auto files = qv::list_saved_vars(fs, {qv::Flavor::Forever, dir});
  // Records sort by account, then realm, then character. An account's own files come before its
  // characters, and the current name comes before the earlier one.
  EXPECT_EQ(labels(files), (std::vector<std::string>{"ALPHA",
                                                     "ALPHA old",
                                                     "ALPHA/Argent/Aerin",
                                                     "ALPHA/Argent/Aerin old",
                                                     "ALPHA/Argent/Borik",
                                                     "ALPHA/Argent/Borik old",
                                                     "ALPHA/Zul/Aerin",
                                                     "ALPHA/Zul/Aerin old",
                                                     "ALPHA/Zul/Borik",
                                                     "ALPHA/Zul/Borik old",
                                                     "BETA",
                                                     "BETA old",
                                                     "BETA/Argent/Aerin",
                                                     "BETA/Argent/Aerin old",
                                                     "BETA/Argent/Borik",
                                                     "BETA/Argent/Borik old",
                                                     "BETA/Zul/Aerin",
                                                     "BETA/Zul/Aerin old",
                                                     "BETA/Zul/Borik",
                                                     "BETA/Zul/Borik old"}));
  for (const auto& f : files) {
    EXPECT_TRUE(f.valid());
    EXPECT_EQ(f.flavor_dir, dir);
    // Every file of the fixture reads as plain data and holds its main table.
    qv::ReadResult r = qv::SavedVarsReader(&fs).read(f.path());
    // A failed read ends the test here, because looking up a table only makes sense after a good
    // read.
    ASSERT_EQ(r.status, qv::ReadStatus::ok) << f.path() << ": " << r.message;
    EXPECT_TRUE(r.table(qv::allowed_tables(f)[0])) << f.path();
  }
}

TEST(ListSavedVars, UnindentedClassicFilesAndOddEntries) {
  kivtest::TempDir t;
  GameFixture g = GameFixture::under(t.path());
  std::string dir = g.add_classic_era();
  kivtest::SavedVarsSetup setup;
  setup.accounts = {"ONE"};
  // Only files of the earlier name are written, which is why each expected label ends in " old".
  setup.current_name = false;
  setup.old_name = true;
  setup.layout = kivtest::SavedLayout::Unindented;
  GameFixture::add_saved_vars(dir, setup);
  // Things that are not realms or characters.
  GameFixture::write_file(dir + "/WTF/Account/ONE/SavedVariables/Other.lua", "x = 1\n");
  GameFixture::write_file(dir + "/WTF/Account/ONE/bindings-cache.wtf", "");
  GameFixture::add_character(dir, "ONE", "Stormhold", "Empty");           // no saved files
  GameFixture::make_dirs(dir + "/WTF/Account/ONE/SavedVariables/Inner");  // never a realm
  // This path has the exact shape of a character file, with SavedVariables as realm and Inner as
  // character. It would be listed if SavedVariables were not ruled out as a realm.
  GameFixture::write_file(dir + "/WTF/Account/ONE/SavedVariables/Inner/SavedVariables/Thandrel.lua", "");
  // This file and the next exist on disk, but the colon in the realm or account name makes their
  // records invalid.
  GameFixture::write_character_saved(dir, "ONE", "Bad:Realm", "Aerin", "Thandrel.lua", "\n");
  GameFixture::write_account_saved(dir, "TW:O", "DovraneSuite.lua", "\n");
  GameFixture::write_file(dir + "/WTF/Account/FILE", "not a folder");

  std::string text = t.read(dir + "/WTF/Account/ONE/SavedVariables/Thandrel.lua");
  EXPECT_EQ(text.find('\t'), std::string::npos);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // text begins with this, leading line feed included.
  EXPECT_EQ(text.rfind("\nThandrelDB = {\n[\"version\"] = ", 0), 0u) << text.substr(0, 60);

  qv::RealFileSystem fs;
  auto files = qv::list_saved_vars(fs, {qv::Flavor::ClassicEra, dir});
  // Stormhold and Aerin are the setup's defaults, as no realms or characters were set above.
  EXPECT_EQ(labels(files), (std::vector<std::string>{"ONE old", "ONE/Stormhold/Aerin old"}));
  EXPECT_EQ(files[0].flavor, qv::Flavor::ClassicEra);

  // A listing that fails gives nothing; a version folder without WTF/Account too.
  kivtest::FaultFs broken;
  // The real file system has just listed two records from this same folder, so the empty result
  // comes from the failed listing.
  broken.fail(kivtest::FsOp::List, 1, "WTF/Account");
  EXPECT_TRUE(qv::list_saved_vars(broken, {qv::Flavor::ClassicEra, dir}).empty());
  EXPECT_TRUE(qv::list_saved_vars(fs, {qv::Flavor::Forever, g.add_forever()}).empty());
  // The flavor must match the folder: records that are not valid are dropped.
  EXPECT_TRUE(qv::list_saved_vars(fs, {qv::Flavor::Forever, dir}).empty());
}

}  // namespace
