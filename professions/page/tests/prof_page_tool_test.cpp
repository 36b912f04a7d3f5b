/*
 * Runs the kivtool program's prof-page command on a game folder made for the test and checks the
 * exit status, the printed text and that a picture was written. The runs share one World and one
 * picture path, so a later run finds the first run's picture still there; the file is checked
 * after the first run for that reason.
 */
#include <gtest/gtest.h>

#include "page_world.h"
#include "testsupport/run_tool.h"

namespace {

TEST(ProfPageTool, RendersThePage) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  proftest::World world;
  const std::string png = world.tmp.sub("page.png");
  const std::string root = kivtest::shell_quote(world.game.root());
  kivtest::ToolRun run = kivtest::run_kivtool(
      "prof-page --root " + root + " --character Brin --profession Tailoring --goal 200 " + kivtest::shell_quote(png));
  EXPECT_EQ(run.status, 0) << run.err;
  // A search with rfind from position 0 can match only at the very start, so this is a prefix
  // test. The 120 is not on the command line: it is Brin's own skill.
  EXPECT_EQ(run.out.rfind("Tailoring 120 to 200, cheapest: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nfields 120 200\nsteps "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nsend enabled Sends the profession, the strategy and the goal to Brin (Oakvale)."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(kivtest::TempDir::read(png).empty());

  run = kivtest::run_kivtool("prof-page --root " + root + " --game era " + kivtest::shell_quote(png));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Choose a profession to see its plan.\nfields 1 300\ncontent hidden\n"
            "send disabled Send to game is for WoW Forever. A Classic Era plan is for reading here.\n");
  // Without a character the start has to be typed.
  run = kivtest::run_kivtool("prof-page --root " + root + " --profession Fishing --start 100 --goal 160 " +
                             kivtest::shell_quote(png));
  EXPECT_NE(run.out.find("fields 100 160\nsteps "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" shopping hidden\nsend disabled Choose a character"), std::string::npos) << run.out;
  EXPECT_EQ(
      kivtest::run_kivtool("prof-page --root " + root + " --character Nobody " + kivtest::shell_quote(png)).status, 1);
}

}  // namespace
