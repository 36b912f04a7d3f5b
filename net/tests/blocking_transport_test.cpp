// The report poster and the price fetcher against local HTTPS servers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "net/qt_price_fetcher.h"
#include "net/qt_report_poster.h"
#include "testsupport/net/https_server.h"

namespace {

using namespace std::chrono_literals;
using kivtest::HeaderList;
using kivtest::HttpExchange;
using kivtest::HttpRequest;
using kivtest::HttpsServer;

const char kCancelled[] = "Operation canceled";
// An answer stopped for its size is not one that never came.
const char kTooLarge[] = "the answer is larger than 65536 bytes";

kivtest::Handler answer(int status, std::string body, HeaderList extra = {}) {
  return [=](HttpExchange& ex) { ex.respond(status, body, extra); };
}

// An answer of n bytes whose end the connection's close marks (no length).
kivtest::Handler unsized(std::size_t n) {
  return [=](HttpExchange& ex) {
    ex.send_head(200, {{"Connection", "close"}});
    ex.send(std::string(n, 'x'));
  };
}

// An answer of n bytes with no length whose connection then stays open
// until the server stops: only a client that stops reading at its cap comes
// back with the answer refused for its size (any other end is its transfer
// timeout, "Operation canceled"). No clock is needed to tell the two apart.
kivtest::Handler unsized_held_open(std::size_t n) {
  return [=](HttpExchange& ex) {
    ex.send_head(200, {{"Connection", "close"}});
    if (ex.send(std::string(n, 'x'))) ex.pause(60s);
  };
}

// The sanitizers make the TLS handshake and every transfer several times
// slower; transfer timeouts that a test needs not to fire grow with them.
#ifdef KIV_CHECKED_BUILD
constexpr int kSlower = 4;
#else
constexpr int kSlower = 1;
#endif

// An answer that announces n bytes and sends them.
kivtest::Handler sized(std::size_t n) {
  return [=](HttpExchange& ex) { ex.respond(200, std::string(n, 'x')); };
}

class BlockingTransport : public ::testing::Test {
 protected:
  void SetUp() override { kivtest::trust_test_ca(); }
  kivui::QtReportPoster poster{5000};
  kivui::QtPriceFetcher fetcher{5000};
};

// ---- request headers ----------------------------------------------------

struct HeaderCase {
  const char* name;
  std::function<void(kivui::QtReportPoster&, kivui::QtPriceFetcher&, const std::string& url)> call;
  const char* method;
  std::string body;
  std::vector<std::pair<std::string, std::string>> present;
  std::vector<std::string> absent;
};

TEST_F(BlockingTransport, EachOperationSendsExactlyItsHeaders) {
  const std::string json = R"({"a":1})";
  const std::vector<HeaderCase> cases = {
      {"post_json",
       [&](auto& p, auto&, const std::string& u) { p.post_json(u, "ds-key-1", json); },
       "POST",
       json,
       {{"Content-Type", "application/json; charset=utf-8"},
        {"User-Agent", "dovrane-kiv/0.9.0"},
        {"X-Dovrane-Key", "ds-key-1"}},
       {"Accept", "If-None-Match", "Cookie"}},
      {"post_json with an empty key",
       [&](auto& p, auto&, const std::string& u) { p.post_json(u, "", json); },
       "POST",
       json,
       {{"Content-Type", "application/json; charset=utf-8"},
        {"User-Agent", "dovrane-kiv/0.9.0"},
        {"X-Dovrane-Key", ""}},
       {"Cookie"}},
      {"get_json",
       [&](auto& p, auto&, const std::string& u) { p.get_json(u); },
       "GET",
       "",
       {{"User-Agent", "dovrane-kiv/0.9.0"}, {"Accept", "application/json"}},
       {"Content-Type", "X-Dovrane-Key", "If-None-Match", "Cookie"}},
      {"post_anonymous_json",
       [&](auto& p, auto&, const std::string& u) { p.post_anonymous_json(u, json); },
       "POST",
       json,
       {{"Content-Type", "application/json; charset=utf-8"}, {"User-Agent", "dovrane-kiv"}, {"Accept-Language", "*"}},
       {"X-Dovrane-Key", "Accept", "If-None-Match", "Cookie"}},
      {"get_conditional",
       [&](auto&, auto& f, const std::string& u) { f.get_conditional(u, 1000, "\"v1\""); },
       "GET",
       "",
       {{"User-Agent", "dovrane-kiv/0.9.0"}, {"Accept", "application/json"}, {"If-None-Match", "\"v1\""}},
       {"Content-Type", "X-Dovrane-Key", "Cookie"}},
      {"get",
       [&](auto&, auto& f, const std::string& u) { f.get(u, 1000); },
       "GET",
       "",
       {{"User-Agent", "dovrane-kiv/0.9.0"}, {"Accept", "application/json"}},
       {"Content-Type", "X-Dovrane-Key", "If-None-Match", "Cookie"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer srv(answer(200, "{}"));
    c.call(poster, fetcher, srv.url("/v1/reports?x=1"));
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const HttpRequest& r = reqs[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, "/v1/reports?x=1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.body, c.body);
    for (const auto& [name, value] : c.present) EXPECT_EQ(r.header(name).value_or("<absent>"), value) << name;
    for (const auto& name : c.absent) EXPECT_FALSE(r.has(name)) << name;
  }
}

TEST_F(BlockingTransport, EntityTagIsSentOnlyWhenValid) {
  const std::vector<std::pair<std::string, bool>> tags = {
      {"", false},
      {"\"abc\"", true},
      {"W/\"x y\"", true},
      {std::string(256, 'a'), true},
      {std::string(257, 'a'), false},
      {"ab\x01", false},
      {"ab\x7f", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& [tag, sent] : tags) {
    SCOPED_TRACE(tag);
    HttpsServer srv(answer(200, "{}"));
    qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), 100, tag);
    EXPECT_EQ(r.status, 200);
    auto reqs = srv.requests();
    ASSERT_EQ(reqs.size(), 1u);
    if (sent)
      EXPECT_EQ(reqs[0].header("If-None-Match").value_or("<absent>"), tag);
    else
      EXPECT_FALSE(reqs[0].has("If-None-Match"));
  }
}

// ---- addresses ----------------------------------------------------------

TEST_F(BlockingTransport, RefusedAddressesOpenNoConnection) {
  HttpsServer srv(answer(200, "{}"));
  const std::string port = std::to_string(srv.port());
  const std::string report_host = KIV_REPORT_HOST;
  const std::string install = std::string("https://") + KIV_INSTALL_HOST + "/v1/install";
  const std::vector<std::string> refused_everywhere = {
      "https://example.org/v1/reports",
      "https://user@127.0.0.1:" + port + "/v1/reports",
      "https://127.0.0.1:" + port + "/a b",
      "ftp://127.0.0.1:" + port + "/",
      "",
  };
  for (const auto& a : refused_everywhere) {
    SCOPED_TRACE(a);
    for (qv::PostResult r : {poster.post_json(a, "k", "{}"), poster.get_json(a), poster.post_anonymous_json(a, "{}"),
                             fetcher.get(a, 100)}) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.error, "the address is not allowed");
      EXPECT_EQ(r.body, "");
    }
    qv::FetchResult f = fetcher.get_conditional(a, 100, "\"t\"");
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.error, "the address is not allowed");
    EXPECT_FALSE(f.not_modified);
  }
  // The install-count host is for the anonymous post only, and the report
  // server is not a place for the anonymous post.
  EXPECT_EQ(poster.post_json(install, "k", "{}").error, "the address is not allowed");
  EXPECT_EQ(poster.get_json(install).error, "the address is not allowed");
  EXPECT_EQ(fetcher.get(install, 100).error, "the address is not allowed");
  EXPECT_EQ(poster.post_anonymous_json("https://" + report_host + "/v1/install", "{}").error,
            "the address is not allowed");
  EXPECT_EQ(srv.connection_count(), 0);
}

