/*
 * Builds the spreadsheet export in two passes: it gathers the wanted records of the selected
 * characters as small rows, sorts them by time, then writes each row into one growing string. The
 * rows hold views and pointers into the characters passed in, so those must stay unchanged until
 * the text is done. The append helpers write straight into the output, and csv_field and iso_utc
 * wrap them for a single value.
 */
#include "market/ledger_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace qv {

namespace {

bool needs_guard(std::string_view text) {
  // An empty cell needs no guard, and front() on an empty view is undefined.
  if (text.empty()) return false;
  const char c = text.front();
  return c == '\t' || c == '\n' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@';
}

void append_csv_field(std::string& out, std::string_view text, bool guard) {
  const bool apostrophe = guard && needs_guard(text);
  // Most of the work is skipped for a text without special characters, which goes out as one
  // block.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    if (apostrophe) out.push_back('\'');
    out.append(text);
    return;
  }
  out.push_back('"');
  // The apostrophe goes inside the quotes so that it is part of the cell: =a,b becomes "'=a,b".
  if (apostrophe) out.push_back('\'');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string csv_field(std::string_view text, bool guard) {
  std::string out;
  out.reserve(text.size() + 3);
  append_csv_field(out, text, guard);
  return out;
}

namespace {

// Expects v of 0 or more. Digits come out last first and are then written in reverse; width pads
// but never cuts, so 7 at width 2 gives "07" and a five-digit year keeps all its digits.
void put_digits(std::string& out, std::int64_t v, int width) {
  char buf[24];
  int n = 0;
  // The body runs once even for 0, which gives one digit instead of none.
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

void append_iso_utc(std::string& out, double seconds) {
  // Whole seconds, held to what 64 bits can count.
  std::int64_t s = 0;
  if (std::isfinite(seconds) && seconds > 0) {
    const double f = std::floor(seconds);
    // The constant rounds to 2^63 as a double, so the test catches the first value whose cast
    // would be undefined.
    s = f >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(f);
  }
  const std::int64_t days = s / 86400;
  const std::int64_t sod = s % 86400;
  // Days since 1970-01-01 to a proleptic Gregorian date.
  const std::int64_t z = days + 719468;
  // The shifted count starts at 1 March of year 0, which puts the leap day at the end of a year.
  // An era is 400 years of 146097 days. Since days is never negative, plain division is enough.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. For 1970-01-01, doe is 135080 and
  // yoe comes to 369, so y is 1969 at first.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so January is 10 and February 11. In the same example doy is
  // 306, mp is 10 and d is 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the calendar year is one more:
  // 1969 becomes 1970.
  if (m <= 2) ++y;
  put_digits(out, y, 4);
  out.push_back('-');
  put_digits(out, m, 2);
  out.push_back('-');
  put_digits(out, d, 2);
  out.push_back('T');
  put_digits(out, sod / 3600, 2);
  out.push_back(':');
  put_digits(out, sod % 3600 / 60, 2);
  out.push_back(':');
  put_digits(out, sod % 60, 2);
  out.push_back('Z');
}

}  // namespace

std::string iso_utc(double seconds) {
  std::string out;
  append_iso_utc(out, seconds);
  return out;
}

namespace {

// A row to write. The texts are held as views taken while the records are
// walked in their own order: once the rows are sorted by time, reaching a
// text through its record would cost a cache miss per row before its bytes.
struct CsvRow {
  double time;
  const LedgerCharacter* who;
  const char* type;
  std::string_view name;
  std::string_view counterparty;
  std::int64_t item_id;
  std::int64_t quantity;
  std::int64_t total;
};

// NaN compares false with everything and would break the order the sort relies on, so such times
// go first.
double order_time(double t) { return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t; }

void put_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::int64_t unit_copper(std::int64_t total, std::int64_t qty) {
  // Without a usable quantity the total stands as the unit price, which also avoids dividing by
  // zero.
  if (qty < 1) return total;
  // Halves round up: 10 for 4 pieces is 2.5 and gives 3.
  const double r = std::floor(static_cast<double>(total) / static_cast<double>(qty) + 0.5);
  // The bounds lie just inside the 64-bit range, so the cast below is always defined.
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::string export_portfolio_csv(const std::vector<LedgerCharacter>& characters, const PortfolioFilter& filter,
                                 double now, const std::map<std::int64_t, std::string>* item_names,
                                 bool include_listed) {
  const double start = pnl_window_start(filter.window, now);
  std::vector<CsvRow> rows;
  // An upper bound, as the window may drop rows; it lets the rows be allocated once.
  std::size_t most = 0;
  for (const auto& c : characters)
    if (portfolio_selects(filter, c))
      most += c.sold.size() + c.bought.size() + c.unsold.size() + (include_listed ? c.listed.size() : 0);
  rows.reserve(most);
  for (const auto& c : characters) {
    if (!portfolio_selects(filter, c)) continue;
    for (const auto& r : c.sold) {
      // Written as a negation so that a NaN time is dropped too.
      if (!(r.time >= start)) continue;
      // A sale with nothing received yet is shown as pending, with its price as the total.
      const bool settled = r.received > 0;
      rows.push_back({r.time, &c, settled ? "sold" : "sold (pending)", r.item_name, r.counterparty, r.item_id,
                      r.quantity, settled ? r.received : r.price});
    }
    for (const auto& r : c.bought) {
      if (!(r.time >= start)) continue;
      rows.push_back({r.time, &c, "bought", r.item_name, r.counterparty, r.item_id, r.quantity, r.price});
    }
    for (const auto& r : c.unsold) {
      if (!(r.time >= start)) continue;
      // Only the reason "c" means cancelled; any other, even an empty one, is exported as expired.
      rows.push_back(
          {r.time, &c, r.reason == "c" ? "cancelled" : "expired", r.item_name, {}, r.item_id, r.quantity, r.price});
    }
    if (include_listed) {
      // Listings are not held to the window, so one older than start is still exported.
      for (const auto& l : c.listed)
        rows.push_back({l.time, &c, "listed", l.item_name, {}, l.item_id, l.quantity, l.price});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CsvRow& a, const CsvRow& b) {
    const double ta = order_time(a.time), tb = order_time(b.time);
    if (ta != tb) return ta < tb;
    if (a.who->character != b.who->character) return a.who->character < b.who->character;
    // Compared as text, since comparing the pointers would order by address. Rows equal in all
    // three keep the order they were gathered in.
    return std::string_view(a.type) < std::string_view(b.type);
  });

  std::string out;
  out.reserve(96 + rows.size() * 96);
  // The cells below must follow the column order of this header.
  out.append(kLedgerCsvHeader);
  out.append("\r\n");
  // The texts of a row a few ahead are asked of memory while this one is
  // written.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The prefetch is only a hint and does not fault on the null pointer of an empty counterparty
    // view.
    if (i + kAhead < rows.size()) {
      __builtin_prefetch(rows[i + kAhead].name.data());
      __builtin_prefetch(rows[i + kAhead].counterparty.data());
    }
    const CsvRow& r = rows[i];
    std::string_view name = r.name;
    // The caller's names only fill gaps: a name stored with the record wins, and id 0 is not
    // looked up.
    if (name.empty() && r.item_id != 0 && item_names) {
      auto it = item_names->find(r.item_id);
      if (it != item_names->end()) name = it->second;
    }
    append_iso_utc(out, r.time);
    out.push_back(',');
    append_csv_field(out, r.who->character, true);
    out.push_back(',');
    append_csv_field(out, r.who->realm, true);
    out.push_back(',');
    append_csv_field(out, r.who->faction, true);
    out.push_back(',');
    append_csv_field(out, r.type, true);
    out.push_back(',');
    put_int(out, r.item_id);
    out.push_back(',');
    append_csv_field(out, name, true);
    out.push_back(',');
    put_int(out, r.quantity);
    out.push_back(',');
    // Derived from the total, so a settled sale shows the received amount per piece, not the
    // asking price.
    put_int(out, unit_copper(r.total, r.quantity));
    out.push_back(',');
    put_int(out, r.total);
    out.push_back(',');
    append_csv_field(out, r.counterparty, true);
    out.append("\r\n");
  }
  return out;
}

}  // namespace qv
