// Price arithmetic of the market views: series with simple and exponential
// moving averages, a volatility band and range statistics, deal and spread
// figures, and the auction house's cut. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/market_records.h"

namespace qv {

struct SeriesPoint {
  double time = 0;
  double value = 0;

  bool operator==(const SeriesPoint&) const = default;
};

struct BandPoint {
  double time = 0;
  double mean = 0;
  double upper = 0;
  double lower = 0;  // never below 0

  bool operator==(const BandPoint&) const = default;
};

struct RangeStats {
  std::size_t count = 0;
  double min = 0;
  double max = 0;
  double mean = 0;
  double deviation = 0;  // population standard deviation
};

// One point per history row: time and market / lowest price (hourly rows),
// or time and close (daily rows).
std::vector<SeriesPoint> hourly_market_series(const V2ItemHistory& history);
std::vector<SeriesPoint> hourly_lowest_series(const V2ItemHistory& history);
std::vector<SeriesPoint> daily_close_series(const V2ItemHistory& history);

// Moving averages over n points: one point per full window, carrying the
// time of its last point; empty when n is 0 or beyond the points.
std::vector<SeriesPoint> sma(const std::vector<SeriesPoint>& series, std::size_t n);
std::vector<SeriesPoint> ema(const std::vector<SeriesPoint>& series, std::size_t n);
// Mean and mean +/- k deviations of each full window (lower held at 0).
std::vector<BandPoint> volatility_band(const std::vector<SeriesPoint>& series, std::size_t n, double k);
RangeStats range_stats(const std::vector<SeriesPoint>& series);

// (average - price) / average * 100; absent when either is below 1.
std::optional<double> deal_pct(std::int64_t price, std::int64_t average);
double bps_to_pct(std::int64_t bps);
// (middle-half high - lowest) / market; absent when the market price is below 1.
std::optional<double> spread_ratio(const V2SummaryItem& row);
// Listed units of the depth tiers priced within percent of the lowest tier.
std::int64_t depth_units_within(const V2ItemHistory& history, double percent);

struct ItemIndicators {
  std::int64_t item_id = 0;
  std::optional<double> deal_14d;
  std::optional<double> deal_30d;
  std::optional<double> spread;
  double change_24h = 0;
  double change_7d = 0;
  double change_30d = 0;
  double volatility = 0;
  std::int64_t low_30d = 0;
  std::int64_t high_30d = 0;
  std::optional<double> sma_24h;
  std::optional<double> sma_7d;
  std::optional<double> sma_14d;
  std::optional<double> ema_7d;
  std::optional<double> ema_14d;
  std::optional<BandPoint> band;
  std::int64_t units_near_lowest = 0;
  double near_lowest_share = 0;  // percent
};

// The indicators of one summary row, with the history's averages when given.
ItemIndicators item_indicators(const V2SummaryItem& row, const V2ItemHistory* history);

struct CategoryHeat {
  std::string name;
  std::int32_t items = 0;
  double value = 0;  // copper: market price x listed units
  double value_gold = 0;
  double change_24h = 0;  // value-weighted, percent
  double change_7d = 0;
  std::int64_t top_riser = 0;
  std::int64_t top_faller = 0;
  double top_riser_change = 0;
  double top_faller_change = 0;
};

// The nine cells "Herbs" ... "Other" of a house summary, in that order.
std::vector<CategoryHeat> category_heatmap(const V2Summary& summary, const V2Catalog* catalog);

// 0.15 at a neutral house (any letter case), else 0.05.
double ah_cut_rate(std::string_view faction);
// floor(amount * rate + 1e-9); 0 for a rate not above 0 or an amount below 1.
std::int64_t ah_cut_copper(std::int64_t amount, double rate);

}  // namespace qv
