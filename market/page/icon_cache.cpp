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

IconCache::IconCache(QString folder_, IconFetcher* fetcher_, std::function<long long()> clock_)
    : folder(std::move(folder_)), fetcher(fetcher_), clock(std::move(clock_)), alive(std::make_shared<bool>(true)) {
  sweep();
}

IconCache::~IconCache() { *alive = false; }

long long IconCache::now() const { return clock ? clock() : QDateTime::currentSecsSinceEpoch(); }

bool IconCache::fresh(long long t) const {
  const long long n = now();
  return n - kMonth <= t && t <= n + kMonth;
}

QPixmap IconCache::icon(long long item_id) {
  const QString address = icons.value(item_id);
  if (address.isEmpty()) return {};  // none: an allowed address is never empty
  const QString name = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1).toLower();
  auto hit = loaded.find(name);
  if (hit != loaded.end()) {
    if (fresh(hit->stamp)) return hit->pixmap;
    loaded.erase(hit);
  }
  want(name, address);
  return {};
}

void IconCache::want(const QString& name, const QString& address) {
  if (wanted.contains(name)) return;
  auto hold = retry_after.constFind(name);
  if (hold != retry_after.constEnd() && now() < hold.value()) return;
  wanted.insert(name, address);
  disk_queue.append(name);
  pump_later();
}

void IconCache::pump_later() {
  if (pump_posted) return;
  pump_posted = true;
  QTimer::singleShot(0, &context, [this] {
    pump_posted = false;
    pump();
  });
}

void IconCache::notify_later() {
  if (notify_posted) return;
  notify_posted = true;
  QTimer::singleShot(0, &context, [this] {
    notify_posted = false;
    if (on_change) on_change();
  });
}

void IconCache::pump() {
  bool any_loaded = false;
  int taken = 0;
  while (!disk_queue.isEmpty()) {
    if (taken == kDiskBatch) {
      pump_later();
      break;
    }
    const QString name = disk_queue.takeFirst();
    ++taken;
    if (load_file(name)) {
      wanted.remove(name);
      any_loaded = true;
    } else if (fetcher && downloads_allowed) {
      download_queue.append(name);
    } else {
      wanted.remove(name);
      retry_after.insert(name, now() + 900);
    }
  }
  if (downloads_allowed) {
    while (in_flight < kMaxInFlight && !download_queue.isEmpty()) download(download_queue.takeFirst());
  }
  if (any_loaded) notify_later();
}

bool IconCache::load_file(const QString& name) {
  if (!is_icon_picture_name(name)) return false;
  if (QFileInfo(folder).isSymLink()) return false;
  const QString path = folder + QLatin1Char('/') + name;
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
    if (f.open(QIODevice::ReadOnly)) picture = icon_from_bytes(f.read(kIconPictureMaxBytes + 1));
  }
  if (picture.isNull()) {
    QFile::remove(path);
    return false;
  }
  keep_picture(name, picture, mtime);
  return true;
}

void IconCache::keep_picture(const QString& name, const QPixmap& pixmap, long long stamp) {
  if (loaded.size() >= kMaxLoaded) loaded.clear();
  loaded.insert(name, LoadedIcon{pixmap, stamp});
}

void IconCache::download(const QString& name) {
  const QString address = wanted.value(name);
  const QByteArray utf8 = address.toUtf8();
  if (fetcher && qv::icon_address_allowed(view(utf8)) && icon_file_name(address) == name) {
    ++in_flight;
    std::shared_ptr<bool> guard = alive;
    fetcher->get(QUrl(address, QUrl::StrictMode), kIconPictureMaxBytes, QByteArray(),
                 [this, guard, name](IconReply reply) {
                   if (!*guard) return;
                   picture_reply(name, reply);
                 });
    return;
  }
  wanted.remove(name);
  failed(name);
}

void IconCache::picture_reply(const QString& name, const IconReply& reply) {
  --in_flight;
  wanted.remove(name);
  const QPixmap picture = reply.status == 200 ? icon_from_bytes(reply.body) : QPixmap();
  if (picture.isNull()) {
    failed(name);
  } else {
    write_icon_file(folder + QLatin1Char('/') + name, reply.body);  // used from memory even when this fails
    keep_picture(name, picture, now());
    failures.remove(name);
    retry_after.remove(name);
    notify_later();
  }
  pump_later();
}

void IconCache::failed(const QString& name) {
  const int n = failures.value(name, 0);
  failures.insert(name, n + 1);
  retry_after.insert(name, now() + (n == 0 ? 900 : n == 1 ? 3600 : 21600));
}

