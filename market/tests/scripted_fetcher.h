// A price fetcher for the price pass tests: answers by address as the test
// scripts them, remembers every request, and plays the entity-tag rule of
// the price server (a request whose tag equals the answer's gets 304).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/price_fetcher.h"

namespace pricetest {

class ScriptedFetcher : public qv::IPriceFetcher {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string etag;
  };
  std::map<std::string, Answer> answers;  // by address; others get 404
  bool down = false;                      // every request gets no answer (status 0)
  bool too_large = false;                 // every answer is refused for its size (status 0)
  std::vector<std::string> log;           // "GET address" or "GET address If-None-Match: tag"

  void set(const std::string& address, std::string body, std::string etag = "") {
    answers[address] = Answer{200, std::move(body), std::move(etag)};
  }
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& l : log)
      if (l.find(part) != std::string::npos) ++n;
    return n;
  }

  qv::FetchResult get_conditional(const std::string& address, std::size_t max_bytes, const std::string& etag) override {
    log.push_back("GET " + address + (etag.empty() ? "" : " If-None-Match: " + etag));
    qv::FetchResult r;
    if (down) {
      r.error = "no answer";
      return r;
    }
    if (too_large) {
      r.too_large = true;
      r.error = "the answer is larger than " + std::to_string(max_bytes) + " bytes";
      return r;
    }
    auto it = answers.find(address);
    if (it == answers.end()) {
      r.status = 404;
      return r;
    }
    r.etag = it->second.etag;
    if (!etag.empty() && etag == it->second.etag) {
      r.status = 304;
      r.not_modified = true;
      return r;
    }
    r.status = it->second.status;
    if (r.status != 304) r.body = it->second.body.substr(0, max_bytes + 1);
    r.not_modified = r.status == 304;
    return r;
  }
};

}  // namespace pricetest
