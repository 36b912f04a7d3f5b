// The market getters through the real price transport against the local
// fake price server over HTTPS.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_market.h"
#include "market/market_answers.h"
#include "market_test_support.h"
#include "net/qt_price_fetcher.h"
#include "testsupport/net/fake_price_server.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FakePriceServer;
using qv::AuctionMarket;

// Drives the market getters end to end: a getter asks through a fetcher, parses the answer, keeps
// it as a file with its entity tag, and later sends that tag back to have the copy confirmed. The
// fixture tests use a fake server and check both the returned result and what the server logged.
// The last test swaps the network for scripted answers and lets two markets write, read and purge
// one folder at once. Time is passed in as a number based on this constant, so ages and file
// stamps are exact.
constexpr double kNow = 1700000000;

// Googletest builds a new fixture for each test, so request counts start at zero and the folder
// holds no kept copies from another test.
class MarketFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    kivtest::core_app("kiv-tests");
    kivtest::trust_test_ca();
  }
  FakePriceServer server;
  kivtest::TempDir tmp;
  qv::RealFileSystem real;
  // Declaration order matters here: store takes the address of real and the path of tmp, market
  // takes both real and store, and cfg needs the server's origin. Members are initialised top to
  // bottom and destroyed in reverse.
  qv::KivStore store{&real, tmp.path()};
  AuctionMarket market{true, real, &store};
  kivui::QtPriceFetcher fetcher{5000};
  qv::PriceConfigRead cfg = markettest::config(server.origin());
};

TEST_F(MarketFetch, SummaryIsKeptWithItsTagAndConfirmedBy304) {
  const qv::V2Summary s = markettest::summary_record(kNow - 3600, "12-horde", 3);
  const std::string path = FakePriceServer::summary_path("eu", "12-horde");
  // The body is padded with white space on purpose. The tag belongs to the padded bytes, while the
  // file is expected to hold the record without the padding.
  server.set_body(path, "  " + qv::v2_summary_json(s) + "\n");
  const std::string tag = server.etag_of(path);

  auto r = market.summary(cfg, "eu", "12-horde", &fetcher, kNow, 3600);
  EXPECT_TRUE(r.asked);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.message, "");
  ASSERT_TRUE(r.record);
  EXPECT_EQ(*r.record, s);
  const std::string file = tmp.sub("price-v2/eu-12-horde-summary.v2");
  const std::string first = kivtest::TempDir::read(file);
  // The first number is the fetch time, kNow; the second equals kNow - 3600, the time given to the
  // summary record above.
  const std::string header = "DK2 1700000000 1699996400 1699823600 " + tag + "\n";
  EXPECT_EQ(first, header + qv::v2_summary_json(s));

  // Within max_age the kept copy serves; with 0 a conditional request is made.
  r = market.summary(cfg, "eu", "12-horde", &fetcher, kNow + 10, 3600);
  // The copy is 10 seconds old against a limit of 3600, so the server's count stays at 1.
  EXPECT_FALSE(r.asked);
  EXPECT_EQ(server.count(path), 1u);
  r = market.summary(cfg, "eu", "12-horde", &fetcher, kNow + 20, 0);
  EXPECT_TRUE(r.asked);
  EXPECT_TRUE(r.not_modified);
  EXPECT_EQ(r.status, 304);
  EXPECT_EQ(r.fetched, kNow + 20);
  ASSERT_EQ(server.count(path), 2u);
  EXPECT_EQ(server.requests().back().header("If-None-Match"), tag);
  const std::string second = kivtest::TempDir::read(file);
  // A 304 moves only the fetch time forward. Both prefixes have the same length, so dropping the
  // old one leaves the other times, the tag and the body, which must match byte for byte.
  EXPECT_EQ(second, "DK2 1700000020" + first.substr(std::string("DK2 1700000000").size()));

  // A changed body brings a new tag and a new copy.
  qv::V2Summary s2 = s;
  // Three rows become two, which is how the new record is told from the kept one below.
  s2.items.pop_back();
  server.set_body(path, qv::v2_summary_json(s2));
  r = market.summary(cfg, "eu", "12-horde", &fetcher, kNow + 30, 0);
  EXPECT_EQ(r.status, 200);
  ASSERT_TRUE(r.record);
  EXPECT_EQ(r.record->items.size(), 2u);
  EXPECT_EQ(market.load_file("eu-12-horde-summary.v2")->etag, server.etag_of(path));
  EXPECT_EQ(server.bad_header_count(), 0u);
}

