// kivtool talent-send and talent-page, when the harness has been built.
#include <gtest/gtest.h>

#include <QImage>

#include "page_world.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "talents/talent_data.h"
#include "testsupport/fault_fs.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

// Runs the built program as a separate process and judges it by exit status, output and the plan
// file it leaves behind. The fixed stamp makes the printed id predictable, since the id ends with
// it.
TEST(TalentPageTool, Send) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.path());
  // Only Forever is set up, so the later call for era finds no game to write to.
  const std::string forever = game.add_forever(kivtest::GameProgram::Windows);
  const kiv::TalentClass& hunter = *kiv::talent_data().find(kiv::TalentGame::Forever, "HUNTER");
  const int first = hunter.trees[0].talents[0];
  const std::string root = shell_quote(game.root());

  kivtest::ToolRun r = run_kivtool("talent-send --stamp 2024-05-01_18-30-05 " + root +
                                   " forever HUNTER Kaela-Redwater '' 'My plan' " + std::to_string(first));
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out,
            "spec-Kaela-Redwater-2024-05-01_18-30-05\nSent \"My plan\" for Kaela. Dovrane Kiv never spends talent "
            "points: you do that yourself in the "
            "game. Dovrane Suite is not installed in WoW Forever, so the plan waits in its plan file and shows in the "
            "game only after you install Dovrane Suite there.\n");
  // Reads the plan back from disk, so the test does not rest on the tool's own message.
  const qv::PlansFileRead read = qv::read_plans_addon(kivtest::FaultFs(), {qv::Flavor::Forever, forever});
  const auto plans = kiv::plans_of_file(read.file);
  // Asserted, not just expected, because the next line indexes plans[0].
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(qv::plan_text_field(plans[0], "realm"), "Redwater");

  // Classic is not there: refused, exit 1.
  r = run_kivtool("talent-send --stamp s " + root + " era DRUID Kaela '' T 762");
  EXPECT_EQ(r.status, 1);
  // The id line comes out even when the send is refused, and a name without a realm gives "any" in
  // the realm's place.
  EXPECT_EQ(r.out, "spec-Kaela-any-s\nClassic Era was not found on this computer, so nothing was sent.\n");
  // Status 2 marks a malformed command line, here one without plan name and points; status 1 above
  // marks a well-formed request that was refused.
  EXPECT_EQ(run_kivtool("talent-send " + root + " era DRUID Kaela ''").status, 2);
  EXPECT_EQ(run_kivtool("talent-send " + root + " era DRUID Kaela '' T x1").status, 2);
}

TEST(TalentPageTool, Page) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.path());
  game.add_classic_era();
  const std::string png = tmp.path() + "/page.png";
  kivtest::ToolOptions env;
  // Points the home and data directories into the temporary folder and lets Qt draw without a
  // display.
  env.env = {{"HOME", tmp.path()}, {"XDG_DATA_HOME", tmp.sub("data")}, {"QT_QPA_PLATFORM", "offscreen"}};
  kivtest::ToolRun r = run_kivtool("talent-page --root " + shell_quote(game.root()) +
                                       " --game era --class DRUID --level 30 --build druid-balance " + shell_quote(png),
                                   env);
  EXPECT_EQ(r.status, 0) << r.err;
  // The command asks for level 30, yet the page reports 60 with the build loaded. The numbers
  // agree: 31 + 20 + 0 = 51.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Level 60: 51 points. 51 planned (31 / 20 / 0), 0 left.");
  EXPECT_NE(r.out.find("\nLoaded Balance leveling."), std::string::npos) << r.out;
  const QImage image(QString::fromStdString(png));
  // A null image has width 0, so this also fails when no picture was written.
  EXPECT_EQ(image.width(), 1180);
  r = run_kivtool("talent-page --root " + shell_quote(game.root()) + " --class NOPE " + shell_quote(png), env);
  // No --game is given here, and the message below names forever.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kivtool: no class NOPE in forever\n"), std::string::npos) << r.err;
}

}  // namespace
