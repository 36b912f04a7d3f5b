// kivtool subcommands of the market analysis on price-server answer files:
// the screener, gaps between houses, the heat map and one item's indicators.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "kivtool/answer_files.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "market/market_answers.h"
#include "market/price_series.h"
#include "market/screener.h"

namespace {

// Runs the market calculations on answer files from disk and prints the results as plain text.
// Each command checks its options first, loads its files next and prints last, so a file that
// fails to load ends the command with code 1 before any result is printed. Loaded summaries are
// held by unique pointers in the command, while the calculations get raw pointers to them. Three
// commands print tab-separated rows, and the indicators come as one "name value" pair per line.
const char* const kScreenerUsage =
    "screener SUMMARY.json [--catalog CATALOG.json] [--other SUMMARY.json]... [--sort K] [--asc] [--limit N] "
    "[--category C] [--search S] [--flips-only] [--min-gap PCT]";
const char* const kArbitrageUsage = "arbitrage [--min-pct P] [--limit N] SUMMARY.json...";
const char* const kHeatUsage = "heatmap SUMMARY.json [--catalog CATALOG.json]";
const char* const kIndicatorsUsage = "indicators SUMMARY.json ITEM [--history HISTORY.json]";

// Six decimals, so 2.5 prints as "2.500000". snprintf is bounded by the buffer's size and cuts
// longer text instead of running past it.
std::string fixed6(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}
// A missing value prints as "-", which keeps it apart from a real 0.000000 and keeps the column in
// place.
std::string opt6(const std::optional<double>& v) { return v ? fixed6(*v) : "-"; }

int cmd_screener(const kivtool::Args& args) {
  if (args.empty()) return kivtool::usage_error(kScreenerUsage);
  qv::ScreenerFilter filter;
  // These are the values used when the options are absent: sort 5 and limit 0, both handed on as
  // they are.
  long long sort = 5, limit = 0;
  double gap = 0;
  kivtool::Options o;
  // The summary must come first, as parsing starts at the second argument; the empty check above
  // makes that start valid. With "screener --asc S.json", "--asc" is taken as the summary and
  // S.json is left over, which gives the usage error. A negative limit is refused here because the
  // later cast to size_t would turn -1 into a huge number.
  if (!kivtool::parse_options({args.begin() + 1, args.end()},
                              {.with_value = {"--catalog", "--sort", "--limit", "--category", "--search", "--min-gap"},
                               .lone = {"--asc", "--flips-only"},
                               .repeated = {"--other"}},
                              o) ||
      !o.rest.empty() || !o.read("--sort", sort, kivtool::parse_whole) ||
      !o.read("--limit", limit, kivtool::parse_whole) || limit < 0 || !o.read("--min-gap", gap, kivtool::parse_finite))
    return kivtool::usage_error(kScreenerUsage);
  const std::string catalog_path = o.get("--catalog");
  const std::vector<std::string>& other_paths = o.all("--other");
  const bool descending = !o.has("--asc");
  filter.vendor_flips_only = o.has("--flips-only");
  filter.category = o.get("--category");
  filter.search = o.get("--search");
  // Set only when the option was given, so that otherwise the filter keeps its own default instead
  // of a gap of 0.
  if (o.given("--min-gap")) filter.min_house_gap = gap;
  auto summary = kivtool::read_summary(args[0]);
  if (!summary) return 1;
  std::unique_ptr<qv::V2Catalog> catalog;
  // Loads inside the condition: with no path the pointer stays null and is passed on as null, and
  // a path that fails to load ends the command.
  if (!catalog_path.empty() && !(catalog = kivtool::read_catalog(catalog_path))) return 1;
  std::vector<std::unique_ptr<qv::V2Summary>> others;
  std::vector<const qv::V2Summary*> other_ptrs;
  for (const auto& p : other_paths) {
    // The null check must come before the dereference two lines on. The raw pointers stay good
    // when the vector grows, because growing moves the unique pointers and not the summaries they
    // own.
    others.push_back(kivtool::read_summary(p));
    if (!others.back()) return 1;
    other_ptrs.push_back(others.back().get());
  }
  auto rows = qv::run_screener(*summary, catalog.get(), other_ptrs, filter, static_cast<qv::ScreenerSort>(sort),
                               descending, static_cast<std::size_t>(limit));
  for (const auto& r : rows) {
    std::cout << r.item_id << '\t' << r.name << '\t' << r.category << '\t' << r.lowest << '\t' << r.market << '\t'
              << r.units << '\t' << r.listings << '\t' << fixed6(r.listed_value) << '\t' << opt6(r.deal_14d) << '\t'
              << opt6(r.deal_30d) << '\t' << opt6(r.spread) << '\t' << fixed6(r.change_24h) << '\t'
              << fixed6(r.change_7d) << '\t' << fixed6(r.volatility) << '\t' << r.turnover << '\t' << r.vendor_flip;
    // The gap fills four columns, and four dashes stand in when there is none, so each row has 20
    // columns either way.
    if (r.best_gap) {
      std::cout << '\t' << r.best_gap->buy_house << '\t' << r.best_gap->sell_house << '\t' << r.best_gap->profit << '\t'
                << fixed6(r.best_gap->profit_pct) << "\n";
    } else {
      std::cout << "\t-\t-\t-\t-\n";
    }
  }
  return 0;
}

int cmd_arbitrage(const kivtool::Args& args) {
  double min_pct = 0;
  long long limit = 0;
  kivtool::Options o;
  // The summaries are what remains after the options, and at least one is required. The limit is
  // tested for a negative value after it has been read and before its cast to size_t below.
  if (!kivtool::parse_options(args, {"--min-pct", "--limit"}, {}, o) || o.rest.empty() ||
      !o.read("--min-pct", min_pct, kivtool::parse_finite) || !o.read("--limit", limit, kivtool::parse_whole) ||
      limit < 0)
    return kivtool::usage_error(kArbitrageUsage);
  const std::vector<std::string>& paths = o.rest;
  // Two lists in step: the first owns the summaries, the second lends them to find_arbitrage, so
  // the first must live until the loop over the results is done.
  std::vector<std::unique_ptr<qv::V2Summary>> owned;
  std::vector<const qv::V2Summary*> ptrs;
  for (const auto& p : paths) {
    owned.push_back(kivtool::read_summary(p));
    if (!owned.back()) return 1;
    ptrs.push_back(owned.back().get());
  }
  for (const auto& g : qv::find_arbitrage(ptrs, min_pct, static_cast<std::size_t>(limit))) {
    std::cout << g.item_id << '\t' << g.buy_house << '\t' << g.sell_house << '\t' << g.buy_price << '\t' << g.sell_price
              << '\t' << g.cut << '\t' << g.profit << '\t' << fixed6(g.profit_pct) << '\t' << g.units << "\n";
  }
  return 0;
}

int cmd_heatmap(const kivtool::Args& args) {
  kivtool::Options o;
  // The range is built before the empty test further on is reached. With no arguments the min
  // gives 0 and an empty range; a plain 1 would step past the end.
  if (!kivtool::parse_options({args.begin() + std::min<std::size_t>(1, args.size()), args.end()}, {"--catalog"}, {},
                              o) ||
      args.empty() || !o.rest.empty())
    return kivtool::usage_error(kHeatUsage);
  auto summary = kivtool::read_summary(args[0]);
  if (!summary) return 1;
  std::unique_ptr<qv::V2Catalog> catalog;
  if (o.given("--catalog") && !(catalog = kivtool::read_catalog(o.get("--catalog")))) return 1;
  // Without --catalog the pointer passed here is null.
  for (const auto& c : qv::category_heatmap(*summary, catalog.get())) {
    std::cout << c.name << '\t' << c.items << '\t' << fixed6(c.value) << '\t' << fixed6(c.value_gold) << '\t'
              << fixed6(c.change_24h) << '\t' << fixed6(c.change_7d) << '\t' << c.top_riser << '\t'
              << fixed6(c.top_riser_change) << '\t' << c.top_faller << '\t' << fixed6(c.top_faller_change) << "\n";
  }
  return 0;
}

int cmd_indicators(const kivtool::Args& args) {
  long long item = 0;
  kivtool::Options o;
  // The size test comes first and stops the chain, so stepping over two arguments is valid when
  // the range is built. An item that is not a whole number gets the usage error before any file is
  // opened.
  if (args.size() < 2 || !kivtool::parse_options({args.begin() + 2, args.end()}, {"--history"}, {}, o) ||
      !o.rest.empty() || !kivtool::parse_whole(args[1], item))
    return kivtool::usage_error(kIndicatorsUsage);
  const std::string history_path = o.get("--history");
  auto summary = kivtool::read_summary(args[0]);
  if (!summary) return 1;
  // The row is found in the loaded summary, which therefore has to stay alive until the indicators
  // are worked out.
  const qv::V2SummaryItem* row = summary->find(item);
  if (!row) {
    std::cerr << "the summary has no row for item " << item << "\n";
    return 1;
  }
  std::optional<qv::V2ItemHistory> history;
  if (o.given("--history")) {
    std::string text, error;
    if (!kivtool::read_file(history_path, text)) {
      std::cerr << history_path << ": the file could not be read\n";
      return 1;
    }
    // The answer's own id is read from the same text. On failure the reason comes back in the
    // error string and is printed after the path.
    history = qv::v2_history_from_answer(text, kivtool::answer_id(text), item, &error);
    if (!history) {
      std::cerr << history_path << ": " << error << "\n";
      return 1;
    }
  }
  // With no history a null pointer is passed, and the indicators are worked out without one.
  const qv::ItemIndicators ind = qv::item_indicators(*row, history ? &*history : nullptr);
  std::cout << "item_id " << ind.item_id << "\ndeal_14d " << opt6(ind.deal_14d) << "\ndeal_30d " << opt6(ind.deal_30d)
            << "\nspread " << opt6(ind.spread) << "\nchange_24h " << fixed6(ind.change_24h) << "\nchange_7d "
            << fixed6(ind.change_7d) << "\nchange_30d " << fixed6(ind.change_30d) << "\nvolatility "
            << fixed6(ind.volatility) << "\nlow_30d " << ind.low_30d << "\nhigh_30d " << ind.high_30d << "\nsma_24h "
            << opt6(ind.sma_24h) << "\nsma_7d " << opt6(ind.sma_7d) << "\nsma_14d " << opt6(ind.sma_14d) << "\nema_7d "
            << opt6(ind.ema_7d) << "\nema_14d " << opt6(ind.ema_14d) << "\nband ";
  // The text above ends in "band " with no line break, so this adds either four numbers (time,
  // mean, upper, lower) or a dash to that line; the next output starts with the break that ends
  // it.
  if (ind.band) {
    std::cout << fixed6(ind.band->time) << ' ' << fixed6(ind.band->mean) << ' ' << fixed6(ind.band->upper) << ' '
              << fixed6(ind.band->lower);
  } else {
    std::cout << "-";
  }
  std::cout << "\nunits_near_lowest " << ind.units_near_lowest << "\nnear_lowest_share "
            << fixed6(ind.near_lowest_share) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("screener", kScreenerUsage, "screener rows of a house summary (sort 5 descending by default)",
                cmd_screener);
KIVTOOL_COMMAND("arbitrage", kArbitrageUsage, "the best gap per item between the houses of the summaries",
                cmd_arbitrage);
KIVTOOL_COMMAND("heatmap", kHeatUsage, "the nine category cells of a house summary", cmd_heatmap);
KIVTOOL_COMMAND("indicators", kIndicatorsUsage, "the indicators of one item of a house summary", cmd_indicators);
