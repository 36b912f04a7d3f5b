// Price arithmetic of the market views: series with simple and exponential
// moving averages, a volatility band and range statistics, deal and spread
// figures, and the auction house's cut. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// 0.15 at a neutral house (any letter case), else 0.05.
double ah_cut_rate(std::string_view faction);
// floor(amount * rate + 1e-9); 0 for a rate not above 0 or an amount below 1.
std::int64_t ah_cut_copper(std::int64_t amount, double rate);

}  // namespace qv
