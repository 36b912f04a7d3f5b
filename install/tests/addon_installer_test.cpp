// The add-on installer: every outcome code in the order of its checks, the
// test points, the game starting meanwhile, and failures injected into the
// transaction's renames; the game folders are compared by tree digests.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install_fixture.h"
#include "testsupport/scripted_process.h"

namespace fs = std::filesystem;
using insttest::any_hidden;
using insttest::Game;
using insttest::names_in;
using insttest::tree_digest;
using kivtest::GameFixture;
using kivtest::ScriptedProcess;
using kivtest::suite_toc;

namespace {

// Ending shared by the refusals below that come before a change. It sits at namespace scope so
// that the captureless message lambdas can append it.
const std::string kNothing = "; nothing was changed";

// The five suite folders, the saved-data folders and the other add-on.
const std::vector<std::string> kInstalled = {
    "DovraneSuite",           "DovraneSuite_Data", "DovraneSuite_Plans", "DovraneSuite_QuestData",
    "DovraneSuite_RouteData", "OtherAddon",        "Thandrel",           "thandrel_data"};

// The install's working names (.thandrel-new-, .thandrel-old- and .thandrel-log-) lie directly
// inside an AddOns folder, so a leftover of an install or of its undo would show there. Both
// version folders are looked at even when the first one fails.
void expect_no_hidden(const Game& g) {
  EXPECT_FALSE(any_hidden(Game::addons(g.classic)));
  EXPECT_FALSE(any_hidden(Game::addons(g.forever)));
}

// The plain success: both targets are swapped, the neighbours stay untouched and the backup holds
// the state of before. The digests must be taken ahead of install(), because afterwards the old
// Forever folders exist in the backup alone.
TEST(AddonInstaller, InstallsIntoBothVersionFoldersWithABackup) {
  Game g;
  auto wtf_classic = tree_digest(g.classic + "/WTF"), wtf_forever = tree_digest(g.forever + "/WTF");
  auto old_forever = tree_digest(Game::addons(g.forever) + "/DovraneSuite");
  auto other = tree_digest(Game::addons(g.forever) + "/OtherAddon");
  ScriptedProcess wow(false);
  qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  EXPECT_EQ(r.message, "installed");
  EXPECT_TRUE(r.lines.empty());
  // The game is looked for twice: once before the work starts and once more during it.
  // GameStartedDuringTheInstallIsUndone depends on the same count.
  EXPECT_EQ(wow.calls(), 2);
  for (const std::string& v : {g.classic, g.forever}) {
    std::string a = Game::addons(v);
    EXPECT_EQ(names_in(a), kInstalled);
    // Comparing whole trees with the payload also catches a file of the old version left behind in
    // a replaced folder, which a look at the version text would miss.
    for (const char* f : qv_folders) EXPECT_EQ(tree_digest(a + "/" + f), tree_digest(g.payload + "/" + f)) << f;
  }
  expect_no_hidden(g);
  EXPECT_EQ(tree_digest(Game::addons(g.forever) + "/OtherAddon"), other);
  EXPECT_EQ(tree_digest(g.classic + "/WTF"), wtf_classic);

  // An assertion that ends the test, since the paths below are built from this folder and would
  // point to the file system's root if it were empty.
  ASSERT_FALSE(r.backup_folder.empty());
  EXPECT_EQ(fs::path(r.backup_folder).parent_path().string(), g.backups);
  EXPECT_EQ(names_in(r.backup_folder),
            (std::vector<std::string>{"About this backup.txt", "_classic_era_", "_forever_"}));
  EXPECT_EQ(tree_digest(r.backup_folder + "/_forever_/WTF"), wtf_forever);
  EXPECT_EQ(tree_digest(r.backup_folder + "/_forever_/AddOns/DovraneSuite"), old_forever);
  // The expected text is exactly 33 characters long, its last space included; what follows it in
  // the file is not compared.
  EXPECT_EQ(kivtest::TempDir::read(r.backup_folder + "/About this backup.txt").substr(0, 33),
            "Dovrane Suite 2.1.0 installed on ");
}

// Several cases break two things at once, and the code they expect shows which check comes first:
// targets, then the game folder and the target paths, then a missing backup root, the payload, the
// running game, and last the making of the backup. Moving a check in the installer changes which
// code such a case gets.
TEST(AddonInstaller, ChecksComeInTheirOrderAndChangeNothing) {
  struct Case {
    const char* what;
    // Breaks either the arguments, which are the loop's own copies, or the files of the case's
    // game folder.
    std::function<void(Game&, std::string& root, std::vector<qv::WowFlavor>&, qv::InstallOptions&)> setup;
    bool running;
    qv::InstallCode code;
    // A function rather than a text, because the paths in the message belong to the Game that the
    // loop makes for the case.
    std::function<std::string(const Game&)> message;
  } cases[] = {
      {"no targets, no root",
       [](Game&, std::string& root, auto& t, auto&) {
         root.clear();
         t.clear();
       },
       false, qv::InstallCode::NoTargets, [](const Game&) { return "no Classic Era or Forever folder was given"; }},
      {"no game root, no backup root",
       [](Game&, std::string& root, auto&, qv::InstallOptions& o) {
         root.clear();
         o.backup_root.clear();
       },
       false, qv::InstallCode::RefusedFolder, [](const Game&) { return "no game folder was given" + kNothing; }},
      {"a target through a '.' component, no backup root",
       [](Game& g, std::string&, auto& t, qv::InstallOptions& o) {
         // The path leads to the right folder but is spelled differently from the expected one,
         // and is refused for that. Extra slashes at the end are a different matter, see
         // TargetWithATrailingSlashIsAccepted.
         t[1].dir = g.root() + "/./_forever_";
         o.backup_root.clear();
       },
       false, qv::InstallCode::RefusedFolder,
       [](const Game& g) {
         return "'" + g.root() + "/./_forever_' is not " + g.forever +
                "; only the Classic Era and Forever folders directly inside the game folder are installed into" +
                kNothing;
       }},
      {"a target of the wrong version", [](Game& g, std::string&, auto& t, auto&) { t[0].dir = g.forever; }, false,
       qv::InstallCode::RefusedFolder,
       [](const Game& g) {
         return "'" + g.forever + "' is not " + g.classic +
                "; only the Classic Era and Forever folders directly inside the game folder are installed into" +
                kNothing;
       }},
      {"a target reached through a link",
       [](Game& g, std::string&, auto& t, auto&) {
         // The link leads to the genuine Forever folder, so a check that resolved links before
         // comparing would accept it; the expected result is a refusal.
         fs::create_directory_symlink(g.forever, g.tmp.sub("link"));
         t[1].dir = g.tmp.sub("link");
       },
       false, qv::InstallCode::RefusedFolder,
       [](const Game& g) {
         return "'" + g.tmp.sub("link") + "' is not " + g.forever +
                "; only the Classic Era and Forever folders directly inside the game folder are installed into" +
                kNothing;
       }},
      {"no backup root, payload broken",
       [](Game& g, std::string&, auto&, qv::InstallOptions& o) {
         // With both faults present, BackupFailed shows that a missing backup root is noticed
         // before the payload is examined.
         o.backup_root.clear();
         fs::remove_all(g.payload + "/Thandrel");
       },
       false, qv::InstallCode::BackupFailed, [](const Game&) { return "no backup folder was given" + kNothing; }},
      {"payload broken while the game runs",
       [](Game& g, std::string&, auto&, auto&) { fs::remove_all(g.payload + "/Thandrel"); }, true,
       qv::InstallCode::PayloadIncomplete, [](const Game&) { return "Thandrel is missing or is not version 2.1.0"; }},
      {"game runs", [](Game&, std::string&, auto&, auto&) {}, true, qv::InstallCode::WowRunning,
       [](const Game&) { return "World of Warcraft is running" + kNothing; }},
      {"backup cannot be made",
       [](Game& g, std::string&, auto&, qv::InstallOptions& o) {
         // The backup root is placed beneath a plain file, so no folder can be created there,
         // whatever rights the test runs with. Root would get past mere permission bits.
         o.backup_root = GameFixture::write_file(g.tmp.sub("file"), "") + "/b";
       },
       false, qv::InstallCode::BackupFailed,
       [](const Game& g) { return "the backup could not be made: could not make " + g.tmp.sub("file") + "/b/"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    std::string root = g.root();
    auto targets = g.both();
    auto options = g.options();
    c.setup(g, root, targets, options);
    // Taken after setup, since some setups add or delete files themselves; what must not change is
    // the state the installer was handed.
    auto before = g.state();
    ScriptedProcess wow(c.running);
    qv::InstallResult r = qv::AddonInstaller(wow).install(root, targets, options);
    EXPECT_EQ(r.code, c.code);
    // BackupFailed is expected in two cases. The message beginning "the backup" goes on with a
    // stamp that differs from run to run, so it is cut to the length of the expected text; "no
    // backup folder was given" is compared whole.
    if (c.code == qv::InstallCode::BackupFailed && r.message.rfind("the backup", 0) == 0)
      EXPECT_EQ(r.message.substr(0, c.message(g).size()), c.message(g));  // then the stamp
    else
      EXPECT_EQ(r.message, c.message(g));
    EXPECT_EQ(r.backup_folder, "");
    EXPECT_EQ(g.state(), before);
    // A backup root that does not exist and one that exists but is empty both pass: what matters
    // is that a refused install leaves no backup in it.
    EXPECT_FALSE(fs::exists(g.backups) && !names_in(g.backups).empty());
  }
}

// Slashes at the end of the game folder or of a target do not count as a different path, even two
// of them. The names in the backup show that the last path component is still found, where a naive
// split of "_forever_//" would give an empty name.
TEST(AddonInstaller, TargetWithATrailingSlashIsAccepted) {
  Game g;
  auto targets = g.both();
  targets[0].dir += "/";
  targets[1].dir += "//";
  ScriptedProcess wow(false);
  qv::InstallResult r = qv::AddonInstaller(wow).install(g.root() + "/", targets, g.options());
  EXPECT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  EXPECT_EQ(names_in(r.backup_folder),
            (std::vector<std::string>{"About this backup.txt", "_classic_era_", "_forever_"}));
  expect_no_hidden(g);
}

// Each phase is made to fail in general and for one version folder by name. Failing for _forever_,
// the second target, covers an undo with another target besides the failing one.
TEST(AddonInstaller, EveryTestPointPutsEverythingBack) {
  struct Case {
    const char* point;
    const char* message;
  } cases[] = {
      {"copy", "simulated failure while copying (test)"},
      {"copy:_classic_era_", "simulated failure while copying (test)"},
      {"copy:_forever_", "simulated failure while copying (test)"},
      {"verify", "simulated failure while checking (test)"},
      {"verify:_classic_era_", "simulated failure while checking (test)"},
      {"verify:_forever_", "simulated failure while checking (test)"},
  };
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    Game g(spec);
    GameFixture::write_file(Game::addons(g.forever) + "/Lodemark/Lodemark.toc", "## X-Dovrane-StandIn: 1\n");
    GameFixture::add_addon(g.classic, "DovraneSuite_Languages", suite_toc("L", "2.0.0"));
    auto before = g.state();
    ScriptedProcess wow(false);
    qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options(c.point));
    EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
    EXPECT_EQ(r.message, std::string(c.message) + " (everything was put back)");
    // Lines would name folders that could not be moved back, so an empty list belongs to a
    // complete undo.
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(g.state(), before);
    expect_no_hidden(g);
    // The backup is kept although the install was undone: the undo restores the game folders and
    // does not delete the copy.
    ASSERT_FALSE(r.backup_folder.empty());
    EXPECT_TRUE(fs::is_regular_file(r.backup_folder + "/About this backup.txt"));
    EXPECT_TRUE(fs::is_directory(r.backup_folder + "/_forever_/AddOns/Lodemark"));
  }
}

// The second look at the process list finds the game running, by which time the backup has been
// made. The undo must therefore restore the folders while the backup stays.
TEST(AddonInstaller, GameStartedDuringTheInstallIsUndone) {
  Game g;
  auto before = g.state();
  ScriptedProcess wow = ScriptedProcess::true_after(1);  // not running at first, then running
  qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  EXPECT_EQ(r.code, qv::InstallCode::WowStartedPutBack);
  EXPECT_EQ(r.message, "World of Warcraft started; everything was put back");
  EXPECT_EQ(wow.calls(), 2);
  EXPECT_EQ(g.state(), before);
  expect_no_hidden(g);
  EXPECT_TRUE(fs::is_directory(r.backup_folder + "/_forever_/AddOns/DovraneSuite"));
}

// Registers itself with the transaction code for as long as it lives. The object must stay where
// it is, since its address is what the callback gets, and refuse must be set before an install
// runs, because calling an empty std::function throws.
struct Hook {
  std::function<bool(const std::string&, const std::string&, const std::string&)> refuse;
  Hook() { qv_txn_set_hook(&Hook::call, this); }
  ~Hook() { qv_txn_set_hook(nullptr, nullptr); }
  // Static, so that it fits a plain function pointer; self brings the object back. Operations with
  // fewer than two arguments may pass null, which becomes an empty string here. A result of 1
  // makes the operation fail.
  static int call(void* self, const char* op, const char* a, const char* b) {
    return static_cast<Hook*>(self)->refuse(op, a ? a : "", b ? b : "") ? 1 : 0;
  }
};

TEST(AddonInstaller, RenameFailuresInsideTheSwapAndTheUndo) {
  Game g;
  auto before = g.state();
  Hook hook;
  bool refuse_back = false;
  hook.refuse = [&](const std::string& op, const std::string& from, const std::string& to) {
    if (op != "rename") return false;
    // "/DovraneSuite_RouteData" is 23 characters long, and the size test keeps the subtraction
    // from wrapping around. Matching the end of the source path picks this one folder out of those
    // being placed.
    if (from.find("_forever_/Interface/AddOns/.thandrel-new-") != std::string::npos && from.size() > 23 &&
        from.substr(from.size() - 23) == "/DovraneSuite_RouteData")
      return true;
    // Moving back starts from the parked folder, so the source is matched again; "/Thandrel" is 9
    // characters. The lambda holds refuse_back by reference, so setting it later changes the hook
    // already in use.
    return refuse_back && from.find("_classic_era_/Interface/AddOns/.thandrel-old-") != std::string::npos &&
           from.substr(from.size() - 9) == "/Thandrel";
  };
  ScriptedProcess wow(false);
  qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
  EXPECT_EQ(r.message, "could not put DovraneSuite_RouteData in place (everything was put back)");
  EXPECT_TRUE(r.lines.empty());
  // Besides proving the undo, this lets the second run below start from the same state, so that
  // before stays valid for it.
  EXPECT_EQ(g.state(), before);

  // Now the classic Thandrel cannot be moved back as well.
  refuse_back = true;
  r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
  ASSERT_EQ(r.lines.size(), 1u);
  std::smatch m;
  // The captured group is the path of the parking folder, which the checks below open; without a
  // match they would have nothing to look at.
  ASSERT_TRUE(
      std::regex_match(r.lines[0], m,
                       std::regex("  could not move back Thandrel: it is kept in (.*/\\.thandrel-old-[0-9a-f]+) "
                                  "\\(and in the backup\\)")))
      << r.lines[0];
  EXPECT_EQ(fs::path(m[1].str()).parent_path().string(), Game::addons(g.classic));
  EXPECT_EQ(names_in(m[1].str()), std::vector<std::string>{"Thandrel"});
  // The parked folder and the backup both hold the old Thandrel.
  EXPECT_EQ(tree_digest(m[1].str() + "/Thandrel"), tree_digest(r.backup_folder + "/_classic_era_/AddOns/Thandrel"));
  EXPECT_EQ(kivtest::TempDir::read(m[1].str() + "/Thandrel/Thandrel.toc"), suite_toc("Thandrel", "2.0.0", true));
  EXPECT_FALSE(fs::exists(Game::addons(g.classic) + "/Thandrel"));
  // Entry 1 of the state is the Forever folder. The classic entry is left out, because its
  // Thandrel is still parked and so its tree differs.
  EXPECT_EQ(tree_digest(Game::addons(g.forever)), before[1]);
}

// The commit line must be on the disk before anything old goes: a line that
// cannot be written, or whose sync the disk does not confirm, fails the
// install and puts everything back; so does a parking the disk did not
// confirm before the first folder is placed.
TEST(AddonInstaller, AnUnconfirmedCommitPointOrParkingIsAFailureAndPutsEverythingBack) {
  const struct {
    const char* what;
    std::function<bool(const std::string&, const std::string&, const std::string&)> refuse;
    std::string start;  // how the message begins ("{log}" the first log's folder)
  } cases[] = {
      {"the commit line not written",
       [](const std::string& op, const std::string&, const std::string& line) {
         // For the log operations the third argument is the line itself, so earlier log lines
         // still go through and the install gets as far as its commit.
         return op == "log" && line == "commit";
       },
       "the install could not be marked as finished in {log}/.thandrel-log-"},
      {"the commit line's sync failed",
       [](const std::string& op, const std::string&, const std::string& line) {
         // Here the line has been written and merely its sync is refused. The outcome must be the
         // same, since an unconfirmed line might be lost in a power cut.
         return op == "sync-log" && line == "commit";
       },
       "the install could not be marked as finished in {log}/.thandrel-log-"},
      {"the parking's sync failed",
       [](const std::string& op, const std::string& path, const std::string&) {
         return op == "sync" && path.find("/.thandrel-old-") != std::string::npos;
       },
       "could not save the moved-aside add-on to the disk: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    auto before = g.state();
    Hook hook;
    hook.refuse = c.refuse;
    ScriptedProcess wow(false);
    const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
    EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
    std::string start = c.start;
    // The log lies in the first target's AddOns folder, whose path is known once the case's Game
    // exists. The 5 is the length of "{log}"; the parking case has no such mark and stays as it
    // is.
    if (const std::size_t at = start.find("{log}"); at != std::string::npos)
      start.replace(at, 5, Game::addons(g.classic));
    EXPECT_EQ(r.message.rfind(start, 0), 0u) << r.message;
    const std::string tail = " (everything was put back)";
    // The size is compared first, since a message shorter than the tail would make the unsigned
    // subtraction wrap around and substr throw.
    EXPECT_TRUE(r.message.size() > tail.size() && r.message.substr(r.message.size() - tail.size()) == tail)
        << r.message;
    EXPECT_EQ(g.state(), before);
    expect_no_hidden(g);
  }
}

// Something another program puts at a suite folder's name while the old one
// is parked is not the install's: the undo leaves it and keeps the old folder
// parked (and in the backup), saying so.
TEST(AddonInstaller, AnUndoRemovesOnlyWhatTheInstallPutThere) {
  Game g;
  const std::string plans = Game::addons(g.forever) + "/DovraneSuite_Plans";
  const std::string old_toc = kivtest::TempDir::read(plans + "/DovraneSuite_Plans.toc");
  Hook hook;
  // This hook refuses nothing. It uses the moment just before the new folder is renamed into place
  // to create a folder with a file at that name, so the rename itself fails on a name that is
  // taken.
  hook.refuse = [&](const std::string& op, const std::string& from, const std::string& to) {
    if (op == "rename" && to == plans && from.find("/.thandrel-new-") != std::string::npos)
      GameFixture::write_file(plans + "/Theirs.lua", "not the install's");  // the old one is parked now
    return false;
  };
  ScriptedProcess wow(false);
  const qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
  EXPECT_EQ(r.message, "could not put DovraneSuite_Plans in place (everything was put back)");
  EXPECT_EQ(kivtest::TempDir::read(plans + "/Theirs.lua"), "not the install's");
  ASSERT_EQ(r.lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.lines[0], m,
                               std::regex("  could not move back DovraneSuite_Plans: it is kept in (.*/\\.thandrel-old-"
                                          "[0-9a-f]+) \\(and in the backup\\)")))
      << r.lines[0];
  EXPECT_EQ(kivtest::TempDir::read(m[1].str() + "/DovraneSuite_Plans/DovraneSuite_Plans.toc"), old_toc);
  EXPECT_EQ(kivtest::TempDir::read(r.backup_folder + "/_forever_/AddOns/DovraneSuite_Plans/DovraneSuite_Plans.toc"),
            old_toc);
  EXPECT_TRUE(fs::is_directory(Game::addons(g.forever) + "/DovraneSuite"));  // the rest is back
}

// The same version folder given twice: the second pass has hidden folders of
// its own, so undoing both passes brings back the folders of before.
TEST(AddonInstaller, RepeatedTargetIsUndoneWhole) {
  Game g;
  auto before = g.state();
  Hook hook;
  // The second pass's hidden folders end in "-2", so the first pass completes and the failure
  // comes when the second has parked what the first one placed. The undo has to unwind both in
  // reverse to reach the original folders.
  hook.refuse = [](const std::string& op, const std::string& from, const std::string&) {
    return op == "rename" && from.find("/.thandrel-new-") != std::string::npos &&
           from.find("-2/Thandrel") != std::string::npos;
  };
  std::vector<qv::WowFlavor> twice = {{qv::Flavor::Forever, g.forever}, {qv::Flavor::Forever, g.forever}};
  ScriptedProcess wow(false);
  qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), twice, g.options());
  EXPECT_EQ(r.code, qv::InstallCode::FailedPutBack);
  EXPECT_EQ(r.message, "could not put Thandrel in place (everything was put back)");
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(g.state(), before);
  expect_no_hidden(g);
}