TEST_F(BlockingTransport, AddressThatDoesNotParseStrictlyIsNotValid) {
  HttpsServer srv(answer(200, "{}"));
  for (const std::string& a : {srv.url("/a%zz"), srv.url("/a<b>")}) {
    SCOPED_TRACE(a);
    qv::PostResult r = poster.get_json(a);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "the address is not valid");
    EXPECT_EQ(fetcher.get_conditional(a, 100, "").error, "the address is not valid");
  }
  EXPECT_EQ(srv.connection_count(), 0);
}

// ---- failures of the network ------------------------------------------------

TEST_F(BlockingTransport, UnreachableHostGivesNoAnswer) {
  const std::string a = "https://127.0.0.1:" + std::to_string(kivtest::closed_port()) + "/v1/reports";
  qv::PostResult r = poster.post_json(a, "k", "{}");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(r.body, "");
}

TEST_F(BlockingTransport, UntrustedCertificateGivesNoAnswer) {
  HttpsServer srv(answer(200, "secret"), kivtest::ServerCert::Untrusted);
  qv::PostResult r = poster.post_json(srv.url("/v1/reports"), "k", "{}");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(r.body, "");
  qv::FetchResult f = fetcher.get_conditional(srv.url("/p"), 100, "");
  EXPECT_EQ(f.status, 0);
  EXPECT_FALSE(f.error.empty());
  EXPECT_EQ(srv.request_count(), 0u);  // nothing was sent over the connection
}

