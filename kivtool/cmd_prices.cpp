// kivtool subcommands of the price files: the price settings, the game's
// region, the version-1 house list and house tables, and writing
// "Prices.lua" from house tables on disk.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "install/plans_lock.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "prices/house_tables.h"
#include "prices/price_config.h"
#include "prices/prices_file.h"

namespace {

const char* yes_no(bool b) { return b ? "yes" : "no"; }

// Puts ", " before each part but the first: {"A", "B"} gives "A, B", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

// Turns the numbers into text and leaves the separators to the string overload, so {1, 3} gives
// "1, 3".
std::string joined(const std::vector<int>& parts) {
  std::vector<std::string> texts;
  for (int n : parts) texts.push_back(std::to_string(n));
  return joined(texts);
}

// Rounds to a whole number and never uses an exponent: 1700000000.0 prints as "1700000000" and
// 12.7 as "13". snprintf cuts a text that would not fit the buffer at 63 characters.
std::string whole(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", x);
  return buf;
}

// A game version folder given on the command line: WoW Forever when its
// last part is "_forever_", else Classic Era.
qv::WowFlavor version_folder(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Starting the tail with a slash means that only a complete last part counts, so
  // "/games/old_forever_" is not taken for Forever. The bare folder name is compared separately
  // because it has no slash.
  const std::string tail = "/_forever_";
  const bool forever = dir == "_forever_" ||
                       (dir.size() >= tail.size() && dir.compare(dir.size() - tail.size(), tail.size(), tail) == 0);
  return {forever ? qv::Flavor::Forever : qv::Flavor::ClassicEra, dir};
}

// Prints what load_price_config returned and exits with 0 even when ok is "no". A script has to
// read the ok and message lines, as the exit code only tells a usage error apart.
int cmd_price_config(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("price-config DATA_DIR");
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[0]);
  const qv::PriceConfigRead r = qv::load_price_config(store);
  std::cout << "ok: " << yes_no(r.ok) << "\n"
            << "endpoint: " << r.endpoint << "\n"
            << "enabled: " << yes_no(r.enabled) << "\n"
            << "region: " << r.region << "\n"
            << "house_id: " << r.house_id << "\n"
            << "ruleset: " << r.ruleset << "\n"
            << "message: " << r.message << "\n";
  return 0;
}

// On success standard output holds nothing but the region code. When none is found it stays empty,
// the reason goes to standard error and the exit code is 1.
int cmd_game_region(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("game-region VERSION_FOLDER");
  auto fs = qv::make_real_file_system();
  const std::string region = qv::game_region(*fs, version_folder(args[0]));
  if (region.empty()) {
    std::cerr << "no region found in WTF/Config.wtf\n";
    return 1;
  }
  std::cout << region << "\n";
  return 0;
}

