// The price server's version-2 market data as plain records: the houses of a
// region, one house's market summary, one item's price history at a house,
// and the item catalog of a region. Times are seconds since 1970, prices
// whole copper, "bps" values hundredths of a percent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One auction house of the houses list.
struct V2HouseInfo {
  std::string id;                   // a valid house id ("12-horde", "commodities")
  std::int64_t house_id = 0;        // the server's house number, 0..999,999,999
  std::string name;                 // at most 200 bytes, no control bytes
  std::string faction;              // "Alliance", "Horde", "Neutral" or "All"
  std::vector<int> rulesets;        // each 1..999,999, at most 64
  std::vector<std::string> realms;  // each 1..64 bytes, at most 64; empty for none
  double updated = 0;               // when the house's data was made
  double summary_updated = 0;       // when its summary was made; 0 when not given
  std::int64_t item_count = 0;
  std::int64_t listing_count = 0;
  std::int64_t commodity_count = 0;

  bool operator==(const V2HouseInfo&) const = default;
};

// The houses list of one region.
struct V2Houses {
  std::string region;  // "us", "eu", "kr", "tw", or empty
  double updated = 0;
  double next_refresh = 0;          // 0 when not given
  std::vector<V2HouseInfo> houses;  // answer order, ids unique

  // The first house whose id equals the text, or null.
  const V2HouseInfo* find(std::string_view id) const;
  bool operator==(const V2Houses&) const = default;
};

// One item of a house summary: the item id, fifteen columns and the spark
// line (daily price points, oldest first).
struct V2SummaryItem {
  std::int64_t item_id = 0;
  std::int64_t lowest = 0;
  std::int64_t market = 0;
  std::int64_t mid_low = 0;
  std::int64_t mid_high = 0;
  std::int64_t supply = 0;
  std::int64_t listings = 0;
  std::int64_t change_24h_bps = 0;
  std::int64_t change_7d_bps = 0;
  std::int64_t change_30d_bps = 0;
  std::int64_t avg_14d = 0;
  std::int64_t avg_30d = 0;
  std::int64_t low_30d = 0;
  std::int64_t high_30d = 0;
  std::int64_t volatility_bps = 0;
  std::int64_t turnover_24h = 0;
  std::vector<std::int64_t> spark;

  bool operator==(const V2SummaryItem&) const = default;
};

// The market summary of one house.
struct V2Summary {
  std::string region;
  std::string id;       // the house that was asked for
  std::string faction;  // the house's faction word
  std::string name;
  double updated = 0;
  double next_refresh = 0;
  int window_days = 30;
  std::vector<V2SummaryItem> items;  // item ids strictly rising

  // The row of that item, or null (binary search).
  const V2SummaryItem* find(std::int64_t item) const;
  bool operator==(const V2Summary&) const = default;
};

struct V2HourlyPoint {
  double time = 0;
  std::int64_t lowest = 0;
  std::int64_t market = 0;
  std::int64_t supply = 0;
  std::int64_t listings = 0;
  std::int64_t turnover = 0;

  bool operator==(const V2HourlyPoint&) const = default;
};

// One UTC day.
struct V2DailyBar {
  double time = 0;  // start of the day
  std::int64_t open = 0;
  std::int64_t high = 0;
  std::int64_t low = 0;
  std::int64_t close = 0;
  std::int64_t average = 0;
  std::int64_t supply = 0;
  std::int64_t turnover = 0;

  bool operator==(const V2DailyBar&) const = default;
};

struct V2DepthTier {
  std::int64_t price = 0;
  std::int64_t units = 0;
  std::int64_t count = 0;

  bool operator==(const V2DepthTier&) const = default;
};

// The price history of one item at one house.
struct V2ItemHistory {
  std::string region;
  std::string house;         // the house that was asked for
  std::int64_t item_id = 0;  // the item that was asked for
  double updated = 0;
  int window_days = 30;
  std::vector<V2HourlyPoint> hourly;  // time strictly rising
  std::vector<V2DailyBar> daily;      // time strictly rising
  std::vector<V2DepthTier> depth;     // price strictly rising

  bool operator==(const V2ItemHistory&) const = default;
};

struct V2CatalogItem {
  std::int64_t item_id = 0;
  std::string name;      // at most 200 bytes, no control bytes
  std::string category;  // at most 64 bytes, as the server sent it
  std::string subclass;  // at most 64 bytes
  int quality = 0;       // 0..5
  std::int64_t vendor_price = 0;

  bool operator==(const V2CatalogItem&) const = default;
};

// The item catalog of a region.
struct V2Catalog {
  std::string region;
  double updated = 0;
  std::vector<V2CatalogItem> items;  // item ids strictly rising

  // The entry of that item, or null (binary search).
  const V2CatalogItem* find(std::int64_t item) const;
  bool operator==(const V2Catalog&) const = default;
};

// Version-2 addresses on the price server (none when the endpoint, region,
// house or item is refused).
std::optional<std::string> v2_houses_url(std::string_view endpoint, std::string_view region);
std::optional<std::string> v2_summary_url(std::string_view endpoint, std::string_view region, std::string_view house);
std::optional<std::string> v2_history_url(std::string_view endpoint, std::string_view region, std::string_view house,
                                          long long item);
std::optional<std::string> v2_catalog_url(std::string_view endpoint, std::string_view region);

// 1 <= item <= 10,000,000.
bool v2_item_id_valid(long long item);

// Busiest-first order: more listings, then the smaller house number, then
// the id text (byte order, a prefix first).
bool v2_busier(const V2HouseInfo& a, const V2HouseInfo& b);

// The busiest house of a faction that serves no listed realms, is not the
// commodity house and allows the ruleset (0: any), with listings and data
// within 30 days; null when none. count (when given) receives the number of
// candidates, usable or not.
const V2HouseInfo* v2_busiest_of_faction(const V2Houses& houses, std::string_view faction, int ruleset, double now,
                                         int* count = nullptr);

// The screener's category of an item category name: one of the eight known
// names (compared exactly), else "Other".
std::string_view v2_category(std::string_view name);

}  // namespace qv
