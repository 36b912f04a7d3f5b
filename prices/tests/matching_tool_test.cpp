// The house matching commands of kivtool on fixtures, when the harness is built.
#include <gtest/gtest.h>

#include <string>

#include "price_tables.h"
#include "price_test_support.h"
#include "scan_fixture.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"

namespace {

using kivtest::shell_quote;
using kivtest::ToolRun;

ToolRun run(const std::string& args) { return kivtest::run_kivtool(args); }

// The scan with realm = "" leaves a trailing space after the row count in its output line, while
// the other shows the fixture's default realm. The count is the number of rows split by
// semicolons, so "1,2,3;4,5,6" gives 2. The half second in 1700000000.5 has to survive printing.
TEST(MatchingTool, Scans) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  kivtest::TempDir t;
  auto fixture = kivtest::GameFixture::under(t.path());
  const std::string dir = fixture.add_forever();
  pricetest::write_scans(
      dir, "ACCOUNT1",
      {{.key = "a", .time = 1700000000.5, .faction = "Horde", .full = true, .rows = "1,2,3;4,5,6"},
       {.key = "b", .time = 1600000000, .faction = "Alliance", .full = false, .realm = "", .rows = "1,2,3"}});
  const ToolRun r = run("scans " + shell_quote(dir));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Alliance 1600000000 quick 1 \nHorde 1700000000.5 full 2 Storm Reach\n");
}

// The steps share one store and run in order, since each show prints what the earlier commands
// left behind.
TEST(MatchingTool, HouseMatchChoices) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  pricetest::StoreDir d;
  const std::string data = shell_quote(d.data);
  ToolRun r = run("house-match " + data + " set us Storm-Reach 12-horde --now 500");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "status: 0\nmessage: saved\n");
  // The manual entry carries no score or second, so show prints 0.000 for both. The other entry
  // lacks the manual flag and is printed as auto.
  d.put("house-match",
        "{ viewing = \"us|stormreach|Horde\", matches = { [\"us|stormreach|Horde\"] = { house = \"12-horde\", at = "
        "500, manual = true }, [\"us||Alliance\"] = { house = \"3-alliance\", score = 0.8, second = 0.1 } }, unsure "
        "= { [\"eu||Horde\"] = 5 } }");
  r = run("house-match " + data + " show");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "viewing: us|stormreach|Horde\nus|stormreach|Horde 12-horde 0.000 0.000 manual\n"
            "us||Alliance 3-alliance 0.800 0.100 auto\nunsure eu||Horde\n");
  // Two numbers are at play here: the process exits with 1, while the status printed on stdout is
  // 2. The name commodities passes the plain house id check, yet it is refused as a house to view.
  r = run("house-match " + data + " view commodities");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "status: 2\nmessage: not an auction house Dovrane Kiv knows\n");
  EXPECT_EQ(run("house-match " + data + " view 7-horde").status, 0);
  EXPECT_EQ(run("house-match " + data + " viewing ''").status, 0);
  EXPECT_EQ(run("house-match " + data + " clear 'us|stormreach|Horde'").status, 0);
  // Nothing counts as legacy at this point, so 0 is reported and the next show still lists the
  // Alliance match and the unsure entry. Only the cleared Horde match and the viewing value are
  // gone.
  r = run("house-match " + data + " forget-legacy");
  EXPECT_EQ(r.out, "removed: 0\n");
  r = run("house-match " + data + " show");
  EXPECT_EQ(r.out, "viewing: \nus||Alliance 3-alliance 0.800 0.100 auto\nunsure eu||Horde\n");
  // A set without its realm and house exits with 2, apart from the 1 used for a refused house or
  // an unreadable document.
  EXPECT_EQ(run("house-match " + data + " set us").status, 2);
  d.put_raw("house-match", "broken");
  r = run("house-match " + data + " show");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("could not be read"), std::string::npos);
}

}  // namespace

namespace {

// Builds one entry of the house list. The cast to long long makes std::to_string give 1700000000
// and not 1700000000.000000. Strings are pasted in without escaping, and realms must already be
// quoted JSON, such as "Storm Reach" with its quotes.
std::string v2_house(const std::string& id, const std::string& faction, double updated,
                     const std::string& realms = "") {
  return "{\"id\":\"" + id + "\",\"faction\":\"" + faction +
         "\",\"updated\":" + std::to_string(static_cast<long long>(updated)) + ",\"listingCount\":500,\"realms\":[" +
         realms + "]}";
}

TEST(MatchingTool, MatchHousesFindsTheScansHouse) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  constexpr double kScan = 1700000000;
  pricetest::StoreDir d;
  auto fixture = kivtest::GameFixture::under(d.tmp.path());
  const std::string dir = fixture.add_forever();
  std::vector<qv::PriceHouseTable> tables;
  for (int i = 1; i <= 3; ++i) {
    tables.push_back(pricetest::generated_table(std::to_string(i * 100) + "-horde", i, 400, kScan));
    d.tmp.write("tables/" + tables.back().id + ".json", pricetest::table_answer(tables.back()));
  }
  // The scan's rows are drawn from tables[1], whose id is 200-horde, so that is the house the
  // command has to find.
  pricetest::write_scans(dir, "ACCOUNT1",
                         {{.time = kScan, .faction = "Horde", .rows = pricetest::rows_of(tables[1], 300, 50)}});
  // Five houses are listed but only three have a table on disk. Neither 400-horde, the one entry
  // that names a realm, nor commodities is asked for, hence tables_asked: 3.
  const std::string houses = d.tmp.write(
      "houses.json", "{\"format\":2,\"updated\":0,\"houses\":[" + v2_house("100-horde", "Horde", kScan) + "," +
                         v2_house("200-horde", "Horde", kScan) + "," + v2_house("300-horde", "Horde", kScan) + "," +
                         v2_house("400-horde", "Horde", kScan, "\"Storm Reach\"") + "," +
                         v2_house("commodities", "All", kScan) + "]}");
  const std::string args = "match-houses " + shell_quote(d.data) + " " + shell_quote(dir) + " us " +
                           shell_quote(houses) + " " + shell_quote(d.tmp.sub("tables")) + " --realm Storm-Reach --now ";
  ToolRun r = run(args + "1700003600");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "scans: 1\nmatched: 1\nunmatched: 0\ntables_asked: 3\nhour_tables_asked: 0\nhour_requests: 0\nsaved: "
            "yes\nok: yes\nline: faction Horde: matched a house (best 1.00, next 0.00, 3 houses).\n");
  // Comparing rfind(text, 0) with 0 is a prefix test. It pins the best score to 1.000 but leaves
  // the later digits of the second score open.
  EXPECT_EQ(
      run("house-match " + shell_quote(d.data) + " show").out.rfind("viewing: \nus||Horde 200-horde 1.000 0.0", 0), 0u);
  // Six days add 518400 seconds. The scan is still counted, but it is neither matched nor
  // unmatched, no table is asked for and nothing is saved.
  r = run(args + std::to_string(1700003600 + 6 * 86400));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "scans: 1\nmatched: 0\nunmatched: 0\ntables_asked: 0\nhour_tables_asked: 0\nhour_requests: 0\nsaved: "
            "no\nok: yes\n");
}

}  // namespace
