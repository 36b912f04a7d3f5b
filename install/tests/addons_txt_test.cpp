// "AddOns.txt" rewriting and the migration of a game version folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv.h"
#include "install_fixture.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using insttest::names_in;
using kivtest::GameFixture;
using kivtest::TempDir;

// Checks how lines for the new add-on names get into AddOns.txt, first on plain strings and then
// on a game version folder built on disk. The string cases pass a text to the rewriter and compare
// both its result code and the text it hands back. The folder tests build a fresh tree, run the
// migration over it, then read the files back and compare the count of files changed. Failures are
// produced by a hook that refuses one file step; it is set for the whole process, so a scope
// object clears it again.
struct RewriteCase {
  const char* what;
  std::string in;
  // Tells whether add-on lines were added or switched, not whether the text is the same: "A:
  // enabled\r\nB: enabled\n" gives QV_UNCHANGED although its second ending becomes CR LF. That is
  // why `out` is compared in both cases.
  qv_result changed;  // QV_OK: rewritten
  std::string out;
};

TEST(AddonsRewrite, Cases) {
  // Old and new names pair up by suffix, so Thandrel_QuestData governs DovraneSuite_QuestData and
  // no other line. An old line that is on switches on an existing new line; a missing new line is
  // added right after the old one with the old one's state. An old line that is off never switches
  // a new one off.
  const std::vector<RewriteCase> cases = {
      {"empty text", "", QV_UNCHANGED, ""},
      {"old on, new off: new line switched on", "Thandrel: enabled\nDovraneSuite: disabled\n", QV_OK,
       "Thandrel: enabled\nDovraneSuite: enabled\n"},
      {"new line before the old one", "DovraneSuite: disabled\nOther: enabled\nThandrel: enabled\n", QV_OK,
       "DovraneSuite: enabled\nOther: enabled\nThandrel: enabled\n"},
      {"old off, no new line: a disabled line is added after it", "A: enabled\nThandrel: disabled\nB: enabled\n", QV_OK,
       "A: enabled\nThandrel: disabled\nDovraneSuite: disabled\nB: enabled\n"},
      {"old on, no new line: an enabled line is added", "Thandrel_QuestData: enabled\n", QV_OK,
       "Thandrel_QuestData: enabled\nDovraneSuite_QuestData: enabled\n"},
      {"capitals, blank before the colon, value Enabled", "THANDREL : Enabled\nDovraneSuite: disabled\n", QV_OK,
       "THANDREL : Enabled\nDovraneSuite: enabled\n"},
      {"a value with more after enabled is off", "Thandrel: enabled later\nDovraneSuite: disabled\n", QV_UNCHANGED,
       "Thandrel: enabled later\nDovraneSuite: disabled\n"},
      {"new line keeps its own spelling, loses its blanks",
       "Thandrel_RouteData:\tenabled\t\n  dovranesuite_routedata :disabled\n", QV_OK,
       "Thandrel_RouteData:\tenabled\t\ndovranesuite_routedata: enabled\n"},
      {"new already enabled: nothing changes", "Thandrel: enabled\nDovraneSuite: ENABLED\n", QV_UNCHANGED,
       "Thandrel: enabled\nDovraneSuite: ENABLED\n"},
      {"old off and new off: nothing changes", "Thandrel: disabled\nDovraneSuite: disabled\n", QV_UNCHANGED,
       "Thandrel: disabled\nDovraneSuite: disabled\n"},
      {"only the first old line counts", "Thandrel: disabled\nThandrel: enabled\n", QV_OK,
       "Thandrel: disabled\nDovraneSuite: disabled\nThandrel: enabled\n"},
      {"only the first new line is rewritten", "Thandrel: enabled\nDovraneSuite: disabled\nDovraneSuite: disabled\n",
       QV_OK, "Thandrel: enabled\nDovraneSuite: enabled\nDovraneSuite: disabled\n"},
      {"one CR LF makes every ending CR LF", "Other: enabled\r\nThandrel: enabled\nLast: disabled\n", QV_OK,
       "Other: enabled\r\nThandrel: enabled\r\nDovraneSuite: enabled\r\nLast: disabled\r\n"},
      {"CR LF throughout", "Thandrel: disabled\r\nDovraneSuite: enabled\r\n", QV_UNCHANGED,
       "Thandrel: disabled\r\nDovraneSuite: enabled\r\n"},
      {"endings change even when nothing else does", "A: enabled\r\nB: enabled\n", QV_UNCHANGED,
       "A: enabled\r\nB: enabled\r\n"},
      {"no final line feed on the old line", "A: enabled\nThandrel_RouteData: enabled", QV_OK,
       "A: enabled\nThandrel_RouteData: enabled\nDovraneSuite_RouteData: enabled\n"},
      {"no final line feed on a rewritten line", "Thandrel: enabled\nDovraneSuite: disabled", QV_OK,
       "Thandrel: enabled\nDovraneSuite: enabled"},
      {"no final line feed on an untouched line", "Thandrel: enabled\nOther: disabled", QV_OK,
       "Thandrel: enabled\nDovraneSuite: enabled\nOther: disabled"},
      {"lines without a colon or a name pass through", "no colon here\n: enabled\nThandrel: enabled\n\n", QV_OK,
       "no colon here\n: enabled\nThandrel: enabled\nDovraneSuite: enabled\n\n"},
      {"all three parts",
       "Thandrel: enabled\nThandrel_QuestData: disabled\nThandrel_RouteData: enabled\n"
       "DovraneSuite_RouteData: disabled\n",
       QV_OK,
       "Thandrel: enabled\nDovraneSuite: enabled\nThandrel_QuestData: disabled\n"
       "DovraneSuite_QuestData: disabled\nThandrel_RouteData: enabled\nDovraneSuite_RouteData: enabled\n"},
      {"names compared in full", "Thandrel_Data: enabled\nThandrelX: enabled\n", QV_UNCHANGED,
       "Thandrel_Data: enabled\nThandrelX: enabled\n"},
  };
  for (const RewriteCase& c : cases) {
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(qv_addons_rewrite(c.in.c_str(), &out), c.changed) << c.what;
    // Stops the test here on null, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(out, nullptr) << c.what;
    EXPECT_EQ(std::string(out), c.out) << c.what;
    // The returned text belongs to the caller and is released with free, also when the result is
    // QV_UNCHANGED.
    std::free(out);
  }
  // Starts as a non-null value so that the null check below proves the failing call cleared it,
  // rather than left it alone.
  char* out = reinterpret_cast<char*>(1);
  EXPECT_EQ(qv_addons_rewrite(nullptr, &out), QV_FAILED);
  EXPECT_EQ(out, nullptr);
}

