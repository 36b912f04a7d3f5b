// The house matching pass: from the newest in-game scan of each faction,
// decide which of the price server's faction-wide auction houses is the
// player's own, and keep the decision, or why there is none yet, in the house
// match store. It reaches the server only through the three callbacks it is
// given, on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "prices/house_tables.h"

namespace qv {

// One house of the region as the price pass lists it.
struct MatchHouse {
  std::string id;
  std::string faction;
  double updated = 0;
  std::int64_t listings = 0;
  std::vector<int> rulesets;
};

// One house's prices at a scan's hour.
struct MatchHourTable {
  bool answered = false;              // the server answered for every item asked
  bool too_large = false;             // not answered: an answer was too big
  PriceHouseTable table;              // one row per asked item with a usable point
  std::vector<std::int64_t> missing;  // asked items without a usable point
  int requests = 0;                   // requests sent to the server
};

struct HouseMatchingResult {
  int scans = 0;
  int matched = 0;
  int unmatched = 0;
  int tables_asked = 0;
  int hour_tables_asked = 0;
  int hour_requests = 0;
  bool saved = false;
  bool ok = true;
  std::vector<std::string> lines;
};

using MatchHouseList = std::function<std::vector<MatchHouse>()>;
using MatchHouseTable = std::function<std::optional<PriceHouseTable>(const MatchHouse&)>;
using MatchHourTables =
    std::function<MatchHourTable(const MatchHouse&, const std::vector<std::int64_t>&, double scan_time)>;

// Constants of the pass.
inline constexpr double kMatchRecheckAge = 604800;   // an automatic match younger than this stays
inline constexpr double kMatchMaxDataAge = 2592000;  // older houses and tables are not compared
inline constexpr double kMatchHistoryAge = 2581200;  // older scans are past the server's history
inline constexpr double kMatchPartOfWindow = 21600;  // tables this close to the scan allow part-of
inline constexpr double kMatchBudgetDay = 86400;
inline constexpr double kMatchFutureSlack = 60;
inline constexpr double kMatchGapMargin = 1800;
inline constexpr std::size_t kMatchMaxCandidates = 24;
inline constexpr std::size_t kMatchMinTableItems = 20;
inline constexpr std::size_t kMatchMinPartOfItems = 40;
inline constexpr std::size_t kMatchHourItemsPerScan = 320;
inline constexpr std::size_t kMatchHourItemsPerHouse = 60;
inline constexpr std::int64_t kMatchHourBudget = 640;

HouseMatchingResult run_house_matching(const IFileSystem& fs, const KivStore& store, const WowFlavor& flavor,
                                       std::string_view region, const std::vector<std::string>& realms,
                                       const MatchHouseList& house_list, int ruleset, double now,
                                       const MatchHouseTable& house_table, const MatchHourTables& hour_table);

// The same with the house list given at once.
HouseMatchingResult run_house_matching(const IFileSystem& fs, const KivStore& store, const WowFlavor& flavor,
                                       std::string_view region, const std::vector<std::string>& realms,
                                       const std::vector<MatchHouse>& houses, int ruleset, double now,
                                       const MatchHouseTable& house_table, const MatchHourTables& hour_table);

}  // namespace qv
