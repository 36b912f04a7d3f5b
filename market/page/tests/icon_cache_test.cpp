#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

#include <functional>
#include <memory>

#include "icon_test_support.h"
#include "market/page/icon_cache.h"
#include "market/page/icon_list.h"
#include "testsupport/net/qt_wait.h"
#include "testsupport/tempdir.h"

namespace kivui::auc {

// The cache's test seam: one step of the pump, one file read, and the
// memory table, which would take thousands of files to fill otherwise.
struct IconCacheTestAccess {
  static void pump(IconCache& c) { c.pump(); }
  static bool load_file(IconCache& c, const QString& name) { return c.load_file(name); }
  static QHash<QString, LoadedIcon>& loaded(IconCache& c) { return c.state_.loaded; }
};

}  // namespace kivui::auc

namespace {

using namespace kivui::auc;
using icontest::address;
using icontest::list_answer;
using icontest::ScriptedIconFetcher;

const std::string kOrigin = std::string("https://") + KIV_PRICE_HOST;

class IconCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    icontest::gui_app();
    folder = QString::fromStdString(tmp.sub("icons"));
    QDir().mkpath(folder);
  }
  std::unique_ptr<IconCache> make(bool with_fetcher = true) {
    auto c = std::make_unique<IconCache>(folder, with_fetcher ? &fetcher : nullptr, [this] { return now; });
    c->on_change = [this] { ++changes; };
    return c;
  }
  // Lets the posted pumps and notifications run: a chain of zero-delay calls
  // queued behind them ends after every shorter chain the cache queued
  // before it (the cache's own chains here are a few calls long).
  static void settle() {
    QObject context;
    int left = 8;
    std::function<void()> step = [&] {
      if (--left > 0) QTimer::singleShot(0, &context, step);
    };
    QTimer::singleShot(0, &context, step);
    ASSERT_TRUE(kivtest::run_qt_until([&] { return left == 0; }, std::chrono::seconds(10)));
  }
  QString path(const QString& name) const { return folder + "/" + name; }
  void put_picture(const QString& name, long long mtime, int side = 4) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(icontest::picture(side, side));
    f.close();
    icontest::set_mtime(path(name), mtime);
  }
  void put_list(const QString& region, long long updated, long long confirmed, const QByteArray& etag,
                const std::vector<std::pair<long long, QString>>& entries) {
    ASSERT_TRUE(save_icon_list(folder, region, list_answer(region, updated, entries), confirmed, etag));
  }

  kivtest::TempDir tmp;
  QString folder;
  ScriptedIconFetcher fetcher;
  long long now = QDateTime::currentSecsSinceEpoch();
  int changes = 0;
};

TEST_F(IconCacheTest, ListFromTheServerThenPicturesFromDiskAndNetwork) {
  put_picture("on_disk.png", now - 100);
  auto c = make();
  EXPECT_TRUE(c->icon(1).isNull());  // no list: nothing asked
  settle();
  EXPECT_TRUE(fetcher.pending.empty());

  c->set_source(kOrigin, "eu", true);
  ASSERT_EQ(fetcher.pending.size(), 1u);
  EXPECT_EQ(fetcher.pending[0].address.toString().toStdString(), kOrigin + "/v2/prices/eu/icons");
  EXPECT_EQ(fetcher.pending[0].max_bytes, 8388608);
  EXPECT_TRUE(fetcher.pending[0].etag.isEmpty());
  const QByteArray body =
      list_answer("eu", now - 60, {{1, address("On_Disk.png", "eu")}, {2, address("net.png", "eu")}});
  ASSERT_TRUE(fetcher.answer("/icons", 200, body, "\"L1\""));
  settle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(c->state().icons.size(), 2);
  EXPECT_EQ(QByteArray::fromStdString(kivtest::TempDir::read(icon_list_file(folder, "eu").toStdString())),
            "dovrane-icons 1 " + QByteArray::number(now) + " \"L1\"\n" + body);

  EXPECT_TRUE(c->icon(1).isNull());
  EXPECT_TRUE(c->icon(2).isNull());
  EXPECT_TRUE(c->icon(3).isNull());  // not in the list: no request
  EXPECT_TRUE(c->icon(2).isNull());  // asked once while wanted
  settle();
  EXPECT_FALSE(c->icon(1).isNull());  // from disk
  EXPECT_EQ(fetcher.picture_requests, 1);
  ASSERT_EQ(fetcher.waiting("net.png"), 1u);
  EXPECT_EQ(fetcher.pending.back().max_bytes, 262144);
  EXPECT_TRUE(fetcher.answer("net.png", 200, icontest::picture(6, 6)));
  settle();
  EXPECT_EQ(c->icon(2).size(), QSize(6, 6));
  EXPECT_TRUE(QFileInfo::exists(path("net.png")));
  EXPECT_EQ(c->state().in_flight, 0);
  EXPECT_TRUE(c->state().wanted.isEmpty());

  // The next sync within the hour does not ask for the list again.
  c->set_source(kOrigin, "eu", true);
  EXPECT_EQ(fetcher.list_requests, 1);
  // A second cache reads the list and the pictures from disk only.
  ScriptedIconFetcher second_fetcher;
  IconCache second(folder, &second_fetcher, [this] { return now + 10; });
  second.set_source(kOrigin, "eu", true);
  EXPECT_EQ(second_fetcher.list_requests, 0);
  EXPECT_EQ(second.state().list_etag, "\"L1\"");
  second.icon(1);
  second.icon(2);
  settle();
  EXPECT_FALSE(second.icon(1).isNull());
  EXPECT_FALSE(second.icon(2).isNull());
  EXPECT_EQ(second_fetcher.picture_requests, 0);
}