// Collects what the migration says.
struct Lines {
  std::vector<std::string> lines;
  // The context is this object's own address, so a copied Lines would still report into the
  // original. The lambda captures nothing, which lets it convert to a plain function pointer;
  // emplace_back copies the text, so it need not outlive the call.
  qv_ui ui{this, [](void* c, const char* l) { static_cast<Lines*>(c)->lines.emplace_back(l); }, nullptr, nullptr,
           nullptr};
};

// Refuses one step of reading or replacing files whose path contains `match`.
struct Refuse {
  std::string op, match;
  // Non-zero refuses the step. The operation must match exactly but the path only in part:
  // "/ACC1/AddOns.txt" picks the account's file and not ".../ACC1/Realm/AddOns.txt", where the two
  // parts are not adjacent.
  static int hook(void* c, const char* op, const char* path) {
    auto* r = static_cast<Refuse*>(c);
    return r->op == op && std::string(path).find(r->match) != std::string::npos;
  }
};

// Clears the hook on leaving the scope, also when an ASSERT returns early, so later tests run
// without it. Declare it after its Refuse: destruction runs in reverse, and the hook holds a
// pointer to that object.
struct HookScope {
  explicit HookScope(Refuse* r) { qv_addons_set_hook(&Refuse::hook, r); }
  ~HookScope() { qv_addons_set_hook(nullptr, nullptr); }
};

const char kOld[] = "Thandrel: enabled\nThandrel_QuestData: enabled\nThandrel_RouteData: disabled\n";
// What kOld becomes, with two parts on and one off. It also serves as a file already migrated,
// which must come through unchanged.
const char kNew[] =
    "Thandrel: enabled\nDovraneSuite: enabled\nThandrel_QuestData: enabled\nDovraneSuite_QuestData: "
    "enabled\nThandrel_RouteData: disabled\nDovraneSuite_RouteData: disabled\n";

