// The screener over one auction house's summary (filter, best house gap,
// sort), the vendor flips of a house and the gaps between houses. Every list
// ends its ties in rising item id, so no order depends on the input's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "market/market_records.h"

namespace qv {

// Buying an item at one house and selling it at another, after the selling
// house's cut.
struct HouseGap {
  std::int64_t item_id = 0;
  std::string buy_house;
  std::string sell_house;
  std::int64_t buy_price = 0;
  std::int64_t sell_price = 0;
  std::int64_t cut = 0;
  std::int64_t profit = 0;
  double profit_pct = 0;
  std::int64_t units = 0;  // listed at the selling house

  bool operator==(const HouseGap&) const = default;
};

// An item a vendor buys for more than its lowest asking price.
struct VendorFlip {
  std::int64_t item_id = 0;
  std::string name;
  std::int64_t lowest = 0;
  std::int64_t vendor_price = 0;
  std::int64_t profit = 0;
  std::int64_t units = 0;

  bool operator==(const VendorFlip&) const = default;
};

// The default filter keeps every row.
struct ScreenerFilter {
  std::string category;         // one of the nine category names; any other text means "Other"
  std::string search;           // part of the name, ASCII case ignored
  std::int64_t min_lowest = 0;  // applied when above 0
  std::int64_t max_lowest = 0;  // applied when above 0
  std::int64_t min_units = 0;
  std::int32_t min_quality = 0;
  std::optional<double> min_deal_14d;
  std::optional<double> min_deal_30d;
  std::optional<double> min_change_24h;
  std::optional<double> max_change_24h;
  std::optional<double> min_change_7d;
  std::optional<double> max_change_7d;
  std::optional<double> min_volatility;
  std::optional<double> max_volatility;
  std::optional<double> min_house_gap;  // percent of the best gap
  bool vendor_flips_only = false;
};

// 0 item id, 1 name, 2 lowest, 3 market, 4 units, 5 listed value, 6 deal 14d,
// 7 deal 30d, 8 change 24h, 9 change 7d, 10 volatility, 11 turnover,
// 12 spread, 13 best gap percent, 14 vendor flip; any other value: item id.
enum class ScreenerSort : int {
  item_id = 0,
  name = 1,
  lowest = 2,
  market = 3,
  units = 4,
  listed_value = 5,
  deal_14d = 6,
  deal_30d = 7,
  change_24h = 8,
  change_7d = 9,
  volatility = 10,
  turnover = 11,
  spread = 12,
  gap_pct = 13,
  vendor_flip = 14,
};

struct ScreenerRow {
  std::int64_t item_id = 0;
  std::string name;
  std::string category;
  std::int32_t quality = 0;
  std::int64_t lowest = 0;
  std::int64_t market = 0;
  std::int64_t units = 0;
  std::int64_t listings = 0;
  double listed_value = 0;
  std::optional<double> deal_14d;
  std::optional<double> deal_30d;
  std::optional<double> spread;
  double change_24h = 0;
  double change_7d = 0;
  double volatility = 0;
  std::int64_t turnover = 0;
  std::int64_t vendor_price = 0;
  std::int64_t vendor_flip = 0;
  std::optional<HouseGap> best_gap;
  std::vector<std::int64_t> spark;

  bool operator==(const ScreenerRow&) const = default;
};

// The gap of one item from house a (buy) to house b (sell); none when either
// lowest price is below 1 or the two ids are equal.
std::optional<HouseGap> house_gap(const V2Summary& a, const V2SummaryItem& row_a, const V2Summary& b,
                                  const V2SummaryItem& row_b);
// Larger profit, then the smaller buy house id, then the smaller sell house id.
bool gap_preferred(const HouseGap& a, const HouseGap& b);

// limit 0: no limit.
std::vector<ScreenerRow> run_screener(const V2Summary& summary, const V2Catalog* catalog,
                                      const std::vector<const V2Summary*>& others, const ScreenerFilter& filter,
                                      ScreenerSort sort, bool descending, std::size_t limit);
std::vector<VendorFlip> find_vendor_flips(const V2Summary& summary, const V2Catalog& catalog, std::size_t limit);
std::vector<HouseGap> find_arbitrage(const std::vector<const V2Summary*>& summaries, double min_pct, std::size_t limit);

}  // namespace qv
