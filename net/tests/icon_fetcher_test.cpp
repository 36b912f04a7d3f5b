// The asynchronous icon fetcher against local HTTPS servers, on this thread's
// event loop.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/icon_fetcher.h"
#include "testsupport/net/https_server.h"
#include "testsupport/net/qt_wait.h"

namespace {

using namespace std::chrono_literals;
using kivtest::HeaderList;
using kivtest::HttpExchange;
using kivtest::HttpsServer;
using kivui::auc::IconReply;

QUrl qurl(const std::string& s) { return QUrl(QString::fromStdString(s)); }
std::string str(const QByteArray& b) { return b.toStdString(); }

// Gives each test its own fetcher and a helper, fetch, that turns the callback call into a plain
// return value. The fetcher is held by pointer so that a test can put another in its place or
// destroy it while requests are open.
class IconFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override { kivtest::trust_test_ca(); }

  // Starts a get and waits for its completion.
  IconReply fetch(const QUrl& url, long long max_bytes, const QByteArray& etag = {}) {
    std::optional<IconReply> got;
    // Counted apart from the stored reply, because a second completion would overwrite got without
    // a trace.
    int calls = 0;
    fetcher->get(url, max_bytes, etag, [&](IconReply r) {
      ++calls;
      got = std::move(r);
    });
    EXPECT_EQ(calls, 0) << "the completion ran inside get";
    EXPECT_TRUE(kivtest::run_qt_until([&] { return got.has_value(); }, 10s));
    // A little more event loop time, so that a wrong second completion has a chance to arrive
    // before the count is checked.
    kivtest::run_qt_for(20ms);
    EXPECT_EQ(calls, 1);
    return got.value_or(IconReply{});
  }

  std::unique_ptr<kivui::QtIconFetcher> fetcher = std::make_unique<kivui::QtIconFetcher>(5000);
};

TEST_F(IconFetcherTest, RefusedRequestsCompleteLaterWithNoAnswer) {
  HttpsServer srv([](HttpExchange& ex) { ex.respond(200, "png"); });
  struct Case {
    const char* name;
    QUrl url;
    long long max_bytes;
  };
  // The two limit cases use the local server's address, so that the limit is what gets them
  // refused.
  const Case cases[] = {
      {"host outside the rules", qurl("https://example.org/us/icons/56/a.jpg"), 1000},
      {"not a valid address", QUrl("https://127.0.0.1:1/a b", QUrl::StrictMode), 1000},
      {"no byte limit", qurl(srv.url("/icons")), 0},
      {"negative byte limit", qurl(srv.url("/icons")), -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IconReply r = fetch(c.url, c.max_bytes);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.etag.isEmpty());
  }
  // Status 0 could also mean a failed transfer; no connection at all shows that the limit cases
  // were refused before the network was touched.
  EXPECT_EQ(srv.connection_count(), 0);
}

TEST_F(IconFetcherTest, AnswerWithBodyAndEntityTag) {
  HttpsServer srv([](HttpExchange& ex) { ex.respond(200, "\x89PNG data", {{"ETag", "\"i1\""}}); });
  IconReply r = fetch(qurl(srv.url("/v2/prices/eu/icons")), 1000, "\"i0\"");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(str(r.body), "\x89PNG data");
  EXPECT_EQ(str(r.etag), "\"i1\"");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].version, "HTTP/1.1");
  EXPECT_EQ(reqs[0].header("User-Agent").value_or(""), "dovrane-kiv/0.9.0");
  EXPECT_EQ(reqs[0].header("If-None-Match").value_or(""), "\"i0\"");
  EXPECT_FALSE(reqs[0].has("Accept"));
  EXPECT_FALSE(reqs[0].has("Content-Type"));
}

TEST_F(IconFetcherTest, InvalidEntityTagIsLeftOut) {
  HttpsServer srv([](HttpExchange& ex) { ex.respond(200, "x"); });
  // The three tags are one of 257 bytes, one with a line feed inside, which would end the header
  // line early, and an empty one. A bad tag costs the header, not the request.
  fetch(qurl(srv.url("/a")), 100, QByteArray(257, 'a'));
  fetch(qurl(srv.url("/b")), 100, QByteArray("bad\ntag"));
  fetch(qurl(srv.url("/c")), 100, QByteArray());
  for (const auto& r : srv.requests()) EXPECT_FALSE(r.has("If-None-Match")) << r.target;
}

