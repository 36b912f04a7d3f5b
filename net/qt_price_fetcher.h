// The price server transport over Qt Network: plain and conditional gets with
// a byte limit chosen by the caller. Each call blocks its (worker) thread.
#pragma once

#include <cstddef>
#include <string>

#include "core/price_fetcher.h"

namespace kivui {

class QtPriceFetcher : public qv::IPriceFetcher {
 public:
  // The transfer timeout in milliseconds (the main window uses 30000); a
  // watchdog ends a call at the latest 5000 ms after it.
  explicit QtPriceFetcher(int timeout_ms) : timeout_ms_(timeout_ms) {}

  // Address rule: qv::report_endpoint_allowed. Up to max_bytes + 1 bytes of
  // body; an answer announcing or delivering more stops the transfer (status 0).
  qv::FetchResult get_conditional(const std::string& address, std::size_t max_bytes, const std::string& etag) override;

 private:
  const int timeout_ms_;
};

}  // namespace kivui