// A transfer that breaks after the status line is no answer, whatever the
// status said: the body would be cut.
TEST_F(BlockingTransport, TransferBrokenAfterTheStatusLineIsNoAnswer) {
  struct Case {
    const char* name;
    kivtest::Handler handler;
  };
  const std::vector<Case> cases = {
      {"dropped before the status line", [](HttpExchange& ex) { ex.drop(); }},
      {"dropped mid-body",
       [](HttpExchange& ex) {
         ex.send_head(200, {{"Content-Length", "1000"}, {"ETag", "\"t\""}});
         ex.send(std::string(400, 'x'));
         ex.drop();
       }},
      {"dropped mid-body of an error status",
       [](HttpExchange& ex) {
         ex.send_head(500, {{"Content-Length", "1000"}});
         ex.send(std::string(400, 'x'));
         ex.drop();
       }},
      {"dropped inside a chunked body",
       [](HttpExchange& ex) {
         ex.send_head(200, {{"Transfer-Encoding", "chunked"}});
         ex.send("64\r\n" + std::string(100, 'x') + "\r\n3e8\r\n" + std::string(10, 'y'));
         ex.drop();
       }},
      {"TLS stream broken mid-body",
       [](HttpExchange& ex) {
         ex.send_head(200, {{"Content-Length", "1000"}});
         ex.send(std::string(400, 'x'));
         ex.break_tls();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpsServer srv(c.handler);
    qv::PostResult p = poster.post_json(srv.url("/v1/reports"), "k", "{}");
    EXPECT_EQ(p.status, 0);
    EXPECT_FALSE(p.error.empty());
    EXPECT_EQ(p.body, "");
    qv::PostResult g = poster.get_json(srv.url("/v1/status/x"));
    EXPECT_EQ(g.status, 0);
    EXPECT_FALSE(g.error.empty());
    EXPECT_EQ(g.body, "");
    qv::FetchResult f = fetcher.get_conditional(srv.url("/p"), 5000, "");
    EXPECT_EQ(f.status, 0);
    EXPECT_FALSE(f.error.empty());
    EXPECT_EQ(f.body, "");
    EXPECT_EQ(f.etag, "");
    EXPECT_EQ(poster.post_anonymous_json(srv.url("/v1/install"), "{}").status, 0);
  }
}

TEST_F(BlockingTransport, SilenceLongerThanTheTransferTimeoutCancels) {
  // The server keeps silent until it is stopped: only the 300 ms timeout
  // can end the call, and then says "Operation canceled" (a closed
  // connection would say otherwise).
  kivui::QtReportPoster quick(300);
  for (bool head_first : {false, true}) {
    SCOPED_TRACE(head_first);
    HttpsServer srv([=](HttpExchange& ex) {
      if (head_first) ex.send_head(200, {{"Content-Length", "10"}});
      ex.pause(60s);
    });
    qv::PostResult r = quick.get_json(srv.url("/v1/status/x"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, kCancelled);
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(BlockingTransport, WatchdogEndsATransferThatKeepsDripping) {
  // One byte every 100 ms never trips the transfer timeout (1500 ms, longer
  // in the sanitizer builds, where the handshake alone can take a second; a
  // wide margin, so a loaded machine cannot trip it either); the watchdog
  // (timeout + 5000 ms) ends the call. The answer would take 30 s.
  HttpsServer srv([](HttpExchange& ex) {
    ex.send_head(200, {{"Content-Length", "300"}});
    ex.drip(std::string(300, 'x'), 1, 100ms);
  });
  const int timeout = 1500 * kSlower;
  kivui::QtPriceFetcher slow(timeout);
  QElapsedTimer clock;
  clock.start();
  qv::FetchResult r = slow.get_conditional(srv.url("/p"), 1000, "");
  const qint64 ms = clock.elapsed();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, kCancelled);
  EXPECT_EQ(r.body, "");
  // Not the transfer timeout: a coarse Qt timer may fire up to 5 % early,
  // and the watchdog no earlier than that.
  EXPECT_GE(ms, (timeout + 5000) * 95 / 100);
  EXPECT_LT(ms, 30000);
}

// ---- byte caps ----------------------------------------------------------

TEST_F(BlockingTransport, AnnouncedLengthAboveTheCapIsStoppedAtOnce) {
  struct Case {
    std::size_t announced;
    int want_status;
  };
  for (const Case& c : {Case{65536, 200}, Case{65537, 0}, Case{3000000, 0}}) {
    SCOPED_TRACE(c.announced);
    // Above the cap the answer never completes and the connection stays
    // open: "too large" can only come from the length the head announces.
    HttpsServer srv([&](HttpExchange& ex) {
      ex.send_head(200, {{"Content-Length", std::to_string(c.announced)}});
      ex.send(std::string(std::min<std::size_t>(c.announced, 65536), 'x'));
      if (c.announced > 65536) ex.pause(60s);
    });
    qv::PostResult g = poster.get_json(srv.url("/g"));
    qv::PostResult p = poster.post_json(srv.url("/p"), "k", "{}");
    qv::PostResult a = poster.post_anonymous_json(srv.url("/a"), "{}");
    for (const qv::PostResult& r : {g, p, a}) {
      EXPECT_EQ(r.status, c.want_status);
      EXPECT_EQ(r.error, c.want_status ? "" : kTooLarge);
    }
    EXPECT_EQ(g.body.size(), c.want_status ? 65536u : 0u);
    EXPECT_EQ(p.body.size(), c.want_status ? 65536u : 0u);
    EXPECT_EQ(a.body, "");
  }
  // The fetcher's cap is the caller's limit.
  for (const Case& c : {Case{1000, 200}, Case{1001, 0}}) {
    HttpsServer srv(sized(c.announced));
    qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), 1000, "");
    EXPECT_EQ(r.status, c.want_status) << c.announced;
    EXPECT_EQ(r.too_large, c.want_status == 0);
    EXPECT_EQ(r.error, c.want_status ? "" : "the answer is larger than 1000 bytes");
    EXPECT_EQ(r.body.size(), c.want_status ? c.announced : 0u);
  }
}

TEST_F(BlockingTransport, UnannouncedAnswerLargerThanCapPlusOneIsStopped) {
  struct Case {
    std::size_t sent;
    int get_status;  // get_json: up to 65537 bytes come back
    std::size_t get_body;
  };
  for (const Case& c : {Case{65536, 200, 65536}, Case{65537, 200, 65537}, Case{65538, 0, 0}, Case{4000000, 0, 0}}) {
    SCOPED_TRACE(c.sent);
    // Beyond the cap the server holds the connection open: the answer is
    // stopped by the reader, not by its end or by the timeout.
    HttpsServer srv(c.get_status ? unsized(c.sent) : unsized_held_open(c.sent));
    qv::PostResult g = poster.get_json(srv.url("/g"));
    EXPECT_EQ(g.status, c.get_status);
    EXPECT_EQ(g.body.size(), c.get_body);
    EXPECT_EQ(g.error, c.get_status ? "" : kTooLarge);
  }
  // The fetcher returns up to max_bytes + 1 so its caller sees the excess.
  for (const Case& c : {Case{1000, 200, 1000}, Case{1001, 200, 1001}, Case{1002, 0, 0}}) {
    HttpsServer srv(c.get_status ? unsized(c.sent) : unsized_held_open(c.sent));
    qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), 1000, "");
    EXPECT_EQ(r.status, c.get_status) << c.sent;
    EXPECT_EQ(r.too_large, c.get_status == 0);
    EXPECT_EQ(r.body.size(), c.get_body) << c.sent;
  }
}

