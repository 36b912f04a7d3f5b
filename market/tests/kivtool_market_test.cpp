// The market commands of kivtool on saved answers, when the harness has been
// built beside the tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "build_settings.h"
#include "testsupport/run_tool.h"

namespace {

const std::string kData = std::string(KIV_SOURCE_DIR) + "/market/tests/data/";

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(KivtoolMarket, V2ReadPrintsTheGoldenNormalisedText) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  struct Case {
    std::string args, golden;
  };
  const Case cases[] = {
      {"houses v2-houses.json", "v2-houses.golden"},
      {"summary v2-summary.json --house 12-horde", "v2-summary.golden"},
      {"summary v2-summary.json --house 12-horde --now 1701296000", "v2-summary-purged.golden"},
      {"history v2-history.json --house commodities --item 2589 --now 1700000000", "v2-history-purged.golden"},
      {"catalog v2-catalog.json", "v2-catalog.golden"},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    args.replace(args.find(' ') + 1, 0, kData);
    kivtest::ToolRun r = kivtest::run_kivtool("v2-read " + args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, slurp(kData + c.golden)) << c.args;
  }
  kivtest::ToolRun r = kivtest::run_kivtool("v2-read summary " + kData + "v2-summary.json --house 13-horde");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the server sent another house\n");
  EXPECT_EQ(kivtest::run_kivtool("v2-read summary " + kData + "v2-summary.json").status, 2);
}

TEST(KivtoolMarket, PriceUrlsAndIconNames) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  const std::string ep = std::string("https://") + KIV_PRICE_HOST;
  kivtest::ToolRun r = kivtest::run_kivtool("price-urls " + ep + " eu 12-horde 10000000");
  EXPECT_EQ(r.status, 0);
  const std::string v1 = ep + "/v1/prices/eu", v2 = ep + "/v2/prices/eu";
  EXPECT_EQ(r.out, "v1 houses: " + v1 + "/houses\nv1 house: " + v1 + "/house/12-horde\nv2 houses: " + v2 +
                       "/houses\nv2 summary: " + v2 + "/house/12-horde/summary\nv2 history: " + v2 +
                       "/house/12-horde/history/10000000\nv2 catalog: " + v2 + "/catalog\nicon list: " + v2 +
                       "/icons\n");
  r = kivtest::run_kivtool("price-urls " + ep + " eu 12-horde 10000001");
  EXPECT_NE(r.out.find("v2 history: none\n"), std::string::npos);
  r = kivtest::run_kivtool("price-urls https://elsewhere.example eu");
  EXPECT_EQ(r.out, "v1 houses: none\nv1 house: none\nv2 houses: none\nv2 summary: none\nv2 history: none\n"
                   "v2 catalog: none\nicon list: none\n");

  r = kivtest::run_kivtool(std::string("icon-name https://") + KIV_ICON_HOST + "/us/icons/56/Item_42.jpg");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "item_42.jpg\n");
  r = kivtest::run_kivtool(std::string("icon-name https://") + KIV_ICON_HOST + "/us/icons/56/Item_42.JPG");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
