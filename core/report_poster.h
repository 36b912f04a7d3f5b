// The blocking transport through which the report features talk to the
// report server, and the record every call returns.
#pragma once

#include <string>

namespace qv {

// The answer of one poster call (also of IPriceFetcher::get).
struct PostResult {
  int status = 0;     // HTTP status code; 0 when no answer was obtained
  std::string error;  // why no answer came; empty whenever status is not 0
  std::string body;   // the answer's bytes, only when status is not 0
};

// Blocks the calling thread until the answer is read, the transfer failed or
// the transport gave up. Implementations check every address against the
// allow rule of its feature before any connection is made.
class IReportPoster {
 public:
  virtual ~IReportPoster() = default;
  // POST of a JSON body with the access key in "X-Dovrane-Key". At most
  // 65536 bytes of answer are returned.
  virtual PostResult post_json(const std::string& address, const std::string& key, const std::string& body) = 0;
  // GET asking for JSON. At most 65537 bytes are returned, so a caller sees
  // an answer that is larger than 65536 bytes.
  virtual PostResult get_json(const std::string& address) = 0;
  // POST of a JSON body without key and without the program version, to the
  // install-count address. The answer body is not read.
  virtual PostResult post_anonymous_json(const std::string& address, const std::string& body) = 0;
};

}  // namespace qv