TEST_F(MarketFetch, OversizedBrokenAndRefusedAnswers) {
  const std::string houses = FakePriceServer::houses_path("eu");
  // One byte over the limit is enough. With the length announced the result carries status 0;
  // without it, in the next case, the status 200 is still reported. The message is the same for
  // both.
  server.set_fault(houses, FakePriceServer::Fault::big_with_length, 0, qv::kV2HousesMaxBytes + 1);
  auto r = market.houses(cfg, "eu", &fetcher, kNow, 0);
  EXPECT_EQ(r.status, 0);
  // Stopped for its size: not an answer that never came.
  EXPECT_EQ(r.message, "The price server's answer was too big.");
  server.set_fault(houses, FakePriceServer::Fault::big_without_length, 0, qv::kV2HousesMaxBytes + 1);
  r = market.houses(cfg, "eu", &fetcher, kNow, 0);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.message, "The price server's answer was too big.");

  // A good body is needed from here on: the entity tag cases and the final faultless request below
  // expect a readable record.
  server.set_body(houses, qv::v2_houses_json(markettest::houses_record(kNow)));
  server.set_fault(houses, FakePriceServer::Fault::lying_length, 0, 100000);
  r = market.houses(cfg, "eu", &fetcher, kNow, 0);
  EXPECT_EQ(r.message, "The price server did not answer.");
  for (int status : {404, 429, 500}) {
    server.set_fault(houses, FakePriceServer::Fault::status, status);
    r = market.houses(cfg, "eu", &fetcher, kNow, 0);
    EXPECT_EQ(r.message, "The price server answered " + std::to_string(status) + ".");
  }
  // 304 when nothing was asked conditionally.
  server.set_fault(houses, FakePriceServer::Fault::status, 304);
  // No houses answer has been accepted so far, so there is no kept copy for a 304 to confirm, and
  // it is reported like the other refusals.
  r = market.houses(cfg, "eu", &fetcher, kNow, 0);
  EXPECT_EQ(r.message, "The price server answered 304.");
  EXPECT_FALSE(r.record);

  // Entity tags that are not valid are not kept, so the next request is unconditional.
  for (auto fault : {FakePriceServer::Fault::etag_control_byte, FakePriceServer::Fault::etag_too_long}) {
    server.set_fault(houses, fault);
    r = market.houses(cfg, "eu", &fetcher, kNow, 0);
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(r.record);
    // The record itself is still accepted and kept; only its tag is dropped.
    EXPECT_EQ(market.load_file("eu-houses.v2")->etag, "");
  }
  server.set_fault(houses, FakePriceServer::Fault::none);
  // A max_age of 0 forces a request although the copy was fetched at this same kNow. It has to go
  // out without a tag, and its valid answer then fills the empty one.
  r = market.houses(cfg, "eu", &fetcher, kNow, 0);
  EXPECT_FALSE(server.requests().back().has("If-None-Match"));
  EXPECT_EQ(market.load_file("eu-houses.v2")->etag, server.etag_of(houses));

  // A history that was never set: 404, and the unknown catalog too.
  auto h = market.history(cfg, "eu", "12-horde", 25, &fetcher, kNow, 0);
  EXPECT_EQ(h.message, "The price server answered 404.");

  // A hang after the headers ends with the transfer time-out.
  kivui::QtPriceFetcher quick(300);
  server.set_body(FakePriceServer::catalog_path("eu"), qv::v2_catalog_json(markettest::catalog_record(kNow)));
  server.set_fault(FakePriceServer::catalog_path("eu"), FakePriceServer::Fault::hang_after_headers);
  auto c = market.catalog(cfg, "eu", &quick, kNow, 0);
  EXPECT_EQ(c.message, "The price server did not answer.");
  EXPECT_EQ(server.bad_header_count(), 0u);
}

