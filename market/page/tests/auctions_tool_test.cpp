// kivtool's auction-page, auction-terminal and flex-fit on a real data
// folder, with the price server's answers served from a folder.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "market/tests/desk_test_support.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"

namespace {

using namespace desktest;
using kivtest::FakePriceServer;
using kivtest::run_kivtool;
using kivtest::shell_quote;

// The newline ties the match to the end of a line, so "count: 2 items" does not match a longer
// line that only begins that way. The start is not tied; searches that need it put a newline in
// front themselves.
bool has_line(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

// Runs the tool as separate processes that share one data folder: two calls store the region and
// house, auction-page syncs and draws, and auction-terminal then reads what the sync kept. The
// order matters, since each step relies on files left by the one before.
TEST(AuctionPageTool, FillsThePageFromASyncAndPrintsWhatItShows) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  kivtest::GameFixture game(tmp.sub("World of Warcraft"));
  const std::string ver = game.add_forever();
  kivtest::RecCharacter ann("Stormhold", "Ann");
  ann.sold = {"1699990000,10,1,150000,142500,Buyer,m,k1,Linen & <b>Cloth"};
  ann.faction = "Horde";
  kivtest::write_suite_saved(ver, "ACC1", {{"DovraneSuiteAuctionDB", kivtest::auction_db({ann})}});
  const std::string data = tmp.sub("data");
  const std::string out = tmp.sub("shots");
  // Writing a file creates the output folder. The tool does not create it itself, as the run with
  // a missing folder further down shows.
  tmp.write("shots/.keep", "");
  // Each answer is stored under its server path plus ".json". The id 12-horde has to be the same
  // in the house list, the summary and the stored setting for the page to find its data.
  tmp.write("answers" + FakePriceServer::houses_path("eu") + ".json",
            qv::v2_houses_json(houses({house("12-horde", 12, "Horde", 500, kNow - 900)}, kNow + 1800)));
  tmp.write("answers" + FakePriceServer::summary_path("eu", "12-horde") + ".json",
            qv::v2_summary_json(summary("12-horde", "Horde", {item(10, 100, 3, 50), item(20, 100, 4, -70)})));
  ASSERT_EQ(run_kivtool("auction-set " + shell_quote(data) + " region eu").status, 0);
  ASSERT_EQ(run_kivtool("auction-set " + shell_quote(data) + " house 12-horde eu Stormhold").status, 0);

  const std::string now = std::to_string(static_cast<long long>(kNow));
  // The fixed --now makes the run independent of the real clock: the house data is then always 900
  // seconds old.
  auto r = run_kivtool("auction-page " + shell_quote(out) + " " + shell_quote(data) + " --game " + shell_quote(ver) +
                       " --realm Stormhold --now " + now + " --serve " + shell_quote(tmp.sub("answers")) +
                       " --size 1280x800");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "house_label\tYour auction house: Horde - Stormhold")) << r.out;
  EXPECT_TRUE(has_line(r.out, "kpi\titems\t2")) << r.out;
  EXPECT_TRUE(has_line(r.out, "kpi\tsellThrough\t100%")) << r.out;
  EXPECT_TRUE(r.out.find("\nage\tBlizzard data from ") != std::string::npos) << r.out;
  EXPECT_TRUE(r.out.find("\nkpi\trevenue\t") != std::string::npos) << r.out;
  EXPECT_TRUE(r.out.find("\nheat\tOre & Bars\t") != std::string::npos) << r.out;
  EXPECT_TRUE(has_line(r.out, "heat\tHerbs\t\u2013\t#10171f")) << r.out;
  // One picture is written for each of the five views, each exactly as large as --size asks.
  for (int v = 0; v < 5; ++v) {
    const QImage img(QString::fromStdString(out + "/view-" + std::to_string(v) + ".png"));
    EXPECT_EQ(img.size(), QSize(1280, 800)) << v;
  }

  // The item terminal on the kept answers: no network, recording callbacks.
  r = run_kivtool("auction-terminal " + shell_quote(data) + " --now " + now +
                  " --show-view 5 --show-view 5 --show-view 3 --item 20");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line : {"view 3", "callback want_portfolio 1", "callback want_history 2", "item: Item 20",
                           "stat Listed Supply: 8", "stat Auctions: 4", "count: 2 items"})
    EXPECT_TRUE(has_line(r.out, line)) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("callback refresh"), std::string::npos);

  // Status 2 means the command line was wrong: a missing argument, a size that is too small or an
  // id that is not a number. Status 1 means the arguments were fine but the work failed.
  EXPECT_EQ(run_kivtool("auction-page " + shell_quote(out)).status, 2);
  EXPECT_EQ(run_kivtool("auction-page " + shell_quote(out) + " " + shell_quote(data) + " --size 10x10").status, 2);
  r = run_kivtool("auction-page " + shell_quote(tmp.sub("missing")) + " " + shell_quote(data));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(run_kivtool("auction-terminal " + shell_quote(data) + " --item x").status, 2);
}

// A data folder with nothing in it is a normal first start: both tools must succeed and show
// dashes or plain texts instead of zeros.
TEST(AuctionPageTool, EmptyDataFolderShowsTheNoDataTexts) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  tmp.write("shots/.keep", "");
  auto r = run_kivtool("auction-page " + shell_quote(tmp.sub("shots")) + " " + shell_quote(tmp.sub("data")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "age\tNo Blizzard data yet")) << r.out;
  EXPECT_TRUE(has_line(r.out, "kpi\titems\t\u2013")) << r.out;
  EXPECT_TRUE(has_line(r.out, "kpi\tavgSale\t\u2013")) << r.out;
  r = run_kivtool("auction-terminal " + shell_quote(tmp.sub("data")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "item: No auction house data yet")) << r.out;
  EXPECT_TRUE(has_line(r.out, "count: 0 items")) << r.out;
}

TEST(FlexFitTool, FitsAndPrintsEveryColumn) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  struct Case {
    const char* args;
    const char* out;
  };
  // A flex entry is minimum:weight, and space left after fixed widths and minimums is shared by
  // weight. At 400 with 50:1,50:2 there is 400 - 200 - 100 = 100 left, split 33 and 67, giving 83
  // and 117. At 450 the flex column would get 100 but keeps its minimum of 150, so the total
  // exceeds the width. A hidden column gives up its space, and zero weights leave the rest unused.
  for (const Case& c : {Case{"600 --fixed 200,100,50 --flex 150:1", "200 100 50 250\n"},
                        Case{"450 --fixed 200,100,50 --flex 150:1", "200 100 50 150\n"},
                        Case{"400 --fixed 100,100 --flex 50:1,50:2", "100 100 83 117\n"},
                        Case{"600 --fixed 200,100,50 --flex 150:1 --hidden 2", "200 100 0 300\n"},
                        Case{"600 --fixed 100 --flex 50:0,70:0", "100 50 70\n"}}) {
    auto r = run_kivtool(std::string("flex-fit ") + c.args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  EXPECT_EQ(run_kivtool("flex-fit 600 --fixed 200").status, 2);
  EXPECT_EQ(run_kivtool("flex-fit wide --flex 1:1").status, 2);
  EXPECT_EQ(run_kivtool("flex-fit 600 --flex 1:1,").status, 2);
  // This line is well formed, but there is no column 5, so it fails with 1 and not with the usage
  // status 2.
  EXPECT_EQ(run_kivtool("flex-fit 600 --flex 1:1 --hidden 5").status, 1);
}

}  // namespace