TEST_F(IconCacheTest, PictureFailuresBackOffAndASuccessClearsThem) {
  put_list("us", now, now, "\"t\"", {{7, address("bad.png")}});
  auto c = make();
  c->set_source(kOrigin, "us", true);
  EXPECT_EQ(fetcher.list_requests, 0);  // confirmed now: not due
  const long long holds[] = {900, 3600, 21600, 21600};
  for (long long hold : holds) {
    c->icon(7);
    settle();
    ASSERT_EQ(fetcher.waiting("bad.png"), 1u);
    EXPECT_TRUE(fetcher.answer("bad.png", 500));
    settle();
    EXPECT_EQ(c->state().retry_after.value("bad.png"), now + hold);
    c->icon(7);
    settle();
    EXPECT_EQ(fetcher.waiting("bad.png"), 0u);  // held back
    now += hold;
  }
  EXPECT_EQ(c->state().failures.value("bad.png"), 4);
  c->icon(7);
  settle();
  // A body that is not a picture, a picture too big, then a good one.
  EXPECT_TRUE(fetcher.answer("bad.png", 200, "GIF89a"));
  settle();
  EXPECT_EQ(c->state().failures.value("bad.png"), 5);
  now += 21600;
  c->icon(7);
  settle();
  QByteArray big = icontest::picture(8, 8);
  big.append(QByteArray(262145 - big.size(), '\0'));
  EXPECT_TRUE(fetcher.answer("bad.png", 200, big));
  settle();
  EXPECT_EQ(c->state().failures.value("bad.png"), 6);
  EXPECT_FALSE(QFileInfo::exists(path("bad.png")));
  now += 21600;
  c->icon(7);
  settle();
  EXPECT_TRUE(fetcher.answer("bad.png", 200, icontest::picture(3, 3)));
  settle();
  EXPECT_FALSE(c->state().failures.contains("bad.png"));
  EXPECT_FALSE(c->state().retry_after.contains("bad.png"));
  EXPECT_FALSE(c->icon(7).isNull());
}

