// kivtool's screener, arbitrage, heatmap and indicators on answer files.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_kivtool;
using kivtest::shell_quote;

// Writes small summary, catalog and history files to a temporary folder, runs kivtool on them and
// compares its exit status and tab-separated output. The house rows are raw JSON arrays, so their
// values depend on position. One pair of summaries serves the screener and arbitrage commands, and
// the first of them also feeds the heatmap and the indicators.
std::string summary_json(const std::string& id, const std::string& faction, const std::string& rows) {
  return "{\"format\":2,\"region\":\"us\",\"id\":\"" + id + "\",\"faction\":\"" + faction +
         "\",\"name\":\"House\",\"updated\":1700000000,\"items\":[" + rows + "],\"spark\":[[5,1,2]]}";
}

TEST(ScreenerTool, TheGapExampleAndFriends) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  const std::string a = tmp.write("a.json", summary_json("1-alliance", "Alliance",
                                                         "[5,100,100,90,120,3,1,250,-100,0,125,0,80,130,400,6],"
                                                         "[6,50,60,0,0,2,1,0,0,0,0,0,0,0,0,0]"));
  const std::string b = tmp.write("b.json", summary_json("2-horde", "Horde", "[5,200,200,0,0,8,2,0,0,0,0,0,0,0,0,0]"));
  const std::string cat =
      tmp.write("cat.json",
                "{\"format\":2,\"updated\":1700000000,\"region\":\"us\",\"items\":[[5,\"Peacebloom\",\"Herbs\","
                "\"Herb\",1,150],[6,\"Tin Ore\",\"Ore & Bars\",\"Metal\",1,0]]}");
  // Item 5 has a 14 day average of 125, so its deal is (125 - 100) / 125 = 20 %, and its vendor
  // flip is 150 - 100 = 50. Item 6 is not in the second house, so its gap columns are dashes.
  auto r = run_kivtool("screener " + shell_quote(a) + " --other " + shell_quote(b) + " --catalog " + shell_quote(cat));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "5\tPeacebloom\tHerbs\t100\t100\t3\t1\t300.000000\t20.000000\t-\t0.200000\t2.500000\t-1.000000\t4.000000\t6"
            "\t50\t1-alliance\t2-horde\t90\t90.000000\n"
            "6\tTin Ore\tOre & "
            "Bars\t50\t60\t2\t1\t120.000000\t-\t-\t-0.833333\t0.000000\t0.000000\t0.000000\t0\t0\t-\t-\t-\t-\n");
  r = run_kivtool("screener " + shell_quote(a) + " --other " + shell_quote(b) + " --min-gap 90 --sort 0 --asc");
  EXPECT_EQ(r.out.substr(0, 2), "5\t");
  EXPECT_EQ(r.out.find("\n6\t"), std::string::npos);
  r = run_kivtool("screener " + shell_quote(a) + " --catalog " + shell_quote(cat) + " --search tin --limit 1");
  EXPECT_EQ(r.out.substr(0, 2), "6\t");

  // The first file is given twice, yet its pair with the second must give one line.
  r = run_kivtool("arbitrage --min-pct 10 " + shell_quote(a) + " " + shell_quote(b) + " " + shell_quote(a));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "5\t1-alliance\t2-horde\t100\t200\t10\t90\t90.000000\t8\n");

  // Nine lines come out although the catalog's items fill just two categories.
  r = run_kivtool("heatmap " + shell_quote(a) + " --catalog " + shell_quote(cat));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Herbs\t1\t300.000000\t0.030000\t2.500000\t-1.000000\t5\t2.500000\t0\t0.000000");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9);

  r = run_kivtool("indicators " + shell_quote(a) + " 5");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("deal_14d 20.000000\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sma_24h -\n"), std::string::npos);
  EXPECT_NE(r.out.find("band -\n"), std::string::npos);
  const std::string h =
      tmp.write("h.json",
                "{\"format\":2,\"id\":\"1-alliance\",\"itemId\":5,\"updated\":1700000000,\"region\":\"us\","
                "\"hourly\":[],\"daily\":[],\"depth\":[[1000,5,1],[1100,7,1],[1101,9,1]]}");
  // Units count as near up to 10 % above the lowest depth price, inclusive: 1100 is in and 1101 is
  // out. That makes 5 + 7 = 12 of 21 units, or 57.142857 %.
  r = run_kivtool("indicators " + shell_quote(a) + " 5 --history " + shell_quote(h));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("units_near_lowest 12\nnear_lowest_share 57.142857\n"), std::string::npos) << r.out;

  // Status 1 reports data that cannot be used, such as an absent item; status 2 reports a bad
  // option value.
  EXPECT_EQ(run_kivtool("indicators " + shell_quote(a) + " 99").status, 1);
  EXPECT_EQ(run_kivtool("screener " + shell_quote(tmp.write("bad.json", "{}"))).status, 1);
  EXPECT_EQ(run_kivtool("screener " + shell_quote(a) + " --sort x").status, 2);
}

}  // namespace
