/*
 * Runs the built kivtool as a separate process and checks its exit status and printed text. The
 * prof-steps runs compare chosen lines of a plan, with tabs between columns, so amounts can be
 * followed from the shopping list to the step rows. The prof-send runs work on a game folder made
 * inside a temporary directory and also read back the plan file written there. Both tests are
 * skipped when the tool has not been built.
 */
#include <gtest/gtest.h>

#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

TEST(ProfPageTool, Steps) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::ToolRun run = kivtest::run_kivtool("prof-steps era Tailoring 1 60");
  EXPECT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the very start, so this line must open the output.
  EXPECT_EQ(run.out.rfind("Tailoring 1 to 60, cheapest: 3 steps, 1 rank to train.\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("at 1\tVisit a trainer: learn Apprentice Tailoring (skill up to 75). Needs character "
                         "level 5.\t\t10c\n"),
            std::string::npos);
  // Linen Cloth is priced only by the tables' reference price: planned with
  // it, shown and counted as an estimate. The bolts the first step makes
  // go into the belts; only the rest are made for them.
  EXPECT_NE(run.out.find("Linen Cloth\t68\t0\t68\tabout 52c\tabout 35s 36c\tAuction house, or enemies drop it\n"),
            std::string::npos)
      << run.out;
  // The sum of both bought materials: 68 Linen Cloth at 52c is 35s 36c, and 34 Coarse Thread at
  // 10c is 3s 40c. One estimated price is enough to make the total read "about".
  EXPECT_NE(run.out.find("\nMaterials to buy: about 38s 76c, with reference auction prices for 1 item.\n"),
            std::string::npos);
  // The belts need 34 bolts and this row makes the missing 6, so 28 come from the first step. At
  // two cloth a bolt that is 12 cloth, and 12 x 52c is 6s 24c.
  EXPECT_NE(run.out.find("at 28\tMake 6 x Bolt of Linen Cloth.\t12 Linen Cloth\tabout 6s 24c\n"), std::string::npos);
  // Only the thread is charged here; the bolts' cloth was already paid for in the rows that make
  // them, so charging it again would count it twice.
  EXPECT_NE(run.out.find("34 Coarse Thread, 34 Bolt of Linen Cloth (you make these)\t3s 40c\n"), std::string::npos);
  EXPECT_NE(run.out.find("The counts are what to expect"), std::string::npos);
  EXPECT_NE(run.out.find("that reference price is shown as \"about\""), std::string::npos);

  // A side and a level stand for the character's: a Horde character fishes
  // in Horde waters, on one continent, and buys the pole at the vendor's price.
  run = kivtest::run_kivtool("prof-steps --side H --level 60 era Fishing 1 300");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("1 - 75\tFish about 75 times in Tirisfal Glades.\t\t\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("at 75\tVisit a trainer: learn Journeyman Fishing (skill up to 150). Needs character level "
                         "10.\t\t5s\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("\nTime: about 4.5 hours for 1351 casts of the line;"), std::string::npos);
  // Dun Morogh is an Alliance zone, while Mulgore and Durotar are Horde zones on the other
  // continent from Tirisfal Glades. The first would show a wrong side, the other two a needless
  // crossing.
  for (const char* away : {"Dun Morogh", "Mulgore", "Durotar"}) {
    EXPECT_EQ(run.out.find(away), std::string::npos) << away << "\n" << run.out;
  }
  EXPECT_NE(run.out.find("at 1\tGet a Fishing Pole: the next steps need it in your bags.\t\t23c\n"), std::string::npos);
  // From 225 the character has had its pole since skill 1: not bought again.
  run = kivtest::run_kivtool("prof-steps --side H --level 60 era Fishing 225 300");
  EXPECT_NE(run.out.find("at 225\tFishing Pole: you already have it. Keep it in your bags.\t\t\n"), std::string::npos)
      << run.out;
  // The pole must be missing from the tool costs too, not just from the step that would buy it.
  EXPECT_EQ(run.out.find("tools 23c"), std::string::npos);
  // Level 3 is below the 5 that the first rank asks for, so the plan cannot leave skill 1 whatever
  // the goal.
  run = kivtest::run_kivtool("prof-steps --level 3 era Tailoring 1 300");
  EXPECT_NE(run.out.find("Apprentice needs character level 5, so this plan stops at skill 1 for now.\n"),
            std::string::npos)
      << run.out;
  // Status 2 marks arguments the tool rejects, such as an unknown side, level 0 or a skill that is
  // not a number. Status 1, as for Knitting below, marks a well-formed request that could not be
  // carried out.
  EXPECT_EQ(kivtest::run_kivtool("prof-steps --side X era Tailoring 1 60").status, 2);
  EXPECT_EQ(kivtest::run_kivtool("prof-steps --level 0 era Tailoring 1 60").status, 2);

  run = kivtest::run_kivtool("prof-steps forever Knitting 1 60");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("No data for Knitting yet."), std::string::npos);
  EXPECT_EQ(kivtest::run_kivtool("prof-steps forever Tailoring one 60").status, 2);
}

TEST(ProfPageTool, Send) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.path());
  const std::string forever = game.add_forever();
  const std::string root = kivtest::shell_quote(game.root());
  // A given stamp makes the plan name predictable: its digits, without separators, end the name.
  // The realm part is lowercased, loses its space and is cut short, so Kelmar Vale becomes
  // kelmarva.
  kivtest::ToolRun run = kivtest::run_kivtool("prof-send --stamp 2026-03-01_18-04-59 --fastest " + root +
                                              " Ondrea 'Kelmar Vale' Tailoring 225");
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.out,
            "profession-tailoring-ondrea-kelmarva-20260301180459\n"
            "Sent to the game for Ondrea (Kelmar Vale).\n"
            "Tailoring: Fastest, from your skill, goal 225.\n"
            "Dovrane Suite is not installed in WoW Forever, so the plan waits in its plan file and shows in the game "
            "only after you install Dovrane Suite there.\n"
            "Dovrane Kiv only wrote the plan. It never crafts, buys or posts anything.\n");
  // The printed name alone would not show that anything was saved, so the same name is looked up
  // in the file on disk.
  EXPECT_NE(kivtest::TempDir::read(forever + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua")
                .find("profession-tailoring-ondrea-kelmarva-20260301180459"),
            std::string::npos);
  // The quoted empty string keeps the character's place among the arguments, so the call still has
  // all its parts and ends with status 1 instead of 2.
  run = kivtest::run_kivtool("prof-send " + root + " '' Realm Tailoring 225");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Not sent. Nothing in the game was changed.\n"), std::string::npos);
}

}  // namespace
