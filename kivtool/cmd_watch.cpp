// kivtool subcommands of the player's in-game scans, craft recipes and the
// watchlist with its alerts.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "kivtool/answer_files.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/saved_file_path.h"
#include "kivtool/scan_commands.h"
#include "market/craft_recipes.h"
#include "market/local_scans.h"
#include "market/money_text.h"
#include "market/watchlist.h"

namespace {

// Commands over the player's own market data: listing in-game scans from a saved file, printing or
// checking craft recipes, and keeping a watchlist in a data folder. cmd_watch picks add, list or
// alerts by the first word and passes all the words on, so in those functions args[0] is the
// subcommand and args[1] the folder. Adding loads the list, appends and saves it; alerts join the
// list with summaries and, if asked for, a catalog and a scan. Results go to standard output, and
// failures to read or save end in exit code 1.
const char* const kScansUsage = "scans SAVED_FILE [--faction F]";
const char* const kRecipesUsage = "recipes starter | recipes check FILE.json";
const char* const kWatchUsage =
    "watch add DATA_DIR ITEM HOUSE [--buy MONEY] [--sell MONEY] [--note TEXT] [--off] | watch list DATA_DIR | "
    "watch alerts DATA_DIR --now T SUMMARY.json... [--catalog C] [--scan SAVED_FILE --scan-house ID]";

}  // namespace

// Defined outside the unnamed namespace, so that it can be called from other sources.
int kivtool::scans_of_saved_file(const Args& args) {
  kivtool::Options o;
  // The empty check has to come first, because begin() + 1 on an empty list would be out of range.
  if (args.empty() || !kivtool::parse_options({args.begin() + 1, args.end()}, {"--faction"}, {}, o) || !o.rest.empty())
    return kivtool::usage_error(kScansUsage);
  auto fs = qv::make_real_file_system();
  const auto scans = qv::read_local_scans(*fs, kivtool::saved_file_of_path(args[0]));
  for (const auto& s : scans) {
    // One scan to a line with tabs between key, realm, faction, time and number of items.
    std::cout << s.key << '\t' << s.realm << '\t' << s.faction << '\t' << qv::lua_number_text(s.time) << '\t'
              << s.items.size() << "\n";
  }
  if (o.given("--faction")) {
    // The result may be null, which prints "newest none" and still counts as success.
    const qv::LocalScan* newest = qv::newest_local_scan(scans, o.get("--faction"));
    std::cout << "newest " << (newest ? newest->key : "none") << "\n";
  }
  return 0;
}

namespace {

// Each form is matched by its word count as well as its first word, so "starter" with anything
// after it falls through to the usage line.
int cmd_recipes(const kivtool::Args& args) {
  if (args.size() == 1 && args[0] == "starter") {
    std::cout << qv::recipes_to_json(qv::starter_recipes()) << "\n";
    return 0;
  }
  if (args.size() == 2 && args[0] == "check") {
    std::string text, error;
    if (!kivtool::read_file(args[1], text)) {
      std::cerr << args[1] << ": the file could not be read\n";
      return 1;
    }
    // An empty result means the text was not accepted, with the reason in error; on success only
    // the number of recipes is printed.
    auto list = qv::recipes_from_json(text, &error);
    if (!list) {
      std::cerr << error << "\n";
      return 1;
    }
    std::cout << list->size() << " recipes\n";
    return 0;
  }
  return kivtool::usage_error(kRecipesUsage);
}

// The words are add, folder, item and house, with options from index 4 on. All of them are checked
// before the store is opened, so a bad amount changes nothing.
int watch_add(const kivtool::Args& args) {
  long long item = 0;
  if (args.size() < 4 || !kivtool::parse_whole(args[2], item)) return kivtool::usage_error(kWatchUsage);
  kivtool::Options o;
  if (!kivtool::parse_options({args.begin() + 4, args.end()}, {"--note", "--buy", "--sell"}, {"--off"}, o) ||
      !o.rest.empty())
    return kivtool::usage_error(kWatchUsage);
  qv::WatchItem w;
  w.item_id = item;
  w.house_id = args[3];
  // Only --off touches the flag; otherwise the entry keeps the default of WatchItem.
  if (o.has("--off")) w.enabled = false;
  if (o.given("--note")) w.note = o.get("--note");
  // Both sides go through the same money parser. One that was not given leaves its target at the
  // default.
  for (const char* side : {"--buy", "--sell"}) {
    if (!o.given(side)) continue;
    const auto copper = kiv::parse_money(o.get(side));
    if (!copper) return kivtool::usage_error(kWatchUsage);
    (side == std::string("--buy") ? w.target_buy : w.target_sell) = *copper;
  }
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[1]);
  qv::WatchlistRead list = qv::load_watchlist(store);
  // Stops before the save below, so a list that could not be read is not replaced by one holding
  // just the new entry.
  if (!list.ok) {
    std::cerr << list.message << "\n";
    return 1;
  }
  // Appended without a search for the same item and house, so adding a pair twice stores two
  // entries.
  list.items.push_back(w);
  qv::StoreSaveResult r = qv::save_watchlist(store, list.items);
  if (r.status != qv::StoreStatus::ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  std::cout << r.message << "\n";
  return 0;
}

// Prints the entries in stored order, with the targets as the plain stored numbers and not as
// money text.
int watch_list(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error(kWatchUsage);
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[1]);
  qv::WatchlistRead list = qv::load_watchlist(store);
  if (!list.ok) {
    std::cerr << list.message << "\n";
    return 1;
  }
  for (const auto& w : list.items) {
    std::cout << w.item_id << '\t' << w.house_id << '\t' << w.target_buy << '\t' << w.target_sell << '\t'
              << (w.enabled ? "yes" : "no") << '\t' << w.note << "\n";
  }
  return 0;
}