TEST_F(MarketFetch, FakeServerSpeaksVersion1AndRefusesForeignRequests) {
  server.set_body(FakePriceServer::v1_houses_path("us"), "{\"houses\":[]}");
  server.set_body(FakePriceServer::v1_house_path("us", "commodities"), "{\"items\":[]}");
  server.set_body(FakePriceServer::icons_path("us"), "{\"icons\":[]}");
  for (const std::string& p :
       {FakePriceServer::v1_houses_path("us"), FakePriceServer::v1_house_path("us", "commodities"),
        FakePriceServer::icons_path("us")}) {
    // The fetcher is called directly, with no market in between. An empty tag makes the first
    // request unconditional; the second hands back the tag just received and must get 304.
    qv::FetchResult f = fetcher.get_conditional(server.url(p), 1000, "");
    EXPECT_EQ(f.status, 200) << p;
    EXPECT_EQ(f.etag, server.etag_of(p));
    f = fetcher.get_conditional(server.url(p), 1000, f.etag);
    EXPECT_EQ(f.status, 304) << p;
  }
  EXPECT_EQ(fetcher.get_conditional(server.url("/v2/prices/us/nothing"), 1000, "").status, 404);
  EXPECT_EQ(fetcher.get_conditional(server.url("/elsewhere"), 1000, "").status, 404);
  EXPECT_EQ(server.bad_header_count(), 0u);

  // A request without the program's headers: 400 and a mark in the log.
  QNetworkAccessManager nam;
  QNetworkRequest req(QUrl(QString::fromStdString(server.url(FakePriceServer::v1_houses_path("us")))));
  QNetworkReply* reply = nam.get(req);
  QEventLoop loop;
  // get() returns at once and finished is delivered through the event loop, so connecting before
  // exec() cannot miss it.
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
  reply->deleteLater();
  EXPECT_EQ(server.bad_header_count(), 1u);
  ASSERT_FALSE(server.log().empty());
  EXPECT_EQ(server.log().back(), "GET " + FakePriceServer::v1_houses_path("us") + " 400 bad-headers");
  // Three paths asked twice make 6, the two unknown paths 2 and the plain request 1. Refused
  // requests are counted too.
  EXPECT_EQ(server.request_count(), 9u);
}

// Two instances on one folder, each on its own thread, never see half a file.
TEST(MarketThreads, TwoMarketsShareOneFolder) {
  kivtest::TempDir tmp;
  qv::RealFileSystem real;
  qv::KivStore store(&real, tmp.path());
  std::atomic<bool> stop{false};
  // Both threads only add to these atomic counters; the expectations run on the main thread after
  // the joins.
  std::atomic<int> bad{0}, loads{0};
  auto work = [&](int seed) {
    AuctionMarket m(seed == 0, real, &store);
    markettest::ScriptedFetcher f;
    const qv::PriceConfigRead cfg = markettest::config();
    int round = 0;
    while (!stop.load()) {
      ++round;
      const double now = kNow + round;
      // Answers are scripted in the order of the calls below: houses, summary, history. Changing
      // one order without the other would hand a getter the wrong kind of record.
      f.answers.clear();
      // Sizes vary so that writes of different lengths meet on the same file: in round 10 thread 0
      // asks for 11 and thread 1 for 12.
      f.answer(200, qv::v2_houses_json(markettest::houses_record(now, 1 + (round + seed) % 50)), "\"h\"");
      f.answer(200, qv::v2_summary_json(markettest::summary_record(now - 20 * 86400, "12-horde", 30, 1 + round % 300)));
      f.answer(200, qv::v2_history_json(markettest::history_record(now, "12-horde", 1 + round % 7)));
      if (!m.houses(cfg, "eu", &f, now, 0).record) ++bad;
      if (!m.summary(cfg, "eu", "12-horde", &f, now, 0).record) ++bad;
      if (!m.history(cfg, "eu", "12-horde", 1 + round % 7, &f, now, 0).record) ++bad;
      // Thread 0 purges in rounds 5, 10, 15 and thread 1 in rounds 1, 6, 11, with a clock 0 to 2
      // days ahead, so files can vanish while the other thread uses them.
      if (round % 5 == seed) m.purge(now + (round % 3) * 86400);
      for (const std::string& name : {AuctionMarket::houses_file("eu"), AuctionMarket::summary_file("eu", "12-horde"),
                                      AuctionMarket::history_file("eu", "12-horde", 1 + round % 7)}) {
        std::optional<AuctionMarket::Kept> k = m.load_file(name);
        // A missing file is no error, since either thread may have purged it since it was written.
        if (!k) continue;
        ++loads;
        auto key = qv::parse_market_file_name(name);
        // Each body is parsed again as the kind, house and item its file name gives, so a torn
        // file or one holding another record counts as bad.
        bool reads = key->kind == qv::MarketFileKind::Houses ? qv::v2_houses_from_answer(k->body).has_value()
                     : key->kind == qv::MarketFileKind::Summary
                         ? qv::v2_summary_from_answer(k->body, key->house).has_value()
                         : qv::v2_history_from_answer(k->body, key->house, key->item).has_value();
        if (!reads) ++bad;
      }
    }
  };
  std::thread a(work, 0), b(work, 1);
  std::this_thread::sleep_for(std::chrono::seconds(10));
  stop = true;
  // The threads use this function's locals by reference, so both must end before those go away and
  // before the folder is listed.
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
  // Without this floor the test could pass with nearly every load skipped as missing and nothing
  // checked.
  EXPECT_GT(loads.load(), 100);
  for (const std::string& n : kivtest::names_in(tmp.sub("price-v2")))
    EXPECT_TRUE(qv::parse_market_file_name(n)) << n;  // no temporary file left behind
}

}  // namespace
