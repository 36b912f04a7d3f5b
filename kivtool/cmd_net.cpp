// fetch: one GET through the price fetcher, as the price features make it.
#include <cstddef>
#include <iostream>
#include <string>

#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "net/qt_price_fetcher.h"

namespace {

// Makes a single GET and prints what came back without the body itself. The limit and the entity
// tag go straight to the fetcher, which is created only after the Qt application object exists and
// any extra authority has been accepted.
constexpr const char* kUsage = "fetch [--ca PEM] [--etag TAG] [--max BYTES] URL";

int fetch(const kivtool::Args& args) {
  // The default limit is 8 * 1024 * 1024 = 8388608 bytes.
  long long max = 8 * 1024 * 1024;
  kivtool::Options o;
  // A negative limit has to be refused before the cast below, where -1 would become the largest
  // size_t and so no limit in practice.
  if (!kivtool::parse_options(args, {"--ca", "--etag", "--max"}, {}, o) || o.rest.size() != 1 || o.rest[0].empty() ||
      !o.read("--max", max, kivtool::parse_whole) || max < 0)
    return kivtool::usage_error(kUsage);
  const std::string& url = o.rest[0];
  const std::string ca = o.get("--ca"), etag = o.get("--etag");
  const std::size_t max_bytes = static_cast<std::size_t>(max);

  kivtool::ensure_core_app();
  // Trust an extra authority, for servers made for tests.
  if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;

  kivui::QtPriceFetcher fetcher(30000);
  const qv::FetchResult r = fetcher.get_conditional(url, max_bytes, etag);
  // Status 0 stands for a request without an HTTP answer, and only then is the error text printed.
  // An answer such as 404 is a result like any other and exits with 0.
  if (r.status == 0) {
    std::cerr << r.error << "\n";
    return 1;
  }
  std::cout << "status: " << r.status << "\n"
            << "etag: " << r.etag << "\n"
            << "body: " << r.body.size() << " bytes\n";
  // The body size can be above the limit, so that case is named in the output; it does not change
  // the exit code.
  if (r.body.size() > max_bytes) std::cout << "larger than " << max_bytes << " bytes\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("fetch", kUsage,
                "GET the URL through the price fetcher; print the status, entity tag and body size "
                "(test builds also reach 127.0.0.1 and localhost)",
                fetch);