void IconCache::drop_list() {
  icons.clear();
  list_body.clear();
  list_etag.clear();
  list_updated = 0;
  list_confirmed = 0;
}

void IconCache::set_source(const std::string& server_origin, const std::string& region_, bool allow) {
  if (!allow) {
    downloads_allowed = false;
    for (const QString& name : download_queue) wanted.remove(name);
    download_queue.clear();
  } else if (!downloads_allowed) {
    for (auto it = retry_after.begin(); it != retry_after.end();) {
      if (!failures.contains(it.key()))
        it = retry_after.erase(it);
      else
        ++it;
    }
    downloads_allowed = true;
  }

  QString new_region, new_address;
  if (std::optional<QUrl> url = icon_list_url(server_origin, region_)) {
    new_region = QString::fromStdString(region_);
    new_address = url->toString(QUrl::FullyEncoded);
  }
  if (new_region == region && new_address == list_address) {
    if (!icons.isEmpty() && !fresh(list_updated)) {
      drop_list();
      notify_later();
    }
  } else {
    const bool held_before = !icons.isEmpty();
    region = new_region;
    list_address = new_address;
    drop_list();
    list_retry_at = 0;
    if (!region.isEmpty()) load_list();
    if (held_before || !icons.isEmpty()) notify_later();
  }
  const long long n = now();
  if (n - last_sweep > kDaySeconds - 1 || last_sweep > n + 60) sweep();
  ask_list_when_due();
}

void IconCache::load_list() {
  if (QFileInfo(folder).isSymLink()) return;
  const QString path = icon_list_file(folder, region);
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return;
  auto drop = [&] { QFile::remove(path); };
  if (info.isSymLink() || info.size() > kIconListFileMaxBytes) return drop();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return drop();
  std::optional<IconListFile> file = parse_icon_list_file(f.read(kIconListFileMaxBytes + 1));
  f.close();
  if (!file || file->list.region != region || !fresh(file->list.updated)) return drop();
  icons = std::move(file->list.icons);
  list_body = std::move(file->body);
  list_updated = file->list.updated;
  list_confirmed = file->confirmed;
  list_etag = file->etag;
}

void IconCache::ask_list_when_due() {
  if (!downloads_allowed || !fetcher || list_asking || list_address.isEmpty()) return;
  const long long n = now();
  if (list_confirmed >= 1 && n - list_confirmed <= 3599 && list_confirmed <= n + 60) return;
  if (n < list_retry_at) return;
  list_asking = true;
  std::shared_ptr<bool> guard = alive;
  const QString asked_region = region, asked_address = list_address;
  fetcher->get(QUrl(list_address, QUrl::StrictMode), kIconListMaxBytes, list_body.isEmpty() ? QByteArray() : list_etag,
               [this, guard, asked_region, asked_address](IconReply reply) {
                 if (!*guard) return;
                 list_reply(asked_region, asked_address, reply);
               });
}

void IconCache::list_reply(const QString& asked_region, const QString& asked_address, const IconReply& reply) {
  const long long t = now();
  list_asking = false;
  if (asked_region != region || asked_address != list_address) {
    ask_list_when_due();
    return;
  }
  if (reply.status == 304) {
    if (!list_body.isEmpty()) {
      list_confirmed = t;
      save_icon_list(folder, region, list_body, t, list_etag);
    } else {
      list_retry_at = t + 900;
    }
    return;
  }
  if (reply.status == 200 && reply.body.size() <= kIconListMaxBytes) {
    std::optional<IconList> list = icon_list_from_answer(reply.body);
    if (list && list->region == region && fresh(list->updated)) {
      icons = std::move(list->icons);
      list_updated = list->updated;
      list_body = reply.body;
      list_etag = qv::price_etag_valid(view(reply.etag)) && !reply.etag.contains(' ') ? reply.etag : QByteArray();
      list_confirmed = t;
      list_retry_at = 0;
      save_icon_list(folder, region, list_body, t, list_etag);
      notify_later();
      return;
    }
  }
  list_retry_at = t + 900;
}

unsigned IconCache::sweep() {
  const long long n = now();
  last_sweep = n;
  const QFileInfo dir_info(folder);
  if (!dir_info.exists() || dir_info.isSymLink() || !dir_info.isDir()) return 0;
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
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
      loaded.remove(name);
      ++removed;
    }
  }
  return removed;
}

}  // namespace kivui::auc
