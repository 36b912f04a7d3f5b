// What writes leave behind when their process is killed is removed by the
// next start or install once the owner is gone, and never while it still
// works: the whole-file writes' "*.kiv-new<pid>-<n>", the saved-variables
// writer's ".qv-new" and ".qv-restore", the installer's writability probe,
// and the unfinished backup and snapshot folders in the backup root.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/saved_vars_writer.h"
#include "install/qvc/qv_leftovers.h"
#include "install/qvc/qv_lock.h"
#include "install_fixture.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace fsys = std::filesystem;
using kivtest::GameFixture;
using kivtest::TempDir;

namespace {

// The id of a process that has ended.
std::string gone_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

bool there(const std::string& p) { return fsys::exists(fsys::symlink_status(p)); }

struct Said {
  std::vector<std::string> lines;
  qv_ui ui{this, [](void* c, const char* l) { static_cast<Said*>(c)->lines.push_back(l); }, nullptr, nullptr, nullptr};
};

TEST(StoppedWrites, TemporaryFilesGoOnlyWhenTheirOwnerIsGone) {
  TempDir t;
  const std::string dir = t.sub("SavedVariables");
  const std::string victim = t.write("synced/DovraneSuite.lua", "the player's own copy");
  const std::string dead = gone_pid();
  struct Case {
    std::string name;
    bool link;  // a link to victim in place of a file
    bool removed;
  };
  const std::vector<Case> cases = {
      {"DovraneSuite.lua", false, false},
      {"DovraneSuite.lua.qv-new", false, true},
      {"DovraneSuite.lua.qv-restore", true, true},  // the link goes, never what it points to
      {"Plans.lua.kiv-new" + dead + "-3", false, true},
      {"Plans.lua.kiv-new" + std::to_string(getpid()) + "-0", false, false},   // this process
      {"Plans.lua.kiv-new" + std::to_string(getppid()) + "-0", false, false},  // a process that runs
      {"Plans.lua.kiv-new", false, false},                                     // not a name we make
      {"Plans.lua.kiv-newabc-1", false, false},
      {".thandrel-write-test-" + dead, false, true},  // the installer's probe
      {".thandrel-write-test-" + std::to_string(getppid()), false, false},
      {"a/b.lua.kiv-new" + dead + "-0", false, true},     // one level down
      {"a/b/c.lua.kiv-new" + dead + "-0", false, false},  // deeper than asked
  };
  for (const Case& c : cases) {
    if (c.link) {
      GameFixture::make_dirs(fsys::path(dir + "/" + c.name).parent_path().string());
      fsys::create_symlink(victim, dir + "/" + c.name);
    } else {
      GameFixture::write_file(dir + "/" + c.name, "x");
    }
  }
  // A folder link is not followed.
  GameFixture::write_file(t.sub("elsewhere/d.lua.kiv-new") + dead + "-0", "x");
  fsys::create_symlink(t.sub("elsewhere"), dir + "/linked");

  Said said;
  EXPECT_EQ(qv_sweep_write_leftovers(dir.c_str(), 1, &said.ui), 5);
  for (const Case& c : cases) EXPECT_EQ(there(dir + "/" + c.name), !c.removed) << c.name;
  EXPECT_EQ(TempDir::read(victim), "the player's own copy");
  EXPECT_TRUE(there(t.sub("elsewhere/d.lua.kiv-new") + dead + "-0"));
  ASSERT_EQ(said.lines.size(), 5u);
  EXPECT_EQ(said.lines[1], "removed " + dir + "/DovraneSuite.lua.qv-new, left by a write that was stopped");

  // While a writer holds the folder, its temporary files stay.
  GameFixture::write_file(dir + "/DovraneSuite.lua.qv-new", "being written");
  {
    const qv::FileLock writer(dir, true);
    ASSERT_TRUE(writer.held());
    EXPECT_EQ(qv_sweep_write_leftovers(dir.c_str(), 0, nullptr), 0);
    EXPECT_TRUE(there(dir + "/DovraneSuite.lua.qv-new"));
  }
  EXPECT_EQ(qv_sweep_write_leftovers(dir.c_str(), 0, nullptr), 1);
}

TEST(StoppedWrites, UnfinishedBackupFoldersGoUnlessOneIsBeingMade) {
  TempDir t;
  const std::string root = t.sub("backups");
  // An install backup's too, and one an earlier release's install left
  // under the backup's own name without its note.
  const std::vector<std::string> unfinished = {"2024-01-01_00-00-00.making",       "2024-01-02_00-00-00",
                                               "2024-01-03_00-00-00_2.removing",   "plans-2024-01-01_00-00-00.removing",
                                               "snap-2024-01-01_00-00-00.making",  "sv-2024-01-01_00-00-00.making",
                                               "sv-2024-01-02_00-00-00_2.removing"};
  // Names the program never makes stay, however they end: a player's own;
  // so does a whole install backup, and a folder under a backup's name that
  // holds anything but game version folders.
  const std::vector<std::string> whole = {
      "2024-01-01_00-00-00",    "2024-01-04_00-00-00",      "notes.making",           "photos.removing",
      "snap-2024-01-01.making", "snap-2024-01-01_00-00-00", "sv-2024-01-01_00-00-00", "sv-x.removing"};
  for (const auto* names : {&unfinished, &whole})
    for (const std::string& n : *names) GameFixture::write_file(root + "/" + n + "/_forever_/DovraneSuite.lua", "x");
  GameFixture::write_file(root + "/2024-01-01_00-00-00/About this backup.txt", "note");
  GameFixture::write_file(root + "/2024-01-04_00-00-00/photo.jpg", "mine");
  {
    const qv::FileLock maker(root, true);
    EXPECT_EQ(qv_sweep_backup_leftovers(root.c_str(), nullptr), 0);
  }
  EXPECT_EQ(insttest::names_in(root).size(), unfinished.size() + whole.size());
  Said said;
  EXPECT_EQ(qv_sweep_backup_leftovers(root.c_str(), &said.ui), static_cast<int>(unfinished.size()));
  EXPECT_EQ(insttest::names_in(root), whole);
  EXPECT_TRUE(there(root + "/photos.removing/_forever_/DovraneSuite.lua"));
  EXPECT_EQ(said.lines.at(0),
            "removed " + root + "/" + unfinished[0] + ", left unfinished by a backup that was stopped");
}

// A saved file in a game, and the safe writer over a file system that can
// be told to act just before a chosen call.
struct Writing {
  TempDir t;
  std::string version = GameFixture::under(t.path()).add_forever();
  std::string live = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
  std::string folder = fsys::path(live).parent_path().string();
  std::string backups = t.sub("backups");
  kivtest::FaultFs fs;
  kivtest::FixedClock clock{"2024-03-05_14-07-09"};
  kivtest::ScriptedProcess wow{false};
  qv::SavedVarsFile file;
  Writing() {
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
  }
  qv::WriteResult write() {
    qv::SavedVarsWriter w(fs, wow, clock, backups, 5);
    return w.write_table_text(file, "DovraneSuiteDB", "DovraneSuiteDB = {[\"new\"] = 1}");
  }
};

TEST(StoppedWrites, ARunningWriteKeepsItsFilesAndAKilledOnesAreRemovedByTheNextStart) {
  {
    // A sweep while the write runs finds the writer's locks held.
    Writing w;
    int swept = -1, swept_backups = -1;
    w.fs.before(
        kivtest::FsOp::Write, 1,
        [&](const std::string&) { swept_backups = qv_sweep_backup_leftovers(w.backups.c_str(), nullptr); }, ".making");
    w.fs.before(
        kivtest::FsOp::Rename, 1,
        [&](const std::string&) { swept = qv_sweep_write_leftovers(w.folder.c_str(), 0, nullptr); }, ".qv-new");
    EXPECT_EQ(w.write().status, qv::WriteStatus::ok);
    EXPECT_EQ(swept_backups, 0);
    EXPECT_EQ(swept, 0);
    EXPECT_EQ(TempDir::read(w.live), "DovraneSuiteDB = {[\"new\"] = 1}\n");
  }
  struct Kill {
    kivtest::FsOp op;
    const char* match;
    std::size_t removed;  // leftovers the sweeps name
  };
  // Killed as the backup is shown, the temporary file written beside it is
  // left too.
  for (const Kill& k : {Kill{kivtest::FsOp::Rename, ".making", 2}, Kill{kivtest::FsOp::Rename, ".qv-new", 1}}) {
    SCOPED_TRACE(k.match);
    Writing w;
    w.fs.before(
        k.op, 1, [](const std::string&) { raise(SIGKILL); }, k.match);
    const pid_t pid = fork();
    if (pid == 0) {
      w.write();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    const std::string root = fsys::path(w.version).parent_path().string();
    const int lock = qv_lock_root(root.c_str());
    Said said;
    qv_recover_root(root.c_str(), &said.ui);
    qv_sweep_backup_leftovers(w.backups.c_str(), &said.ui);
    qv_unlock_root(lock);
    EXPECT_EQ(said.lines.size(), k.removed);
    EXPECT_EQ(TempDir::read(w.live), "DovraneSuiteDB = {}\n");
    EXPECT_EQ(insttest::names_in(w.folder), std::vector<std::string>{"DovraneSuite.lua"});
    for (const std::string& n : insttest::names_in(w.backups)) EXPECT_EQ(n.find(".making"), std::string::npos) << n;
  }
}

}  // namespace
