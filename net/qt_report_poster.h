// The report server transport over Qt Network: JSON posts and gets, and the
// anonymous install-count post. Each call blocks its (worker) thread.
#pragma once

#include <string>

#include "core/report_poster.h"

namespace kivui {

class QtReportPoster : public qv::IReportPoster {
 public:
  // The transfer timeout in milliseconds (the main window uses 15000); a
  // watchdog ends a call at the latest 5000 ms after it.
  explicit QtReportPoster(int timeout_ms) : timeout_ms_(timeout_ms) {}

  // Address rule: qv::report_endpoint_allowed. Answers above 65536 bytes are
  // failures (status 0).
  qv::PostResult post_json(const std::string& address, const std::string& key, const std::string& body) override;
  // Address rule: qv::report_endpoint_allowed. Up to 65537 bytes returned.
  qv::PostResult get_json(const std::string& address) override;
  // Address rule: qv::install_ping_endpoint_allowed. Only the status counts.
  qv::PostResult post_anonymous_json(const std::string& address, const std::string& body) override;

  // Error text of a post_json answer larger than the cap.
  static constexpr char kAnswerTooLarge[] = "the answer is larger than 65536 bytes";

 private:
  const int timeout_ms_;
};

}  // namespace kivui