TEST_F(IconFetcherTest, OtherStatusesCarryNoBodyButTheirEntityTag) {
  struct Case {
    int status;
    HeaderList headers;
  };
  const Case cases[] = {
      {404, {{"ETag", "\"gone\""}}},
      {304, {{"ETag", "\"same\""}}},
      {500, {}},
      {302, {{"Location", "/elsewhere"}, {"ETag", "\"r\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpsServer srv([&](HttpExchange& ex) {
      // HTTP allows no body in a 304 answer, so the server sends the head alone.
      if (c.status == 304)
        ex.send_head(304, c.headers);
      else
        ex.respond(c.status, "some body", c.headers);
    });
    IconReply r = fetch(qurl(srv.url("/a")), 1000, "\"same\"");
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.body.isEmpty());
    std::string etag;
    for (const auto& [n, v] : c.headers)
      if (n == "ETag") etag = v;
    EXPECT_EQ(str(r.etag), etag);
    EXPECT_EQ(srv.request_count(), 1u);  // a redirect is not followed
  }
}

TEST_F(IconFetcherTest, ByteLimitStopsLargerAnswers) {
  struct Case {
    const char* name;
    kivtest::Handler handler;
    int status;
    int body;
  };
  // Without a Content-Length the closing of the connection ends the body, so the fetcher can judge
  // the size only by the bytes that arrive. n is copied because the handler outlives this call.
  auto unsized = [](int n) {
    return [n](HttpExchange& ex) {
      ex.send_head(200, {{"Connection", "close"}});
      ex.send(std::string(n, 'x'));
    };
  };
  // With the limit of 100 used below, an announced length may be 100 at most, while an unannounced
  // body of 101 still comes back whole, one byte over, and 102 is refused.
  const Case cases[] = {
      {"announced at the limit", [](HttpExchange& ex) { ex.respond(200, std::string(100, 'x')); }, 200, 100},
      {"announced above the limit",
       [](HttpExchange& ex) {
         ex.send_head(200, {{"Content-Length", "101"}});
         ex.pause(3s);
       },
       0, 0},
      {"unannounced limit + 1", unsized(101), 200, 101},
      {"unannounced limit + 2", unsized(102), 0, 0},
      {"unannounced, far above", unsized(500000), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer srv(c.handler);
    IconReply r = fetch(qurl(srv.url("/a")), 100);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.size(), c.body);
  }
}

TEST_F(IconFetcherTest, FailedTransfersGiveNoAnswer) {
  struct Case {
    const char* name;
    kivtest::Handler handler;
    kivtest::ServerCert cert;
  };
  const Case cases[] = {
      {"dropped mid-body",
       [](HttpExchange& ex) {
         // The head brings a status and a tag before the drop, yet both must be missing from the
         // reply, because 4 of 100 bytes is not a whole answer.
         ex.send_head(200, {{"Content-Length", "100"}, {"ETag", "\"t\""}});
         ex.send("half");
         ex.drop();
       },
       kivtest::ServerCert::Trusted},
      {"untrusted certificate", [](HttpExchange& ex) { ex.respond(200, "x"); }, kivtest::ServerCert::Untrusted},
      {"silence beyond the transfer timeout", [](HttpExchange& ex) { ex.pause(3s); }, kivtest::ServerCert::Trusted},
  };
  // 300 ms lets the silent case time out well before the server's 3 s pause ends; the fixture's
  // 5000 would outlast the pause.
  fetcher = std::make_unique<kivui::QtIconFetcher>(300);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer srv(c.handler, c.cert);
    IconReply r = fetch(qurl(srv.url("/a")), 1000);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_TRUE(r.etag.isEmpty());
  }
}

TEST_F(IconFetcherTest, CookiesAreNeverSentBack) {
  // Path=/ covers /b as well, so a fetcher that kept cookies would send sid with the second
  // request.
  HttpsServer srv([](HttpExchange& ex) { ex.respond(200, "x", {{"Set-Cookie", "sid=abc; Path=/"}}); });
  fetch(qurl(srv.url("/a")), 100);
  fetch(qurl(srv.url("/b")), 100);
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) EXPECT_FALSE(r.has("Cookie"));
}

TEST_F(IconFetcherTest, DestroyedFetcherNeverCompletes) {
  HttpsServer srv([](HttpExchange& ex) {
    ex.pause(300ms);
    ex.respond(200, "late");
  });
  int calls = 0;
  fetcher->get(qurl(srv.url("/a")), 100, {}, [&](IconReply) { ++calls; });
  // The fetcher is to be destroyed with a transfer in flight, so the request must have reached the
  // server first.
  kivtest::run_qt_until([&] { return srv.request_count() == 1; }, 5s);
  // A refused request's completion is queued; the fetcher goes before it runs.
  fetcher->get(qurl("https://example.org/refused.png"), 100, {}, [&](IconReply) { ++calls; });
  fetcher.reset();
  // 600 ms outlasts the server's 300 ms pause, so the late answer would have had time to complete.
  kivtest::run_qt_for(600ms);
  EXPECT_EQ(calls, 0);
}

}  // namespace
