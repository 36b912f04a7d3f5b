// The icon cache through the real icon transport against a local HTTPS
// server standing in for the price server and the image host.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <atomic>

#include "icon_test_support.h"
#include "market/page/icon_cache.h"
#include "market/page/icon_list.h"
#include "net/icon_fetcher.h"
#include "testsupport/net/https_server.h"
#include "testsupport/net/qt_wait.h"
#include "testsupport/tempdir.h"

namespace {

using namespace kivui::auc;
using icontest::address;

// Sends image-host addresses to the local server, everything else as it is.
class LocalImageHost : public IconFetcher {
 public:
  // Both arguments are kept as references, so the transport and the server must outlive this
  // object.
  LocalImageHost(IconFetcher& inner, const kivtest::HttpsServer& server) : inner_(inner), server_(server) {}
  void get(const QUrl& a, long long max_bytes, const QByteArray& etag, std::function<void(IconReply)> done) override {
    QUrl target = a;
    // Only the path is carried over to the local server. List requests already go to the server's
    // origin and pass through unchanged, as do the size limit, the tag and the callback.
    if (a.host() == QString::fromStdString(icontest::host()))
      target = QUrl(QString::fromStdString(server_.url(a.path().toStdString())), QUrl::StrictMode);
    inner_.get(target, max_bytes, etag, std::move(done));
  }

 private:
  IconFetcher& inner_;
  const kivtest::HttpsServer& server_;
};

TEST(IconFetch, ListAndPicturesOverHttps) {
  icontest::gui_app();
  kivtest::trust_test_ca();
  const long long now = QDateTime::currentSecsSinceEpoch();
  const QByteArray list = icontest::list_answer(
      "eu", now - 60, {{1, address("one.png", "eu")}, {2, address("two.jpg", "eu")}, {3, address("big.png", "eu")}});
  const QByteArray one = icontest::picture(5, 5), two = icontest::picture(7, 3, "JPEG");
  // Atomic, so the counts hold whichever thread the handlers run on.
  std::atomic<int> list_hits{0}, picture_hits{0}, not_modified{0};
  // The handlers capture the bodies and counters by reference. The server is declared after them
  // and so is destroyed before them.
  kivtest::HttpsServer server(
      kivtest::Routes()
          .on("GET", "/v2/prices/eu/icons",
              [&](kivtest::HttpExchange& ex) {
                ++list_hits;
                // The tag is compared with its quotes. A request without the header falls back to
                // an empty string and gets the full list.
                if (ex.request().header("If-None-Match").value_or("") == "\"L1\"") {
                  ++not_modified;
                  ex.send_head(304, {{"ETag", "\"L1\""}, {"Connection", "close"}});
                } else {
                  ex.respond(200, std::string(list.constData(), list.size()), {{"ETag", "\"L1\""}});
                }
              })
          .on_prefix("GET", "/eu/icons/56/", [&](kivtest::HttpExchange& ex) {
            // Any other name under the prefix, here big.png, gets 262145 bytes, one more than the
            // 262144 the cache accepts for a picture.
            ++picture_hits;
            const std::string p = ex.request().path();
            if (p.ends_with("/one.png"))
              ex.respond(200, std::string(one.constData(), one.size()));
            else if (p.ends_with("/two.jpg"))
              ex.respond(200, std::string(two.constData(), two.size()));
            else
              ex.respond(200, std::string(262145, 'x'));
          }));
  kivtest::TempDir tmp;
  const QString folder = QString::fromStdString(tmp.sub("icons"));
  // Declared before the caches, which keep using the transport through the wrapper until they are
  // destroyed.
  kivui::QtIconFetcher transport(5000);
  LocalImageHost fetcher(transport, server);

  {
    // The block ends this cache before the next one opens the same folder, so the second can know
    // only what was saved to disk. The clock stands still, so no hold runs out during the block.
    IconCache cache(folder, &fetcher, [now] { return now; });
    cache.set_source(server.origin(), "eu", true);
    ASSERT_TRUE(kivtest::run_qt_until([&] { return !cache.state().list_asking; }, std::chrono::seconds(10)));
    ASSERT_EQ(cache.state().icons.size(), 3);
    EXPECT_EQ(cache.state().list_etag, "\"L1\"");
    // These first calls return no picture yet. They only queue the names, and the work is done
    // while the wait below runs the event loop.
    for (long long id : {1, 2, 3}) cache.icon(id);
    // Both conditions are needed: in_flight is still 0 while names are queued and no request has
    // started.
    ASSERT_TRUE(kivtest::run_qt_until([&] { return cache.state().wanted.isEmpty() && cache.state().in_flight == 0; },
                                      std::chrono::seconds(10)));
    EXPECT_EQ(cache.icon(1).size(), QSize(5, 5));
    EXPECT_EQ(cache.icon(2).size(), QSize(7, 3));
    EXPECT_TRUE(cache.icon(3).isNull());  // over the limit: held back
    EXPECT_EQ(cache.state().failures.value("big.png"), 1);
    EXPECT_TRUE(QFileInfo::exists(folder + "/one.png"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/two.jpg"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/big.png"));
    // One request for each picture. Asking for picture 3 again above sent nothing, because its
    // failure holds it back.
    EXPECT_EQ(picture_hits.load(), 3);
  }
  EXPECT_EQ(list_hits.load(), 1);

  // A second cache an hour later: the list is confirmed with 304, the pictures come from disk.
  IconCache again(folder, &fetcher, [now] { return now + 3600; });
  again.set_source(server.origin(), "eu", true);
  // Checked before the event loop runs, so the three entries can only come from the saved list,
  // not from the server's answer.
  EXPECT_EQ(again.state().icons.size(), 3);
  ASSERT_TRUE(kivtest::run_qt_until([&] { return !again.state().list_asking; }, std::chrono::seconds(10)));
  EXPECT_EQ(not_modified.load(), 1);
  EXPECT_EQ(again.state().list_confirmed, now + 3600);
  // Picture 3 is left out: it has no file on disk, so asking for it could reach the server and
  // raise the count checked at the end.
  again.icon(1);
  again.icon(2);
  ASSERT_TRUE(kivtest::run_qt_until([&] { return again.state().wanted.isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(again.icon(1).isNull());
  EXPECT_FALSE(again.icon(2).isNull());
  EXPECT_EQ(picture_hits.load(), 3);
}

}  // namespace
