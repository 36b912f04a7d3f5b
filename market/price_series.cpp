/*
 * Turns an item's price history and summary row into the figures behind the market views. The
 * series builders flatten history rows into time and value points; the moving averages and the
 * band run over those points, and item_indicators keeps the last result of each. Points are used
 * in the order given, so the history must run oldest first for that last result to be the newest.
 * category_heatmap instead folds a whole summary into weighted cells. The cut functions at the end
 * supply the fee that the screener takes off a sale.
 */
#include "market/price_series.h"

#include <algorithm>
#include <cmath>

namespace qv {

std::vector<SeriesPoint> hourly_market_series(const V2ItemHistory& history) {
  std::vector<SeriesPoint> out;
  out.reserve(history.hourly.size());
  for (const auto& h : history.hourly) out.push_back({h.time, static_cast<double>(h.market)});
  return out;
}

std::vector<SeriesPoint> hourly_lowest_series(const V2ItemHistory& history) {
  std::vector<SeriesPoint> out;
  out.reserve(history.hourly.size());
  for (const auto& h : history.hourly) out.push_back({h.time, static_cast<double>(h.lowest)});
  return out;
}

std::vector<SeriesPoint> daily_close_series(const V2ItemHistory& history) {
  std::vector<SeriesPoint> out;
  out.reserve(history.daily.size());
  for (const auto& d : history.daily) out.push_back({d.time, static_cast<double>(d.close)});
  return out;
}

std::vector<SeriesPoint> sma(const std::vector<SeriesPoint>& series, std::size_t n) {
  std::vector<SeriesPoint> out;
  // Refusing n beyond the size also keeps the unsigned size - n + 1 below from wrapping.
  if (n == 0 || n > series.size()) return out;
  out.reserve(series.size() - n + 1);
  const double dn = static_cast<double>(n);
  double s = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    // A running sum: the new point enters and the one n places back leaves. With n = 3 and values
    // 1, 2, 3, 4, the last step makes 10 - 1 = 9 and puts out 3.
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
  // The average is seeded with the plain mean of the first n points, so its first point equals
  // that of sma. With n = 3 the factor k is 0.5: values 2, 4, 6 seed 4, and a following 10 gives
  // 10 * 0.5 + 4 * 0.5 = 7.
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
    // Each window is summed afresh, since the deviation needs the finished mean before its second
    // pass. The first window, at i = n - 1, starts at index 0.
    for (std::size_t j = i + 1 - n; j <= i; ++j) sum += series[j].value;
    const double mean = sum / dn;
    double sq = 0;
    for (std::size_t j = i + 1 - n; j <= i; ++j) sq += (series[j].value - mean) * (series[j].value - mean);
    const double dev = std::sqrt(sq / dn);
    // With mean 10, deviation 6 and k = 2, the upper edge is 22 and the lower, -2, is held at 0.
    out.push_back({series[i].time, mean, mean + k * dev, std::max(mean - k * dev, 0.0)});
  }
  return out;
}

RangeStats range_stats(const std::vector<SeriesPoint>& series) {
  RangeStats r;
  if (series.empty()) return r;
  r.count = series.size();
  // Seeded from the first point, because starting at 0 would pin the minimum of positive prices to
  // 0.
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
  // An average of 100 gives 20 for a price of 80 and -20 for a price of 120; negative means dearer
  // than average.
  if (price < 1 || average < 1) return std::nullopt;
  const double a = static_cast<double>(average);
  return (a - static_cast<double>(price)) / a * 100.0;
}

double bps_to_pct(std::int64_t bps) { return static_cast<double>(bps) / 100.0; }

std::optional<double> spread_ratio(const V2SummaryItem& row) {
  if (row.market < 1) return std::nullopt;
  // With a middle-half high of 130, a lowest of 100 and a market price of 120 this is 0.25. It
  // turns negative when the lowest price is above the middle-half high.
  return (static_cast<double>(row.mid_high) - static_cast<double>(row.lowest)) / static_cast<double>(row.market);
}

std::int64_t depth_units_within(const V2ItemHistory& history, double percent) {
  if (history.depth.empty()) return 0;
  const double p = percent > 0 ? percent : 0.0;  // negative and NaN count as 0
  // The front tier stands for the lowest price, so the depth list must begin with it. At 5 percent
  // over a front price of 200 the limit is 210, itself included.
  const double threshold = (p / 100 + 1) * static_cast<double>(history.depth.front().price);
  std::int64_t units = 0;
  for (const auto& t : history.depth)
    if (static_cast<double>(t.price) <= threshold) units += t.units;
  return units;
}

namespace {

std::optional<double> last_value(const std::vector<SeriesPoint>& s) {
  if (s.empty()) return std::nullopt;
  return s.back().value;
}

}  // namespace

