// "Prices.lua", the auction prices the add-on reads in WoW Forever: the
// record it is made from, the choice of house tables per realm and faction,
// its exact text and data sum, and the checked writer and reader. Everything
// runs on the caller's thread and keeps no state.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "core/value.h"
#include "plans/plans_addon.h"
#include "prices/house_tables.h"

namespace qv {

// Realm name (empty: the faction-wide defaults) -> faction word -> house id.
using RealmHouses = std::map<std::string, std::map<std::string, std::string>>;

struct PricesFile {
  std::string region;
  std::vector<PriceHouseTable> houses;                   // each id once, sorted by id
  RealmHouses realms;                                    // which house prices each realm and faction
  std::map<std::string, std::set<std::string>> guessed;  // realm/faction pairs whose house is a guess
  std::string commodities;                               // "commodities" when that table is carried
};

struct PriceFileWrite {
  PlanSendStatus status = PlanSendStatus::Sent;
  std::string message;   // "written", "already up to date", or the reason
  std::string path;      // "Prices.lua", empty when the folder was refused
  bool written = false;  // this call replaced the file and read it back equal
  // Written into a game version where Dovrane Suite is not installed: the
  // sentence saying so; else empty.
  std::string suite_missing;
  // An install into the folder had been stopped halfway and was finished
  // before the write: one line per thing done; else empty.
  std::vector<std::string> recovered;
  // The temporary files of stopped writes removed from the folder first,
  // one line each; else empty.
  std::vector<std::string> swept;
};

// Tables older than this (seconds) do not reach the file.
inline constexpr double kPriceMaxAge = 2592000;

// Chooses the tables and maps them to the player's realms. guesses: faction
// -> the busiest house taken for it; matches: realm match key ("" for
// faction-wide) -> faction -> matched house.
PricesFile make_prices_file(std::string_view region, const std::vector<PriceHouseTable>& tables,
                            const std::vector<std::string>& realms, double now,
                            const std::map<std::string, std::string>& guesses, const RealmHouses& matches);

// The whole file text with this stamp.
std::string prices_file_text(const PricesFile& file, std::string_view stamp);
// plan_sum of the data lines (everything between the stamp and the closing
// brace).
std::string prices_data_sum(const PricesFile& file);

// Puts the text in place as the WoW Forever folder's "Prices.lua": a quick
// check that writes nothing when everything is already there, else the plans
// add-on folder's preparation, a durable replace and a read-back.
PriceFileWrite write_prices_file(const IFileSystem& fs, const WowFlavor& flavor, const std::string& text);

// The DovraneSuiteKivPrices table of the version folder's "Prices.lua", or
// nothing when the file is missing, too big, not plain data or holds anything
// else.
std::optional<Value> read_prices_file(const IFileSystem& fs, const WowFlavor& flavor);

}  // namespace qv