TEST_F(BlockingTransport, PostJsonAnswerLargerThanItsCapIsAFailureNotACutBody) {
  {
    HttpsServer srv(unsized(65536));
    qv::PostResult r = poster.post_json(srv.url("/v1/reports"), "k", "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), 65536u);
  }
  {
    HttpsServer srv(unsized(65537));
    qv::PostResult r = poster.post_json(srv.url("/v1/reports"), "k", "{}");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, kivui::QtReportPoster::kAnswerTooLarge);
    EXPECT_EQ(r.body, "");
  }
}

// ---- answers ------------------------------------------------------------

TEST_F(BlockingTransport, ACompressedAnswerThatCannotBeUnpackedSaysWhy) {
  HttpsServer srv(answer(200, "this is not gzip data at all", {{"Content-Encoding", "gzip"}}));
  qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), 1000, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.too_large);
  EXPECT_EQ(r.error.rfind("Decompression failed: ", 0), 0u) << r.error;
  EXPECT_GT(r.error.size(), std::string("Decompression failed: ").size() + 5) << r.error;
}

namespace {

// n zero bytes, gzip-compressed: a small answer that unpacks to n bytes.
std::string gzip_zeros(std::size_t n) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buf[65536];
  for (std::size_t left = n;;) {
    const std::size_t take = std::min(left, zeros.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = static_cast<uInt>(take);
    left -= take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH && rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

}  // namespace

// A compressed answer that unpacks past the cap is too large, whichever
// check stops it (the cap while reading, or the unpacker's own limit).
TEST_F(BlockingTransport, ACompressedAnswerThatUnpacksPastTheCapIsTooLarge) {
  const std::string bomb = gzip_zeros(std::size_t{24} << 20);
  for (const std::size_t cap : {std::size_t{1000}, std::size_t{16} << 20}) {
    SCOPED_TRACE(cap);
    HttpsServer srv(answer(200, bomb, {{"Content-Encoding", "gzip"}}));
    const qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), cap, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.too_large) << r.error;
  }
}

