// kivtool subcommands of the auction desk: one sync over a data folder (with
// the price server's answers served from a folder), the house and region
// choices, and the CSV export of the player's own ledger.
#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/lua_writer.h"
#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/folder_fetcher.h"
#include "kivtool/kivtool.h"
#include "kivtool/qt_net_setup.h"
#include "market/auction_desk.h"
#include "net/qt_price_fetcher.h"

namespace {

// Works the auction desk from the command line over a data folder. Each command parses its words,
// makes a real file system and a desk on top of it, and prints what the desk answers. A sync gets
// its prices from a folder, from the network or from no fetcher at all, and its snapshot is
// printed as lines of a word and its values. The other two commands change a single choice, or
// read the portfolio and pass its characters on to the CSV export.
const char* const kSyncUsage =
    "auction-sync DATA_DIR [--game VERSION_FOLDER]... [--realm R]... [--now T] [--force] [--serve DIR]";
const char* const kSetUsage =
    "auction-set DATA_DIR region R | house ID [REGION REALM] | view ID | mine VALUE | release KEY";
const char* const kExportUsage = "auction-export DATA_DIR OUT.csv [--game VERSION_FOLDER]... [--window W] [--now T]";

// The last part of the path decides the flavor, once trailing slashes are gone:
// "/games/_classic_era_/" becomes "/games/_classic_era_" and gives ClassicEra. Any other name
// gives Forever. The trimmed path is what the result carries, and a lone "/" is kept because the
// loop stops at one character.
qv::WowFlavor flavor_of(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::size_t slash = dir.rfind('/');
  const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
  return {name == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever, dir};
}

// A stream's default of six digits would print a time such as 1700000000 as 1.7e+09, so numbers
// held as double go through this text form instead.
std::string num(double v) { return qv::lua_number_text(v); }

int cmd_sync(const kivtool::Args& args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) return kivtool::usage_error(kSyncUsage);
  kiv::AuctionInputs in;
  double now = 0;
  kivtool::Options o;
  if (!kivtool::parse_options(
          {args.begin() + 1, args.end()},
          {.with_value = {"--now", "--serve"}, .lone = {"--force"}, .repeated = {"--game", "--realm"}}, o) ||
      !o.rest.empty() || !o.read("--now", now, kivtool::parse_finite))
    return kivtool::usage_error(kSyncUsage);
  const bool force = o.has("--force"), have_now = o.given("--now");
  const std::string serve = o.get("--serve");
  for (const std::string& g : o.all("--game")) in.flavors.push_back(flavor_of(g));
  in.realms = o.all("--realm");
  auto fs = qv::make_real_file_system();
  // The clock is used only when --now is absent. The test is whether the option was given and not
  // its value, so --now 0 remains a real time.
  if (!have_now) now = std::floor(static_cast<double>(std::time(nullptr)));
  kiv::AuctionDesk desk(*fs, args[0]);
  std::unique_ptr<kivtool::FolderFetcher> folder;
  std::unique_ptr<kivui::QtPriceFetcher> net;
  // Points at whichever object below owns the fetcher, and stays null with neither --serve nor
  // --force. Both owners live until the function ends, so the pointer holds during the sync.
  qv::IPriceFetcher* fetcher = nullptr;
  if (!serve.empty()) {
    folder = std::make_unique<kivtool::FolderFetcher>(*fs, serve);
    fetcher = folder.get();
  } else if (force) {
    // Qt networking needs an application object, so it is made before the fetcher. This branch
    // needs --force without --serve; a plain sync is given no network fetcher.
    kivtool::ensure_core_app();
    net = std::make_unique<kivui::QtPriceFetcher>(30000);
    fetcher = net.get();
  }
  const kiv::AuctionSnapshot s = desk.sync(in, fetcher, now, force);
  std::cout << "region " << s.region << "\n";
  std::cout << "house " << s.house_id << "\n";
  std::cout << "manual " << (s.house_manual ? 1 : 0) << "\n";
  std::cout << "guessed " << (s.house_guessed ? 1 : 0) << "\n";
  std::cout << "faction " << s.guess_faction << "\n";
  std::cout << "viewing_other " << (s.viewing_other ? 1 : 0) << "\n";
  for (const kiv::HouseChoice& c : s.choices) std::cout << "choice " << c.key << " " << c.label << "\n";
  for (const qv::V2Summary& x : s.summaries) std::cout << "summary " << x.id << "\n";
  std::cout << "answer " << (s.answer.ok ? 1 : 0) << " " << (s.answer.not_modified ? 1 : 0) << " " << num(s.answer.last)
            << " " << num(s.answer.next) << "\n";
  std::cout << "next_refresh " << num(s.next_refresh()) << "\n";
  std::cout << "status " << s.status << "\n";
  std::cout << "items " << s.item_count << "\n";
  std::cout << "listings " << s.listing_count << "\n";
  std::cout << "units " << s.unit_count << "\n";
  std::cout << "turnover " << s.turnover_units << "\n";
  std::cout << "listed_value " << num(s.listed_value) << "\n";
  std::cout << "rising " << s.rising << "\n";
  std::cout << "falling " << s.falling << "\n";
  std::cout << "flat " << s.flat << "\n";
  for (const qv::ScreenerRow& r : s.risers) std::cout << "riser " << r.item_id << "\n";
  for (const qv::ScreenerRow& r : s.fallers) std::cout << "faller " << r.item_id << "\n";
  for (const qv::WatchAlert& a : s.alerts) std::cout << "alert " << a.text << "\n";
  // Counts requests to the served folder only, so a run over the network prints 0 here, as does
  // one without a fetcher.
  std::cout << "requests " << (folder ? folder->requests() : 0) << "\n";
  return 0;
}

