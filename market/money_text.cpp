/*
 * Turns copper amounts into text and typed text back into copper, and works out the span of time a
 * price chart covers. Amounts are counted in copper, 100 to a silver and 10,000 to a gold. Reading
 * goes through the text once from left to right and refuses the whole of it at the first token
 * that doesn't fit. Writing splits the size of the amount into digits or units and handles the
 * minus sign apart from them.
 */
#include "market/money_text.h"

#include <charconv>
#include <cmath>

namespace kiv {

double chart_range_seconds(ChartRange range) {
  switch (range) {
    case ChartRange::Week: return 604800;
    case ChartRange::TwoWeeks: return 1209600;
    case ChartRange::Month: return 2592000;
    default: return 86400;
  }
}

const char* chart_range_label(ChartRange range) {
  switch (range) {
    case ChartRange::Week: return "7d";
    case ChartRange::TwoWeeks: return "14d";
    case ChartRange::Month: return "30d";
    default: return "24h";
  }
}

double clamp_chart_seconds(double seconds) {
  if (!std::isfinite(seconds)) return kChartMaxSeconds;
  if (seconds < kChartMinSeconds) return kChartMinSeconds;
  if (seconds > kChartMaxSeconds) return kChartMaxSeconds;
  return seconds;
}

// With now 10,000,000, latest 8,000,000 and a span of 604,800, the start would be 7,395,200 but is
// raised to 7,408,000, which is now less 30 days. If latest itself lies before that limit, start
// and end meet at latest and the window is empty. A latest of 0 or less ends the window at now.
std::pair<double, double> chart_window(double latest, double now, double span) {
  double end = latest > 0 ? (latest < now ? latest : now) : now;
  double start = end - clamp_chart_seconds(span);
  if (start < now - kChartMaxSeconds) start = now - kChartMaxSeconds;
  if (start > end) start = end;
  return {start, end};
}

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::int64_t> parse_money(std::string_view text) {
  double total = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  int tokens = 0;
  bool bare_seen = false;
  for (;;) {
    while (i < n && is_separator(text[i])) ++i;
    if (i >= n) break;
    if (bare_seen) return std::nullopt;  // a bare number must stand alone
    if (!is_digit(text[i]) && text[i] != '.') return std::nullopt;
    double value = 0;
    int whole_digits = 0;
    while (i < n && is_digit(text[i])) {
      // Fifteen digits stay below 2^53, so the whole part is exact in a double.
      if (++whole_digits > 15) return std::nullopt;
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    bool decimal = false;
    if (i < n && text[i] == '.') {
      decimal = true;
      ++i;
      int frac_digits = 0;
      double w = 0.1;
      while (i < n && is_digit(text[i])) {
        if (++frac_digits > 4) return std::nullopt;
        value += (text[i] - '0') * w;
        w /= 10;
        ++i;
      }
      if (frac_digits == 0) return std::nullopt;
    }
    ++tokens;
    // Looks past separators for the unit, so "5 g" reads like "5g". A comma is a separator too:
    // "1,234" is a bare 1 followed by another token, and is refused.
    std::size_t after = i;
    while (after < n && is_separator(text[after])) ++after;
    char unit = after < n ? text[after] : '\0';
    if (unit == 'g' || unit == 'G') {
      // Units add up in any order and may repeat: "20s 1g" gives 2,000 + 10,000 = 12,000.
      total = std::fma(value, 10000.0, total);
      i = after + 1;
    } else if (unit == 's' || unit == 'S') {
      total = std::fma(value, 100.0, total);
      i = after + 1;
    } else if (unit == 'c' || unit == 'C') {
      if (decimal) return std::nullopt;
      total += value;
      i = after + 1;
    } else {
      // A bare number: copper, whole, and the only token of the text.
      if (decimal || tokens > 1) return std::nullopt;
      total += value;
      bare_seen = true;
      i = after;
    }
  }
  // Rounding removes the small binary errors of decimal fractions. Text without tokens gives 0.
  double rounded = std::round(total);
  // Must come before the cast, which is undefined for a double outside the integer's range.
  if (!(rounded <= static_cast<double>(kMoneyMax))) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

namespace {

std::uint64_t magnitude(std::int64_t v) {
  // Negating as unsigned also works for the lowest int64, whose positive value doesn't fit in an
  // int64.
  return v < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

std::string digits(std::uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string fixed(double v, int precision) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

}  // namespace

std::string grouped(std::int64_t value) {
  const std::string d = digits(magnitude(value));
  std::string out;
  if (value < 0) out.push_back('-');
  for (std::size_t i = 0; i < d.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in 1234567 before the 2 and
    // before the 5.
    if (i > 0 && (d.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(d[i]);
  }
  return out;
}

std::string money_short(double copper) {
  if (!std::isfinite(copper)) return "0c";
  // Rounds to whole copper before the unit is chosen, so 9,999.6 becomes 10,000 and reads "1.0g".
  const double m = std::floor(std::fabs(copper) + 0.5);
  const double g = m / 10000.0;
  std::string body;
  if (g >= 10000) {
    body = fixed(g / 1000.0, 1) + "k g";
  } else if (g >= 100) {
    body = fixed(g, 0) + "g";
  } else if (g >= 1) {
    body = fixed(g, 1) + "g";
  } else {
    const auto c = static_cast<long long>(m);
    if (c >= 100 && c % 100 >= 1)
      body = std::to_string(c / 100) + "s " + std::to_string(c % 100) + "c";
    else if (c >= 100)
      body = std::to_string(c / 100) + "s";
    else
      body = std::to_string(c) + "c";
  }
  // The test on m keeps -0.3, which rounds to 0, from reading "-0c".
  if (copper < 0 && m > 0) body.insert(body.begin(), '-');
  return body;
}

}  // namespace kiv

namespace qv {

std::string copper_text(std::int64_t copper) {
  const std::uint64_t w = kiv::magnitude(copper);
  std::string out;
  auto part = [&](std::uint64_t v, char unit) {
    if (!out.empty()) out.push_back(' ');
    out += kiv::digits(v);
    out.push_back(unit);
  };
  if (w >= 10000) part(w / 10000, 'g');
  // Zero parts are left out: 10,005 gives "1g 5c" and 1,200 gives "12s". Only an amount of 0 is
  // written as "0c".
  if ((w / 100) % 100 != 0) part((w / 100) % 100, 's');
  if (w % 100 != 0 || out.empty()) part(w % 100, 'c');
  if (copper < 0) out.insert(out.begin(), '-');
  return out;
}

}  // namespace qv
