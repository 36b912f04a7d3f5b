// kivtool subcommands of money texts, profit and loss and the CSV export.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>

#include "core/kiv_store.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "market/auction_ledger.h"
#include "market/ledger_csv.h"
#include "market/money_text.h"
#include "market/portfolio.h"

namespace {

// Converts money texts, and computes figures or a CSV file from the auction ledger of a data
// folder. The two ledger commands share one option reader and one loader: options become a filter,
// the loader returns the characters, and both go to the calculation or the export. Options are
// read before the ledger, so a typing mistake costs no loading. A ledger that cannot be read whole
// ends the command, so no totals are printed from part of the data.
const char* const kMoneyUsage = "money parse TEXT | money short COPPER | money exact COPPER | money grouped N";
const char* const kPnlUsage =
    "pnl DATA_DIR [--window W] [--basis fifo|average] [--now T] [--limit N] [--flavor F] [--account A] "
    "[--realm R] [--character C] [--repeat N]";
const char* const kCsvUsage =
    "ledger-csv DATA_DIR OUT.csv [--window W] [--now T] [--listed] [--flavor F] [--account A] [--realm R] "
    "[--character C]";

// The first word picks the conversion and the second is its input. A text that parse refuses
// prints "refused" with exit code 1, while a bad number for the other three is a usage error.
int cmd_money(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error(kMoneyUsage);
  const std::string& what = args[0];
  if (what == "parse") {
    auto v = kiv::parse_money(args[1]);
    if (!v) {
      std::cout << "refused\n";
      return 1;
    }
    std::cout << *v << "\n";
    return 0;
  }
  if (what == "short") {
    double c = 0;
    // Only short takes a number with a fraction; exact and grouped need whole numbers, which is
    // why it is handled before parse_whole below.
    if (!kivtool::parse_finite(args[1], c)) return kivtool::usage_error(kMoneyUsage);
    std::cout << kiv::money_short(c) << "\n";
    return 0;
  }
  long long n = 0;
  if (!kivtool::parse_whole(args[1], n)) return kivtool::usage_error(kMoneyUsage);
  if (what == "exact") {
    std::cout << qv::copper_text(n) << "\n";
    return 0;
  }
  if (what == "grouped") {
    std::cout << kiv::grouped(n) << "\n";
    return 0;
  }
  // An unknown word ends here, or already at the number test above; both give the same usage
  // error.
  return kivtool::usage_error(kMoneyUsage);
}

// The options pnl and ledger-csv share.
struct LedgerOptions {
  qv::PortfolioFilter filter;
  // Evaluated for each new LedgerOptions, so the default is the time at which the command starts.
  double now = static_cast<double>(std::time(nullptr));
  qv::CostBasis basis = qv::CostBasis::Fifo;
  long long limit = 10;
  // 0 means no timing runs. It is the default only: a typed --repeat must be at least 1.
  long long repeat = 0;
  bool listed = false;
};

// Reads the options from position from on, after the command's own words. Callers must check first
// that there are that many arguments, as both do with a size test ahead of this call. On false,
// out may be partly filled and must not be used.
bool read_ledger_options(const kivtool::Args& args, std::size_t from, bool pnl, LedgerOptions& out) {
  std::vector<std::string> with_value = {"--window", "--now", "--flavor", "--account", "--realm", "--character"};
  std::vector<std::string> lone;
  // The accepted set depends on the command: --basis, --limit and --repeat belong to pnl and
  // --listed to ledger-csv. The reads below name options of both, and a field whose option was not
  // accepted keeps its default.
  if (pnl)
    with_value.insert(with_value.end(), {"--basis", "--limit", "--repeat"});
  else
    lone.push_back("--listed");
  kivtool::Options o;
  long long window = 0;
  // The window is limited to 0 through 3 before it is cast to the enum further down.
  if (!kivtool::parse_options({args.begin() + static_cast<std::ptrdiff_t>(from), args.end()}, with_value, lone, o) ||
      !o.rest.empty() || !o.read("--window", window, kivtool::parse_whole) || window < 0 || window > 3 ||
      !o.read("--now", out.now, kivtool::parse_finite) || !o.read("--limit", out.limit, kivtool::parse_whole) ||
      out.limit < 0 || !o.read("--repeat", out.repeat, kivtool::parse_whole) || (o.given("--repeat") && out.repeat < 1))
    return false;
  // window is 0 when the option is missing, and 0 is itself a valid choice, so presence decides
  // here and not the value.
  out.filter.window = o.given("--window") ? static_cast<qv::PnlWindow>(window) : qv::PnlWindow::AllTime;
  // The filter fields are set only for options that were given, so those left out stay at their
  // defaults.
  if (o.given("--flavor")) out.filter.flavor = o.get("--flavor");
  if (o.given("--account")) out.filter.account = o.get("--account");
  if (o.given("--realm")) out.filter.realm = o.get("--realm");
  if (o.given("--character")) out.filter.character = o.get("--character");
  // The word must be exactly "average" or "fifo". Fifo is already the default, so that word only
  // has to be let through.
  if (o.given("--basis")) {
    if (o.get("--basis") == "average")
      out.basis = qv::CostBasis::Average;
    else if (o.get("--basis") != "fifo")
      return false;
  }
  out.listed = o.has("--listed");
  return true;
}

bool read_ledger(const std::string& data_dir, std::vector<qv::LedgerCharacter>& out) {
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), data_dir);
  qv::AuctionLedger ledger{&store, 20000};
  qv::StoreStatus status = qv::StoreStatus::ok;
  out = ledger.characters(&status);
  // A missing ledger counts as an empty one: a data folder without sales gives zeros or a CSV
  // without data rows. Any other status but ok is an error, even if some characters were returned.
  if (status != qv::StoreStatus::ok && status != qv::StoreStatus::missing) {
    std::cerr << "the auction ledger could not be read whole (status " << static_cast<int>(status) << ")\n";
    return false;
  }
  return true;
}