TEST(AddonInstaller, ForeignLodemarkIsLeftAndNotMentioned) {
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  Game g(spec);
  GameFixture::add_addon(g.forever, "Lodemark");
  auto lodemark = tree_digest(Game::addons(g.forever) + "/Lodemark");
  ScriptedProcess wow(false);
  qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
  EXPECT_EQ(r.code, qv::InstallCode::Installed) << r.message;
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(tree_digest(Game::addons(g.forever) + "/Lodemark"), lodemark);
  EXPECT_FALSE(fs::exists(r.backup_folder + "/_forever_/AddOns/Lodemark"));
}

// Runs an install in a child process whose user cannot write where the
// game folders' owner can: "nobody" when this runs as root, else the same
// user with the folder's write bits taken away.
TEST(AddonInstaller, SecondTargetNotWritableRefusesBeforeTheBackup) {
  Game g;
  const uid_t nobody = 65534;
  const bool root = geteuid() == 0;
  std::string forever_addons = Game::addons(g.forever);
  if (root) {
    // Everything readable by the child; only the classic AddOns writable by it.
    ASSERT_EQ(chmod(g.tmp.path().c_str(), 0755), 0);
    // With the first target writable by the child, the refusal can come from the second one alone.
    ASSERT_EQ(chown(Game::addons(g.classic).c_str(), nobody, nobody), 0);
  } else {
    ASSERT_EQ(chmod(forever_addons.c_str(), 0555), 0);
  }
  auto before = g.state();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The rights are given up in a child because a process that has dropped root cannot take it
  // back, and this one still has to restore the owner and clean up.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    // Groups go before the user: once the user id is no longer root, the process may not change
    // its groups. Exit code 90 tells a failure here from one of the install.
    if (root && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                 setresuid(nobody, nobody, nobody) != 0))
      _exit(90);
    ScriptedProcess wow(false);
    qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
    std::string out = std::to_string(static_cast<int>(r.code)) + "\n" + r.message;
    (void)!write(fds[1], out.data(), out.size());
    // Leaves without the exit handlers and the flushing of buffers inherited from the parent, and
    // without destroying Game, which the parent still uses.
    _exit(0);
  }
  // The reading end sees the end of the data once no writer is left, so with this copy open the
  // loop below would wait forever.
  close(fds[1]);
  std::string out;
  char buf[1024];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Comes before the assertions, since a failing one returns at once and would leave the folder
  // write-protected.
  if (!root) chmod(forever_addons.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The 4 is the numeric value of the outcome code, "not-writable" in the CodeWords table below.
  EXPECT_EQ(out, "4\nthis program may not write into " + g.forever +
                     "; nothing was changed (it never raises its own rights)");
  EXPECT_FALSE(fs::exists(g.backups));
  if (root) {
    ASSERT_EQ(chown(Game::addons(g.classic).c_str(), 0, 0), 0);
  }
  EXPECT_EQ(g.state(), before);
}

