// Money texts and chart windows: exact and compact amounts of gold, silver
// and copper, thousands separators, the amounts a user types, and the time
// window of a price chart. Pure functions; numbers are written without the
// user's locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kiv {

enum class ChartRange : int { Day = 0, Week = 1, TwoWeeks = 2, Month = 3 };

inline constexpr double kChartMinSeconds = 3600;
inline constexpr double kChartMaxSeconds = 2592000;
inline constexpr std::int64_t kMoneyMax = 10000000000000;  // one thousand million gold

// 86,400 / 604,800 / 1,209,600 / 2,592,000; other values as the first.
double chart_range_seconds(ChartRange range);
// "24h", "7d", "14d", "30d"; never null.
const char* chart_range_label(ChartRange range);
// Held to 3,600 .. 2,592,000; not finite gives 2,592,000.
double clamp_chart_seconds(double seconds);
// (start, end) of a chart whose newest point lies at latest.
std::pair<double, double> chart_window(double latest, double now, double span);

// "1g 20s", "45s", "2g", "1.5g", "250" ... in copper; empty when refused.
std::optional<std::int64_t> parse_money(std::string_view text);
// 1,234,567 and -1,000.
std::string grouped(std::int64_t value);
// 1.5g, 12.3k g, 1s 50c.
std::string money_short(double copper);

}  // namespace kiv

namespace qv {

// 123g 45s 67c.
std::string copper_text(std::int64_t copper);

}  // namespace qv
