// The market commands of kivtool on saved answers, when the harness has been
// built beside the tests.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "build_settings.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/market_text.h"
#include "market_test_support.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

// Built from the source folder, so the tests find their data from whatever folder they are started
// in. File names are appended directly, which is why the final slash is needed.
const std::string kData = std::string(KIV_SOURCE_DIR) + "/market/tests/data/";

// Binary mode keeps line ends as they are stored, since the golden texts are compared byte for
// byte. A file that can't be opened reads as an empty string.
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
  // The same saved answer appears with and without --now, because the clock given there decides
  // which old parts are purged before printing.
  const Case cases[] = {
      {"houses v2-houses.json", "v2-houses.golden"},
      {"summary v2-summary.json --house 12-horde", "v2-summary.golden"},
      {"summary v2-summary.json --house 12-horde --now 1701296000", "v2-summary-purged.golden"},
      {"history v2-history.json --house commodities --item 2589 --now 1700000000", "v2-history-purged.golden"},
      {"catalog v2-catalog.json", "v2-catalog.golden"},
  };
  for (const Case& c : cases) {
    std::string args = c.args;
    // Inserts the data folder after the first space, in front of the file name: "houses
    // v2-houses.json" becomes "houses ", the folder, then "v2-houses.json".
    args.replace(args.find(' ') + 1, 0, kData);
    kivtest::ToolRun r = kivtest::run_kivtool("v2-read " + args);
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(r.out, slurp(kData + c.golden)) << c.args;
  }
  // The saved summary belongs to 12-horde. Asking for 13-horde has to fail with nothing on the
  // output, so that a caller can't take another house's prices for its own.
  kivtest::ToolRun r = kivtest::run_kivtool("v2-read summary " + kData + "v2-summary.json --house 13-horde");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "the server sent another house\n");
  // A summary can't be checked without --house, so leaving it out is a usage error, status 2, and
  // not a failed read, status 1.
  EXPECT_EQ(kivtest::run_kivtool("v2-read summary " + kData + "v2-summary.json").status, 2);
}

TEST(KivtoolMarket, PriceUrlsAndIconNames) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  const std::string ep = std::string("https://") + KIV_PRICE_HOST;
  // 10000000 is the highest item id that gets a history address. One more, below, gives "none" on
  // that line.
  kivtest::ToolRun r = kivtest::run_kivtool("price-urls " + ep + " eu 12-horde 10000000");
  EXPECT_EQ(r.status, 0);
  const std::string v1 = ep + "/v1/prices/eu", v2 = ep + "/v2/prices/eu";
  EXPECT_EQ(r.out, "v1 houses: " + v1 + "/houses\nv1 house: " + v1 + "/house/12-horde\nv2 houses: " + v2 +
                       "/houses\nv2 summary: " + v2 + "/house/12-horde/summary\nv2 history: " + v2 +
                       "/house/12-horde/history/10000000\nv2 catalog: " + v2 + "/catalog\nicon list: " + v2 +
                       "/icons\n");
  r = kivtest::run_kivtool("price-urls " + ep + " eu 12-horde 10000001");
  EXPECT_NE(r.out.find("v2 history: none\n"), std::string::npos);
  // With a host that is not the price host each line still appears, with "none" in place of an
  // address.
  r = kivtest::run_kivtool("price-urls https://elsewhere.example eu");
  EXPECT_EQ(r.out,
            "v1 houses: none\nv1 house: none\nv2 houses: none\nv2 summary: none\nv2 history: none\n"
            "v2 catalog: none\nicon list: none\n");

  r = kivtest::run_kivtool(std::string("icon-name https://") + KIV_ICON_HOST + "/us/icons/56/Item_42.jpg");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "item_42.jpg\n");
  // The capital extension makes the address itself invalid, so no name is printed and the status
  // is 1.
  r = kivtest::run_kivtool(std::string("icon-name https://") + KIV_ICON_HOST + "/us/icons/56/Item_42.JPG");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// "kivtool market" and "market-purge" against the fake price server.
