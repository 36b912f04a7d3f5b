/*
 * Answers an item's picture from memory and works off misses in posted event loop turns. icon()
 * turns the id into a file name and want() queues it; pump() tries the disk first and then a
 * download, and either way the picture lands in the memory table and a posted on_change follows.
 * set_source() runs beside this: it picks the region's list, loads its file and asks the server
 * when the hour is over. Both chains share state_, where a name stays in wanted from the first
 * request until it is loaded, has failed or is dropped.
 */
#include "market/page/icon_cache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include <string_view>

#include "market/icon_address.h"
#include "market/page/icon_list.h"
#include "prices/price_checks.h"

namespace kivui::auc {

namespace {

constexpr long long kMonth = 2592000;
constexpr long long kDaySeconds = 86400;
constexpr int kMaxLoaded = 3000;
constexpr int kDiskBatch = 16;
constexpr int kMaxInFlight = 4;

IconCache* g_item_icons = nullptr;

std::string_view view(const QByteArray& b) { return {b.constData(), static_cast<std::size_t>(b.size())}; }

}  // namespace

void set_item_icons(IconCache* cache) { g_item_icons = cache; }
IconCache* item_icons() { return g_item_icons; }

IconCache::IconCache(QString folder, IconFetcher* fetcher, std::function<long long()> clock)
    : folder_(std::move(folder)), fetcher_(fetcher), clock_(std::move(clock)), alive_(std::make_shared<bool>(true)) {
  sweep();
}

IconCache::~IconCache() { *alive_ = false; }

long long IconCache::now() const { return clock_ ? clock_() : QDateTime::currentSecsSinceEpoch(); }

// Bounds the time on both sides, so a stamp more than a month ahead, as after a clock change,
// counts as stale like one more than a month old.
bool IconCache::fresh(long long t) const {
  const long long n = now();
  return n - kMonth <= t && t <= n + kMonth;
}

QPixmap IconCache::icon(long long item_id) {
  const QString address = state_.icons.value(item_id);
  if (address.isEmpty()) return {};  // none: an allowed address is never empty
  const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1).toLower();
  auto hit = state_.loaded.find(name);
  if (hit != state_.loaded.end()) {
    if (fresh(hit->stamp)) return hit->pixmap;
    state_.loaded.erase(hit);
  }
  want(name, address);
  return {};
}

void IconCache::want(const QString& name, const QString& address) {
  // A name in wanted already sits in a queue or has a request out, so repeated paints of one cell
  // add no work.
  if (state_.wanted.contains(name)) return;
  auto hold = state_.retry_after.constFind(name);
  if (hold != state_.retry_after.constEnd() && now() < hold.value()) return;
  state_.wanted.insert(name, address);
  state_.disk_queue.append(name);
  pump_later();
}

void IconCache::pump_later() {
  if (state_.pump_posted) return;
  state_.pump_posted = true;
  QTimer::singleShot(0, &context_, [this] {
    // Cleared before the call so that pump() can post its own next turn.
    state_.pump_posted = false;
    pump();
  });
}

void IconCache::notify_later() {
  if (state_.notify_posted) return;
  state_.notify_posted = true;
  QTimer::singleShot(0, &context_, [this] {
    state_.notify_posted = false;
    if (on_change) on_change();
  });
}

void IconCache::pump() {
  bool any_loaded = false;
  int taken = 0;
  while (!state_.disk_queue.isEmpty()) {
    // Bounds the file reads of one turn: 40 queued names take turns of 16, 16 and 8, with events
    // handled between them.
    if (taken == kDiskBatch) {
      pump_later();
      break;
    }
    const QString name = state_.disk_queue.takeFirst();
    ++taken;
    if (load_file(name)) {
      state_.wanted.remove(name);
      any_loaded = true;
    } else if (fetcher_ && state_.downloads_allowed) {
      state_.download_queue.append(name);
    } else {
      state_.wanted.remove(name);
      // This hold adds nothing to failures, so set_source() can lift it when downloads become
      // allowed, while holds of failed downloads stay.
      state_.retry_after.insert(name, now() + 900);
    }
  }
  if (state_.downloads_allowed) {
    // download() raises in_flight only when a request goes out; a refused name leaves the slot
    // free for the next one.
    while (state_.in_flight < kMaxInFlight && !state_.download_queue.isEmpty())
      download(state_.download_queue.takeFirst());
  }
  if (any_loaded) notify_later();
}

