// kivtool auction-age and auctions: the age line, and the real controller and
// page over a data folder whose market cache a served sync filled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "controller_test_support.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::FakePriceServer;
using kivtest::run_kivtool;
using kivtest::shell_quote;

// A served market of one region: two houses, a catalog, and the shown house's
// summary of n items with prices and changes.
void write_answers(const kivtest::TempDir& tmp, const std::string& dir, int n, double now) {
  qv::V2Houses h = ctltest::houses_answer(now);
  // Each answer is stored under its request path plus ".json", so dir has to be the same folder
  // that is later handed to --serve.
  tmp.write(dir + FakePriceServer::houses_path("eu") + ".json", qv::v2_houses_json(h));
  qv::V2Catalog c = ctltest::catalog_answer(now);
  qv::V2Summary s = ctltest::summary_answer("1-horde", now);
  const char* kinds[] = {"Herbs", "Ore & Bars", "Consumables", "Trade Goods", "Enchants"};
  for (int i = 0; i < n; ++i) {
    const long long id = 30000 + i;
    c.items.push_back({id, "Market Item " + std::to_string(i), kinds[i % 5], "Misc", i % 5, 100 + i});
    qv::V2SummaryItem r;
    r.item_id = id;
    // Prices grow with i and the lowest stays under the market price: 1000 and 1100 for item 0,
    // 1370 and 1510 for item 10.
    r.lowest = 1000 + 37 * i;
    r.market = 1100 + 41 * i;
    r.mid_low = r.lowest;
    r.mid_high = r.market + 200;
    r.supply = 10 + i;
    r.listings = 2 + i % 7;
    // The remainders are centred on zero to give falls, rises and no change: over 24 hours item 0
    // gets -650, item 5 gets 0 and item 10 gets 650.
    r.change_24h_bps = (i % 11 - 5) * 130;
    r.change_7d_bps = (i % 13 - 6) * 170;
    r.avg_14d = r.market + 50;
    r.avg_30d = r.market + 80;
    r.turnover_24h = i % 9;
    // Twelve points from the market price to 160 above it; item 0 starts with 1100, 1240, 1200.
    for (int k = 0; k < 12; ++k) r.spark.push_back(r.market + ((k * 7 + i) % 9) * 20);
    s.items.push_back(r);
  }
  // Puts the rows in id order whatever rows summary_answer had already placed in the list.
  std::sort(s.items.begin(), s.items.end(), [](auto& a, auto& b) { return a.item_id < b.item_id; });
  tmp.write(dir + FakePriceServer::catalog_path("eu") + ".json", qv::v2_catalog_json(c));
  tmp.write(dir + FakePriceServer::summary_path("eu", "1-horde") + ".json", qv::v2_summary_json(s));
}

struct AuctionsTool : ::testing::Test {
  void SetUp() override {
    if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
    // Home, data and cache folders lie inside the temporary folder, so a run cannot touch the
    // user's own. QT_QPA_PLATFORM must stay last, because Screenshot removes it with pop_back.
    options.env = {{"HOME", tmp.sub("home")},
                   {"XDG_DATA_HOME", tmp.sub("home/share")},
                   {"XDG_CACHE_HOME", tmp.sub("home/cache")},
                   {"QT_QPA_PLATFORM", "offscreen"}};
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  }
  // The data folder after a served, forced sync of house 1-horde in eu, with
  // data of a few minutes ago (the tool runs on the system clock).
  std::string synced_data(int items = 3) {
    // Quoted once here and returned that way: callers paste it into a command line and must not
    // quote it again or use it as a path.
    const std::string data = shell_quote(tmp.sub("data"));
    const double now = static_cast<double>(std::time(nullptr));
    write_answers(tmp, "answers", items, now);
    // EXPECT and not ASSERT, as ASSERT needs a function that returns void; after a failure the
    // remaining steps still run.
    EXPECT_EQ(run_kivtool("auction-set " + data + " region eu", options).status, 0);
    EXPECT_EQ(run_kivtool("auction-set " + data + " view 1-horde", options).status, 0);
    const auto r =
        run_kivtool("auction-sync " + data + " --force --now " + std::to_string(static_cast<long long>(now)) +
                        " --serve " + shell_quote(tmp.sub("answers")),
                    options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("house 1-horde\n"), std::string::npos) << r.out;
    return data;
  }
  kivtest::TempDir tmp;
  kivtest::ToolOptions options;
};

