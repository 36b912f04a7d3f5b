#include "market/ledger_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv {

std::string csv_field(std::string_view text, bool guard) {
  std::string s;
  s.reserve(text.size() + 3);
  if (guard && !text.empty()) {
    const char c = text.front();
    if (c == '\t' || c == '\n' || c == '\r' || c == '+' || c == '-' || c == '=' || c == '@') s.push_back('\'');
  }
  s.append(text);
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q;
  q.reserve(s.size() + 8);
  q.push_back('"');
  for (char c : s) {
    if (c == '"') q.push_back('"');
    q.push_back(c);
  }
  q.push_back('"');
  return q;
}

std::string iso_utc(double seconds) {
  // Whole seconds, held to what 64 bits can count.
  std::int64_t s = 0;
  if (std::isfinite(seconds) && seconds > 0) {
    const double f = std::floor(seconds);
    s = f >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(f);
  }
  const std::int64_t days = s / 86400;
  const std::int64_t sod = s % 86400;
  // Days since 1970-01-01 to a proleptic Gregorian date.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(sod / 3600),
                static_cast<long long>(sod % 3600 / 60), static_cast<long long>(sod % 60));
  return buf;
}

namespace {

struct CsvRow {
  double time;
  const LedgerCharacter* who;
  const char* type;
  const std::string* name;
  const std::string* counterparty;
  std::int64_t item_id;
  std::int64_t quantity;
  std::int64_t total;
};

double order_time(double t) { return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t; }

void put_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::int64_t unit_copper(std::int64_t total, std::int64_t qty) {
  if (qty < 1) return total;
  const double r = std::floor(static_cast<double>(total) / static_cast<double>(qty) + 0.5);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

std::string export_portfolio_csv(const std::vector<LedgerCharacter>& characters, const PortfolioFilter& filter,
                                 double now, const std::map<std::int64_t, std::string>* item_names,
                                 bool include_listed) {
  static const std::string kEmpty;
  const double start = pnl_window_start(filter.window, now);
  std::vector<CsvRow> rows;
  for (const auto& c : characters) {
    if (!portfolio_selects(filter, c)) continue;
    for (const auto& r : c.sold) {
      if (!(r.time >= start)) continue;
      const bool settled = r.received > 0;
      rows.push_back({r.time, &c, settled ? "sold" : "sold (pending)", &r.item_name, &r.counterparty, r.item_id,
                      r.quantity, settled ? r.received : r.price});
    }
    for (const auto& r : c.bought) {
      if (!(r.time >= start)) continue;
      rows.push_back({r.time, &c, "bought", &r.item_name, &r.counterparty, r.item_id, r.quantity, r.price});
    }
    for (const auto& r : c.unsold) {
      if (!(r.time >= start)) continue;
      rows.push_back({r.time, &c, r.reason == "c" ? "cancelled" : "expired", &r.item_name, &kEmpty, r.item_id,
                      r.quantity, r.price});
    }
    if (include_listed) {
      for (const auto& l : c.listed)
        rows.push_back({l.time, &c, "listed", &l.item_name, &kEmpty, l.item_id, l.quantity, l.price});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const CsvRow& a, const CsvRow& b) {
    const double ta = order_time(a.time), tb = order_time(b.time);
    if (ta != tb) return ta < tb;
    if (a.who->character != b.who->character) return a.who->character < b.who->character;
    return std::string_view(a.type) < std::string_view(b.type);
  });

  std::string out;
  out.reserve(96 + rows.size() * 96);
  out.append(kLedgerCsvHeader);
  out.append("\r\n");
  for (const CsvRow& r : rows) {
    const std::string* name = r.name;
    if (name->empty() && r.item_id != 0 && item_names) {
      auto it = item_names->find(r.item_id);
      if (it != item_names->end()) name = &it->second;
    }
    out += iso_utc(r.time);
    out.push_back(',');
    out += csv_field(r.who->character, true);
    out.push_back(',');
    out += csv_field(r.who->realm, true);
    out.push_back(',');
    out += csv_field(r.who->faction, true);
    out.push_back(',');
    out += csv_field(r.type, true);
    out.push_back(',');
    put_int(out, r.item_id);
    out.push_back(',');
    out += csv_field(*name, true);
    out.push_back(',');
    put_int(out, r.quantity);
    out.push_back(',');
    put_int(out, unit_copper(r.total, r.quantity));
    out.push_back(',');
    put_int(out, r.total);
    out.push_back(',');
    out += csv_field(*r.counterparty, true);
    out.append("\r\n");
  }
  return out;
}

}  // namespace qv
