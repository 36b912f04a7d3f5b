// The blocking transport through which the price features fetch answers of
// the price server, and the record of a conditional get.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "core/report_poster.h"

namespace qv {

// The answer of IPriceFetcher::get_conditional.
struct FetchResult {
  int status = 0;             // HTTP status code; 0 when no answer was obtained
  std::string error;          // why no answer came; empty whenever status is not 0
  std::string body;           // at most max_bytes + 1 bytes; empty for 304 and status 0
  std::string etag;           // the answer's "ETag" header as received, unchecked
  bool not_modified = false;  // true exactly when status is 304
  bool too_large = false;     // status 0 because the answer was larger than allowed
};

class IPriceFetcher {
 public:
  virtual ~IPriceFetcher() = default;
  // The same request as get_conditional with an empty entity tag; a
  // transport overrides it only to answer otherwise.
  virtual PostResult get(const std::string& address, std::size_t max_bytes) {
    FetchResult r = get_conditional(address, max_bytes, std::string());
    PostResult out;
    out.status = r.status;
    out.error = std::move(r.error);
    out.body = std::move(r.body);
    return out;
  }
  // GET asking for JSON, conditional ("If-None-Match") when a valid entity tag
  // is given. An answer above max_bytes stops the transfer (status 0).
  virtual FetchResult get_conditional(const std::string& address, std::size_t max_bytes, const std::string& etag) = 0;
};

}  // namespace qv
