// The game folder given to a command with --root: every command that scans
// takes it through the one shared helper, so each refuses a folder without a
// game with the core's own words and exit 1, and works over a real one.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace rootoptiontest {

using kivtest::GameFixture;

TEST(KivtoolRoot, EveryCommandRefusesAFolderWithoutAGameAlike) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir tmp;
  const std::string home = tmp.sub("home");
  GameFixture::make_dirs(home);
  const std::string empty = tmp.sub("nothing");
  GameFixture::make_dirs(empty);
  const GameFixture game = GameFixture::under(tmp.sub("games"));
  game.add_classic_era();
  kivtest::ToolOptions options = kivtest::home_options(home);
  options.env.emplace_back("QT_QPA_PLATFORM", "offscreen");
  const std::string refusal =
      "No Classic Era or WoW Forever was found in that folder. Choose the folder named \"World of Warcraft\" (the one "
      "that holds _classic_era_ or _forever_).\n";

  // The plain commands and those that run in kivtool-qt, each with the
  // words it takes after the folder.
  struct Case {
    const char* command;
    const char* rest;
  };
  for (const Case& c : {Case{"scan", ""}, Case{"backups", ""}, Case{"muster", ""}, Case{"muster-fingerprint", ""},
                        Case{"muster-search", " Aerin"}, Case{"prices-status", " --now 1700000000"},
                        Case{"reports-status", " --now 1700000000"}}) {
    const std::string head = std::string(c.command) + " --root ";
    const std::string command = c.command;
    const kivtest::ToolRun refused = kivtest::run_kivtool(head + kivtest::shell_quote(empty) + c.rest, options);
    EXPECT_EQ(refused.status, 1) << command << "\n" << refused.out << refused.err;
    EXPECT_EQ(refused.err, refusal) << command;
    EXPECT_EQ(refused.out, "") << command;
    const kivtest::ToolRun used = kivtest::run_kivtool(head + kivtest::shell_quote(game.root()) + c.rest, options);
    EXPECT_EQ(used.status, 0) << command << "\n" << used.out << used.err;
  }
}

}  // namespace rootoptiontest