TEST_F(BlockingTransport, ErrorStatusesAndRedirectsAreAnswers) {
  struct Case {
    int status;
    HeaderList headers;
  };
  const std::vector<Case> cases = {
      {404, {}},
      {500, {}},
      {400, {}},
      {403, {}},
      {503, {}},
      {302, {{"Location", "/elsewhere"}}},
      {301, {{"Location", "https://example.org/"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpsServer srv(answer(c.status, "body of " + std::to_string(c.status), c.headers));
    for (qv::PostResult r : {poster.post_json(srv.url("/r"), "k", "{}"), poster.get_json(srv.url("/r")),
                             fetcher.get(srv.url("/r"), 100)}) {
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.body, "body of " + std::to_string(c.status));
    }
    qv::PostResult a = poster.post_anonymous_json(srv.url("/v1/install"), "{}");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, "");
    // Every call reached this server once: no redirect was followed.
    EXPECT_EQ(srv.request_count(), 4u);
    for (const auto& r : srv.requests()) EXPECT_NE(r.path(), "/elsewhere");
  }
}

TEST_F(BlockingTransport, ConditionalGetReturnsEntityTagAndNotModified) {
  {
    HttpsServer srv(answer(200, R"({"p":1})", {{"ETag", "\"v2\""}}));
    qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), 100, "\"v1\"");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"p":1})");
    EXPECT_EQ(r.etag, "\"v2\"");
    EXPECT_FALSE(r.not_modified);
    EXPECT_EQ(r.error, "");
  }
  for (const std::string& etag : {std::string("\"v2\""), std::string()}) {
    SCOPED_TRACE(etag);
    HttpsServer srv([etag](HttpExchange& ex) {
      HeaderList h{{"Connection", "close"}};
      if (!etag.empty()) h.emplace_back("ETag", etag);
      ex.send_head(304, h);
    });
    qv::FetchResult r = fetcher.get_conditional(srv.url("/p"), 100, "\"v2\"");
    EXPECT_EQ(r.status, 304);
    EXPECT_TRUE(r.not_modified);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.etag, etag);
    EXPECT_EQ(r.error, "");
  }
}

