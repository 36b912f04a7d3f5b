// kivtool subcommands of the house matching: the in-game scans of a version
// folder, the house match store, and a matching pass over house tables on
// disk.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/scan_commands.h"
#include "market/market_answers.h"
#include "prices/fingerprints.h"
#include "prices/house_matches.h"
#include "prices/house_matching.h"

namespace {

// Command-line access to the matching of in-game scans with auction houses. One command lists
// scans, one shows or edits the stored matches, and one runs a whole matching pass with house
// tables taken from files where the pass asks for them. The pass reads a houses answer, keeps the
// faction-wide houses and gives the matching a callback that loads a table by house id. Edits and
// the pass work on the store of the data folder named by the caller, and the results are printed
// as plain lines.
std::string number(double x, const char* format = "%.0f") {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

// Picks the flavor from the folder's last name. "/games/_forever_/" loses its end slash and
// matches; "/games/my_forever_" does not, because the compared tail starts with a slash. Every
// other name counts as ClassicEra.
qv::WowFlavor version_folder(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string tail = "/_forever_";
  // The bare name needs its own test, as a relative "_forever_" has no slash in front. The size
  // test keeps the subtraction from going below zero on short names.
  const bool forever = dir == "_forever_" ||
                       (dir.size() >= tail.size() && dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0);
  return {forever ? qv::Flavor::Forever : qv::Flavor::ClassicEra, dir};
}

int cmd_scans(const kivtool::Args& args) {
  auto fs = qv::make_real_file_system();
  // An account's saved file instead of a folder: its in-game scans.
  if (!args.empty() && !fs->is_dir(args[0])) return kivtool::scans_of_saved_file(args);
  // Reached with no arguments or with a folder first. A first argument that is not a folder, a
  // missing path included, has already gone to the saved-file reader.
  if (args.size() != 1) return kivtool::usage_error("scans VERSION_FOLDER | scans SAVED_FILE [--faction F]");
  // The time is printed with up to 15 significant digits, which keeps a fraction that the default
  // "%.0f" would round away. The realm comes last, so a name with spaces does not shift the other
  // columns.
  for (const auto& s : qv::read_folder_fingerprints(*fs, version_folder(args[0])))
    std::cout << s.faction << " " << number(s.time, "%.15g") << " " << (s.full ? "full" : "quick") << " "
              << s.items.size() << " " << s.realm << "\n";
  return 0;
}

// Turns the result of a store change into output and exit code. Anything but ok counts as a
// failure, and its message then goes to both output streams.
int print_save(const qv::StoreSaveResult& r) {
  std::cout << "status: " << static_cast<int>(r.status) << "\n"
            << "message: " << r.message << "\n";
  if (r.status != qv::StoreStatus::ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  return 0;
}

// The first plain word is the data folder and the second the action. Each action also checks its
// exact word count, so a known action with too few or too many words falls through to the usage
// error at the end.
int cmd_house_match(const kivtool::Args& all) {
  const char* usage =
      "house-match DATA_DIR show|set REGION REALM HOUSE|clear KEY|view HOUSE|viewing TEXT|forget-legacy [--now SECS]";
  double now = static_cast<double>(std::time(nullptr));
  kivtool::Options o;
  if (!kivtool::parse_options(all, {"--now"}, {}, o) || !o.read("--now", now, kivtool::parse_finite) ||
      o.rest.size() < 2)
    return kivtool::usage_error(usage);
  const std::vector<std::string>& args = o.rest;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[0]);
  const std::string& what = args[1];
  if (what == "show" && args.size() == 2) {
    const qv::HouseMatches m = qv::load_house_matches(store);
    // A store that failed to load is reported as such, so that it is not mistaken for one without
    // matches.
    if (!m.ok) {
      std::cerr << m.message << "\n";
      return 1;
    }
    std::cout << "viewing: " << m.viewing << "\n";
    for (const auto& h : m.matches)
      std::cout << qv::house_match_key(h.region, h.realm_key, h.faction) << " " << h.house << " "
                << number(h.score, "%.3f") << " " << number(h.second, "%.3f") << " " << (h.manual ? "manual" : "auto")
                << "\n";
    // Unsure entries are listed by key alone, after the settled matches.
    for (const auto& [key, u] : m.unsure) std::cout << "unsure " << key << "\n";
    return 0;
  }
  // The five words are DATA_DIR, set, REGION, REALM and HOUSE. The time goes along with the manual
  // choice, so --now affects this action.
  if (what == "set" && args.size() == 5) return print_save(qv::set_manual_house(store, args[2], args[3], args[4], now));
  if (what == "clear" && args.size() == 3) return print_save(qv::clear_manual_house(store, args[2]));
  if (what == "view" && args.size() == 3) return print_save(qv::view_other_house(store, args[2]));
  if (what == "viewing" && args.size() == 3) return print_save(qv::set_viewing_house(store, args[2]));
  if (what == "forget-legacy" && args.size() == 2) {
    std::cout << "removed: " << qv::forget_legacy_house(store) << "\n";
    return 0;
  }
  return kivtool::usage_error(usage);
}

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// Everything that can be refused early, the arguments and the houses answer, is handled before the
// store is opened and the pass is run.
int cmd_match_houses(const kivtool::Args& all) {
  const char* usage =
      "match-houses DATA_DIR VERSION_FOLDER REGION HOUSES.json TABLES_DIR [--realm NAME]... [--ruleset N] [--now SECS]";
  int ruleset = 0;
  double now = static_cast<double>(std::time(nullptr));
  kivtool::Options o;
  // --realm may be given several times and its values are collected into a list. The ruleset is
  // held to 0 through 999999 and starts at 0.
  if (!kivtool::parse_options(all, {.with_value = {"--ruleset", "--now"}, .repeated = {"--realm"}}, o) ||
      o.rest.size() != 5 || !o.read("--ruleset", ruleset, kivtool::int_within(0, 999999)) ||
      !o.read("--now", now, kivtool::parse_finite))
    return kivtool::usage_error(usage);
  const std::vector<std::string>& args = o.rest;
  // A reference into o, like args above, so o has to live until the pass has run.
  const std::vector<std::string>& realms = o.all("--realm");
  std::string text;
  if (!kivtool::read_file(args[3], text)) {
    std::cerr << "kivtool: cannot read " << args[3] << "\n";
    return 1;
  }
  std::string error;
  const auto list = qv::v2_houses_from_answer(text, &error);
  if (!list) {
    std::cerr << error << "\n";
    return 1;
  }
  // The faction-wide houses, as the price pass lists them for the matching.
  std::vector<qv::MatchHouse> houses;
  // A house that lists realms is not faction-wide and is left out, and so is the one with the id
  // "commodities".
  for (const auto& h : list->houses)
    if (h.realms.empty() && h.id != "commodities")
      houses.push_back(qv::MatchHouse{h.id, h.faction, h.updated, h.listing_count, h.rulesets});
  const std::string tables_dir = args[4];
  // The pass calls this with a house to get its table. For the id "12" it reads
  // TABLES_DIR/12.json; an unreadable file gives no table, and does not end the command. It
  // captures tables_dir by reference, so it must not be kept beyond this function.
  const qv::MatchHouseTable table = [&](const qv::MatchHouse& h) -> std::optional<qv::PriceHouseTable> {
    std::string body;
    if (!kivtool::read_file(qv::join_path(tables_dir, h.id + ".json"), body)) return std::nullopt;
    return qv::house_from_answer(body, h.id);
  };
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[0]);
  // The same folder rule as in the scans command picks the flavor here, so both commands treat a
  // folder name alike.
  const qv::HouseMatchingResult r = qv::run_house_matching(*fs, store, version_folder(args[1]), args[2], realms, houses,
                                                           ruleset, now, table, qv::MatchHourTables());
  std::cout << "scans: " << r.scans << "\n"
            << "matched: " << r.matched << "\n"
            << "unmatched: " << r.unmatched << "\n"
            << "tables_asked: " << r.tables_asked << "\n"
            << "hour_tables_asked: " << r.hour_tables_asked << "\n"
            << "hour_requests: " << r.hour_requests << "\n"
            << "saved: " << yes_no(r.saved) << "\n"
            << "ok: " << yes_no(r.ok) << "\n";
  for (const auto& line : r.lines) std::cout << "line: " << line << "\n";
  // The exit code follows ok alone. The saved line and the unmatched count are only reported, so a
  // script that cares about them has to read the output.
  return r.ok ? 0 : 1;
}

}  // namespace

KIVTOOL_COMMAND("match-houses",
                "match-houses DATA_DIR VERSION_FOLDER REGION HOUSES.json TABLES_DIR [--realm NAME]... [--ruleset N] "
                "[--now SECS]",
                "run the house matching on the faction-wide houses of a version-2 houses answer and the house "
                "tables TABLES_DIR/<house id>.json",
                cmd_match_houses);
KIVTOOL_COMMAND("scans", "scans VERSION_FOLDER | scans SAVED_FILE [--faction F]",
                "print the newest in-game auction scan of each faction: faction, time, full|quick, items, realm; "
                "or each scan of one account's saved file: key, realm, faction, time, items (and the newest of a "
                "faction)",
                cmd_scans);
KIVTOOL_COMMAND("house-match",
                "house-match DATA_DIR show|set REGION REALM HOUSE|clear KEY|view HOUSE|viewing TEXT|forget-legacy "
                "[--now SECS]",
                "show or change the house match store", cmd_house_match);