bool IconCache::load_file(const QString& name) {
  if (!is_icon_picture_name(name)) return false;
  if (QFileInfo(folder_).isSymLink()) return false;
  const QString path = folder_ + QLatin1Char('/') + name;
  const QFileInfo info(path);
  if (info.isSymLink()) {
    QFile::remove(path);
    return false;
  }
  if (!info.exists() || !info.isFile()) return false;
  const long long mtime = info.lastModified().toSecsSinceEpoch();
  QPixmap picture;
  if (info.size() >= 1 && info.size() <= kIconPictureMaxBytes && fresh(mtime)) {
    QFile f(path);
    // Reading one byte past the limit lets icon_from_bytes() refuse a file that grew after its
    // size was checked.
    if (f.open(QIODevice::ReadOnly)) picture = icon_from_bytes(f.read(kIconPictureMaxBytes + 1));
  }
  if (picture.isNull()) {
    QFile::remove(path);
    return false;
  }
  // The file's own time is kept, so the copy in memory goes stale together with the file instead
  // of starting a new month.
  keep_picture(name, picture, mtime);
  return true;
}

void IconCache::keep_picture(const QString& name, const QPixmap& pixmap, long long stamp) {
  // At the limit the whole table is emptied rather than one entry; pictures still in use are
  // looked for on disk again through icon().
  if (state_.loaded.size() >= kMaxLoaded) state_.loaded.clear();
  state_.loaded.insert(name, LoadedIcon{pixmap, stamp});
}

void IconCache::download(const QString& name) {
  const QString address = state_.wanted.value(name);
  const QByteArray utf8 = address.toUtf8();
  if (fetcher_ && qv::icon_address_allowed(view(utf8)) && icon_file_name(address) == name) {
    ++state_.in_flight;
    // The reply may arrive after the cache is gone: the lambda holds its own share of the flag and
    // reads it before touching this.
    std::shared_ptr<bool> guard = alive_;
    fetcher_->get(QUrl(address, QUrl::StrictMode), kIconPictureMaxBytes, QByteArray(),
                  [this, guard, name](IconReply reply) {
                    if (!*guard) return;
                    picture_reply(name, reply);
                  });
    return;
  }
  state_.wanted.remove(name);
  failed(name);
}

void IconCache::picture_reply(const QString& name, const IconReply& reply) {
  --state_.in_flight;
  state_.wanted.remove(name);
  const QPixmap picture = reply.status == 200 ? icon_from_bytes(reply.body) : QPixmap();
  if (picture.isNull()) {
    failed(name);
  } else {
    write_icon_file(folder_ + QLatin1Char('/') + name, reply.body);  // used from memory even when this fails
    keep_picture(name, picture, now());
    state_.failures.remove(name);
    state_.retry_after.remove(name);
    notify_later();
  }
  pump_later();
}

// Lengthens the hold with each failure in a row: 900 seconds after the first, 3600 after the
// second, 21600 from the third on. A successful download clears the count.
void IconCache::failed(const QString& name) {
  const int n = state_.failures.value(name, 0);
  state_.failures.insert(name, n + 1);
  state_.retry_after.insert(name, now() + (n == 0 ? 900 : n == 1 ? 3600 : 21600));
}

void IconCache::drop_list() {
  state_.icons.clear();
  state_.list_body.clear();
  state_.list_etag.clear();
  state_.list_updated = 0;
  state_.list_confirmed = 0;
}

void IconCache::set_source(const std::string& server_origin, const std::string& region_name, bool allow) {
  if (!allow) {
    state_.downloads_allowed = false;
    // Only names waiting for a download are dropped; those with a request out stay in wanted until
    // picture_reply() removes them.
    for (const QString& name : state_.download_queue) state_.wanted.remove(name);
    state_.download_queue.clear();
  } else if (!state_.downloads_allowed) {
    for (auto it = state_.retry_after.begin(); it != state_.retry_after.end();) {
      if (!state_.failures.contains(it.key()))
        it = state_.retry_after.erase(it);
      else
        ++it;
    }
    state_.downloads_allowed = true;
  }

  QString new_region, new_address;
  if (std::optional<QUrl> url = icon_list_url(server_origin, region_name)) {
    new_region = QString::fromStdString(region_name);
    new_address = url->toString(QUrl::FullyEncoded);
  }
  if (new_region == state_.region && new_address == state_.list_address) {
    if (!state_.icons.isEmpty() && !fresh(state_.list_updated)) {
      drop_list();
      notify_later();
    }
  } else {
    const bool held_before = !state_.icons.isEmpty();
    state_.region = new_region;
    state_.list_address = new_address;
    drop_list();
    // A hold earned by the old address must not delay the new one. list_asking is left alone: if
    // an old request is still out, list_reply() sees the mismatch and asks for the new list then.
    state_.list_retry_at = 0;
    if (!state_.region.isEmpty()) load_list();
    if (held_before || !state_.icons.isEmpty()) notify_later();
  }
  const long long n = now();
  // Sweeps about once a day; a last sweep over a minute in the future means the clock was set
  // back, and would otherwise put the next one off.
  if (n - state_.last_sweep > kDaySeconds - 1 || state_.last_sweep > n + 60) sweep();
  ask_list_when_due();
}

