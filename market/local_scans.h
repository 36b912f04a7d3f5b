// The player's own auction-house scans, as the in-game add-on keeps them in
// "DovraneSuiteAuctionDB" ("agg" scans and "realms" item observations, keyed
// by "<realm>-<faction>"), and the newest scan of a faction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/value.h"
#include "market/market_records.h"

namespace qv {

struct LocalScanItem {
  std::int64_t item_id = 0;
  std::int64_t price = 0;
  std::int64_t second_price = 0;  // "agg" rows only
  std::int64_t third = 0;
  std::int64_t fourth = 0;  // "agg" rows only
  double time = 0;

  bool operator==(const LocalScanItem&) const = default;
};

// A scan's items by item id, kept as one list in rising id (a scan holds
// tens of thousands of them, read far more often than changed).
class ScanItems {
 public:
  using value_type = std::pair<std::int64_t, LocalScanItem>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  ScanItems() = default;
  // rows: in strictly rising id.
  static ScanItems from_rising(std::vector<value_type>&& rows);

  iterator begin() { return rows_.begin(); }
  iterator end() { return rows_.end(); }
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // The item of this id, or end().
  iterator find(std::int64_t id);
  const_iterator find(std::int64_t id) const;
  // The item of this id, added in its place (all zeros) when missing.
  LocalScanItem& operator[](std::int64_t id);

 private:
  // The first item whose id is not below id.
  iterator first_from(std::int64_t id);

  std::vector<value_type> rows_;
};

struct LocalScan {
  std::string key;      // the house key as stored
  std::string realm;    // before the key's last "-"
  std::string faction;  // after it; empty without one
  double time = 0;      // the newest time of its items
  ScanItems items;
};

// The scans of the add-on's current account-wide file; empty on any failure.
std::vector<LocalScan> read_local_scans(const IFileSystem& fs, const SavedVarsFile& file);
// The scans of a "DovraneSuiteAuctionDB" value, in key order, each with items.
std::vector<LocalScan> local_scans_from(const Value& table);
// The newest scan whose faction equals the text (ASCII case ignored); the
// first of equal times. Points into the list; null when none.
const LocalScan* newest_local_scan(const std::vector<LocalScan>& scans, std::string_view faction);

// The price of one item from the server's summary and the player's scan:
// whichever is newer wins (the summary at equal times).
struct BlendedQuote {
  std::int64_t item_id = 0;
  bool has_api = false;
  std::int64_t api_lowest = 0;
  std::int64_t api_market = 0;
  double api_time = 0;
  bool has_scan = false;
  std::int64_t scan_price = 0;
  std::int64_t scan_second_price = 0;
  std::int64_t scan_third = 0;
  double scan_time = 0;
  double scan_age = 0;
  bool from_scan = false;
  std::string source;  // "Live In-Game Scan", "Blizzard API" or empty
  std::int64_t price = 0;
  double age = 0;
};

inline constexpr std::string_view kSourceScan = "Live In-Game Scan";
inline constexpr std::string_view kSourceApi = "Blizzard API";

BlendedQuote blend_quote(std::int64_t item_id, const V2SummaryItem* row, double summary_time,
                         const LocalScanItem* scan_row, double now);
// One quote per item of the summary or the scan, in rising item id; items
// with neither side are left out.
std::vector<BlendedQuote> blend_quotes(const V2Summary& summary, const LocalScan* scan, double now);

}  // namespace qv
