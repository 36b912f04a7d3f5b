/*
 * Prepares HTTP requests, bounds how much a reply may hold, and turns a finished reply into a
 * status and a body. The settings and entity tag go on the request before it is sent, the size
 * guard on the running reply. When the guard aborts, the status read afterwards is 0, as for a
 * cancelled transfer.
 */
#include "ui/net/transfer.h"

#include <QCoreApplication>
#include <QObject>
#include <QVariant>

#include <string_view>

#include "prices/price_checks.h"

namespace kivui::net {

void apply_request_settings(QNetworkRequest& request, int timeout_ms) {
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // This limits the time without any bytes moving, so a slow but steady transfer may last longer
  // than timeout_ms.
  request.setTransferTimeout(timeout_ms);
}

void add_entity_tag(QNetworkRequest& request, const QByteArray& etag) {
  if (etag.isEmpty()) return;
  if (!qv::price_etag_valid(std::string_view(etag.constData(), static_cast<std::size_t>(etag.size())))) return;
  request.setRawHeader("If-None-Match", etag);
}

void guard_reply_size(QNetworkReply* reply, qint64 cap) {
  // The buffer must hold more than cap + 1 bytes, or the test on arrival could never fire. With
  // cap 100 it holds 102: a body of unstated length passes at 101 bytes and is aborted at 102,
  // while a stated length of 101 is refused from the headers.
  reply->setReadBufferSize(cap + 2);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap] {
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
    if (received > cap + 1 || total > cap + 1) reply->abort();
  });
  // Progress signals are spaced out by Qt; every arrival of data is not.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cap] {
    if (reply->bytesAvailable() > cap + 1) reply->abort();
  });
}

// A closed reply gives false, whatever its size was.
bool over_cap(const QNetworkReply& reply, qint64 cap) { return reply.isOpen() && reply.bytesAvailable() > cap + 1; }

QString cancelled_text() { return QCoreApplication::translate("QNetworkReply", "Operation canceled"); }

namespace {

// Reply errors that Qt derives from an HTTP status of 400 or more (content,
// server and protocol-operation errors, and the proxy authentication status
// 407). Every other error means the transfer itself failed.
bool error_from_status(QNetworkReply::NetworkError e) {
  int code = static_cast<int>(e);
  return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
         e == QNetworkReply::ProtocolInvalidOperationError ||
         e == QNetworkReply::ProxyAuthenticationRequiredError;
}

}  // namespace

// A 404 with Qt's matching error stays 404, but a 200 whose connection broke midway gives 0.
int answered_status(const QNetworkReply& reply) {
  QVariant v = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  int status = v.isValid() ? v.toInt() : 0;
  QNetworkReply::NetworkError e = reply.error();
  if (e == QNetworkReply::NoError) return status;
  if (e == QNetworkReply::OperationCanceledError) return 0;
  if (status >= 400 && error_from_status(e)) return status;
  return 0;
}

QByteArray read_body(QNetworkReply& reply, qint64 limit) {
  if (!reply.isOpen() || limit <= 0) return {};
  return reply.read(limit);
}

}  // namespace kivui::net