ItemIndicators item_indicators(const V2SummaryItem& row, const V2ItemHistory* history) {
  ItemIndicators ind;
  ind.item_id = row.item_id;
  if (row.lowest >= 1) {
    ind.deal_14d = deal_pct(row.lowest, row.avg_14d);
    ind.deal_30d = deal_pct(row.lowest, row.avg_30d);
  }
  ind.spread = spread_ratio(row);
  ind.change_24h = bps_to_pct(row.change_24h_bps);
  ind.change_7d = bps_to_pct(row.change_7d_bps);
  ind.change_30d = bps_to_pct(row.change_30d_bps);
  ind.volatility = bps_to_pct(row.volatility_bps);
  ind.low_30d = row.low_30d;
  ind.high_30d = row.high_30d;
  // Without a history the averages and the band stay absent and the depth figures stay 0.
  if (!history) return ind;
  const auto hourly = hourly_market_series(*history);
  const auto daily = daily_close_series(*history);
  // Windows count rows, not elapsed time, so a missing hour or day stretches them. Too few rows
  // leave the figure absent.
  ind.sma_24h = last_value(sma(hourly, 24));
  ind.sma_7d = last_value(sma(daily, 7));
  ind.sma_14d = last_value(sma(daily, 14));
  ind.ema_7d = last_value(ema(daily, 7));
  ind.ema_14d = last_value(ema(daily, 14));
  auto band = volatility_band(daily, 14, 2.0);
  if (!band.empty()) ind.band = band.back();
  if (!history->depth.empty()) {
    // The same limit as depth_units_within at 10 percent, with the total gathered in the same
    // pass. Tiers of 5 units at 100, 3 at 110 and 2 at 150 give 8 near units and a share of 80.
    const double threshold = static_cast<double>(history->depth.front().price) * 1.1;
    std::int64_t near = 0, total = 0;
    for (const auto& t : history->depth) {
      if (static_cast<double>(t.price) <= threshold) near += t.units;
      total += t.units;
    }
    ind.units_near_lowest = near;
    ind.near_lowest_share = total >= 1 ? static_cast<double>(near) / static_cast<double>(total) * 100.0 : 0.0;
  }
  return ind;
}

std::vector<CategoryHeat> category_heatmap(const V2Summary& summary, const V2Catalog* catalog) {
  static const char* const kNames[] = {"Herbs",           "Ore & Bars", "Consumables", "Enchants", "Trade Goods",
                                       "Equipment (BoE)", "Recipes",    "Containers",  "Other"};
  std::vector<CategoryHeat> cells(9);
  double acc24[9] = {}, acc7[9] = {};
  for (int i = 0; i < 9; ++i) cells[i].name = kNames[i];
  for (const auto& row : summary.items) {
    std::string_view category;
    if (catalog) {
      if (const V2CatalogItem* e = catalog->find(row.item_id)) category = e->category;
    }
    const std::string_view name = v2_category(category);
    // Index 8, "Other", takes whatever matches no name. The 9 in the arrays and loops must follow
    // kNames if a category is added.
    int c = 8;
    for (int i = 0; i < 9; ++i)
      if (name == kNames[i]) c = i;
    CategoryHeat& cell = cells[c];
    ++cell.items;
    const double v = static_cast<double>(row.market) * static_cast<double>(row.supply);
    cell.value += v;
    const double c24 = bps_to_pct(row.change_24h_bps);
    const double c7 = bps_to_pct(row.change_7d_bps);
    // Changes are summed times value and divided by the cell's value afterwards: 300 at +10 and
    // 100 at -2 give 2800 / 400 = 7.
    acc24[c] += v * c24;
    acc7[c] += v * c7;
    // Item id 0 marks a cell with no riser yet; on equal changes the earlier row stays.
    if (c24 > 0 && (cell.top_riser == 0 || c24 > cell.top_riser_change)) {
      cell.top_riser = row.item_id;
      cell.top_riser_change = c24;
    }
    if (c24 < 0 && (cell.top_faller == 0 || c24 < cell.top_faller_change)) {
      cell.top_faller = row.item_id;
      cell.top_faller_change = c24;
    }
  }
  for (int i = 0; i < 9; ++i) {
    cells[i].value_gold = cells[i].value / 10000;
    // A cell without value keeps changes of 0 instead of dividing by zero.
    if (cells[i].value > 0) {
      cells[i].change_24h = acc24[i] / cells[i].value;
      cells[i].change_7d = acc7[i] / cells[i].value;
    }
  }
  return cells;
}

double ah_cut_rate(std::string_view faction) {
  // The length test lets the loop index both strings without further bounds checks.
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
  // The small addend makes up for products that land just under a whole number: 100 * 0.29 comes
  // out as 28.999999999999996 and would otherwise floor to 28.
  const double cut = std::floor(static_cast<double>(amount) * rate + 0.000000001);
  // A rate of 1 or more over the largest amounts would pass 64 bits.
  if (!(cut < 9223372036854775807.0)) return INT64_MAX;
  return static_cast<std::int64_t>(cut);
}

}  // namespace qv
