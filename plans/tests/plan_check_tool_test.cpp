// Runs "kivtool plan-check" when the harness has been built beside the tests.
#include <gtest/gtest.h>

#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::ToolRun;

// Standard output in out.
ToolRun run(const std::string& args) { return kivtest::run_kivtool(args); }

}  // namespace

// The exit status carries the verdict: 0 for no problems, 1 for problems or a file that does not
// parse, 2 for a call without its arguments.
TEST(PlanCheckTool, PrintsTheProblemsAsTheRulesWordThem) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir dir;
  const qv::Value good = qv::make_plan_file({plantest::leveling("a"), plantest::profession_plan()}, "s");
  const std::string good_path = dir.write("good/Plans.lua", qv::plans_file_text(good));
  ToolRun r = run("plan-check '" + good_path + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "no problems (2 plans)\n");

  // A bad plan, a repeated id and a changed stamp.
  const qv::Value bad =
      plantest::with(qv::make_plan_file({plantest::with(plantest::leveling("a"), "title", std::string(121, 'x')),
                                         plantest::leveling("a"), plantest::tbl({{1, 2}})},
                                        "s"),
                     "stamp", "changed");
  // The stamp was replaced after make_plan_file had put the checksum in, so the old checksum no
  // longer fits. The title is 121 characters long, one over the limit.
  const std::string bad_path = dir.write("bad/Plans.lua", qv::plans_file_text(bad));
  std::string want;
  // The expected text is built from the rules themselves and then also compared with literal
  // lines, so neither the tool nor the wording can drift alone. A problem without an id gets no
  // prefix.
  for (const auto& p : qv::validate_plan_file(bad, nullptr, true))
    want += (p.id.empty() ? "" : p.id + ": ") + p.text + "\n";
  r = run("plan-check '" + bad_path + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.out,
            "a: the plan needs a title of at most 120 characters on one line\n"
            "a: two plans in the file have the same id\n"
            "a plan is not a table of named fields\n"
            "the plan file's check does not match what is in it\n");

  // With quest data, unknown quests of leveling plans are refused.
  const std::string quests = dir.write("Quests.lua", "T[5]={}\n");
  // The quest data holds only quest 5, while step 1 of plan a names quest 100. The same file
  // passed above without the data.
  r = run("plan-check '" + good_path + "' '" + quests + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "a: step 1 names quest 100, which is not in Dovrane Suite's quest data\n");

  EXPECT_EQ(run("plan-check '" + dir.write("x.lua", "x = ") + "'").status, 1);
  EXPECT_EQ(run("plan-check").status, 2);
}
