#include "net/transfer.h"

#include <QObject>
#include <QVariant>

#include <string>
#include <string_view>

#include "prices/price_checks.h"

namespace kivui::net {

void apply_request_settings(QNetworkRequest& request, int timeout_ms) {
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setTransferTimeout(timeout_ms);
  // A compressed answer is measured unpacked against the call's own cap
  // (guard_reply_size), so one that unpacks past it is too large; Qt's own
  // ratio check would stop it first with no reason given, as if the answer
  // were broken.
  request.setDecompressedSafetyCheckThreshold(-1);
}

void add_entity_tag(QNetworkRequest& request, const QByteArray& etag) {
  if (etag.isEmpty()) return;
  if (!qv::price_etag_valid(std::string_view(etag.constData(), static_cast<std::size_t>(etag.size())))) return;
  request.setRawHeader("If-None-Match", etag);
}

namespace {

constexpr char kTooLargeMark[] = "kivTooLarge";

// Stops a transfer for its size, marked so that it is not taken for one the
// server never answered.
void refuse_for_size(QNetworkReply* reply) {
  reply->setProperty(kTooLargeMark, true);
  reply->abort();
}

}  // namespace

void guard_reply_size(QNetworkReply* reply, qint64 cap) {
  reply->setReadBufferSize(cap + 2);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap] {
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > cap) refuse_for_size(reply);
  });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap](qint64 received, qint64 total) {
    if (received > cap + 1 || total > cap + 1) refuse_for_size(reply);
  });
  // Progress signals are spaced out by Qt; every arrival of data is not.
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, cap] {
    if (reply->bytesAvailable() > cap + 1) refuse_for_size(reply);
  });
}

bool over_cap(const QNetworkReply& reply, qint64 cap) {
  return reply.property(kTooLargeMark).toBool() || (reply.isOpen() && reply.bytesAvailable() > cap + 1);
}

std::string too_large_text(qint64 cap) { return "the answer is larger than " + std::to_string(cap) + " bytes"; }

std::string failure_text(const QNetworkReply& reply) {
  std::string text = reply.errorString().toStdString();
  // Qt names a compressed answer it could not unpack without saying why.
  constexpr std::string_view kUnpack = "Decompression failed:";
  const std::size_t at = text.find(kUnpack);
  if (at != std::string::npos && text.find_first_not_of(' ', at + kUnpack.size()) == std::string::npos)
    text = text.substr(0, at + kUnpack.size()) + " the server's compressed answer could not be unpacked";
  if (text.empty()) text = "no answer came";
  return text;
}

namespace {

// Reply errors that Qt derives from an HTTP status of 400 or more (content,
// server and protocol-operation errors, and the proxy authentication status
// 407). Every other error means the transfer itself failed.
bool error_from_status(QNetworkReply::NetworkError e) {
  int code = static_cast<int>(e);
  return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
         e == QNetworkReply::ProtocolInvalidOperationError || e == QNetworkReply::ProxyAuthenticationRequiredError;
}

}  // namespace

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