TEST_F(BlockingTransport, AnonymousPostNeverReturnsABody) {
  HttpsServer srv(answer(200, R"({"ok":true})"));
  qv::PostResult r = poster.post_anonymous_json(srv.url("/v1/install"), R"({"event":"install"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body, "");
  ASSERT_EQ(srv.request_count(), 1u);
  EXPECT_EQ(srv.requests()[0].body, R"({"event":"install"})");
}

TEST_F(BlockingTransport, CookiesAreNeverSentBack) {
  HttpsServer srv(answer(200, "{}", {{"Set-Cookie", "sid=abc; Path=/"}, {"Set-Cookie", "other=1"}}));
  poster.get_json(srv.url("/a"));
  poster.post_json(srv.url("/a"), "k", "{}");
  fetcher.get(srv.url("/a"), 100);
  fetcher.get_conditional(srv.url("/a"), 100, "");
  auto reqs = srv.requests();
  ASSERT_EQ(reqs.size(), 4u);
  for (const auto& r : reqs) EXPECT_FALSE(r.has("Cookie"));
}

// ---- threads ------------------------------------------------------------

TEST_F(BlockingTransport, BlockingCallsWorkFromPlainWorkerThreads) {
  HttpsServer srv([](HttpExchange& ex) {
    ex.pause(50ms);
    ex.respond(200, "answer to " + ex.request().path());
  });
  // Several workers share one poster and one fetcher, as the job runners do.
  constexpr int kWorkers = 4;
  std::vector<qv::PostResult> got(kWorkers);
  std::vector<qv::FetchResult> fetched(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      got[i] = poster.get_json(srv.url("/w" + std::to_string(i)));
      fetched[i] = fetcher.get_conditional(srv.url("/f" + std::to_string(i)), 100, "");
    });
  }
  for (auto& t : workers) t.join();
  for (int i = 0; i < kWorkers; ++i) {
    EXPECT_EQ(got[i].status, 200);
    EXPECT_EQ(got[i].body, "answer to /w" + std::to_string(i));
    EXPECT_EQ(fetched[i].status, 200);
    EXPECT_EQ(fetched[i].body, "answer to /f" + std::to_string(i));
  }
}

}  // namespace
