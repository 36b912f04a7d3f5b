/*
 * Turns a conditional get into a run_blocking call under the report endpoint rule and hands the
 * result back unchanged.
 */
#include "net/qt_price_fetcher.h"

#include <limits>

#include "core/endpoints.h"
#include "net/blocking_call.h"

namespace kivui {

qv::FetchResult QtPriceFetcher::get_conditional(const std::string& address, std::size_t max_bytes,
                                                const std::string& etag) {
  net::BlockingCall call;
  call.kind = net::CallKind::GetConditional;
  call.address = address;
  call.etag = QByteArray(etag.data(), static_cast<qsizetype>(etag.size()));
  // Keep cap + 1 representable.
  constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<qint64>::max() - 2);
  // The clamp has to come before the cast: on a 64-bit build the largest size_t would become -1 as
  // a qint64.
  call.cap = static_cast<qint64>(max_bytes > kMax ? kMax : max_bytes);
  call.timeout_ms = timeout_ms_;
  return net::run_blocking(call, [](const std::string& a) { return qv::report_endpoint_allowed(a); });
}

}  // namespace kivui
