// A price fetcher for kivtool that answers from a folder of answer files in
// place of the price server.
#pragma once

#include <string>
#include <utility>

#include "core/platform.h"
#include "core/price_fetcher.h"

namespace kivtool {

// Answers each request from DIR/<address path>.json; DIR/<address path>.etag,
// when there, is the answer's entity tag, and a request carrying it gets 304.
class FolderFetcher : public qv::IPriceFetcher {
 public:
  FolderFetcher(const qv::IFileSystem& fs, std::string dir) : fs_(fs), dir_(std::move(dir)) {}

  // How many requests were answered so far.
  int requests() const { return requests_; }

  qv::FetchResult get_conditional(const std::string& address, std::size_t max_bytes, const std::string& etag) override {
    ++requests_;
    qv::FetchResult r;
    std::string path = address;
    const std::size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
      const std::size_t slash = path.find('/', scheme + 3);
      path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    if (const std::size_t q = path.find('?'); q != std::string::npos) path.resize(q);
    // The answer folder is the only place read: no step out of it.
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos || path.size() < 2 ||
        path.compare(path.size() - 3, 3, "/..") == 0) {
      r.status = 404;
      return r;
    }
    std::string tag, body;
    if (fs_.read(dir_ + path + ".etag", tag)) {
      while (!tag.empty() && (tag.back() == '\n' || tag.back() == '\r')) tag.pop_back();
    }
    if (!fs_.is_file(dir_ + path + ".json") || !fs_.read(dir_ + path + ".json", body)) {
      r.status = 404;
      return r;
    }
    r.etag = tag;
    if (!tag.empty() && etag == tag) {
      r.status = 304;
      r.not_modified = true;
      return r;
    }
    r.status = 200;
    if (body.size() > max_bytes + 1) body.resize(max_bytes + 1);
    r.body = std::move(body);
    return r;
  }

 private:
  const qv::IFileSystem& fs_;
  std::string dir_;
  int requests_ = 0;
};

}  // namespace kivtool