// A game version folder with AddOns.txt files in every place the migration
// looks, and in places it must not touch.
struct Tree {
  TempDir tmp;
  // Must stay below `tmp`, since members are initialised in order of declaration and this one
  // takes its path from it.
  GameFixture game{tmp.sub("World of Warcraft")};
  std::string dir;
  std::string account, character, done_character, saved_vars, account2;

  explicit Tree(const std::string& name) {
    dir = game.add_version(name);
    const std::string acc = dir + "/WTF/Account";
    account = GameFixture::write_file(acc + "/ACC1/AddOns.txt", kOld);
    character = GameFixture::write_file(acc + "/ACC1/Realm/Aerin/AddOns.txt", kOld);
    done_character = GameFixture::write_file(acc + "/ACC1/Realm/Brim/AddOns.txt", kNew);
    // Lies at the same depth as a character's file, so only the folder name SavedVariables sets it
    // apart.
    saved_vars = GameFixture::write_file(acc + "/ACC1/SavedVariables/X/AddOns.txt", kOld);
    GameFixture::write_file(acc + "/ACC1/Realm/AddOns.txt", kOld);          // one level too high
    GameFixture::write_file(acc + "/ACC1/Realm/Aerin/X/AddOns.txt", kOld);  // one level too deep
    GameFixture::make_dirs(acc + "/ACC2/AddOns.txt");                       // not a file
    account2 = GameFixture::write_file(acc + "/ACC3/AddOns.txt", "Thandrel: disabled\r\n");
    GameFixture::write_file(acc + "/notes.txt", kOld);
  }
};

TEST(AddonsMigrate, ForeverFolderRewritesAccountsAndCharacters) {
  Tree t("_forever_");
  Lines said;
  int counter = -1;
  EXPECT_EQ(qv_migrate_addons_txt(t.dir.c_str(), &said.ui, &counter), QV_OK);
  // The account's file, Aerin's and ACC3's; Brim's already has the new lines and is not counted.
  // Starting from -1 shows the count is set and not added to, which would give 2.
  EXPECT_EQ(counter, 3);
  EXPECT_TRUE(said.lines.empty());
  EXPECT_EQ(TempDir::read(t.account), kNew);
  EXPECT_EQ(TempDir::read(t.character), kNew);
  EXPECT_EQ(TempDir::read(t.done_character), kNew);
  EXPECT_EQ(TempDir::read(t.account2), "Thandrel: disabled\r\nDovraneSuite: disabled\r\n");
  EXPECT_EQ(TempDir::read(t.saved_vars), kOld);
  const std::string acc = t.dir + "/WTF/Account";
  EXPECT_EQ(TempDir::read(acc + "/ACC1/Realm/AddOns.txt"), kOld);
  EXPECT_EQ(TempDir::read(acc + "/ACC1/Realm/Aerin/X/AddOns.txt"), kOld);
  EXPECT_EQ(TempDir::read(acc + "/notes.txt"), kOld);
  // Nothing but the files themselves is left in the folders.
  EXPECT_EQ(names_in(acc + "/ACC1"), (std::vector<std::string>{"AddOns.txt", "Realm", "SavedVariables"}));

  // A second run finds nothing to do.
  EXPECT_EQ(qv_migrate_addons_txt((t.dir + "/").c_str(), &said.ui, &counter), QV_OK);
  // The variable still held 3 from the first run, so zero shows it is set anew. The trailing slash
  // on the folder must not hide its name.
  EXPECT_EQ(counter, 0);
}

TEST(AddonsMigrate, OtherFoldersAreLeftAlone) {
  // "_Forever_" differs only in capitals, so the folder name is compared with case.
  for (const char* name : {"_classic_era_", "_Forever_", "_alpha_"}) {
    Tree t(name);
    const std::string before = insttest::tree_digest(t.dir);
    Lines said;
    int counter = -1;
    EXPECT_EQ(qv_migrate_addons_txt(t.dir.c_str(), &said.ui, &counter), QV_NOT_APPLICABLE) << name;
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(insttest::tree_digest(t.dir), before) << name;
  }
  TempDir tmp;
  GameFixture game(tmp.sub("World of Warcraft"));
  const std::string bare = game.add_forever();
  int counter = -1;
  // A missing account folder counts as success with nothing done, unlike a folder of another name,
  // and the call accepts a null ui.
  EXPECT_EQ(qv_migrate_addons_txt(bare.c_str(), nullptr, &counter), QV_OK);  // no WTF/Account
  EXPECT_EQ(counter, 0);
}