TEST_F(IconCacheTest, ListAnswers) {
  auto c = make();
  c->set_source(kOrigin, "us", true);
  // 304 without a held body is a failure: held back 900 s.
  EXPECT_TRUE(fetcher.answer("/icons", 304));
  EXPECT_EQ(c->state().list_retry_at, now + 900);
  c->set_source(kOrigin, "us", true);
  EXPECT_EQ(fetcher.list_requests, 1);
  now += 900;
  c->set_source(kOrigin, "us", true);
  ASSERT_EQ(fetcher.list_requests, 2);
  // Another region, a stale list, a bad body, a status: held back, nothing taken.
  for (const QByteArray& bad : {list_answer("eu", now, {}), list_answer("us", now - 2592001, {}), QByteArray("{}")}) {
    ASSERT_TRUE(fetcher.answer("/icons", 200, bad));
    EXPECT_EQ(c->state().list_retry_at, now + 900);
    EXPECT_TRUE(c->state().icons.isEmpty());
    now += 900;
    c->set_source(kOrigin, "us", true);
  }
  ASSERT_TRUE(fetcher.answer("/icons", 200, list_answer("us", now + 2592000, {{1, address("a.png")}}), "\"x y\""));
  EXPECT_EQ(c->state().icons.size(), 1);
  EXPECT_TRUE(c->state().list_etag.isEmpty());  // a tag with a space is not kept
  // Without a kept tag the next request carries none; a valid one is kept.
  now += 3600;
  c->set_source(kOrigin, "us", true);
  ASSERT_EQ(fetcher.pending.size(), 1u);
  EXPECT_TRUE(fetcher.pending[0].etag.isEmpty());
  ASSERT_TRUE(fetcher.answer("/icons", 200, list_answer("us", now, {{1, address("a.png")}}), "\"e\""));
  EXPECT_EQ(c->state().list_etag, "\"e\"");
  // 304 with a held body renews the confirmation only.
  now += 3600;
  const QByteArray held = c->state().list_body;
  c->set_source(kOrigin, "us", true);
  ASSERT_EQ(fetcher.pending.size(), 1u);
  EXPECT_EQ(fetcher.pending[0].etag, "\"e\"");
  settle();
  const int before = changes;
  ASSERT_TRUE(fetcher.answer("/icons", 304));
  settle();
  EXPECT_EQ(c->state().list_confirmed, now);
  EXPECT_EQ(c->state().list_body, held);
  EXPECT_EQ(changes, before);
  EXPECT_TRUE(QByteArray::fromStdString(kivtest::TempDir::read(icon_list_file(folder, "us").toStdString()))
                  .startsWith("dovrane-icons 1 " + QByteArray::number(now) + " \"e\"\n"));

  // A reply that arrives after the region changed is dropped; the new region's list is asked for.
  now += 3600;
  c->set_source(kOrigin, "us", true);
  ASSERT_EQ(fetcher.waiting("/us/icons"), 1u);
  c->set_source(kOrigin, "kr", true);
  EXPECT_TRUE(c->state().icons.isEmpty());
  EXPECT_EQ(fetcher.waiting("/kr/icons"), 0u);  // one list request at a time
  ASSERT_TRUE(fetcher.answer("/us/icons", 200, list_answer("us", now, {{1, address("a.png")}})));
  EXPECT_TRUE(c->state().icons.isEmpty());
  EXPECT_EQ(fetcher.waiting("/kr/icons"), 1u);
  // A region that gives no address: no source, no request.
  ASSERT_TRUE(fetcher.answer("/kr/icons", 0));
  c->set_source(kOrigin, "xx", true);
  EXPECT_TRUE(c->state().region.isEmpty());
  EXPECT_TRUE(fetcher.pending.empty());
}

TEST_F(IconCacheTest, DownloadsOffAndOnAndNoFetcher) {
  put_list("us", now, now, "", {{1, address("a.png")}, {2, address("b.png")}, {3, address("c.png")}});
  auto c = make();
  c->set_source(kOrigin, "us", false);
  c->icon(1);
  settle();
  EXPECT_EQ(fetcher.picture_requests, 0);
  EXPECT_EQ(c->state().retry_after.value("a.png"), now + 900);  // held without a failure
  EXPECT_FALSE(c->state().failures.contains("a.png"));
  c->set_source(kOrigin, "us", true);  // lifts holds without failures
  EXPECT_FALSE(c->state().retry_after.contains("a.png"));
  c->icon(1);
  c->icon(2);
  settle();
  EXPECT_EQ(fetcher.picture_requests, 2);
  ASSERT_TRUE(fetcher.answer("b.png", 404));
  settle();
  EXPECT_TRUE(c->state().retry_after.contains("b.png"));
  // Downloads off: the queue empties, in-flight requests finish normally.
  c->icon(3);
  c->set_source(kOrigin, "us", false);
  settle();
  EXPECT_FALSE(c->state().wanted.contains("c.png"));
  EXPECT_EQ(fetcher.picture_requests, 2);
  ASSERT_TRUE(fetcher.answer("a.png", 200, icontest::picture(2, 2)));
  settle();
  EXPECT_FALSE(c->icon(1).isNull());
  c->set_source(kOrigin, "us", true);
  EXPECT_TRUE(c->state().retry_after.contains("b.png"));  // a hold after a real failure stays

  // Background mode: pictures only from disk.
  IconCache bare(folder, nullptr, [this] { return now; });
  bare.set_source(kOrigin, "us", true);
  EXPECT_EQ(bare.state().icons.size(), 3);
  bare.icon(1);
  bare.icon(3);
  settle();
  EXPECT_FALSE(bare.icon(1).isNull());
  EXPECT_EQ(bare.state().retry_after.value("c.png"), now + 900);
  EXPECT_TRUE(bare.state().failures.isEmpty());
}

