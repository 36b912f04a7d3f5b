// Runs "kivtool install" and "kivtool suite-status" when the harness has been
// built beside the tests.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "install/suite_status.h"
#include "install_fixture.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/run_tool.h"
#include "testsupport/scripted_process.h"

namespace fs = std::filesystem;
using insttest::Game;
using insttest::names_in;

namespace {

using kivtest::ToolRun;
const auto q = kivtest::shell_quote;

// Standard output and error together.
ToolRun run(const std::string& args) {
  kivtest::ToolOptions o;
  o.together = true;
  return kivtest::run_kivtool(args, o);
}

TEST(InstallTool, InstallsOrPrintsTheCodeAndWords) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Game g;
  auto before = g.state();
  const std::string common = "install " + q(g.payload) + " " + q(g.root()) + " --backup-root " + q(g.backups);
  // kivtool sees the game processes of the test's own table only.
  const kivtest::ProcTable procs(g.tmp.sub("proc"));
  procs.add("4242", g.forever + "/Wow.exe");
  kivtest::ToolOptions with_game;
  with_game.together = true;
  with_game.env = {procs.program_env()};
  ToolRun r = kivtest::run_kivtool(common, with_game);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "3 wow-running: World of Warcraft is running; nothing was changed\n");
  EXPECT_EQ(g.state(), before);
  procs.remove(4242);

  r = run(common + " --fail-at copy:_forever_");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "6 failed-put-back: simulated failure while copying (test) (everything was put back)");
  EXPECT_NE(r.out.find("\nbackup: " + g.backups + "/"), std::string::npos);
  EXPECT_EQ(g.state(), before);

  r = run(common + " --flavor forever --flavor classic --version 2.1.1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "2 zip-incomplete: DovraneSuite is missing or is not version 2.1.1\n");

  r = run(common);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0 ok: installed");
  for (const std::string& v : {g.classic, g.forever}) {
    auto names = names_in(Game::addons(v));
    for (const char* f : qv_folders) EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f;
    EXPECT_FALSE(insttest::any_hidden(Game::addons(v)));
  }
  const std::string backup = r.out.substr(r.out.find("backup: ") + 8, r.out.size() - r.out.find("backup: ") - 9);
  EXPECT_TRUE(fs::is_regular_file(backup + "/About this backup.txt"));
  EXPECT_TRUE(fs::is_directory(backup + "/_forever_/AddOns/DovraneSuite"));
  EXPECT_TRUE(fs::is_regular_file(backup + "/_classic_era_/WTF/Config.wtf"));

  EXPECT_EQ(run("install " + q(g.payload)).status, 2);
  EXPECT_EQ(run("install a b --flavor retail").status, 2);
}

TEST(InstallTool, UnknownFailPointIsRefusedWithTheList) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Game g;
  auto before = g.state();
  ToolRun r =
      run("install " + q(g.payload) + " " + q(g.root()) + " --backup-root " + q(g.backups) + " --fail-at nonsense");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out,
            "kivtool: unknown fail point 'nonsense'; the known points are: copy copy:_classic_era_ "
            "copy:_forever_ verify verify:_classic_era_ verify:_forever_\n");
  EXPECT_EQ(g.state(), before);
  EXPECT_TRUE(names_in(g.backups).empty());
  EXPECT_EQ(run("text-install " + q(g.payload) + " " + q(g.root()) + " --fail-at copy:_retail_").status, 2);
}

// A folder or a pipe given where a command reads a file is refused with a
// clear message, never read (a pipe would wait for a writer forever).
TEST(InstallTool, FoldersAndPipesGivenAsFilesAreRefused) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir t;
  const std::string dir = t.sub("folder");
  fs::create_directories(dir);
  const std::string fifo = t.sub("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string cmd : {"lua-parse", "json", "unzip", "show-saved"}) {
    SCOPED_TRACE(cmd);
    const std::string extra = cmd == "unzip" ? " " + q(t.sub("out")) : "";
    ToolRun r = run(cmd + " " + q(dir) + extra);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "kivtool: " + dir + " is a folder, not a file\n");
    r = run(cmd + " " + q(fifo) + extra);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "kivtool: " + fifo + " is a pipe, not a file\n");
  }
}

// kivtool json prints the canonical text of a document larger than one of
// the pieces it prints at a time, and says so when that text cannot be
// written (a full disk behind the redirection) rather than ending well.
TEST(InstallTool, JsonPrintsTheCanonicalTextOrSaysItCouldNotWrite) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir t;
  std::string doc = "[";
  std::string expect = "[";
  for (int i = 0; i < 30000; ++i) {
    const std::string sep = i ? "," : "";
    const std::string n = std::to_string(i);
    doc += sep + "{ \"name\" : \"Item " + n + "\", \"id\" : " + n + ", \"price\" : " + n + ".5 }";
    expect += sep + "{\"id\":" + n + ",\"name\":\"Item " + n + "\",\"price\":" + n + ".5}";
  }
  doc += "]";
  expect += "]\n";
  const std::string file = t.sub("doc.json");
  {
    std::ofstream out(file, std::ios::binary);
    out << doc;
  }
  ToolRun r = kivtest::run_kivtool("json " + q(file));
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(r.out.size(), std::size_t(1) << 20);
  EXPECT_TRUE(r.out == expect);
  EXPECT_EQ(r.err, "");
  if (::access("/dev/full", W_OK) == 0) {
    r = kivtest::run_kivtool("json " + q(file) + " > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivtool: cannot write the JSON text\n");
  }
}

