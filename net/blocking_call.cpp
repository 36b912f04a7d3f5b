/*
 * Sends one request and waits for its end in a nested event loop, so the calling thread needs no
 * running loop of its own. Both address checks come before a network object is made. The call kind
 * then selects the headers, the method and how much of the answer is read, while the byte cap and
 * the watchdog bound the transfer. No state is shared between calls.
 */
#include "net/blocking_call.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>

#include "net/transfer.h"

namespace kivui::net {

namespace {

std::string to_std(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

QNetworkRequest build_request(const QUrl& url, const BlockingCall& call) {
  QNetworkRequest request(url);
  apply_request_settings(request, call.timeout_ms);
  switch (call.kind) {
    case CallKind::PostJson:
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kJsonContentType));
      request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
      // The key goes out for this kind only; the other kinds ignore call.key.
      request.setRawHeader("X-Dovrane-Key", call.key);
      break;
    case CallKind::GetJson:
      request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
      request.setRawHeader("Accept", "application/json");
      break;
    case CallKind::PostAnonymous:
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kJsonContentType));
      request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kAnonymousUserAgent));
      request.setRawHeader("Accept-Language", "*");
      break;
    case CallKind::GetConditional:
      request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kUserAgent));
      request.setRawHeader("Accept", "application/json");
      add_entity_tag(request, call.etag);
      break;
  }
  return request;
}

}  // namespace

qv::FetchResult run_blocking(const BlockingCall& call, const std::function<bool(const std::string&)>& allowed) {
  qv::FetchResult result;
  if (!allowed(call.address)) {
    result.error = kNotAllowed;
    return result;
  }
  const QUrl url(QString::fromUtf8(call.address.data(), static_cast<qsizetype>(call.address.size())), QUrl::StrictMode);
  if (!url.isValid()) {
    result.error = kNotValid;
    return result;
  }

  auto manager = std::make_unique<QNetworkAccessManager>();
  // A redirect comes back as a plain 3xx answer. Following it would reach an address that the
  // allowed rule has never seen.
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  auto request = std::make_unique<QNetworkRequest>(build_request(url, call));
  auto loop = std::make_unique<QEventLoop>();

  const bool post = call.kind == CallKind::PostJson || call.kind == CallKind::PostAnonymous;
  std::unique_ptr<QNetworkReply> reply(post ? manager->post(*request, call.body) : manager->get(*request));
  guard_reply_size(reply.get(), call.cap);
  QObject::connect(reply.get(), &QNetworkReply::finished, loop.get(), &QEventLoop::quit);

  // Bounds the whole call, however slowly bytes keep arriving: a timeout of 30000 ms gives 35000
  // ms at most. The abort makes the reply emit finished, which ends the loop below.
  auto watchdog = std::make_unique<QTimer>();
  watchdog->setSingleShot(true);
  QNetworkReply* raw = reply.get();
  QObject::connect(watchdog.get(), &QTimer::timeout, raw, [raw] { raw->abort(); });
  watchdog->start(call.timeout_ms + 5000);

  // If the reply has already finished, its quit came before exec and had no effect, so entering
  // the loop would wait for a signal that is past.
  if (!reply->isFinished()) loop->exec();

  result.status = answered_status(*reply);
  // Tested before the status, so that a transfer stopped for its size is reported as too large and
  // not as a general failure. The status is cleared because the head may already have delivered a
  // 200.
  if (over_cap(*reply, call.cap)) {
    result.status = 0;
    result.too_large = true;
    result.error = too_large_text(call.cap);
  } else if (result.status == 0) {
    result.error = failure_text(*reply);
  } else {
    switch (call.kind) {
      case CallKind::PostJson:
      case CallKind::GetJson: result.body = to_std(read_body(*reply, call.cap + 1)); break;
      case CallKind::PostAnonymous: break;
      case CallKind::GetConditional:
        result.etag = to_std(reply->rawHeader("ETag"));
        if (result.status == 304)
          result.not_modified = true;
        else
          result.body = to_std(read_body(*reply, call.cap + 1));
        break;
    }
  }

  // The reply has to go before the manager, which is its Qt parent and would otherwise delete it a
  // second time.
  reply.reset();
  watchdog.reset();
  loop.reset();
  request.reset();
  manager.reset();
  return result;
}

}  // namespace kivui::net
