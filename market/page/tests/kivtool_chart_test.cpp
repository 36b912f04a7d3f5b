// kivtool auction-chart, when the harness is built.
#include <gtest/gtest.h>

#include <QImage>

#include <string>

#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::shell_quote;

// 2024-10-04 00:00 UTC.
constexpr long long kDay0 = 20000LL * 86400;

// Builds the history the tool reads: 48 hourly rows and three daily bars, none starting later than
// kDay0 - 1 h, so a run can place --now against known rows. Without depth the array is still there
// but empty.
std::string history_json(bool with_depth) {
  std::string hourly, daily;
  for (int i = 0; i < 48; ++i) {
    // Rows step by one hour from kDay0 - 48 h at i = 0 to kDay0 - 1 h at i = 47. The newest row,
    // not kDay0, therefore marks the end of the chart window.
    const long long t = kDay0 - (48 - i) * 3600LL;
    hourly += (i ? "," : "") + std::string("[") + std::to_string(t) + "," + std::to_string(9500 + i) + "," +
              std::to_string(10000 + i) + ",100,3,5]";
  }
  for (int i = 0; i < 3; ++i)
    daily += (i ? "," : "") + std::string("[") + std::to_string(kDay0 - (3 - i) * 86400LL) +
             ",9000,12000,8000,11000,10000,400,40]";
  return R"({"format":2,"id":"12-horde","itemId":5,"updated":1,"hourly":[)" + hourly + R"(],"daily":[)" + daily +
         "],\"depth\":[" + (with_depth ? "[100,5,5],[200,3,8]" : "") + "]}";
}

TEST(KivtoolAuctionChart, RendersTheChartsAndPrintsTheirFacts) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir tmp;
  tmp.write("h.json", history_json(true));
  const std::string h = shell_quote(tmp.sub("h.json"));
  // Kept unquoted because QImage opens the same path directly; the command lines quote it
  // themselves.
  const std::string out = tmp.sub("price.png");
  kivtest::ToolOptions quiet;
  // The crosshair prints local time, so the expected hour would change with the machine if TZ were
  // not fixed.
  quiet.env = {{"QT_LOGGING_RULES", "*=false"}, {"TZ", "UTC"}};
  auto r = kivtest::run_kivtool("auction-chart price " + h + " " + shell_quote(out) + " --now " +
                                    std::to_string(kDay0) + " --range 0 --crosshair 1.7 --size 500x300",
                                quiet);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(QImage(QString::fromStdString(out)).size(), QSize(500, 300));
  const std::string end = std::to_string(kDay0 - 3600) + ".000";
  EXPECT_NE(r.out.find("window " + std::to_string(kDay0 - 3600 - 86400) + ".000 " + end + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("legend Daily OHLC\nlegend Market\nlegend Lowest\nlegend SMA 24h\nlegend EMA 24h\n"),
            std::string::npos)
      << r.out;
  // The fraction 1.7 lies past the right edge and is held at 1, the newest row. There i = 47 gives
  // a market price of 10047 copper, written 1g 47c with the zero silver left out.
  EXPECT_NE(r.out.find("crosshair Oct 3, 11:00 PM\ncrosshair Market 1g 47c\n"), std::string::npos) << r.out;

  // Forty days later every row is too old for the window, so the axis falls back to 0 .. 1 and the
  // empty text appears.
  r = kivtest::run_kivtool("auction-chart price " + h + " " + shell_quote(out) + " --now " +
                               std::to_string(kDay0 + 40 * 86400LL) + " --overlays - --repeat 2",
                           quiet);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("axis 0.000 1.000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("No prices in this range yet.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ms per frame "), std::string::npos);

  r = kivtest::run_kivtool("auction-chart depth " + h + " " + shell_quote(tmp.sub("depth.png")), quiet);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "tiers 2\n");
  EXPECT_EQ(QImage(QString::fromStdString(tmp.sub("depth.png"))).size(), QSize(280, 170));
  tmp.write("e.json", history_json(false));
  r = kivtest::run_kivtool(
      "auction-chart depth " + shell_quote(tmp.sub("e.json")) + " " + shell_quote(tmp.sub("depth.png")), quiet);
  EXPECT_EQ(r.out, "tiers 0\nNo listings to show the depth of.\n");

  // Nothing creates nodata: a missing path must count as no days and still exit with 0.
  r = kivtest::run_kivtool(
      "auction-chart pnl " + shell_quote(tmp.sub("nodata")) + " " + shell_quote(tmp.sub("pnl.png")), quiet);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("days 0\nNo sales or purchases in this time yet."), std::string::npos) << r.out;

  // A file that cannot be used exits with 1 and a message, while the wrong command lines below
  // exit with 2.
  tmp.write("bad.json", "{\"format\":1}");
  r = kivtest::run_kivtool("auction-chart price " + shell_quote(tmp.sub("bad.json")) + " " + shell_quote(out), quiet);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the item history has another format"), std::string::npos) << r.err;
  EXPECT_EQ(kivtest::run_kivtool("auction-chart price " + h, quiet).status, 2);
  EXPECT_EQ(kivtest::run_kivtool("auction-chart price " + h + " x.png --range 4", quiet).status, 2);
  EXPECT_EQ(kivtest::run_kivtool("auction-chart price " + h + " x.png --size 0x5", quiet).status, 2);
  EXPECT_EQ(kivtest::run_kivtool("auction-chart pie " + h + " x.png", quiet).status, 2);
}

}  // namespace