// The name is printed last, as it may contain spaces; the columns before it are then still easy to
// split.
void print_item(const char* tag, const qv::PortfolioItem& l) {
  std::cout << tag << ' ' << l.item_id << ' ' << l.units_sold << ' ' << l.revenue << ' ' << l.cost << ' '
            << l.uncosted_units << ' ' << l.deposits_lost << ' ' << l.units_bought << ' ' << l.spent << ' '
            << l.realized << ' ' << l.name << "\n";
}

int cmd_pnl(const kivtool::Args& args) {
  LedgerOptions o;
  if (args.empty() || !read_ledger_options(args, 1, true, o)) return kivtool::usage_error(kPnlUsage);
  std::vector<qv::LedgerCharacter> chars;
  if (!read_ledger(args[0], chars)) return 1;
  const auto limit = static_cast<std::size_t>(o.limit);
  // The limit is passed to the calculation and applies to what it returns; the loops below print
  // everything they are given.
  qv::PortfolioResult r = qv::compute_portfolio(chars, o.filter, o.now, o.basis, limit);
  char ratio[64];
  // Fixed to six decimals, so one half prints as 0.500000.
  std::snprintf(ratio, sizeof ratio, "%.6f", r.sell_through);
  std::cout << "sales " << r.sales << "\npurchases " << r.purchases << "\nunsold " << r.unsold << "\nexpired "
            << r.expired << "\ncancelled " << r.cancelled << "\nawaiting_mail " << r.awaiting_mail << "\ngross "
            << r.gross << "\nrevenue " << r.revenue << "\ncut " << r.cut << "\nawaiting_value " << r.awaiting_value
            << "\nspent " << r.spent << "\ndeposits_lost " << r.deposits_lost << "\ncost " << r.cost << "\nrealized "
            << r.realized << "\nsell_through " << ratio << "\naverage_sale " << r.average_sale << "\nlistings "
            << r.listings << "\nlisted_value " << r.listed_value << "\n";
  for (const auto& l : r.items) print_item("item", l);
  for (const auto& l : r.winners) std::cout << "winner " << l.item_id << "\n";
  for (const auto& l : r.losers) std::cout << "loser " << l.item_id << "\n";
  for (const auto& d : r.daily) {
    // The day goes through the Lua number writer and not straight to the stream, whose default six
    // digits would shorten a large time value.
    std::cout << "day " << qv::lua_number_text(d.day) << ' ' << d.revenue << ' ' << d.spent << ' ' << d.realized << ' '
              << d.cumulative << "\n";
  }
  // Times the calculation alone, on characters already in memory, so loading and printing do not
  // count. The result is the mean: 200 runs in 50 ms print 0.250.
  if (o.repeat > 0) {
    const auto start = std::chrono::steady_clock::now();
    for (long long i = 0; i < o.repeat; ++i) {
      qv::PortfolioResult again = qv::compute_portfolio(chars, o.filter, o.now, o.basis, limit);
      // Compares only the realized total with the first run. A difference is reported, but it does
      // not stop the loop or change the exit code.
      if (again.realized != r.realized) std::cerr << "the result changed between runs\n";
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(o.repeat);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    std::cout << "ms per run " << buf << "\n";
  }
  return 0;
}

int cmd_ledger_csv(const kivtool::Args& args) {
  LedgerOptions o;
  if (args.size() < 2 || !read_ledger_options(args, 2, false, o)) return kivtool::usage_error(kCsvUsage);
  std::vector<qv::LedgerCharacter> chars;
  if (!read_ledger(args[0], chars)) return 1;
  const std::string text = qv::export_portfolio_csv(chars, o.filter, o.now, nullptr, o.listed);
  auto fs = qv::make_real_file_system();
  // The rows are counted only after the file has been written, so a failed write prints no count.
  if (!qv::replace_file_durable(*fs, args[1], text)) {
    std::cerr << "the file could not be written: " << args[1] << "\n";
    return 1;
  }
  // Line ends outside quoted cells end the rows; the first is the header's.
  std::size_t ends = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled quote inside a cell flips the flag twice and leaves it as it was, so cells such as
    // "a""b" need no special case.
    if (text[i] == '"') quoted = !quoted;
    // Only a full CR LF pair outside quotes counts; a line break inside a quoted cell belongs to
    // the cell.
    if (!quoted && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++ends;
  }
  // A header and two rows have three ends and print 2. The test for zero keeps the unsigned count
  // from wrapping round on a text without any line end.
  std::cout << "rows " << (ends > 0 ? ends - 1 : 0) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("money", kMoneyUsage, "read a typed amount, or write copper as short, exact or grouped text",
                cmd_money);
KIVTOOL_COMMAND("pnl", kPnlUsage, "profit and loss of the stored ledger (window 3 = all time by default)", cmd_pnl);
KIVTOOL_COMMAND("ledger-csv", kCsvUsage, "write the stored ledger as CSV (all time by default)", cmd_ledger_csv);
