// kivtool subcommands of the price pass: one folder's pass over a data
// folder, and the core's "Get prices now" and price card over the scanned
// game and the default data folder.
#include <QDateTime>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "market/price_keeper.h"
#include "net/qt_price_fetcher.h"
#include "prices/price_config.h"

namespace {

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// Fifteen significant digits are enough for whole epoch seconds to print without an exponent or a
// fraction: 1700000000.0 becomes "1700000000", and 0 becomes "0".
std::string number(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return buf;
}

// Decides the flavor from the path text alone, without looking at the disk. Trailing slashes go
// first, so "/games/_forever_//" is compared as "/games/_forever_" and gives Forever, while any
// other last part gives ClassicEra. The loop stops at one character, which keeps "/" from becoming
// an empty path.
qv::WowFlavor version_folder(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The leading slash makes the match cover a whole path part: "/games/my_forever_" ends in
  // "_forever_" but not in "/_forever_", so it stays ClassicEra. A bare "_forever_" has no slash
  // to match and needs its own comparison.
  const std::string tail = "/_forever_";
  const bool is_forever = dir == "_forever_" ||
                          (dir.size() >= tail.size() && dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0);
  return {is_forever ? qv::Flavor::Forever : qv::Flavor::ClassicEra, dir};
}

void print_pass(const qv::PricePass& p) {
  std::string realms;
  // The separator goes before each name but the first, so two realms print as "A, B" and an empty
  // list leaves the value blank.
  for (std::size_t i = 0; i < p.realms.size(); ++i) realms += (i ? ", " : "") + p.realms[i];
  std::cout << "ok: " << yes_no(p.ok) << "\n"
            << "asked: " << yes_no(p.asked) << "\n"
            << "reached: " << yes_no(p.reached) << "\n"
            << "conditional: " << yes_no(p.conditional) << "\n"
            << "not_modified: " << yes_no(p.not_modified) << "\n"
            << "region: " << p.region << "\n"
            << "realms: " << realms << "\n"
            << "houses: " << p.houses << "\n"
            << "downloaded: " << p.downloaded << "\n"
            << "failed: " << p.failed << "\n"
            << "dropped_old: " << p.dropped_old << "\n"
            << "dropped_unused: " << p.dropped_unused << "\n"
            << "scans: " << p.scans << "\n"
            << "matched: " << p.matched << "\n"
            << "unmatched: " << p.unmatched << "\n"
            << "hour_requests: " << p.hour_requests << "\n"
            << "realm_matches: " << p.realm_matches << "\n"
            << "realm_guesses: " << p.realm_guesses << "\n"
            << "files_written: " << p.files_written << "\n"
            << "files_failed: " << p.files_failed << "\n"
            << "newest: " << number(p.newest) << "\n"
            << "last_try: " << number(p.last_try) << "\n"
            << "problem: " << p.problem << "\n";
  for (const auto& n : p.notes) std::cout << "note: " << n << "\n";
}

void print_words(const kiv::Words& w) {
  std::cout << w.headline << "\n";
  for (const auto& line : w.lines) std::cout << line << "\n";
}

int cmd_price_pass(const kivtool::Args& args) {
  const char* usage =
      "price-pass DATA_DIR VERSION_FOLDER [--realm NAME]... [--force] [--offline] [--now SECS] [--ca PEM]";
  // Set before the options are read, so a run without --now works with the current time.
  double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  kivtool::Options o;
  if (!kivtool::parse_options(
          args, {.with_value = {"--now", "--ca"}, .lone = {"--force", "--offline"}, .repeated = {"--realm"}}, o) ||
      o.rest.size() != 2 || !o.read("--now", now, kivtool::parse_number))
    return kivtool::usage_error(usage);
  // A reference into o, so o has to stay alive and unchanged until the pass has run.
  const std::vector<std::string>& words = o.rest;
  const std::vector<std::string>& realms = o.all("--realm");
  const bool force = o.has("--force"), offline = o.has("--offline");
  const std::string ca = o.get("--ca");
  // Qt's networking needs an application object, so this comes before the certificate file and the
  // fetcher are touched.
  kivtool::ensure_core_app();
  if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;
  auto fs = qv::make_real_file_system();
  auto clock = qv::make_system_clock();
  // The store is handed a raw pointer to the file system. fs is declared first and therefore
  // destroyed last, and that order must be kept.
  qv::KivStore store(fs.get(), words[0]);
  const qv::PriceConfigRead config = qv::load_price_config(store);
  kivui::QtPriceFetcher fetcher(30000);
  const qv::PriceKeeper keeper(*fs, store, *clock);
  // With --offline the keeper gets a null fetcher instead of a flag. --force is passed on
  // separately, so the two options can be given together.
  const qv::PricePass p =
      keeper.run(version_folder(words[1]), realms, config, offline ? nullptr : &fetcher, now, force);
  // Printed before the result is tested, so a failed pass still shows its counters and notes on
  // standard output.
  print_pass(p);
  if (!p.ok) {
    std::cerr << (p.problem.empty() ? p.notes.back() : p.problem) << "\n";
    return 1;
  }
  return 0;
}

// --root DIR, --now SECS, and (update-prices) --force and --ca PEM.
int core_prices(const kivtool::Args& args, bool update) {
  // The shared body of both commands: update picks the usage text, the accepted options and the
  // call into kiv, while the setup and the printing stay the same.
  const char* usage = update ? "update-prices [--root DIR] [--force] [--now SECS] [--ca PEM]"
                             : "prices-status [--root DIR] [--now SECS]";
  double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  std::vector<std::string> with_value = {"--root", "--now"}, lone;
  // --ca and --force join the parser's lists only for update-prices, which keeps the accepted
  // options in step with the two usage texts above.
  if (update) {
    with_value.push_back("--ca");
    lone.push_back("--force");
  }
  kivtool::Options o;
  if (!kivtool::parse_options(args, with_value, lone, o) || !o.rest.empty() ||
      !o.read("--now", now, kivtool::parse_number))
    return kivtool::usage_error(usage);
  const std::string root = o.get("--root"), ca = o.get("--ca");
  const bool force = o.has("--force");
  kivtool::ensure_core_app();
  if (!ca.empty() && !kivtool::trust_ca_file(ca)) return 1;
  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  // The root is settled before either price call, also when --root is absent and root is empty. A
  // refusal ends the command with 1 before prices are looked at.
  if (!kivtool::use_root(kiv, root)) return 1;
  kivui::QtPriceFetcher fetcher(30000);
  // Only update_prices is given the fetcher. prices_status gets nothing but the time, so the
  // fetcher built above stays idle on that path.
  const kiv::PricesView v = update ? kiv.update_prices(fetcher, now, force) : kiv.prices_status(now);
  print_words(v.words);
  // The card's words are already printed at this point, so a result that is not ok differs only in
  // the exit code.
  return v.ok ? 0 : 1;
}

int cmd_update_prices(const kivtool::Args& args) { return core_prices(args, true); }
int cmd_prices_status(const kivtool::Args& args) { return core_prices(args, false); }

}  // namespace

// The usage text stands both here and in cmd_price_pass, so a changed option has to be changed in
// both places.
KIVTOOL_COMMAND("price-pass",
                "price-pass DATA_DIR VERSION_FOLDER [--realm NAME]... [--force] [--offline] [--now SECS] [--ca PEM]",
                "run the price pass for one WoW Forever folder over DATA_DIR's store and print what it did",
                cmd_price_pass);
KIVTOOL_COMMAND("update-prices", "update-prices [--root DIR] [--force] [--now SECS] [--ca PEM]",
                "get prices for every WoW Forever folder found (as Get prices now does) and print the card's words",
                cmd_update_prices);
KIVTOOL_COMMAND("prices-status", "prices-status [--root DIR] [--now SECS]",
                "print the price card's words without downloading anything", cmd_prices_status);