int watch_alerts(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kWatchUsage);
  double now = 0;
  kivtool::Options o;
  // --now is required, so the alerts depend on the time given and not on the machine's clock. The
  // last test wants --scan and --scan-house both or neither.
  if (!kivtool::parse_options({args.begin() + 2, args.end()}, {"--now", "--catalog", "--scan", "--scan-house"}, {},
                              o) ||
      !o.given("--now") || !o.read("--now", now, kivtool::parse_finite) || o.rest.empty() ||
      o.get("--scan").empty() != o.get("--scan-house").empty())
    return kivtool::usage_error(kWatchUsage);
  const std::string catalog_path = o.get("--catalog"), scan_path = o.get("--scan"), scan_house = o.get("--scan-house");
  const std::vector<std::string>& summaries = o.rest;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[1]);
  qv::WatchlistRead list = qv::load_watchlist(store);
  if (!list.ok) {
    std::cerr << list.message << "\n";
    return 1;
  }
  // owned keeps the summaries alive while ptrs is the plain view passed on. The pointers stay good
  // when owned grows, since only the unique_ptrs move.
  std::vector<std::unique_ptr<qv::V2Summary>> owned;
  std::vector<const qv::V2Summary*> ptrs;
  for (const auto& p : summaries) {
    owned.push_back(kivtool::read_summary(p));
    if (!owned.back()) return 1;
    ptrs.push_back(owned.back().get());
  }
  std::unique_ptr<qv::V2Catalog> catalog;
  // Reads the file only when a path was given. Without one catalog stays null, and that null is
  // what the evaluation gets.
  if (!catalog_path.empty() && !(catalog = kivtool::read_catalog(catalog_path))) return 1;
  // Declared outside the block below because scan points at one of its elements until the
  // evaluation is done.
  std::vector<qv::LocalScan> scans;
  const qv::LocalScan* scan = nullptr;
  if (!scan_path.empty()) {
    scans = qv::read_local_scans(*fs, kivtool::saved_file_of_path(scan_path));
    // The newest scan of the house's faction (the word after its hyphen).
    const std::size_t dash = scan_house.rfind('-');
    // Takes what follows the last hyphen: "a-b-c" gives "c". A house without a hyphen gives an
    // empty faction.
    scan = qv::newest_local_scan(scans, dash == std::string::npos ? "" : scan_house.substr(dash + 1));
  }
  // Without alerts nothing is printed, and the exit code is still 0.
  for (const auto& a : qv::evaluate_watchlist(list.items, ptrs, scan, scan_house, catalog.get(), now))
    std::cout << a.text << "\n";
  return 0;
}

int cmd_watch(const kivtool::Args& args) {
  if (args.empty()) return kivtool::usage_error(kWatchUsage);
  if (args[0] == "add") return watch_add(args);
  if (args[0] == "list") return watch_list(args);
  if (args[0] == "alerts") return watch_alerts(args);
  return kivtool::usage_error(kWatchUsage);
}

}  // namespace

KIVTOOL_COMMAND("recipes", kRecipesUsage, "print the starter recipes as JSON, or check a recipe file", cmd_recipes);
KIVTOOL_COMMAND("watch", kWatchUsage, "add to, list, or raise the alerts of the stored watchlist", cmd_watch);
