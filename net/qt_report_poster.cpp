/*
 * Maps three server operations onto run_blocking, each with its own call kind and the address rule
 * that belongs to it. The FetchResult is then narrowed to a PostResult. Only post_json checks the
 * body size afterwards; get_json passes the one extra byte on to its caller.
 */
#include "net/qt_report_poster.h"

#include "core/endpoints.h"
#include "net/blocking_call.h"

namespace kivui {

namespace {

constexpr qint64 kPosterCap = 65536;

QByteArray bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Drops the too_large flag; such an answer still shows as status 0 with its error text.
qv::PostResult to_post(qv::FetchResult&& r) {
  qv::PostResult out;
  out.status = r.status;
  out.error = std::move(r.error);
  out.body = std::move(r.body);
  return out;
}

bool report_rule(const std::string& a) { return qv::report_endpoint_allowed(a); }
bool install_rule(const std::string& a) { return qv::install_ping_endpoint_allowed(a); }

}  // namespace

qv::PostResult QtReportPoster::post_json(const std::string& address, const std::string& key, const std::string& body) {
  net::BlockingCall call;
  call.kind = net::CallKind::PostJson;
  call.address = address;
  call.key = bytes(key);
  call.body = bytes(body);
  call.cap = kPosterCap;
  call.timeout_ms = timeout_ms_;
  // run_blocking lets one byte over the cap through when no length was announced: 65537 bytes
  // arrive with status 200 and become a failure below, while 65538 already come back with status
  // 0.
  qv::PostResult r = to_post(net::run_blocking(call, report_rule));
  // An answer that does not fit is a failure, not a silently shortened body.
  if (r.status != 0 && r.body.size() > static_cast<std::size_t>(kPosterCap)) {
    r.status = 0;
    r.error = kAnswerTooLarge;
    r.body.clear();
  }
  return r;
}

qv::PostResult QtReportPoster::get_json(const std::string& address) {
  net::BlockingCall call;
  call.kind = net::CallKind::GetJson;
  call.address = address;
  call.cap = kPosterCap;
  call.timeout_ms = timeout_ms_;
  return to_post(net::run_blocking(call, report_rule));
}

// No key is set, and the body of the answer stays empty because run_blocking does not read it for
// this kind. The cap still applies, so an oversized answer gives status 0.
qv::PostResult QtReportPoster::post_anonymous_json(const std::string& address, const std::string& body) {
  net::BlockingCall call;
  call.kind = net::CallKind::PostAnonymous;
  call.address = address;
  call.body = bytes(body);
  call.cap = kPosterCap;
  call.timeout_ms = timeout_ms_;
  return to_post(net::run_blocking(call, install_rule));
}

}  // namespace kivui