TEST(AddonsMigrate, KeepsPermissionsAndFollowsALink) {
  Tree t("_forever_");
  ASSERT_EQ(chmod(t.account.c_str(), 0640), 0);
  const std::string real = t.tmp.write("elsewhere/AddOns.txt", kOld);
  ASSERT_EQ(unlink(t.character.c_str()), 0);
  // The character's file is now a link to a file outside the game folder. Renaming a new file onto
  // the link's own path would replace the link and leave the real file old.
  ASSERT_EQ(symlink(real.c_str(), t.character.c_str()), 0);
  int counter = 0;
  EXPECT_EQ(qv_migrate_addons_txt(t.dir.c_str(), nullptr, &counter), QV_OK);
  EXPECT_EQ(counter, 3);
  struct stat st;
  ASSERT_EQ(stat(t.account.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // lstat looks at the link itself, where stat would follow it and report a regular file.
  ASSERT_EQ(lstat(t.character.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(TempDir::read(real), kNew);
  EXPECT_EQ(names_in(t.tmp.sub("elsewhere")), std::vector<std::string>{"AddOns.txt"});
}

// A refused step of the write leaves the old file whole and no temporary
// file behind; the other files are still done and the warning names the file.
TEST(AddonsMigrate, FailedWriteKeepsTheOldFile) {
  for (const char* op : {"create", "write", "sync", "rename"}) {
    Tree t("_forever_");
    // Matches on the folder, so a temporary file made beside AddOns.txt is refused as well as the
    // file itself.
    Refuse refuse{op, "/ACC1/Realm/Aerin/"};
    HookScope scope(&refuse);
    Lines said;
    int counter = -1;
    EXPECT_EQ(qv_migrate_addons_txt(t.dir.c_str(), &said.ui, &counter), QV_FAILED) << op;
    // One of the three files due for a change failed; the other two still count although the whole
    // run reports QV_FAILED.
    EXPECT_EQ(counter, 2) << op;
    EXPECT_EQ(said.lines,
              std::vector<std::string>{"  WARNING: could not write _forever_/WTF/Account/ACC1/Realm/Aerin/AddOns.txt; "
                                       "put the text of the backup copy back if the file looks damaged."})
        << op;
    EXPECT_EQ(TempDir::read(t.character), kOld) << op;
    // X comes from the tree itself; a leftover temporary file would show up as a third name.
    EXPECT_EQ(names_in(t.dir + "/WTF/Account/ACC1/Realm/Aerin"), (std::vector<std::string>{"AddOns.txt", "X"})) << op;
    EXPECT_EQ(TempDir::read(t.account), kNew) << op;
    EXPECT_EQ(TempDir::read(t.account2), "Thandrel: disabled\r\nDovraneSuite: disabled\r\n") << op;
  }
}

TEST(AddonsMigrate, UnreadableFileIsReported) {
  Tree t("_forever_");
  Refuse refuse{"read", "/ACC1/AddOns.txt"};
  HookScope scope(&refuse);
  Lines said;
  int counter = -1;
  EXPECT_EQ(qv_migrate_addons_txt(t.dir.c_str(), &said.ui, &counter), QV_FAILED);
  // Aerin's file and ACC3's: a file that cannot be read does not stop the walk to the ones below
  // or after it.
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(said.lines, std::vector<std::string>{"  WARNING: could not read _forever_/WTF/Account/ACC1/AddOns.txt; "
                                                 "the new add-on names were not switched on there."});
  EXPECT_EQ(TempDir::read(t.account), kOld);
}

TEST(AddonsMigrate, ZeroBytesInAFileSurviveTheRewrite) {
  Tree t("_forever_");
  // The length 14 counts the zero byte and the line feed; without it the string would end after
  // "Odd: en", 7 characters.
  const std::string text = std::string("Odd: en\0abled\n", 14) + "Thandrel: enabled\n";
  GameFixture::write_file(t.account, text);
  int counter = 0;
  // Goes through the file because qv_addons_rewrite takes a C string, whose text ends at the first
  // zero byte. The Thandrel line after that byte must still be found.
  EXPECT_EQ(qv_migrate_addons_file(t.account.c_str(), "x", nullptr, &counter), QV_OK);
  EXPECT_EQ(counter, 1);
  EXPECT_EQ(TempDir::read(t.account), text + "DovraneSuite: enabled\n");
}

}  // namespace
