// Shared pieces of the icon tests: the GUI application, pictures made on the
// spot, icon addresses and a fetcher that answers only when the test says.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QUrl>

#include <sys/time.h>

#include <functional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "net/icon_fetcher.h"
#include "testsupport/qt/qt_app.h"

namespace icontest {

// Pixmaps need a GUI application; made once, before anything else makes a
// plain core application.
inline void gui_app() { kivtest::gui_app("icon-tests", kivtest::QtScreen::OffscreenUnlessSet); }

inline QByteArray picture(int w, int h, const char* format = "PNG", QColor colour = Qt::red) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  img.save(&b, format);
  return out;
}

inline std::string host() { return KIV_ICON_HOST; }

// An allowed icon address with this file part.
inline QString address(const QString& file, const QString& region = "us") {
  return QString::fromStdString("https://" + host() + "/") + region + "/icons/56/" + file;
}

// A list answer: region, updated and [id, address] entries given as JSON text.
inline QByteArray list_answer(const QString& region, long long updated,
                              const std::vector<std::pair<long long, QString>>& e) {
  QByteArray s = "{\"format\":2,\"region\":\"" + region.toUtf8() + "\",\"updated\":" + QByteArray::number(updated) +
                 ",\"icons\":[";
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (i) s += ',';
    s += "[" + QByteArray::number(e[i].first) + ",\"" + e[i].second.toUtf8() + "\"]";
  }
  return s + "]}";
}

inline void set_mtime(const QString& path, long long secs) {
  struct timeval tv[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ::utimes(path.toLocal8Bit().constData(), tv);
}

// Keeps every request until the test answers it; never answers inside get.
class ScriptedIconFetcher : public kivui::auc::IconFetcher {
 public:
  struct Request {
    QUrl address;
    long long max_bytes = 0;
    QByteArray etag;
    std::function<void(kivui::auc::IconReply)> done;
  };
  std::vector<Request> pending;
  int list_requests = 0, picture_requests = 0;

  void get(const QUrl& address, long long max_bytes, const QByteArray& etag,
           std::function<void(kivui::auc::IconReply)> done) override {
    if (address.path().endsWith("/icons"))
      ++list_requests;
    else
      ++picture_requests;
    pending.push_back({address, max_bytes, etag, std::move(done)});
  }
  // Answers the first pending request whose address contains `part`.
  bool answer(const QString& part, int status, QByteArray body = {}, QByteArray etag = {}) {
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!pending[i].address.toString().contains(part)) continue;
      Request r = std::move(pending[i]);
      pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      r.done(kivui::auc::IconReply{status, std::move(body), std::move(etag)});
      return true;
    }
    return false;
  }
  std::size_t waiting(const QString& part) const {
    std::size_t n = 0;
    for (const Request& r : pending)
      if (r.address.toString().contains(part)) ++n;
    return n;
  }
};

}  // namespace icontest
