// The house matching commands of kivtool on fixtures, when the harness is built.
#include <gtest/gtest.h>

#include <string>

#include "price_test_support.h"
#include "scan_fixture.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::shell_quote;
using kivtest::ToolRun;

ToolRun run(const std::string& args) { return kivtest::run_kivtool(args); }

TEST(MatchingTool, Scans) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir t;
  auto fixture = kivtest::GameFixture::under(t.path());
  const std::string dir = fixture.add_forever();
  pricetest::write_scans(dir, "ACCOUNT1",
                         {{.key = "a", .time = 1700000000.5, .faction = "Horde", .full = true, .rows = "1,2,3;4,5,6"},
                          {.key = "b", .time = 1600000000, .faction = "Alliance", .full = false, .realm = "",
                           .rows = "1,2,3"}});
  const ToolRun r = run("scans " + shell_quote(dir));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Alliance 1600000000 quick 1 \nHorde 1700000000.5 full 2 Storm Reach\n");
}

TEST(MatchingTool, HouseMatchChoices) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  pricetest::StoreDir d;
  const std::string data = shell_quote(d.data);
  ToolRun r = run("house-match " + data + " set us Storm-Reach 12-horde --now 500");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "status: 0\nmessage: saved\n");
  d.put("house-match",
        "{ viewing = \"us|stormreach|Horde\", matches = { [\"us|stormreach|Horde\"] = { house = \"12-horde\", at = "
        "500, manual = true }, [\"us||Alliance\"] = { house = \"3-alliance\", score = 0.8, second = 0.1 } }, unsure "
        "= { [\"eu||Horde\"] = 5 } }");
  r = run("house-match " + data + " show");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "viewing: us|stormreach|Horde\nus|stormreach|Horde 12-horde 0.000 0.000 manual\n"
            "us||Alliance 3-alliance 0.800 0.100 auto\nunsure eu||Horde\n");
  r = run("house-match " + data + " view commodities");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "status: 2\nmessage: not an auction house Dovrane Kiv knows\n");
  EXPECT_EQ(run("house-match " + data + " view 7-horde").status, 0);
  EXPECT_EQ(run("house-match " + data + " viewing ''").status, 0);
  EXPECT_EQ(run("house-match " + data + " clear 'us|stormreach|Horde'").status, 0);
  r = run("house-match " + data + " forget-legacy");
  EXPECT_EQ(r.out, "removed: 0\n");
  r = run("house-match " + data + " show");
  EXPECT_EQ(r.out, "viewing: \nus||Alliance 3-alliance 0.800 0.100 auto\nunsure eu||Horde\n");
  EXPECT_EQ(run("house-match " + data + " set us").status, 2);
  d.put_raw("house-match", "broken");
  r = run("house-match " + data + " show");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could not be read"), std::string::npos);
}

}  // namespace
