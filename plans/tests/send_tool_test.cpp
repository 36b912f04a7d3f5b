// Runs "kivtool send-plan", "list-plans" and "remove-plan" on a fixture game
// when the harness has been built beside the tests.
#include <gtest/gtest.h>

#include <string>

#include "addon_game.h"
#include "core/lua_writer.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_guides.h"
#include "testsupport/fault_fs.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::ToolRun;
const auto shq = kivtest::shell_quote;

// Standard output in out, standard error in err.
ToolRun run(const std::string& args) { return kivtest::run_kivtool(args); }

}  // namespace

TEST(SendTool, SendsListsAndRemovesPlans) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  plantest::Game g;
  const qv::Value first = kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[0],
                                               "2024-01-01_10-00-00");
  const qv::Value second = kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[1],
                                                "2024-01-02_10-00-00");
  const std::string p1 = g.tmp.write("p1.lua", qv::serialize_assignment("Plan", first) + "\n");
  const std::string p2 = g.tmp.write("p2.lua", qv::serialize_assignment("Plan", second) + "\n");
  const std::string folder = shq(g.forever_dir);

  ToolRun r = run("list-plans " + folder);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "No plans in this game's plan file yet.\n");

  r = run("send-plan " + folder + " " + shq(p1));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Sent \"", 0), 0u) << r.out;
  // The second guide for Brin on Oakvale takes the place of the first.
  r = run("send-plan " + folder + " " + shq(p2));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("It took the place of the one sent before for this character."), std::string::npos) << r.out;
  r = run("list-plans " + folder);
  EXPECT_EQ(r.status, 0);
  const std::string id2 = qv::plan_text_field(second, "id");
  EXPECT_EQ(r.out.rfind(id2 + "\t" + qv::plan_text_field(second, "title") + "\tLeveling plan for Brin (Oakvale).", 0),
            0u)
      << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  // With --keep-older nothing is dropped.
  r = run("send-plan --keep-older " + folder + " " + shq(p1));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(qv::read_plans_addon(kivtest::FaultFs(), g.forever).file.as_table().find("plans")->as_table().size(), 2u);

  r = run("remove-plan " + folder + " " + id2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Removed \"", 0), 0u) << r.out;
  r = run("remove-plan " + folder + " " + id2);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "That plan is no longer in WoW Forever's plan file.\n");

  // A Classic Era plan cannot go to a game without a Classic Era folder of
  // this tool's choosing: the folder named is the only one.
  const std::string era = g.tmp.write("era.lua", qv::serialize_assignment("Plan", plantest::with(first, "flavor", "era")) + "\n");
  r = run("send-plan " + folder + " " + shq(era));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Dovrane Kiv did not find Classic in your World of Warcraft folder, so nothing was sent.\n");

  // Bad usage and folders that are no game version.
  EXPECT_EQ(run("send-plan " + folder).status, 2);
  EXPECT_EQ(run("list-plans").status, 2);
  EXPECT_EQ(run("remove-plan " + folder).status, 2);
  r = run("list-plans " + shq(g.tmp.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "that is not a Classic Era or WoW Forever game folder\n");
  // An unreadable plan file is told by its listing.
  kivtest::GameFixture::write_file(g.plans_file(g.forever_dir), "garbage");
  r = run("list-plans " + folder);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("WoW Forever's plan file could not be read", 0), 0u) << r.err;
}
