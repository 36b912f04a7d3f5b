// kivtool's auction-sync, auction-set and auction-export on a real data
// folder, with the price server's answers served from a folder.
#include <gtest/gtest.h>

#include <string>

#include "desk_test_support.h"
#include "testsupport/run_tool.h"

namespace {

using namespace desktest;
using kivtest::FakePriceServer;
using kivtest::run_kivtool;
using kivtest::shell_quote;

// Each run of the tool works on the same data folder, so what auction-set stores is what the later
// sync and export find there. The steps therefore depend on their order.
TEST(DeskTool, SetSyncAndExport) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  const std::string data = shell_quote(tmp.sub("data"));
  const std::string serve = tmp.sub("answers");

  // Region names are matched with their case: "EU" is refused and "eu" is taken.
  auto r = run_kivtool("auction-set " + data + " region EU");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "not a region Dovrane Kiv knows\n");
  EXPECT_EQ(run_kivtool("auction-set " + data + " region eu").status, 0);
  r = run_kivtool("auction-set " + data + " house 12-horde eu Stormhold");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_kivtool("auction-set " + data + " view commodities").status, 1);
  // An unknown setting name ends with status 2, while a known setting with a value that is refused
  // ends with 1.
  EXPECT_EQ(run_kivtool("auction-set " + data + " bogus").status, 2);

  // An answer's file is named after the path of its request plus ".json", below the folder given
  // to --serve.
  tmp.write("answers" + FakePriceServer::houses_path("eu") + ".json",
            qv::v2_houses_json(houses({house("12-horde", 12, "Horde", 500, kNow - 900)}, kNow + 1800)));
  tmp.write("answers" + FakePriceServer::summary_path("eu", "12-horde") + ".json",
            qv::v2_summary_json(summary("12-horde", "Horde", {item(10, 100, 3, 50), item(20, 100, 4, -70)})));
  // The cast to an integer matters: std::to_string of a double would write "1700000000.000000".
  const std::string sync = "auction-sync " + data + " --realm Stormhold --now " +
                           std::to_string(static_cast<long long>(kNow)) + " --serve " + shell_quote(serve);
  r = run_kivtool(sync + " --force");
  ASSERT_EQ(r.status, 0) << r.err;
  // The figures follow from the served answers: kNow - 900 is 1699999100, kNow + 1800 is
  // 1700001800, and 3 + 4 listings make 7. Item 10 rose by 50 and item 20 fell by 70, so each is
  // the only one on its side.
  for (const char* line : {"region eu\n", "house 12-horde\n", "manual 1\n", "guessed 0\n", "viewing_other 0\n",
                           "choice eu|stormhold|Horde Horde - Stormhold\n", "summary 12-horde\n",
                           "answer 1 0 1699999100 1700001800\n", "next_refresh 1700001800\n", "status \n", "items 2\n",
                           "listings 7\n", "rising 1\n", "falling 1\n", "riser 10\n", "faller 20\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  EXPECT_NE(r.out.find("requests 4\n"), std::string::npos) << r.out;  // houses, catalog, summary, history

  // With a tag beside the answer, the first forced run can pick the tag up and the second one gets
  // "not modified", shown by the second 1 in "answer 1 1".
  tmp.write("answers" + FakePriceServer::houses_path("eu") + ".etag", "\"v1\"\n");
  run_kivtool(sync + " --force");
  r = run_kivtool(sync + " --force");
  EXPECT_NE(r.out.find("answer 1 1 "), std::string::npos) << r.out;
  // Without --force nothing is due, because the clock still stands before the next refresh at kNow
  // + 1800.
  r = run_kivtool(sync);
  EXPECT_NE(r.out.find("requests 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("answer 0 0 "), std::string::npos) << r.out;

  r = run_kivtool("auction-export " + data + " " + shell_quote(tmp.sub("out.csv")) + " --window 3");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Exported 0 rows of your own auction ledger.\n");
  // The target is refused for the game folder in its path, although the same export to out.csv has
  // just worked.
  r = run_kivtool("auction-export " + data + " " + shell_quote(tmp.sub("World of Warcraft/x.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Dovrane Kiv never writes an export inside a game folder. Choose another place.\n");
}

}  // namespace
