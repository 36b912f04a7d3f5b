// Installs killed while their backup is copied: a backup folder is whole or
// absent, what a killed one leaves is swept and named, and pruning never
// gives up a whole backup for a broken one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv_backup.h"
#include "install_fixture.h"
#include "testsupport/run_tool.h"
#include "testsupport/scripted_process.h"

namespace fs = std::filesystem;
using insttest::Game;
using insttest::names_in;

namespace {

std::atomic<int> g_opened{0};
int g_kill_at = 0;

// Runs an install in a child that kills itself as its backup opens the
// files-th file to copy. Returns the child's wait status.
int install_killed_in_backup(const Game& g, int files) {
  const pid_t pid = fork();
  if (pid == 0) {
    g_opened = 0;
    g_kill_at = files;
    qv_copy_set_hook(
        [](void*, const char*) {
          if (++g_opened == g_kill_at) raise(SIGKILL);
          return 0;
        },
        nullptr);
    kivtest::ScriptedProcess wow(false);
    (void)qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

qv::InstallResult install_whole(const Game& g) {
  kivtest::ScriptedProcess wow(false);
  return qv::AddonInstaller(wow).install(g.root(), g.both(), g.options());
}

std::vector<std::string> with_making(const std::string& root) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(root))
    if (n.ends_with(".making")) out.push_back(n);
  return out;
}

std::string removed_line(const std::string& path) {
  return "removed " + path + ", left unfinished by a backup that was stopped";
}

}  // namespace

// Two whole installs, five installs killed while copying their backup, two
// folders an earlier release left under a backup's name without the note,
// then one whole install: every whole backup is still there, no
// partial one is counted or kept, and the recovery ("kivtool recover", or
// else the whole install's own sweep) named each partial one it removed.
TEST(InstallBackupKilled, PartialBackupsAreSweptAndNamedAndNeverPruneAWholeOne) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  for (const bool recover_first : {true, false}) {
    SCOPED_TRACE(recover_first ? "kivtool recover, then the install" : "the install alone");
    Game g;
    const std::string home = g.tmp.sub("home");
    g.backups = home + "/Documents/Thandrel Backups";  // where kivtool recover looks
    std::vector<std::string> whole;
    for (int i = 0; i < 2; i++) {
      const qv::InstallResult r = install_whole(g);
      ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
      whole.push_back(fs::path(r.backup_folder).filename().string());
    }
    const std::int64_t files = qv_count_files((g.backups + "/" + whole[0]).c_str());
    ASSERT_GT(files, 16);

    const std::vector<std::string> before = g.state();
    std::string left;
    for (int k = 1; k <= 5; k++) {
      const int status = install_killed_in_backup(g, static_cast<int>(k * files / 6));
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill " << k << ": " << status;
      EXPECT_EQ(g.state(), before) << "kill " << k;
      // Each install swept what the one before left; its own stays, under
      // a name that is no backup's.
      const std::vector<std::string> making = with_making(g.backups);
      ASSERT_EQ(making.size(), 1u) << "kill " << k;
      left = making[0];
      EXPECT_FALSE(fs::exists(g.backups + "/" + left + "/" + QV_BACKUP_NOTE));
      EXPECT_FALSE(qv_backup_whole(g.backups.c_str(), left.c_str()));
    }

    // And as an earlier release left them (each install sweeps them too, so
    // they come after the kills): part of the copies straight under a
    // backup's name, no note. One sorts before the whole ones, one after.
    std::vector<std::string> partial = {"2001-02-03_04-05-06", "2099-12-31_23-59-59_2"};
    for (const std::string& p : partial) {
      fs::create_directories(g.backups + "/" + p + "/_forever_/AddOns");
      fs::copy(g.backups + "/" + whole[0] + "/_forever_/WTF", g.backups + "/" + p + "/_forever_/WTF",
               fs::copy_options::recursive);
      fs::create_directories(g.backups + "/" + p + "/_classic_era_");
    }
    // Not one of those: a folder of the player's under a stamp name.
    fs::create_directories(g.backups + "/2002-02-02_02-02-02/photos");

    std::vector<std::string> named = {removed_line(g.backups + "/" + partial[0]), removed_line(g.backups + "/" + left),
                                      removed_line(g.backups + "/" + partial[1])};
    std::sort(named.begin(), named.end());
    std::vector<std::string> said;
    if (recover_first) {
      kivtest::ToolOptions o = kivtest::home_options(home);
      o.together = true;
      const kivtest::ToolRun r = kivtest::run_kivtool("recover " + kivtest::shell_quote(g.root()), o);
      EXPECT_EQ(r.status, 0) << r.out;
      for (std::size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        said.push_back(r.out.substr(at, nl - at));
    }
    const qv::InstallResult r = install_whole(g);
    ASSERT_EQ(r.code, qv::InstallCode::Installed) << r.message;
    if (!recover_first) said = r.recovered;
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, named);

    whole.push_back(fs::path(r.backup_folder).filename().string());
    std::vector<std::string> expected = whole;
    expected.push_back("2002-02-02_02-02-02");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(g.backups), expected);
    for (const std::string& w : whole) EXPECT_TRUE(qv_backup_whole(g.backups.c_str(), w.c_str())) << w;
    EXPECT_FALSE(qv_backup_whole(g.backups.c_str(), "2002-02-02_02-02-02"));
  }
}
