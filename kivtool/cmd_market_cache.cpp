// The market cache in a data folder: run one getter as the auction pages do,
// and sweep the cache.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "market/auction_market.h"
#include "net/qt_price_fetcher.h"
#include "prices/price_config.h"

namespace {

// Runs a single market getter, or the cache sweep, against a data folder and prints the outcome as
// "name: value" lines. A getter run loads the price settings from the store, builds a network
// fetcher unless told to stay offline, and hands both to the market object. Both commands build
// the file system first, then the store on top of it, then the market object that uses both. The
// current time is passed in as a number, so a run can be repeated as if at another moment.
constexpr const char* kMarketUsage =
    "market DATA_DIR houses|summary|history|catalog REGION [HOUSE [ITEM]] [--max-age SECS] [--now SECS] [--offline] "
    "[--ca PEM]";

// Shared by the four record types. The caller works out the size text, because only it knows what
// to count in its record; that text is shown only when there is a record.
template <class Record>
int print(const qv::MarketResult<Record>& r, const std::string& size) {
  auto yn = [](bool b) { return b ? "yes" : "no"; };
  char fetched[32];
  // Written with "%.0f" because a stream's default six digits would turn 1700000000 into 1.7e+09.
  std::snprintf(fetched, sizeof fetched, "%.0f", r.fetched);
  std::cout << "asked: " << yn(r.asked) << "\n"
            << "not_modified: " << yn(r.not_modified) << "\n"
            << "from_cache: " << yn(r.from_cache) << "\n"
            << "status: " << r.status << "\n"
            << "fetched: " << fetched << "\n"
            << "message: " << r.message << "\n"
            << "record: " << (r.record ? size : std::string("none")) << "\n";
  // The exit code depends on the record alone, not on the status or the message: a record from the
  // cache still gives 0. Without a record the message is repeated on standard error.
  if (r.record) return 0;
  if (!r.message.empty()) std::cerr << r.message << "\n";
  return 1;
}

int market(const kivtool::Args& args) {
  double max_age = 3600, now = static_cast<double>(std::time(nullptr));
  kivtool::Options o;
  // The count of plain words is tested here because words[0] to words[2] are read right after.
  if (!kivtool::parse_options(args, {"--max-age", "--now", "--ca"}, {"--offline"}, o) ||
      !o.read("--max-age", max_age, kivtool::parse_finite) || !o.read("--now", now, kivtool::parse_finite) ||
      o.rest.size() < 3)
    return kivtool::usage_error(kMarketUsage);
  const bool offline = o.has("--offline");
  const std::string ca = o.get("--ca");
  const std::vector<std::string>& words = o.rest;
  const std::string& data = words[0];
  const std::string& kind = words[1];
  const std::string& region = words[2];
  // The count includes DATA_DIR, the kind and REGION, so a summary has 4 words and a history 5.
  // "houses" followed by a region and a house makes 4 where 3 are wanted, and is refused.
  const std::size_t want = kind == "summary" ? 4 : kind == "history" ? 5 : 3;
  // The kind has to be tested as well as the count, since an unknown kind also gets the count 3.
  if ((kind != "houses" && kind != "summary" && kind != "history" && kind != "catalog") || words.size() != want)
    return kivtool::usage_error(kMarketUsage);
  long long item = 0;
  if (kind == "history" && !kivtool::parse_whole(words[4], item)) return kivtool::usage_error(kMarketUsage);

  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), data);
  const qv::PriceConfigRead config = qv::load_price_config(store);
  // Stays empty when offline, and the getters then receive a null fetcher. It is declared out here
  // so that it outlives the pointer passed to them.
  std::optional<kivui::QtPriceFetcher> fetcher;
  if (!offline) {
    // The order matters: the Qt application object comes first, then the extra authority, then the
    // fetcher that makes the connections. An authority file that fails ends the run before any
    // request.
    kivtool::ensure_core_app();
    if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;
    fetcher.emplace(30000);
  }
  qv::IPriceFetcher* f = fetcher ? &*fetcher : nullptr;
  qv::AuctionMarket m(true, *fs, &store);
  if (kind == "houses") {
    auto r = m.houses(config, region, f, now, max_age);
    // The record is opened for its count only when present; otherwise the size text is empty and
    // print writes "none".
    return print(r, r.record ? std::to_string(r.record->houses.size()) + " houses" : "");
  }
  if (kind == "summary") {
    auto r = m.summary(config, region, words[3], f, now, max_age);
    return print(r, r.record ? std::to_string(r.record->items.size()) + " items" : "");
  }
  if (kind == "history") {
    auto r = m.history(config, region, words[3], item, f, now, max_age);
    return print(r, r.record ? std::to_string(r.record->hourly.size()) + " hours, " +
                                   std::to_string(r.record->daily.size()) + " days, " +
                                   std::to_string(r.record->depth.size()) + " depth tiers"
                             : "");
  }
  // The kind was checked above, so whatever reaches this point is catalog.
  auto r = m.catalog(config, region, f, now, max_age);
  return print(r, r.record ? std::to_string(r.record->items.size()) + " items" : "");
}

int market_purge(const kivtool::Args& args) {
  constexpr const char* usage = "market-purge DATA_DIR [--now SECS]";
  double now = static_cast<double>(std::time(nullptr));
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--now"}, {}, o) || o.rest.size() != 1 ||
      !o.read("--now", now, kivtool::parse_finite))
    return kivtool::usage_error(usage);
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), o.rest[0]);
  // The folder is tested before the sweep, because the sweep removes and trims data in it.
  if (!store.data_dir_allowed()) {
    std::cerr << "that data folder is not allowed\n";
    return 1;
  }
  qv::AuctionMarket m(false, *fs, &store);
  // Any counts are a success, all zeros included, so the exit code after the sweep is 0.
  const qv::AuctionMarket::PurgeCounts c = m.purge(now);
  std::cout << "removed: " << c.removed << "\ntrimmed: " << c.trimmed << "\nkept: " << c.kept << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("market", kMarketUsage,
                "run one market getter on DATA_DIR's price cache with the settings of its \"price-config\"", market);
KIVTOOL_COMMAND("market-purge", "market-purge DATA_DIR [--now SECS]",
                "sweep DATA_DIR's price cache: remove or trim data older than 30 days", market_purge);