TEST_F(IconCacheTest, InFlightCapDiskBatchesAndTheLoadedCap) {
  std::vector<std::pair<long long, QString>> entries;
  for (int i = 1; i <= 40; ++i) entries.emplace_back(i, address(QString("p%1.png").arg(i)));
  put_list("us", now, now, "", entries);
  for (int i = 1; i <= 20; ++i) put_picture(QString("p%1.png").arg(i), now - 10);
  auto c = make();
  c->set_source(kOrigin, "us", true);
  for (int i = 1; i <= 40; ++i) c->icon(i);
  EXPECT_EQ(c->state().disk_queue.size(), 40);
  IconCacheTestAccess::pump(*c);  // one call takes 16 names off the disk queue
  EXPECT_EQ(c->state().disk_queue.size(), 24);
  EXPECT_EQ(c->state().loaded.size(), 16);
  settle();
  EXPECT_EQ(c->state().loaded.size(), 20);
  EXPECT_EQ(c->state().in_flight, 4);
  EXPECT_EQ(fetcher.picture_requests, 4);
  while (!fetcher.pending.empty()) {
    fetcher.answer("/icons/", 200, icontest::picture(2, 2));
    EXPECT_LE(c->state().in_flight, 4);
    settle();
  }
  EXPECT_EQ(c->state().loaded.size(), 40);
  // A full table of pictures is emptied before the next one is stored.
  for (int i = c->state().loaded.size(); i < 3000; ++i)
    IconCacheTestAccess::loaded(*c).insert(QString("x%1.png").arg(i), LoadedIcon{QPixmap(), now});
  put_picture("late.png", now);
  EXPECT_TRUE(IconCacheTestAccess::load_file(*c, "late.png"));
  EXPECT_EQ(c->state().loaded.size(), 1);
}

