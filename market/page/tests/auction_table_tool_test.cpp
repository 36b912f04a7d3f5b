// kivtool auction-table: the three tables of a summary as the page shows
// them, and the picture of one.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "auction_table_support.h"
#include "market/market_text.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

// Runs the built kivtool on a summary written to a temporary file and compares its tab-separated
// output, exit codes and picture with what the three items should give. The items differ in
// listings and 24-hour change so that presets and sorting can tell them apart; changes are in
// basis points, so 9000 prints as +90.0%.
qv::V2SummaryItem item(long long id, long long lowest, long long listings, long long change,
                       std::vector<std::int64_t> spark) {
  qv::V2SummaryItem r;
  r.item_id = id;
  r.lowest = r.market = lowest;
  r.supply = r.listings = listings;
  r.change_24h_bps = change;
  r.spark = std::move(spark);
  return r;
}

TEST(AuctionTableTool, TablesAndPicture) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  qv::V2Summary s;
  s.region = "us";
  s.id = "12-horde";
  s.faction = "Horde";
  s.updated = 1000;
  s.items = {item(10, 100, 50, 0, {1, 2, 3}), item(20, 500, 4, -700, {9, 5}), item(30, 5000, 1, 9000, {})};
  const std::string file = shell_quote(tmp.write("s.json", qv::v2_summary_json(s)));

  auto r = run_kivtool("auction-table screener " + file + " --sort Change24h --desc");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header =
      "Item\tLowest\tMarket\tListed Supply\tDeal %\t24h \xE2\x96\xBC\t7d\tVolatility\tEst. Turnover\tVendor "
      "Flip\tHouse Gap\t30d Trend\n";
  // Only the start of the output is compared; the arrow after 24h marks the descending sort
  // column.
  EXPECT_EQ(r.out.substr(0, header.size()), header);
  EXPECT_NE(r.out.find("Item 30\t50s\t50s\t1\t\xE2\x80\x93\t\xE2\x96\xB2 +90.0%"), std::string::npos) << r.out;

  r = run_kivtool("auction-table movers " + file + " --no-24h");
  // Item 20 is still listed despite its change of -700, but --no-24h replaces that value with a
  // dash.
  EXPECT_EQ(r.out, "Item\tLowest\t24h\t7d\t30d Trend\nItem 20\t5s\t\xE2\x80\x93\t0.0%\t\n");
  r = run_kivtool("auction-table screener " + file + " --preset Momentum");
  // Two newlines are the header and a single remaining row.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;  // the one-listing row is dropped
  // The search ignores outer spaces and case and matches part of a name, so "item 1" finds Item
  // 10.
  r = run_kivtool("auction-table list " + file + " --search ' item 1 '");
  EXPECT_EQ(r.out, "Item\tLowest\nItem 10\t1s\n");
  // The list shows just Item and Lowest; sorting it by Deal fails with 1, while the name Nope
  // gives 2.
  EXPECT_EQ(run_kivtool("auction-table list " + file + " --sort Deal").status, 1);
  EXPECT_EQ(run_kivtool("auction-table list " + file + " --sort Nope").status, 2);

  const std::string png = tmp.sub("t.png");
  r = run_kivtool("auction-table screener " + file + " --png " + shell_quote(png));
  ASSERT_EQ(r.status, 0) << r.err;
  tabletest::ensure_widgets_app();
  const QImage image(QString::fromStdString(png));
  // An image that failed to load would have width 0, so this also proves the file is readable.
  EXPECT_EQ(image.width(), 1000);
}

}  // namespace