// One install per game folder at a time: while another holds the game
// folder's install lock, an install is refused at once, before its backup.
TEST(InstallTool, SecondInstallIsRefusedWhileOneRuns) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  Game g;
  auto before = g.state();
  const std::string common = "install " + q(g.payload) + " " + q(g.root()) + " --backup-root " + q(g.backups);
  {
    const int lock = qv_lock_root(g.root().c_str());
    ASSERT_GE(lock, 0);
    ToolRun r = run(common);
    qv_unlock_root(lock);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "9 install-running: another install into " + g.root() + " is running; nothing was changed\n");
    EXPECT_EQ(g.state(), before);
    EXPECT_TRUE(names_in(g.backups).empty());
  }

  // Two at once, again and again: each either installs or is refused, and
  // the game always ends with one whole version.
  int refused = 0;
  for (int round = 0; round < 20; round++) {
    Game h;
    const std::string cmd =
        q(kivtest::kivtool_path()) + " install " + q(h.payload) + " " + q(h.root()) + " --backup-root " + q(h.backups);
    kivtest::ToolOptions o;
    o.together = true;
    // Each writes its own file, so that their lines cannot interleave.
    const std::string a = q(h.root() + "-a.out"), b = q(h.root() + "-b.out");
    ToolRun both =
        kivtest::run_shell("(" + cmd + " >" + a + " 2>&1 & " + cmd + " >" + b + " 2>&1 & wait); cat " + a + " " + b, o);
    int ok = 0, busy = 0;
    for (std::size_t at = 0; (at = both.out.find("0 ok: installed", at)) != std::string::npos; at++) ok++;
    for (std::size_t at = 0; (at = both.out.find("9 install-running:", at)) != std::string::npos; at++) busy++;
    EXPECT_EQ(ok + busy, 2) << both.out;
    EXPECT_GE(ok, 1) << both.out;
    refused += busy;
    auto fsys = qv::make_real_file_system();
    for (const qv::WowFlavor& f : h.both()) {
      qv::SuiteStatus st = qv::read_suite_status(*fsys, f);
      EXPECT_EQ(st.state, 1);
      EXPECT_EQ(st.version, h.version);
      EXPECT_FALSE(insttest::any_hidden(Game::addons(f.dir)));
    }
  }
  // How often the two met depends on the machine's load; the refusal itself
  // is checked above with the lock held.
  RecordProperty("refused", refused);
}

// An install killed halfway is finished by "kivtool recover", which says
// what it did: "put back" where add-ons were parked, "removed an unfinished
// copy" where it was killed while copying, before anything was moved; the
// game is then as it was.
TEST(InstallTool, RecoverPutsBackAStoppedInstall) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  struct Case {
    const char* op;  // killed at this step of the install, the nth time
    int nth;
    const char* said;
  };
  const Case cases[] = {
      {"rename", 4, "put back the add-ons of an install that was stopped: "},       // in the first swap
      {"stage", 1, "removed an unfinished copy of an install that was stopped: "},  // while staging
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Game g;
    auto before = g.state();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static const Case* kill_at = nullptr;
      static int seen = 0;
      kill_at = &c;
      qv_txn_set_hook(
          [](void*, const char* op, const char*, const char*) {
            if (std::string(op) == kill_at->op && ++seen == kill_at->nth) raise(SIGKILL);
            return 0;
          },
          nullptr);
      kivtest::ScriptedProcess none(false);
      qv::InstallResult r = qv::AddonInstaller(none).install(g.root(), g.both(), g.options());
      _exit(static_cast<int>(r.code));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(insttest::any_hidden(Game::addons(g.classic)));

    // A home of its own: recover also sweeps the program's own folders.
    const std::string home = g.tmp.sub("home");
    std::filesystem::create_directories(home);
    kivtest::ToolOptions o = kivtest::home_options(home);
    o.together = true;
    const auto recover = [&](const std::string& root) { return kivtest::run_kivtool("recover " + q(root), o); };
    ToolRun r = recover(g.root());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, c.said + Game::addons(g.classic) + "\n");
    EXPECT_EQ(g.state(), before);
    EXPECT_EQ(recover(g.root()).out, "nothing to recover\n");
    EXPECT_EQ(recover(g.root() + "/nothing").status, 1);
  }
}

TEST(InstallTool, SuiteStatusStates) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("WoW"));
  std::string v = game.add_forever();
  std::string a = v + "/Interface/AddOns";
  auto state_line = [&] {
    ToolRun r = run("suite-status " + q(v));
    EXPECT_EQ(r.status, 0);
    return r.out.substr(0, r.out.find('\n'));
  };
  EXPECT_EQ(state_line(), "state 0 (not installed)");
  kivtest::GameFixture::add_addon(v, "Thandrel", kivtest::suite_toc("Thandrel", "1.9"));
  EXPECT_EQ(state_line(), "state 4 (only the earlier add-on)");
  kivtest::write_suite(a, {});
  EXPECT_EQ(state_line(), "state 1 (installed)");
  ToolRun full = run("suite-status " + q(v));
  EXPECT_NE(full.out.find("\nversion 2.1.0\n"), std::string::npos);
  EXPECT_NE(full.out.find("  DovraneSuite_Plans present=1 toc_read=1 version=2.1.0\n"), std::string::npos);
  kivtest::GameFixture::add_addon(v, "DovraneSuite_Plans", kivtest::suite_toc("P", "2.0.9"));
  EXPECT_EQ(state_line(), "state 3 (mixed versions)");
  fs::remove_all(a + "/DovraneSuite_Plans");
  EXPECT_EQ(state_line(), "state 2 (partly installed or damaged)");
  EXPECT_EQ(run("suite-status").status, 2);
}

}  // namespace
