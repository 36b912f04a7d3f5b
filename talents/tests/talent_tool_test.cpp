// The talent commands of the kivtool harness, when it has been built.
#include <gtest/gtest.h>

#include "talent_fixture.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

// Without --lines the tool counts its carried tables, with it the named file. Status 1 stands for
// data that does not parse, 2 for a command line it cannot use.
TEST(TalentTool, Check) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::ToolRun r = run_kivtool("talent-check");
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole line is compared, so a change to the carried tables that moves a total has to be
  // made here too.
  EXPECT_EQ(r.out, "ok classes 18 talents 900 arrows 135 gates 766 groups 189 builds 59 left-out 5\n");

  r = run_kivtool("talent-check --lines " + shell_quote(talenttest::small_path()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok classes 2 talents 10 arrows 3 gates 1 groups 3 builds 1 left-out 1\n");

  kivtest::TempDir dir;
  // The first line is accepted and the second refused, which shows that the line number in the
  // message counts from 1.
  const std::string bad = dir.write("bad.txt", "game|era|QV1|10|60|51|ab\nclass|DRUID|Druid|0\n");
  r = run_kivtool("talent-check --lines " + shell_quote(bad));
  EXPECT_EQ(r.status, 1);
  // Bad data must leave standard output empty, with no partial counts.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "talent data line 2: not a class line\n");
  EXPECT_EQ(run_kivtool("talent-check --bogus x").status, 2);
}

TEST(TalentTool, PlanAndRead) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  const std::string lines = "--lines " + shell_quote(talenttest::small_path()) + " ";
  // Steps run from left to right, and a refused one spends nothing and leaves the exit status 0.
  // Of the 3 points at level 12, +762 and +761 take two and -762 gives one back, so 1 is planned
  // and 2 are left. Nature's Grasp then moves from level 11 down to 10.
  kivtest::ToolRun r = run_kivtool("talent-plan " + lines + "--level 12 era DRUID +762 +787 +761 +761 -796 -762");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_GT(r.out.size(), 5u);
  // The 5 characters cut off are the four of the check and the newline.
  EXPECT_EQ(r.out.substr(0, r.out.size() - 5),
            "+762 0 Level 10: Improved Wrath 1/5.\n"
            "+787 5 Improved Entangling Roots needs 5 points in Balance first (1 so far).\n"
            "+761 0 Level 11: Nature's Grasp 1/1.\n"
            "+761 2 Nature's Grasp already has every rank (1/1).\n"
            "-796 7 Ferocity has no points in this plan.\n"
            "-762 0 Improved Wrath: one point taken back.\n"
            "Level 12: 3 points. 1 planned (1 / 0 / 0), 2 left.\n"
            "Level 10: Nature's Grasp 1/1\n"
            "code QV1:DRUID:Druid 1 / 0 / 0:1b:");
  // The code's check is the writer's; read it back.
  const std::string code = r.out.substr(r.out.rfind("code ") + 5, r.out.size() - r.out.rfind("code ") - 6);
  // The code was cut out without "code " and the final newline, 5 + 1 = 6 characters. Only 761
  // comes back, since 762 was taken back.
  r = run_kivtool("talent-read " + lines + "era DRUID " + shell_quote(code));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok Druid 1 / 0 / 0\n761\n");

  r = run_kivtool("talent-plan " + lines + "--name 'My: plan' --level 10 era DRUID +762 +762");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("+762 4 Level 10 gives 1 point and all of them are planned."), std::string::npos) << r.out;
  // A colon separates the fields of a code, so the one in the name becomes a blank: "My: plan"
  // turns into "My  plan" with two blanks.
  EXPECT_NE(r.out.find("\ncode QV1:DRUID:My  plan:1a:"), std::string::npos) << r.out;

  r = run_kivtool("talent-read " + lines + "forever HUNTER 'QV1:HUNTER:Plan:1a:0000'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "This plan was made for the old talent trees, so it cannot be used here.\n");
  // A step without a sign and an unknown game are usage errors. An unknown class gives 1, and its
  // name is matched by case.
  EXPECT_EQ(run_kivtool("talent-plan era DRUID 762").status, 2);
  EXPECT_EQ(run_kivtool("talent-plan mists DRUID +762").status, 2);
  r = run_kivtool("talent-plan era druid +762");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivtool: no class druid in era\n");

  // The carried tables: the era Druid's Balance build reads back.
  r = run_kivtool("talent-read era DRUID 'QV1:DRUID:Plan:1a:713b'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok Plan\n762\n");
}

}  // namespace

namespace {

// The build step that embeds the talent lines refuses a carriage return.
TEST(TalentLinesEmbed, RefusesCarriageReturn) {
  const std::string tool = std::string(KIV_BINARY_DIR) + "/talents/embed_talent_lines";
  kivtest::TempDir dir;
  const std::string good = dir.write("good.txt", "game|era|\"q\"\\|?\xc3\xa9\nx\n");
  const std::string bad = dir.write("bad.txt", "game|era\nclass|X|Y|7\r\n");
  kivtest::ToolRun r =
      kivtest::run_shell(shell_quote(tool) + " " + shell_quote(good) + " " + shell_quote(dir.path() + "/good.cpp"));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string made = kivtest::shell_output("cat " + shell_quote(dir.path() + "/good.cpp"));
  // The question mark and the bytes above ASCII become three-digit octal escapes, which cannot
  // take in a digit that follows.
  EXPECT_NE(made.find("\"game|era|\\\"q\\\"\\\\|\\077\\303\\251\","), std::string::npos) << made;
  EXPECT_NE(made.find("kTalentLineCount = 2;"), std::string::npos);
  r = kivtest::run_shell(shell_quote(tool) + " " + shell_quote(bad) + " " + shell_quote(dir.path() + "/bad.cpp"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.txt:2: carriage return"), std::string::npos) << r.err;
}

}  // namespace
