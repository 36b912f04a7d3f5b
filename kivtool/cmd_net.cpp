// fetch: one GET through the price fetcher, as the price features make it.
#include <cstdlib>
#include <iostream>
#include <string>

#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "ui/net/qt_price_fetcher.h"

namespace {

constexpr const char* kUsage = "fetch [--ca PEM] [--etag TAG] [--max BYTES] URL";

int fetch(const kivtool::Args& args) {
  std::string url, ca, etag;
  std::size_t max_bytes = 8 * 1024 * 1024;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--ca" || a == "--etag" || a == "--max") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--ca") {
        ca = v;
      } else if (a == "--etag") {
        etag = v;
      } else {
        char* end = nullptr;
        unsigned long long n = std::strtoull(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || v[0] == '-') return kivtool::usage_error(kUsage);
        max_bytes = static_cast<std::size_t>(n);
      }
    } else if (url.empty() && a.rfind("--", 0) != 0) {
      url = a;
    } else {
      return kivtool::usage_error(kUsage);
    }
  }
  if (url.empty()) return kivtool::usage_error(kUsage);

  kivtool::ensure_core_app();
  // Trust an extra authority, for servers made for tests.
  if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;

  kivui::QtPriceFetcher fetcher(30000);
  const qv::FetchResult r = fetcher.get_conditional(url, max_bytes, etag);
  if (r.status == 0) {
    std::cerr << r.error << "\n";
    return 1;
  }
  std::cout << "status: " << r.status << "\n"
            << "etag: " << r.etag << "\n"
            << "body: " << r.body.size() << " bytes\n";
  if (r.body.size() > max_bytes) std::cout << "larger than " << max_bytes << " bytes\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("fetch", kUsage,
                "GET the URL through the price fetcher; print the status, entity tag and body size "
                "(test builds also reach 127.0.0.1 and localhost)",
                fetch);