// Fails in two separate steps: an unreadable file is reported by its path, an answer that cannot
// be parsed by the parser's own error. Each house becomes one line of id, faction, update time and
// realms. The realms come last because their ", " separators contain spaces.
int cmd_house_list(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error("house-list FILE");
  std::string text;
  if (!kivtool::read_file(args[0], text)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  std::string error;
  const auto houses = qv::houses_from_answer(text, &error);
  if (!houses) {
    std::cerr << error << "\n";
    return 1;
  }
  for (const auto& h : *houses)
    std::cout << h.id << " " << h.faction << " " << whole(h.updated) << " " << joined(h.realms) << "\n";
  return 0;
}

// The house id is given by the caller and handed to the parser together with the text. Only the
// number of item rows is printed, not the rows themselves.
int cmd_house_table(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error("house-table FILE HOUSE_ID");
  std::string text;
  if (!kivtool::read_file(args[0], text)) {
    std::cerr << "kivtool: cannot read " << args[0] << "\n";
    return 1;
  }
  std::string error;
  const auto t = qv::house_from_answer(text, args[1], &error);
  if (!t) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << "id: " << t->id << "\n"
            << "faction: " << t->faction << "\n"
            << "updated: " << whole(t->updated) << "\n"
            << "realms: " << joined(t->realms) << "\n"
            << "rulesets: " << joined(t->rulesets) << "\n"
            << "rows: " << t->items.size() << "\n";
  return 0;
}

// Works in two stages: every table is read and parsed first, and only then is the version folder
// touched. A single bad table therefore ends the command with nothing written.
int cmd_write_prices(const kivtool::Args& args) {
  const char* usage = "write-prices VERSION_FOLDER REGION [--now SECS] [--stamp TEXT] [--realm NAME]... TABLE.json...";
  if (args.size() < 2) return kivtool::usage_error(usage);
  double now = static_cast<double>(std::time(nullptr));
  kivtool::Options o;
  // The first two words are taken by position and cut off before parsing, so VERSION_FOLDER and
  // REGION must stand ahead of the options. The size check above keeps begin() + 2 within the
  // list.
  if (!kivtool::parse_options({args.begin() + 2, args.end()},
                              {.with_value = {"--now", "--stamp"}, .repeated = {"--realm"}}, o) ||
      !o.read("--now", now, kivtool::parse_finite))
    return kivtool::usage_error(usage);
  // Asks whether --stamp was given, not whether it is empty, so an empty stamp on the command line
  // is kept and the system clock is used only when the option is absent.
  const std::string stamp = o.given("--stamp") ? o.get("--stamp") : qv::make_system_clock()->now();
  const std::vector<std::string>& realms = o.all("--realm");
  const std::vector<std::string>& files = o.rest;
  std::vector<qv::PriceHouseTable> tables;
  for (const auto& path : files) {
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so a bare file name is
    // taken whole.
    std::string name = path.substr(path.find_last_of('/') + 1);
    // The length test refuses a file called just ".json", which would give an empty id, and keeps
    // size() - 5 from wrapping below zero for shorter names.
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) return kivtool::usage_error(usage);
    // The file name supplies the house id: "tables/123.json" gives "123", which is then passed to
    // the parser with the text. Renaming a table file changes the id it is read under.
    const std::string id = name.substr(0, name.size() - 5);
    std::string text;
    if (!kivtool::read_file(path, text)) {
      std::cerr << "kivtool: cannot read " << path << "\n";
      return 1;
    }
    std::string error;
    auto t = qv::house_from_answer(text, id, &error);
    if (!t) {
      std::cerr << path << ": " << error << "\n";
      return 1;
    }
    // Moves the table out of the optional, so t must not be read after this.
    tables.push_back(std::move(*t));
  }
  auto fs = qv::make_real_file_system();
  const qv::WowFlavor flavor = version_folder(args[0]);
  // Built wholly in memory. The same pf is used below for the house count and the sum, so those
  // two lines describe the made data and are not read back from disk.
  const qv::PricesFile pf = qv::make_prices_file(args[1], tables, realms, now, {}, {});
  const qv::PriceFileWrite w = qv::write_prices_file(*fs, flavor, qv::prices_file_text(pf, stamp));
  // The heading appears only when there are recovered lines. These and the swept lines are printed
  // before the status, and also when the write itself then fails.
  if (!w.recovered.empty()) std::cout << qv::kPlansInstallFinishedFirst << "\n";
  for (const std::string& line : w.recovered) std::cout << line << "\n";
  for (const std::string& line : w.swept) std::cout << line << "\n";
  // The status is printed as the enum's number, so reordering PlanSendStatus would change this
  // output.
  std::cout << "status: " << static_cast<int>(w.status) << "\n"
            << "message: " << w.message << "\n"
            << "path: " << w.path << "\n"
            << "written: " << yes_no(w.written) << "\n"
            << "houses: " << pf.houses.size() << "\n"
            << "sum: " << qv::prices_data_sum(pf) << "\n";
  if (!w.suite_missing.empty()) std::cout << "note: " << w.suite_missing << "\n";
  // Sent is the one status that counts as success. For any other the message, already in the
  // report above, is repeated on standard error and the exit code is 1.
  if (w.status != qv::PlanSendStatus::Sent) {
    std::cerr << w.message << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("price-config", "price-config DATA_DIR", "print the price settings read from DATA_DIR's store",
                cmd_price_config);
KIVTOOL_COMMAND("game-region", "game-region VERSION_FOLDER",
                "print the region code of the version folder's WTF/Config.wtf", cmd_game_region);
KIVTOOL_COMMAND("house-list", "house-list FILE", "read a version-1 house list answer and print one line per house",
                cmd_house_list);
KIVTOOL_COMMAND("house-table", "house-table FILE HOUSE_ID", "read a version-1 house table answer and print its details",
                cmd_house_table);
// Repeats the usage text held in cmd_write_prices; keep the two the same when an option changes.
KIVTOOL_COMMAND("write-prices",
                "write-prices VERSION_FOLDER REGION [--now SECS] [--stamp TEXT] [--realm NAME]... TABLE.json...",
                "make Prices.lua from house tables named <house id>.json and write it into the version folder",
                cmd_write_prices);
