// The watchlist: items the player follows at particular auction houses with
// buy and sell targets, kept in the store document "auction-watchlist", and
// the alerts that the current prices raise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "market/local_scans.h"
#include "market/market_records.h"

namespace qv {

inline constexpr std::size_t kWatchlistMax = 500;
inline constexpr std::string_view kWatchlistName = "auction-watchlist";
inline constexpr std::string_view kWatchlistUnreadable =
    "Dovrane Kiv's watchlist could not be read; it was left as it is.";

struct WatchItem {
  std::int64_t item_id = 0;
  std::string house_id;
  std::int64_t target_buy = 0;   // copper; 0 = none
  std::int64_t target_sell = 0;  // copper; 0 = none
  std::string note;
  bool enabled = true;

  bool operator==(const WatchItem&) const = default;
};

struct WatchlistRead {
  bool ok = true;
  std::string message;
  std::vector<WatchItem> items;
};

struct WatchAlert {
  WatchItem item;
  std::int32_t kind = 0;  // 0 buy, 1 sell
  std::int64_t price = 0;
  std::int64_t target = 0;
  std::string source;  // "Live In-Game Scan" or "Blizzard API"
  double age = 0;
  std::string text;
};

// Item 1..10,000,000, a price house id other than "commodities", targets
// 0..1e13, a note of at most 200 bytes without control bytes.
bool watch_item_valid(const WatchItem& item);
WatchlistRead load_watchlist(const KivStore& store);
StoreSaveResult save_watchlist(const KivStore& store, const std::vector<WatchItem>& items);

// One alert per target that the item's price reached at its house. The scan
// is the player's own, of the house scan_house: it is applied to that house's
// summary only (and only when the factions agree), never to another house of
// the same faction.
std::vector<WatchAlert> evaluate_watchlist(const std::vector<WatchItem>& items,
                                           const std::vector<const V2Summary*>& summaries, const LocalScan* scan,
                                           std::string_view scan_house, const V2Catalog* catalog, double now);

// "just now", "N minutes old", "N hours old", "N days old".
std::string watch_age_words(double age);

}  // namespace qv
