#include "market/price_series.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::vector<SeriesPoint> sma(const std::vector<SeriesPoint>& series, std::size_t n) {
  std::vector<SeriesPoint> out;
  if (n == 0 || n > series.size()) return out;
  out.reserve(series.size() - n + 1);
  const double dn = static_cast<double>(n);
  double s = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    s += series[i].value;
    if (i >= n) s -= series[i - n].value;
    if (i + 1 >= n) out.push_back({series[i].time, s / dn});
  }
  return out;
}

std::vector<SeriesPoint> ema(const std::vector<SeriesPoint>& series, std::size_t n) {
  std::vector<SeriesPoint> out;
  if (n == 0 || n > series.size()) return out;
  out.reserve(series.size() - n + 1);
  double e = 0;
  for (std::size_t i = 0; i < n; ++i) e += series[i].value;
  e /= static_cast<double>(n);
  out.push_back({series[n - 1].time, e});
  const double k = 2.0 / (static_cast<double>(n) + 1.0);
  for (std::size_t i = n; i < series.size(); ++i) {
    e = series[i].value * k + (1 - k) * e;
    out.push_back({series[i].time, e});
  }
  return out;
}

std::vector<BandPoint> volatility_band(const std::vector<SeriesPoint>& series, std::size_t n, double k) {
  std::vector<BandPoint> out;
  if (n == 0 || n > series.size()) return out;
  out.reserve(series.size() - n + 1);
  const double dn = static_cast<double>(n);
  for (std::size_t i = n - 1; i < series.size(); ++i) {
    double sum = 0;
    for (std::size_t j = i + 1 - n; j <= i; ++j) sum += series[j].value;
    const double mean = sum / dn;
    double sq = 0;
    for (std::size_t j = i + 1 - n; j <= i; ++j) sq += (series[j].value - mean) * (series[j].value - mean);
    const double dev = std::sqrt(sq / dn);
    out.push_back({series[i].time, mean, mean + k * dev, std::max(mean - k * dev, 0.0)});
  }
  return out;
}

RangeStats range_stats(const std::vector<SeriesPoint>& series) {
  RangeStats r;
  if (series.empty()) return r;
  r.count = series.size();
  r.min = r.max = series[0].value;
  double sum = 0;
  for (const auto& p : series) {
    r.min = std::min(r.min, p.value);
    r.max = std::max(r.max, p.value);
    sum += p.value;
  }
  r.mean = sum / static_cast<double>(r.count);
  double sq = 0;
  for (const auto& p : series) sq += (p.value - r.mean) * (p.value - r.mean);
  r.deviation = std::sqrt(sq / static_cast<double>(r.count));
  return r;
}

std::optional<double> deal_pct(std::int64_t price, std::int64_t average) {
  if (price < 1 || average < 1) return std::nullopt;
  const double a = static_cast<double>(average);
  return (a - static_cast<double>(price)) / a * 100.0;
}

double bps_to_pct(std::int64_t bps) { return static_cast<double>(bps) / 100.0; }

double ah_cut_rate(std::string_view faction) {
  if (faction.size() != 7) return 0.05;
  static constexpr std::string_view kNeutral = "neutral";
  for (std::size_t i = 0; i < 7; ++i) {
    char c = faction[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kNeutral[i]) return 0.05;
  }
  return 0.15;
}

std::int64_t ah_cut_copper(std::int64_t amount, double rate) {
  if (!(rate > 0) || amount < 1) return 0;
  const double cut = std::floor(static_cast<double>(amount) * rate + 0.000000001);
  // A rate of 1 or more over the largest amounts would pass 64 bits.
  if (!(cut < 9223372036854775807.0)) return INT64_MAX;
  return static_cast<std::int64_t>(cut);
}

}  // namespace qv