void IconCache::load_list() {
  if (QFileInfo(folder_).isSymLink()) return;
  const QString path = icon_list_file(folder_, state_.region);
  const QFileInfo info(path);
  // A link to nothing reports that it does not exist, so the link test is what lets it through to
  // be removed.
  if (!info.exists() && !info.isSymLink()) return;
  auto drop = [&] { QFile::remove(path); };
  if (info.isSymLink() || info.size() > kIconListFileMaxBytes) return drop();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return drop();
  std::optional<IconListFile> file = parse_icon_list_file(f.read(kIconListFileMaxBytes + 1));
  f.close();
  if (!file || file->list.region != state_.region || !fresh(file->list.updated)) return drop();
  state_.icons = std::move(file->list.icons);
  state_.list_body = std::move(file->body);
  state_.list_updated = file->list.updated;
  state_.list_confirmed = file->confirmed;
  state_.list_etag = file->etag;
}

void IconCache::ask_list_when_due() {
  if (!state_.downloads_allowed || !fetcher_ || state_.list_asking || state_.list_address.isEmpty()) return;
  const long long n = now();
  // A confirmation holds for an hour: one at 10000 suppresses requests up to 13599 and lets one go
  // at 13600. Zero, as after drop_list(), is due at once.
  if (state_.list_confirmed >= 1 && n - state_.list_confirmed <= 3599 && state_.list_confirmed <= n + 60) return;
  if (n < state_.list_retry_at) return;
  state_.list_asking = true;
  std::shared_ptr<bool> guard = alive_;
  const QString asked_region = state_.region, asked_address = state_.list_address;
  // The tag is sent only while its list is held, since a 304 answer is of no use without it.
  fetcher_->get(QUrl(state_.list_address, QUrl::StrictMode), kIconListMaxBytes,
                state_.list_body.isEmpty() ? QByteArray() : state_.list_etag,
                [this, guard, asked_region, asked_address](IconReply reply) {
                  if (!*guard) return;
                  list_reply(asked_region, asked_address, reply);
                });
}

void IconCache::list_reply(const QString& asked_region, const QString& asked_address, const IconReply& reply) {
  const long long t = now();
  state_.list_asking = false;
  if (asked_region != state_.region || asked_address != state_.list_address) {
    ask_list_when_due();
    return;
  }
  if (reply.status == 304) {
    if (!state_.list_body.isEmpty()) {
      state_.list_confirmed = t;
      // Rewriting the file stores the new confirmation time and also renews its modification time,
      // which sweep() judges it by.
      save_icon_list(folder_, state_.region, state_.list_body, t, state_.list_etag);
    } else {
      state_.list_retry_at = t + 900;
    }
    return;
  }
  if (reply.status == 200 && reply.body.size() <= kIconListMaxBytes) {
    std::optional<IconList> list = icon_list_from_answer(reply.body);
    if (list && list->region == state_.region && fresh(list->updated)) {
      state_.icons = std::move(list->icons);
      state_.list_updated = list->updated;
      state_.list_body = reply.body;
      state_.list_etag =
          qv::price_etag_valid(view(reply.etag)) && !reply.etag.contains(' ') ? reply.etag : QByteArray();
      state_.list_confirmed = t;
      state_.list_retry_at = 0;
      save_icon_list(folder_, state_.region, state_.list_body, t, state_.list_etag);
      notify_later();
      return;
    }
  }
  // Reached by other statuses, oversized or refused answers, a list of another region and a stale
  // one; the held list stays in use.
  state_.list_retry_at = t + 900;
}

unsigned IconCache::sweep() {
  const long long n = now();
  state_.last_sweep = n;
  const QFileInfo dir_info(folder_);
  if (!dir_info.exists() || dir_info.isSymLink() || !dir_info.isDir()) return 0;
  const QFileInfoList entries =
      QDir(folder_).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  unsigned removed = 0;
  for (const QFileInfo& e : entries) {
    const QString name = e.fileName();
    bool remove = false;
    if (is_icon_picture_name(name) || is_icon_list_name(name)) {
      if (e.isSymLink()) {
        remove = true;
      } else if (e.isFile()) {
        const long long age = n - e.lastModified().toSecsSinceEpoch();
        remove = e.size() == 0 || age < -kMonth || age > kMonth;
      }
    } else if (is_icon_temp_name(name) && !e.isDir()) {
      const long long age = n - e.lastModified().toSecsSinceEpoch();
      remove = age < -kDaySeconds || age > kDaySeconds;
    }
    if (remove && QFile::remove(e.absoluteFilePath())) {
      state_.loaded.remove(name);
      ++removed;
    }
  }
  return removed;
}

}  // namespace kivui::auc