// A file or a dangling link where the install puts a folder is refused
// before the backup, naming it; refusing again and again makes no backups.
TEST(AddonInstaller, NameHeldByAFileOrADanglingLinkIsRefusedBeforeTheBackup) {
  struct Case {
    const char* what;
    std::function<std::string(const Game&)> rig;  // returns the path in the way
  };
  const Case cases[] = {
      {"a file named like a suite folder",
       [](const Game& g) {
         std::string p = Game::addons(g.forever) + "/DovraneSuite_Plans";
         fs::remove_all(p);
         GameFixture::write_file(p, "not a folder");
         return p;
       }},
      {"a dangling link named like a suite folder",
       [](const Game& g) {
         std::string p = Game::addons(g.classic) + "/Thandrel";
         fs::remove_all(p);
         // A check that follows links reports this name as absent, so the installer has to look at
         // the link itself to see that the name is taken.
         fs::create_symlink(g.root() + "/nowhere", p);
         return p;
       }},
      {"a file where the AddOns folder goes",
       [](const Game& g) {
         std::string p = Game::addons(g.forever);
         fs::remove_all(p);
         GameFixture::write_file(p, "");
         return p;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    const std::string way = c.rig(g);
    auto before = g.state();
    ScriptedProcess wow(false);
    // All seven runs use the same Game, so a backup made before the refusal would pile up and show
    // in the backup folder afterwards.
    for (int i = 0; i < 7; i++) {
      qv::InstallResult r = qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
      EXPECT_EQ(r.code, qv::InstallCode::NameTaken);
      EXPECT_EQ(r.message, way +
                               " is in the way: a file or a link to nothing holds the name of a folder the "
                               "install puts there; nothing was changed");
      EXPECT_TRUE(r.backup_folder.empty());
    }
    EXPECT_TRUE(names_in(g.backups).empty());
    EXPECT_EQ(g.state(), before);
  }
}

// The position in the table is the numeric value of the code, so inserting or reordering enum
// values breaks this test. The values just outside the range, 11 and -1, must give "unknown"
// rather than read past a table.
TEST(AddonInstaller, CodeWords) {
  const char* words[] = {"ok",
                         "no-targets",
                         "zip-incomplete",
                         "wow-running",
                         "not-writable",
                         "backup-failed",
                         "failed-put-back",
                         "wow-started-put-back",
                         "refused-folder",
                         "install-running",
                         "name-taken"};
  for (int i = 0; i <= 10; i++) EXPECT_STREQ(qv::install_code_word(static_cast<qv::InstallCode>(i)), words[i]);
  EXPECT_STREQ(qv::install_code_word(static_cast<qv::InstallCode>(11)), "unknown");
  EXPECT_STREQ(qv::install_code_word(static_cast<qv::InstallCode>(-1)), "unknown");
}

}  // namespace
