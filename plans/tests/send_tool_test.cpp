// Runs "kivtool send-plan", "list-plans" and "remove-plan" on a fixture game
// when the harness has been built beside the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "addon_game.h"
#include "core/lua_writer.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_guides.h"
#include "plans/send_words.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_suite.h"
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
  const qv::Value first =
      kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[0], "2024-01-01_10-00-00");
  const qv::Value second =
      kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[1], "2024-01-02_10-00-00");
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
  const std::string era =
      g.tmp.write("era.lua", qv::serialize_assignment("Plan", plantest::with(first, "flavor", "era")) + "\n");
  r = run("send-plan " + folder + " " + shq(era));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Dovrane Kiv did not find Classic Era in your World of Warcraft folder, so nothing was sent.\n");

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

// From the shell: install 1.0.0, send three plans, write a ticket and a
// prices file, install 2.0.0 (a release with an empty Plans.lua of its own):
// the plans are listed, the three data files are the same bytes, and the
// suite reads as installed in both version folders.
TEST(SendTool, AnUpdateKeepsThePlansTicketsAndPrices) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  plantest::Game g;
  kivtest::SuiteSpec first, second;
  first.version = "1.0.0";
  second.version = "2.0.0";
  const std::string p1 = g.tmp.sub("payload-1"), p2 = g.tmp.sub("payload-2"), backups = g.tmp.sub("backups");
  kivtest::write_suite(p1, first);
  kivtest::write_suite(p2, second);
  g.tmp.write("payload-2/DovraneSuite_Plans/Plans.lua", "");
  const std::string root = shq(g.fixture.root());
  ToolRun r = run("install " + shq(p1) + " " + root + " --backup-root " + shq(backups));
  ASSERT_EQ(r.status, 0) << r.err;

  const qv::Value plans[] = {
      kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[0], "2024-01-01_10-00-00"),
      kiv::make_profession_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, "Tailoring", "fastest", "scratch", 300, "1"),
      kiv::make_profession_plan({qv::Flavor::ClassicEra, "Kaela", "Redwater"}, "Mining", "cheapest", "scratch", 150,
                                "1"),
  };
  for (int i = 0; i < 3; ++i) {
    const std::string file =
        g.tmp.write("plan" + std::to_string(i) + ".lua", qv::serialize_assignment("Plan", plans[i]) + "\n");
    r = run("send-plan " + shq(i < 2 ? g.forever_dir : g.era_dir) + " " + shq(file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("not installed"), std::string::npos) << r.out;
  }
  r = run("write-tickets " + shq(g.forever_dir) + " --stamp s1 r-1:DS-7:7:fixed");
  ASSERT_EQ(r.status, 0) << r.err;
  r = run("write-prices " + shq(g.forever_dir) + " eu --stamp s2");
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> before;
  for (const std::string& dir : {g.era_dir, g.forever_dir})
    for (const char* name : {"Plans.lua", "Tickets.lua", "Prices.lua"})
      before[dir + name] = kivtest::TempDir::read(g.addon(dir) + "/" + name);
  ASSERT_FALSE(before[g.forever_dir + "Tickets.lua"].empty());

  r = run("install " + shq(p2) + " " + root + " --backup-root " + shq(backups));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* game : {"Classic Era", "WoW Forever"})
    EXPECT_NE(r.out.find(std::string("kept: ") + game +
                         ": Plans.lua, Tickets.lua and Prices.lua were kept in the new DovraneSuite_Plans folder.\n"),
              std::string::npos)
        << r.out;
  for (const std::string& dir : {g.era_dir, g.forever_dir})
    for (const char* name : {"Plans.lua", "Tickets.lua", "Prices.lua"})
      EXPECT_EQ(kivtest::TempDir::read(g.addon(dir) + "/" + name), before[dir + name]) << dir << " " << name;
  r = run("list-plans " + shq(g.forever_dir));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  r = run("list-plans " + shq(g.era_dir));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  for (const std::string& dir : {g.era_dir, g.forever_dir}) {
    r = run("suite-status " + shq(dir));
    EXPECT_EQ(r.out.rfind("state 1 (installed)\nversion 2.0.0\n", 0), 0u) << r.out;
  }
}

// A send into a version folder without the suite writes the plan and says
// that the suite is not installed there; the folder still reads state 0.
TEST(SendTool, ASendWhereTheSuiteIsNotInstalledSaysSo) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  plantest::Game g;
  const qv::Value plan =
      kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[0], "2024-01-01_10-00-00");
  const std::string file = g.tmp.write("p.lua", qv::serialize_assignment("Plan", plan) + "\n");
  ToolRun r = run("send-plan " + shq(g.forever_dir) + " " + shq(file));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(kiv::plan_suite_missing_words(qv::Flavor::Forever)), std::string::npos) << r.out;
  r = run("list-plans " + shq(g.forever_dir));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  r = run("suite-status " + shq(g.forever_dir));
  EXPECT_EQ(r.out.rfind("state 0 (not installed)\n", 0), 0u) << r.out;
}