int cmd_set(const kivtool::Args& args) {
  // The shortest form has a folder, a word and one value, so args[1] and args[2] exist in all the
  // branches below. Each branch checks the count again, and a surplus word ends in the usage
  // error.
  if (args.size() < 3) return kivtool::usage_error(kSetUsage);
  auto fs = qv::make_real_file_system();
  kiv::AuctionDesk desk(*fs, args[0]);
  const std::string& what = args[1];
  qv::StoreSaveResult r;
  if (what == "region" && args.size() == 3) {
    r = desk.choose_region(args[2]);
  } else if (what == "house" && (args.size() == 3 || args.size() == 5)) {
    // The house comes either alone or with both region and realm; a region without a realm is
    // turned down. When they are left out, the desk gets empty texts in their place.
    r = args.size() == 5 ? desk.choose_house(args[2], args[3], args[4], 0) : desk.choose_house(args[2], "", "", 0);
  } else if (what == "view" && args.size() == 3) {
    r = desk.view_house(args[2]);
  } else if (what == "mine" && args.size() == 3) {
    r = desk.choose_my_house(args[2]);
  } else if (what == "release" && args.size() == 3) {
    r = desk.release_house(args[2]);
  } else {
    return kivtool::usage_error(kSetUsage);
  }
  if (r.status != qv::StoreStatus::ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  std::cout << r.message << "\n";
  return 0;
}

int cmd_export(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kExportUsage);
  kiv::AuctionInputs in;
  qv::PortfolioFilter filter;
  // Set before the options are read, so the present time stands unless --now gives another.
  double now = std::floor(static_cast<double>(std::time(nullptr)));
  kivtool::Options o;
  int window = 0;
  if (!kivtool::parse_options({args.begin() + 2, args.end()},
                              {.with_value = {"--window", "--now"}, .repeated = {"--game"}}, o) ||
      !o.rest.empty() || !o.read("--window", window, kivtool::int_within(0, 3)) ||
      !o.read("--now", now, kivtool::parse_finite))
    return kivtool::usage_error(kExportUsage);
  // Without the option the filter keeps its own default window, so the starting 0 is not taken for
  // a choice. A given number has passed the 0 to 3 check before the cast.
  if (o.given("--window")) filter.window = static_cast<qv::PnlWindow>(window);
  for (const std::string& g : o.all("--game")) in.flavors.push_back(flavor_of(g));
  auto fs = qv::make_real_file_system();
  kiv::AuctionDesk desk(*fs, args[0]);
  const kiv::PortfolioData p = desk.portfolio(in);
  // A portfolio that is not ok does not end the command: its message goes to stderr and the export
  // is still tried with the characters it holds. The export's result alone sets the exit code.
  if (!p.ok) std::cerr << p.message << "\n";
  const kiv::ExportOutcome r = desk.export_csv(p.characters, filter, now, args[1], in);
  if (!r.ok) {
    std::cerr << r.message << "\n";
    return 1;
  }
  std::cout << r.message << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("auction-sync", kSyncUsage, "one auction desk sync over a data folder; prints the snapshot", cmd_sync);
KIVTOOL_COMMAND("auction-set", kSetUsage, "change the auction region, house or viewed house through the desk", cmd_set);
KIVTOOL_COMMAND("auction-export", kExportUsage, "import the ledger and export it as CSV through the desk", cmd_export);
