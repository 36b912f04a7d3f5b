// One blocking HTTPS request on the calling thread: its own network access
// manager, local event loop and watchdog timer, all gone when it returns.
#pragma once

#include <QByteArray>

#include <functional>
#include <string>

#include "core/price_fetcher.h"

namespace kivui::net {

enum class CallKind { PostJson, GetJson, PostAnonymous, GetConditional };

struct BlockingCall {
  CallKind kind = CallKind::GetJson;
  std::string address;
  QByteArray key;   // post_json only
  QByteArray body;  // posts only
  QByteArray etag;  // conditional get only
  qint64 cap = 0;   // byte cap of the answer
  int timeout_ms = 0;
};

// The address rule decides first ("the address is not allowed"); then the
// address must parse strictly ("the address is not valid"). Fills status,
// error, etag and not_modified; the body as the kind asks:
//   PostJson       up to cap + 1 bytes read (the poster turns more than cap into a failure)
//   GetJson        up to cap + 1 bytes
//   PostAnonymous  nothing read
//   GetConditional up to cap + 1 bytes, nothing for 304
qv::FetchResult run_blocking(const BlockingCall& call, const std::function<bool(const std::string&)>& allowed);

inline constexpr char kNotAllowed[] = "the address is not allowed";
inline constexpr char kNotValid[] = "the address is not valid";

}  // namespace kivui::net