TEST_F(IconCacheTest, FreshnessClockAndSweep) {
  // Pictures and lists more than 30 days old or ahead are stale.
  put_list("us", now - 2592001, now, "", {{1, address("a.png")}});
  auto c = make();
  c->set_source(kOrigin, "us", false);
  EXPECT_TRUE(c->state().icons.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(icon_list_file(folder, "us")));
  put_list("eu", now + 2592000, now, "",
           {{1, address("old.png", "eu")},
            {2, address("ahead.png", "eu")},
            {3, address("big.png", "eu")},
            {4, address("ok.png", "eu")}});
  c->set_source(kOrigin, "eu", false);
  EXPECT_EQ(c->state().icons.size(), 4);
  put_picture("old.png", now - 2592001);
  put_picture("ahead.png", now + 2592001);
  put_picture("ok.png", now + 2592000);
  tmp.write("icons/big.png", std::string(262145, 'x'));
  for (int i = 1; i <= 4; ++i) c->icon(i);
  settle();
  EXPECT_FALSE(c->icon(4).isNull());
  for (const char* gone : {"old.png", "ahead.png", "big.png"}) EXPECT_FALSE(QFileInfo::exists(path(gone))) << gone;
  // A held list whose updated time went stale is dropped at the next sync.
  now += 2 * 2592000 + 1;
  c->set_source(kOrigin, "eu", false);
  EXPECT_TRUE(c->state().icons.isEmpty());
  EXPECT_TRUE(c->icon(4).isNull());
  EXPECT_FALSE(c->state().loaded.contains("ok.png"));  // the day's sweep removed the file, now stale
  EXPECT_FALSE(QFileInfo::exists(path("ok.png")));

  // Sweep: stale, empty and linked pictures and lists, old temporary files; others stay.
  now = QDateTime::currentSecsSinceEpoch();
  put_picture("fresh.png", now);
  put_picture("stale.png", now - 2592001);
  tmp.write("icons/empty.png", "");
  put_picture("a.png.Ab12Cd", now - 86401);
  put_picture("b.png.Ab12Cd", now - 86000);
  put_picture("list-kr.json.zZ9yY8", now + 86401);
  put_picture("notes.txt", now - 99999999);
  put_picture("Upper.png", now - 99999999);
  const std::string outside = tmp.write("outside.png", "x");
  ASSERT_EQ(::symlink(outside.c_str(), path("link.png").toLocal8Bit().constData()), 0);
  EXPECT_EQ(c->sweep(), 5u);  // stale, empty, link, two temporary files
  std::vector<std::string> left = kivtest::names_in(folder.toStdString());
  EXPECT_EQ(left, (std::vector<std::string>{"Upper.png", "b.png.Ab12Cd", "fresh.png", "notes.txt"}));
  EXPECT_EQ(kivtest::TempDir::read(outside), "x");

  // A clock set back by more than 60 s: the list is due at once and the next sync sweeps.
  put_list("tw", now, now, "\"t\"", {{1, address("fresh.png", "tw")}});
  c->set_source(kOrigin, "tw", true);
  EXPECT_EQ(fetcher.list_requests, 0);
  const long long swept_at = c->state().last_sweep;
  now -= 61;
  c->set_source(kOrigin, "tw", true);
  EXPECT_EQ(fetcher.list_requests, 1);
  EXPECT_EQ(fetcher.pending[0].etag, "\"t\"");
  EXPECT_EQ(c->state().last_sweep, now);
  EXPECT_NE(c->state().last_sweep, swept_at);
}

TEST_F(IconCacheTest, RepliesAfterTheCacheIsGoneDoNothing) {
  put_list("us", now, now - 7200, "", {{1, address("a.png")}});
  auto c = make();
  c->set_source(kOrigin, "us", true);
  c->icon(1);
  settle();
  ASSERT_EQ(fetcher.pending.size(), 2u);  // the list and the picture
  c->icon(1);
  changes = 0;
  c.reset();
  EXPECT_TRUE(fetcher.answer("a.png", 200, icontest::picture(2, 2)));
  EXPECT_TRUE(fetcher.answer("/icons", 200, list_answer("us", now, {})));
  settle();
  EXPECT_FALSE(QFileInfo::exists(path("a.png")));
  EXPECT_EQ(changes, 0);

  set_item_icons(nullptr);
  EXPECT_EQ(item_icons(), nullptr);
  IconCache published(folder, nullptr, {});
  set_item_icons(&published);
  EXPECT_EQ(item_icons(), &published);
  set_item_icons(nullptr);
}

TEST_F(IconCacheTest, LinkedFolderIsNeverReadNorCleaned) {
  const QString real_dir = QString::fromStdString(tmp.sub("real-icons"));
  QDir().mkpath(real_dir);
  const QString linked = QString::fromStdString(tmp.sub("linked-icons"));
  ASSERT_EQ(::symlink(real_dir.toLocal8Bit().constData(), linked.toLocal8Bit().constData()), 0);
  ASSERT_TRUE(save_icon_list(real_dir, "us", list_answer("us", now, {{1, address("a.png")}}), now, ""));
  QFile empty(real_dir + "/empty.png");
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  IconCache c(linked, &fetcher, [this] { return now; });
  EXPECT_EQ(c.sweep(), 0u);
  c.set_source(kOrigin, "us", true);
  EXPECT_TRUE(c.state().icons.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(real_dir + "/empty.png"));
  ASSERT_TRUE(fetcher.answer("/icons", 200, list_answer("us", now, {{1, address("a.png")}})));
  c.icon(1);
  settle();
  ASSERT_TRUE(fetcher.answer("a.png", 200, icontest::picture(2, 2)));
  settle();
  EXPECT_FALSE(c.icon(1).isNull());  // kept in memory only
  EXPECT_FALSE(QFileInfo::exists(real_dir + "/a.png"));
}

}  // namespace
