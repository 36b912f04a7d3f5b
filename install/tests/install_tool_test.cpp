// Runs "kivtool install" and "kivtool suite-status" when the harness has been
// built beside the tests.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "install_fixture.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/run_tool.h"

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
  // kivtool install checks the real game process: keep other tests' fake games away.
  kivtest::SoleGameLock sole;
  Game g;
  auto before = g.state();
  const std::string common = "install " + q(g.payload) + " " + q(g.root()) + " --backup-root " + q(g.backups);
  ToolRun r = run(common + " --fail-at copy:_forever_");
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
    for (const char* f : QV_FOLDERS) EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f;
    EXPECT_FALSE(insttest::any_hidden(Game::addons(v)));
  }
  const std::string backup = r.out.substr(r.out.find("backup: ") + 8, r.out.size() - r.out.find("backup: ") - 9);
  EXPECT_TRUE(fs::is_regular_file(backup + "/About this backup.txt"));
  EXPECT_TRUE(fs::is_directory(backup + "/_forever_/AddOns/DovraneSuite"));
  EXPECT_TRUE(fs::is_regular_file(backup + "/_classic_era_/WTF/Config.wtf"));

  EXPECT_EQ(run("install " + q(g.payload)).status, 2);
  EXPECT_EQ(run("install a b --flavor retail").status, 2);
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
