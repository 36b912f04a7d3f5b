// Asynchronous fetcher of item icon lists and pictures, used by the auction
// pages on the UI thread.
#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace kivui::auc {

// The answer handed to an icon completion.
struct IconReply {
  int status = 0;   // HTTP status; 0 for a refused request, a network failure or a cancelled transfer
  QByteArray body;  // only for status 200; at most max_bytes + 1 bytes
  QByteArray etag;  // the answer's "ETag" header whenever status is not 0
};

class IconFetcher {
 public:
  virtual ~IconFetcher() = default;
  // Starts a GET and returns at once. `done` is called exactly once, later,
  // on this thread (also for a refused request), unless the fetcher is
  // destroyed first. A valid, non-empty entity tag makes the request
  // conditional.
  virtual void get(const QUrl& address, long long max_bytes, const QByteArray& etag,
                   std::function<void(IconReply)> done) = 0;
};

}  // namespace kivui::auc

namespace kivui {

// The icon fetcher over Qt Network. Belongs to the thread that calls get()
// (the UI thread): its network access manager is made there on the first
// call and lives until the fetcher is destroyed, which drops every reply
// still under way without calling its completion.
class QtIconFetcher : public auc::IconFetcher {
 public:
  explicit QtIconFetcher(int timeout_ms);  // the main window uses 20000
  ~QtIconFetcher() override;
  QtIconFetcher(const QtIconFetcher&) = delete;
  QtIconFetcher& operator=(const QtIconFetcher&) = delete;

  // Allowed addresses: qv::report_endpoint_allowed (the icon list on the
  // price server) or qv::icon_address_allowed (pictures on the image host).
  void get(const QUrl& address, long long max_bytes, const QByteArray& etag,
           std::function<void(auc::IconReply)> done) override;

 private:
  QNetworkAccessManager* manager_ = nullptr;
  const int timeout_ms_;
  std::shared_ptr<bool> alive_;  // cleared first in the destructor
};

}  // namespace kivui
