/*
 * Fetches icons without blocking: get() starts the transfer and the completion runs later from the
 * thread's event loop. Refused and failed requests take the same route and deliver an IconReply
 * with status 0. Completions hold a weak reference to a flag shared with the fetcher, which tells
 * them whether it still exists.
 */
#include "net/icon_fetcher.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <string>

#include "core/endpoints.h"
#include "market/icon_address.h"
#include "net/transfer.h"

namespace kivui {

QtIconFetcher::QtIconFetcher(int timeout_ms) : timeout_ms_(timeout_ms), alive_(std::make_shared<bool>(true)) {}

// The flag is cleared before the manager is deleted, so a completion triggered while its replies
// are torn down finds it false and does not call done.
QtIconFetcher::~QtIconFetcher() {
  *alive_ = false;
  delete manager_;
}

void QtIconFetcher::get(const QUrl& address, long long max_bytes, const QByteArray& etag,
                        std::function<void(auc::IconReply)> done) {
  if (!manager_) {
    manager_ = new QNetworkAccessManager();
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }
  const QByteArray encoded = address.toEncoded(QUrl::FullyEncoded);
  const std::string text(encoded.constData(), static_cast<std::size_t>(encoded.size()));
  const bool allowed =
      address.isValid() && max_bytes > 0 && (qv::report_endpoint_allowed(text) || qv::icon_address_allowed(text));
  std::weak_ptr<bool> alive = alive_;
  if (!allowed) {
    // Deferred to the event loop so that done never runs inside get(). With the manager as
    // context, deleting it cancels the pending call.
    QTimer::singleShot(0, manager_, [done = std::move(done), alive] {
      if (auto a = alive.lock(); a && *a && done) done(auc::IconReply{});
    });
    return;
  }

  // Keep cap + 2 (the read buffer) representable.
  max_bytes = std::min<long long>(max_bytes, std::numeric_limits<long long>::max() - 2);
  QNetworkRequest request(address);
  net::apply_request_settings(request, timeout_ms_);
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(net::kUserAgent));
  net::add_entity_tag(request, etag);

  QNetworkReply* reply = manager_->get(request);
  net::guard_reply_size(reply, max_bytes);
  QObject::connect(reply, &QNetworkReply::finished, manager_, [reply, max_bytes, done = std::move(done), alive] {
    auc::IconReply out;
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = v.isValid() ? v.toInt() : 0;
    const QNetworkReply::NetworkError error = reply->error();
    // Leaves out at its defaults, so the caller sees status 0 and no body.
    if (error == QNetworkReply::OperationCanceledError || status == 0 || net::over_cap(*reply, max_bytes)) {
      // no answer
    } else if (status == 200) {
      // A 200 whose transfer broke off keeps status 0, as its body would be cut. Other statuses
      // pass whatever the error is, because Qt reports a 404 as an error too.
      if (error == QNetworkReply::NoError) {
        out.status = 200;
        out.body = net::read_body(*reply, max_bytes + 1);
        out.etag = reply->rawHeader("ETag");
      }
    } else {
      out.status = status;
      out.etag = reply->rawHeader("ETag");
    }
    // The reply is still emitting finished here, so it cannot be deleted directly.
    reply->deleteLater();
    if (auto a = alive.lock(); a && *a && done) done(std::move(out));
  });
}

}  // namespace kivui
