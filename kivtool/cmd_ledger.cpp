// kivtool subcommands of the auction ledger: the one-line record form, the
// import from saved data, the stored ledger and the roster of characters.
#include <iostream>
#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "kivtool/kivtool.h"
#include "market/auction_ledger.h"
#include "market/ledger_codec.h"
#include "roster/saved_roster.h"

namespace {

// Lets the auction ledger be checked and filled from the shell. One command passes a single record
// line through the decoder and encoder without touching a store; the other three open the ledger
// in a data folder to import from game version folders, print its contents, or list characters.
// Version folders are turned into a WowFlavor by name before the ledger sees them. Rows are
// printed with the same encoders in the single-line command and the full listing, so their text
// can be compared directly.
const char* const kLineUsage = "ledger-line sold|bought|unsold|listing LINE";
const char* const kImportUsage = "ledger-import DATA_DIR VERSION_FOLDER...";
const char* const kShowUsage = "ledger-show DATA_DIR";
const char* const kRosterUsage = "roster DATA_DIR VERSION_FOLDER...";

// Stops at one character, so "/" stays the root folder and an empty string is left alone.
std::string without_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Judges by the last path part alone, without looking at the disk: "/g/_classic_era_/" gives
// ClassicEra, and every other name gives Forever. The slashes must go first, or the part after the
// last one would be empty and that same folder would be taken for Forever.
qv::WowFlavor flavor_of_folder(const std::string& folder) {
  qv::WowFlavor f;
  f.dir = without_trailing_slashes(folder);
  const std::size_t slash = f.dir.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? f.dir : f.dir.substr(slash + 1);
  f.flavor = leaf == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever;
  return f;
}

// A line that decodes is printed as the encoder writes it, which shows whether the text survives
// the round trip. A refusal is a printed answer too, on standard output, with exit code 1.
int cmd_ledger_line(const kivtool::Args& args) {
  if (args.size() != 2) return kivtool::usage_error(kLineUsage);
  const std::string& kind = args[0];
  // Listings have their own decoder and no LedgerKind, so they are finished before the word is
  // mapped to one.
  if (kind == "listing") {
    auto l = qv::decode_ledger_listing(args[1]);
    if (!l) {
      std::cout << "refused\n";
      return 1;
    }
    std::cout << qv::encode_ledger_listing(*l) << "\n";
    return 0;
  }
  qv::LedgerKind k;
  if (kind == "sold")
    k = qv::LedgerKind::Sold;
  else if (kind == "bought")
    k = qv::LedgerKind::Bought;
  else if (kind == "unsold")
    k = qv::LedgerKind::Unsold;
  else
    return kivtool::usage_error(kLineUsage);
  auto r = qv::decode_ledger_row(k, args[1]);
  if (!r) {
    std::cout << "refused\n";
    return 1;
  }
  std::cout << qv::encode_ledger_row(*r) << "\n";
  return 0;
}

int cmd_ledger_import(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kImportUsage);
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[0]);
  // The ledger points to the store and the store to the file system, so the three must be declared
  // in this order to be destroyed in reverse.
  qv::AuctionLedger ledger{&store, 20000};
  int status = 0;
  // A failed folder does not stop the rest: if the second of three fails, the third is still
  // imported and the exit code is 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    qv::LedgerImportResult r = ledger.import_flavor(flavor_of_folder(args[i]));
    std::cout << args[i] << ": files " << r.files_read << " characters " << r.characters_seen << " sold "
              << r.sold_added << " bought " << r.bought_added << " unsold " << r.unsold_added << " updated "
              << r.rows_updated << "\n";
    // Problems are listed even for an import that succeeded, and do not affect the exit code; only
    // r.ok does.
    for (const auto& p : r.problems) std::cout << "problem: " << p << "\n";
    if (!r.ok) {
      std::cerr << r.message << "\n";
      status = 1;
    }
  }
  return status;
}

int cmd_ledger_show(const kivtool::Args& args) {
  if (args.size() != 1) return kivtool::usage_error(kShowUsage);
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[0]);
  qv::AuctionLedger ledger{&store, 20000};
  qv::StoreStatus status = qv::StoreStatus::ok;
  // The status is judged after the loop, so whatever could be read is printed even when the
  // command then fails.
  auto chars = ledger.characters(&status);
  for (const auto& c : chars) {
    // The first field tells the line types apart. The rows that follow belong to this character
    // until the next "char" line.
    std::cout << "char\t" << c.flavor << '\t' << c.account << '\t' << c.realm << '\t' << c.character << '\t'
              << c.faction << '\t' << qv::lua_number_text(c.seen) << "\n";
    for (const auto& r : c.sold) std::cout << "sold\t" << qv::encode_ledger_row(r) << "\n";
    for (const auto& r : c.bought) std::cout << "bought\t" << qv::encode_ledger_row(r) << "\n";
    for (const auto& r : c.unsold) std::cout << "unsold\t" << qv::encode_ledger_row(r) << "\n";
    for (const auto& l : c.listed) std::cout << "listed\t" << qv::encode_ledger_listing(l) << "\n";
  }
  // A missing ledger is no error: a data folder without one exits 0.
  if (status != qv::StoreStatus::ok && status != qv::StoreStatus::missing) {
    std::cerr << "the auction ledger could not be read whole (status " << static_cast<int>(status) << ")\n";
    return 1;
  }
  return 0;
}

int cmd_roster(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kRosterUsage);
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), args[0]);
  qv::AuctionLedger ledger{&store, 20000};
  std::vector<qv::WowFlavor> flavors;
  // All folders are collected first because the roster is asked for once, over all of them, unlike
  // the import, which goes folder by folder.
  for (std::size_t i = 1; i < args.size(); ++i) flavors.push_back(flavor_of_folder(args[i]));
  auto list = ledger.roster(flavors);
  for (const auto& c : list) {
    std::cout << c.flavor << '\t' << c.account << '\t' << c.realm << '\t' << c.character << '\t' << c.faction << '\t'
              << qv::lua_number_text(c.seen) << "\n";
  }
  // The label is printed even when no faction follows, so the output always ends with this line.
  std::cout << "factions:";
  for (const auto& f : qv::roster_factions(list, "")) std::cout << ' ' << f;
  std::cout << "\n";
  return 0;
}

}  // namespace

// These registrations share their usage constants with the usage errors above, so help and error
// text cannot drift apart.
KIVTOOL_COMMAND("ledger-line", kLineUsage, "decode one ledger line and print it encoded again, or refused",
                cmd_ledger_line);
KIVTOOL_COMMAND("ledger-import", kImportUsage, "import the auction records of each game version folder into the ledger",
                cmd_ledger_import);
KIVTOOL_COMMAND("ledger-show", kShowUsage, "print every character of the ledger with its rows and listings",
                cmd_ledger_show);
KIVTOOL_COMMAND("roster", kRosterUsage, "print the characters of the ledger and the saved data, and their factions",
                cmd_roster);