TEST(KivtoolMarket, MarketGetterAndPurgeAgainstTheFakeServer) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool is not built";
  // The server and the store live in this test, while the tool reaches them through the data
  // folder and over https.
  kivtest::core_app("kiv-tests");
  kivtest::FakePriceServer server;
  kivtest::TempDir data;
  qv::RealFileSystem real;
  qv::KivStore store(&real, data.path());
  qv::Table t;
  // The tool learns the server's address from the saved price-config, so this has to be stored
  // before the first run.
  t.set("endpoint", server.origin());
  ASSERT_EQ(store.save("price-config", qv::table_value(std::move(t)), true).status, qv::StoreStatus::ok);
  const double now = 1700000000;
  server.set_body(kivtest::FakePriceServer::houses_path("eu"), qv::v2_houses_json(markettest::houses_record(now - 60)));
  // The --ca option gives the tool the test certificate authority, which it needs to accept the
  // fake server's certificate.
  const std::string base = "market " + kivtest::shell_quote(data.path()) + " houses eu --now 1700000000 --ca " +
                           kivtest::shell_quote(kivtest::test_ca_path());

  // Nothing is cached yet, so the answer is fetched in full and its fetch time is the --now given.
  kivtest::ToolRun r = kivtest::run_kivtool(base);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "asked: yes\nnot_modified: no\nfrom_cache: no\nstatus: 200\nfetched: 1700000000\nmessage: \n"
            "record: 3 houses\n");
  // A maximum age of 0 makes the cached answer too old at once. The server then confirms it with
  // 304, and the record is read from the cache.
  r = kivtest::run_kivtool(base + " --max-age 0");
  EXPECT_EQ(r.out,
            "asked: yes\nnot_modified: yes\nfrom_cache: yes\nstatus: 304\nfetched: 1700000000\nmessage: \n"
            "record: 3 houses\n");
  // Offline, the cached answer is used 500 seconds later with its own fetch time. Status 0 means
  // that no request was made.
  r = kivtest::run_kivtool("market " + kivtest::shell_quote(data.path()) + " houses eu --now 1700000500 --offline");
  EXPECT_EQ(r.out,
            "asked: no\nnot_modified: no\nfrom_cache: yes\nstatus: 0\nfetched: 1700000000\nmessage: \n"
            "record: 3 houses\n");
  // No summary has been cached before, so there is nothing to fall back on: the record is "none",
  // the fetch time 0, and the message goes to the error output as well.
  server.set_fault(kivtest::FakePriceServer::summary_path("eu", "12-horde"), kivtest::FakePriceServer::Fault::status,
                   500);
  r = kivtest::run_kivtool("market " + kivtest::shell_quote(data.path()) + " summary eu 12-horde --ca " +
                           kivtest::shell_quote(kivtest::test_ca_path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "asked: yes\nnot_modified: no\nfrom_cache: no\nstatus: 500\nfetched: 0\n"
            "message: The price server answered 500.\nrecord: none\n");
  EXPECT_EQ(r.err, "The price server answered 500.\n");
  // The region and the house are the ones used above, so it is the item id 0 that is refused,
  // before the cache is looked at.
  r = kivtest::run_kivtool("market " + kivtest::shell_quote(data.path()) + " history eu 12-horde 0 --offline");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "not a region, an auction house or an item Dovrane Kiv knows\n");
  EXPECT_EQ(server.bad_header_count(), 0u);

  // Together with the cached house list this makes two cache files and one foreign file. The purge
  // counts just the first two and leaves notes.txt alone.
  data.write("price-v2/eu-catalog.v2", "DK2 1 1 1\n{}");
  data.write("price-v2/notes.txt", "x");
  r = kivtest::run_kivtool("market-purge " + kivtest::shell_quote(data.path()) + " --now 1700000000");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "removed: 1\ntrimmed: 0\nkept: 1\n");
  // 1702592001 is 30 days and one second after the fetch at 1700000000, which is past the age at
  // which the house list is removed.
  r = kivtest::run_kivtool("market-purge " + kivtest::shell_quote(data.path()) + " --now 1702592001");
  EXPECT_EQ(r.out, "removed: 1\ntrimmed: 0\nkept: 0\n");
  EXPECT_EQ(kivtest::names_in(data.sub("price-v2")), std::vector<std::string>{"notes.txt"});
  // The data folder has to be an absolute path.
  EXPECT_EQ(kivtest::run_kivtool("market-purge relative").status, 1);
}

}  // namespace