TEST_F(AuctionsTool, AgeLine) {
  // The arguments are the data's time, the next refresh and the current time. 1700000000 is
  // 22:13:20 UTC, hence 10:13 PM, and the refresh 3600 seconds later is 11:13 PM.
  auto r = run_kivtool("auction-age 1700000000 1700003600 1700000100", options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Blizzard data from 10:13 PM, next refresh ~11:13 PM\n");
  // The data is 100000 seconds old, over a day, so the date is shown too; a next refresh of 0
  // drops that part of the line.
  r = run_kivtool("auction-age 1699900000 0 1700000000", options);
  EXPECT_EQ(r.out, "Blizzard data from Nov 13, 6:26 PM\n");
  r = run_kivtool("auction-age 0 1700003600 1700000000", options);
  EXPECT_EQ(r.out, "No Blizzard data yet\n");
  EXPECT_EQ(run_kivtool("auction-age 1 2", options).status, 2);
  EXPECT_EQ(run_kivtool("auction-age 1 2 soon", options).status, 2);
}

TEST_F(AuctionsTool, PageShownThenWatchAndView) {
  const std::string data = synced_data();
  // The generated items are all called "Market Item", so copper ore has to come from the entries
  // catalog_answer supplies.
  auto r = run_kivtool("auctions " + data + " --watch 'copper ore' 45s '' 'for bars' --view 4", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("icons: on\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("age: Blizzard data from "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", next refresh ~"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("watch: saved\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("view 4\n"), std::string::npos) << r.out;
  // The entry was stored: the next run refuses nothing and finds it kept.
  r = run_kivtool("auction-sync " + data, options);
  EXPECT_EQ(r.status, 0);

  // Item number 0 is not a valid id, so the watch is refused with status 1, and the reason goes to
  // both outputs.
  r = run_kivtool("auctions " + data + " --watch 0 1g '' ''", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("watch: Pick an item from the list, or type its item number.\n"), std::string::npos);
  // Other lines may come before the message on the error output, but it must be a whole line and
  // the last one.
  EXPECT_TRUE(r.err.ends_with("\nPick an item from the list, or type its item number.\n") ||
              r.err == "Pick an item from the list, or type its item number.\n")
      << r.err;
  // Without --view the page is at 0 again: the 4 of the run before is not carried over.
  EXPECT_NE(r.out.find("view 0\n"), std::string::npos) << r.out;
}

TEST_F(AuctionsTool, ExportOpensThePortfolioAndNeverWritesIntoAGame) {
  const std::string data = synced_data();
  auto r = run_kivtool("auctions " + data + " --export " + shell_quote(tmp.sub("ledger.csv")), options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("status: Exported 0 rows of your own auction ledger.\n"), std::string::npos) << r.out;
  // No --view was given, so it is the export itself that moves the page to view 5.
  EXPECT_NE(r.out.find("view 5\n"), std::string::npos) << r.out;

  r = run_kivtool("auctions " + data + " --export " + shell_quote(tmp.sub("World of Warcraft/_forever_/x.csv")),
                  options);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Dovrane Kiv never writes an export inside a game folder. Choose another place.\n"),
            std::string::npos)
      << r.err;
}

TEST_F(AuctionsTool, NoDataAndBadUsage) {
  // An empty market is no error: the run ends with 0 and says there is no data. With this relative
  // folder the icons are off, while the absolute one above had them on.
  auto r = run_kivtool("auctions relative/data", options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("icons: off\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("age: No Blizzard data yet\n"), std::string::npos) << r.out;
  EXPECT_EQ(run_kivtool("auctions", options).status, 2);
  // View 5 is reached by the export above, so 6 is the first number past the end. Below, --watch
  // gets three values where it takes four.
  EXPECT_EQ(run_kivtool("auctions d --view 6", options).status, 2);
  EXPECT_EQ(run_kivtool("auctions d --watch a b c", options).status, 2);
  EXPECT_EQ(run_kivtool("auctions d --bogus", options).status, 2);
}

// A picture of the page as a person sees it: run with KIV_AUCTIONS_SHOT set
// to a PNG path (under xvfb-run for a real display).
TEST_F(AuctionsTool, Screenshot) {
  const char* shot = std::getenv("KIV_AUCTIONS_SHOT");
  if (!shot) GTEST_SKIP() << "KIV_AUCTIONS_SHOT not set";
  const std::string data = synced_data(60);
  kivtest::ToolOptions o = options;
  if (std::getenv("DISPLAY")) {
    // Takes out QT_QPA_PLATFORM, the last entry set up by the fixture. Replacing the unset list
    // then keeps DISPLAY for the tool and clears an inherited platform choice.
    o.env.pop_back();  // no offscreen: the display xvfb-run gives
    o.unset_env = {"QT_QPA_PLATFORM"};
  }
  const std::string view = std::getenv("KIV_AUCTIONS_VIEW") ? std::getenv("KIV_AUCTIONS_VIEW") : "0";
  auto r = run_kivtool(
      "auctions " + data + " --watch 'Copper Bar' 1g 3g 'smelted' --view " + view + " --shot " + shell_quote(shot), o);
  EXPECT_EQ(r.status, 0) << r.err;
  std::printf("%s", r.out.c_str());
}

}  // namespace
