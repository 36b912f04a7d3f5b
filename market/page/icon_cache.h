// The item icon cache of the auction pages: item pictures by item id,
// answered at once from memory, while the region's icon list, the picture
// files in the cache folder and the pictures on the image host are fetched
// in the background. Everything runs on the UI thread: network replies come
// through the icon fetcher, disk reads are spread over the event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "market/page/icon_list.h"
#include "net/icon_fetcher.h"

namespace kivui::auc {

// A decoded picture and its time: the file's modification time when it came
// from disk, the download time otherwise.
struct LoadedIcon {
  QPixmap pixmap;
  long long stamp = 0;
};

class IconCache {
 public:
  // What the cache holds and is doing: the region's list, the pictures in
  // memory, the queues and the holds of failed pictures. Read through state().
  struct State {
    QString region;        // empty when the source gives no list address
    QString list_address;  // the list's address for region
    IconAddresses icons;   // item id -> picture address, from the held list
    QByteArray list_body;  // the held list's answer text, as kept on disk
    QByteArray list_etag;  // its entity tag; empty when none was valid
    long long list_updated = 0;
    long long list_confirmed = 0;  // when the server last sent or confirmed it
    long long list_retry_at = 0;   // no list request before this time
    bool list_asking = false;      // a list request is out
    bool downloads_allowed = false;
    QHash<QString, LoadedIcon> loaded;      // file name -> picture in memory
    QHash<QString, QString> wanted;         // file name -> address, asked for and not yet had
    QList<QString> disk_queue;              // wanted names to look for on disk
    QList<QString> download_queue;          // wanted names to download
    QHash<QString, int> failures;           // failed downloads in a row, by name
    QHash<QString, long long> retry_after;  // no new try of a name before this time
    int in_flight = 0;                      // picture requests out
    bool pump_posted = false;
    bool notify_posted = false;
    long long last_sweep = 0;
  };

  // fetcher (not owned) may be null: then nothing is downloaded. An empty
  // clock means the system clock (seconds since 1970). Sweeps the folder.
  IconCache(QString folder, IconFetcher* fetcher, std::function<long long()> clock);
  ~IconCache();
  IconCache(const IconCache&) = delete;
  IconCache& operator=(const IconCache&) = delete;

  // The picture of an item, or a null pixmap while it is missing (then it is
  // asked for in the background). Never blocks.
  QPixmap icon(long long item_id);
  // After every sync: the price server origin, the region and whether the
  // price settings allow downloads.
  void set_source(const std::string& server_origin, const std::string& region, bool downloads_allowed);
  // Removes linked, empty and stale pictures and list files, and old
  // temporary files; returns the number of files removed.
  unsigned sweep();

  // Called (from a posted call, never from inside icon or set_source) when
  // pictures or the list changed.
  std::function<void()> on_change;

  const QString& folder() const { return folder_; }
  const State& state() const { return state_; }

 private:
  // Tests step the pump, load one file and fill the memory table through
  // this (market/page/tests/icon_cache_test.cpp); the product never uses it.
  friend struct IconCacheTestAccess;

  long long now() const;
  bool fresh(long long t) const;
  void want(const QString& name, const QString& address);
  void load_list();
  void ask_list_when_due();
  void pump_later();
  void pump();
  bool load_file(const QString& name);
  void download(const QString& name);
  void failed(const QString& name);
  void notify_later();
  void drop_list();
  void keep_picture(const QString& name, const QPixmap& pixmap, long long stamp);
  void picture_reply(const QString& name, const IconReply& reply);
  void list_reply(const QString& asked_region, const QString& asked_address, const IconReply& reply);

  const QString folder_;
  IconFetcher* const fetcher_;
  const std::function<long long()> clock_;
  QObject context_;  // context of the posted calls: they die with the cache
  std::shared_ptr<bool> alive_;
  State state_;
};

// One process-wide pointer to the auction pages' icon cache (not owned),
// null when there is none.
void set_item_icons(IconCache* cache);
IconCache* item_icons();

}  // namespace kivui::auc
