// What the HTTPS transports share: the request settings, the byte-cap guards
// and the reading of a reply's outcome. Used by the transports of this folder.
#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <string>

namespace kivui::net {

inline constexpr char kUserAgent[] = "dovrane-kiv/0.9.0";
inline constexpr char kAnonymousUserAgent[] = "dovrane-kiv";
inline constexpr char kJsonContentType[] = "application/json; charset=utf-8";

// No cache read or written, no cookies sent or kept, HTTP/1.1 only, and the
// given transfer timeout.
void apply_request_settings(QNetworkRequest& request, int timeout_ms);

// Adds "If-None-Match" when the entity tag is not empty and valid.
void add_entity_tag(QNetworkRequest& request, const QByteArray& etag);

// Bounds the reply's read buffer and aborts the reply as soon as it
// announces a content length above `cap`, or announces or delivers more than
// cap + 1 bytes. The read buffer holds cap + 2 bytes: one byte more than the
// largest answer that is read, so that an answer growing past cap + 1 is seen
// and stopped at once instead of stalling on a full buffer until the timeout.
void guard_reply_size(QNetworkReply* reply, qint64 cap);

// True when the guard stopped the reply for its size, or when more than
// cap + 1 bytes of body wait in a finished reply (an answer that ended before
// a guard could stop it).
bool over_cap(const QNetworkReply& reply, qint64 cap);

// The failure text of an answer refused for its size.
std::string too_large_text(qint64 cap);

// Why a reply brought no answer: the network layer's text, with a reason
// where that layer gives none.
std::string failure_text(const QNetworkReply& reply);

// The reply's HTTP status, 0 when none arrived or when the transfer did not
// end as a whole answer: cancelled (timeout, watchdog, cap), or broken after
// the status line (connection dropped, TLS failure, damaged framing). An HTTP
// error status that Qt reports as a reply error is still an answer.
int answered_status(const QNetworkReply& reply);

// Up to `limit` bytes of the reply's body, when the reply is open.
QByteArray read_body(QNetworkReply& reply, qint64 limit);

}  // namespace kivui::net
