/*
 * Turns the market records into JSON text and removes data that has passed kMarketAgeLimit. Each
 * writer opens an object, adds its header keys and the source, credit and disclaimer texts, then
 * appends its row arrays and closes the object. Rows are mostly bare arrays whose meaning lies in
 * their column order, so that order is part of the format. The writers do not look at age; the
 * purge functions do that separately, changing the record in place and returning whether it is
 * still worth keeping.
 */
#include "market/market_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/json.h"

namespace qv {

namespace {

constexpr std::string_view kSource = "blizzard";
constexpr std::string_view kCredit = "Market data via the Blizzard Developer API.";
constexpr std::string_view kDisclaimer =
    "Dovrane Suite and Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. World of "
    "Warcraft and Warcraft are trademarks or registered trademarks of Blizzard Entertainment, Inc., in the "
    "U.S. and/or other countries.";

void append_int(std::string& out, std::int64_t v) {
  // The longest 64-bit value has 20 characters with its sign, so to_chars always fits. It writes
  // no terminating null; r.ptr marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// "%.0f": the value rounded to a whole number.
void append_time(std::string& out, double t) {
  // The largest finite double prints as 309 digits, so 400 bytes hold any finite time uncut.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%.0f", t);
  if (n > 0) out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
}

// A row time: truncated toward zero.
void append_row_time(std::string& out, double t) {
  // A time that is infinite or not a number becomes 0, since casting it to an integer is
  // undefined. 1700.9 gives 1700 here, while append_time would give 1701.
  append_int(out, std::isfinite(t) ? static_cast<std::int64_t>(t) : 0);
}

// Starts with a comma, so the object must already hold a member. The key is copied without
// escaping and must need none.
void append_key(std::string& out, std::string_view key) {
  out += ",\"";
  out += key;
  out += "\":";
}

// Market texts keep a record's bytes as the server sent them (see JsonBadBytes).
void append_quoted(std::string& out, std::string_view bytes) { append_json_quoted(out, bytes, JsonBadBytes::Keep); }

void append_tail(std::string& out) {
  append_key(out, "source");
  append_quoted(out, kSource);
  append_key(out, "credit");
  append_quoted(out, kCredit);
  append_key(out, "disclaimer");
  append_quoted(out, kDisclaimer);
}

// Leaves the object open with region as its latest member, which lets append_key follow directly.
void append_opening(std::string& out, std::string_view region) {
  out += "{\"format\":2,\"region\":";
  append_quoted(out, region);
}

// Data exactly at the limit is kept, and a time later than now gives a negative age and is never
// too old.
bool too_old(double time, double now) { return now - time > kMarketAgeLimit; }

}  // namespace

void append_number_row(std::string& text, const std::int64_t* numbers, std::size_t n) {
  text += '[';
  for (std::size_t i = 0; i < n; ++i) {
    if (i) text += ',';
    append_int(text, numbers[i]);
  }
  text += ']';
}

// The returned text is an object without its closing brace; the caller adds its arrays and closes
// it. nextRefresh is left out when it is 0 or less.
std::string v2_header_json(std::string_view region, double updated, double next_refresh) {
  std::string out;
  append_opening(out, region);
  append_key(out, "updated");
  append_time(out, updated);
  if (next_refresh > 0) {
    append_key(out, "nextRefresh");
    append_time(out, next_refresh);
  }
  append_tail(out);
  return out;
}

std::string v2_houses_json(const V2Houses& list) {
  std::string out = v2_header_json(list.region, list.updated, list.next_refresh);
  out += ",\"houses\":[";
  bool first = true;
  for (const V2HouseInfo& h : list.houses) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    append_quoted(out, h.id);
    append_key(out, "houseId");
    append_int(out, h.house_id);
    append_key(out, "name");
    append_quoted(out, h.name);
    append_key(out, "faction");
    append_quoted(out, h.faction);
    append_key(out, "rulesets");
    out += '[';
    for (std::size_t i = 0; i < h.rulesets.size(); ++i) {
      if (i) out += ',';
      append_int(out, h.rulesets[i]);
    }
    out += ']';
    append_key(out, "realms");
    out += '[';
    for (std::size_t i = 0; i < h.realms.size(); ++i) {
      if (i) out += ',';
      append_quoted(out, h.realms[i]);
    }
    out += ']';
    append_key(out, "updated");
    append_time(out, h.updated);
    // Unlike nextRefresh, this key is written even when the value is 0.
    append_key(out, "summaryUpdated");
    append_time(out, h.summary_updated);
    append_key(out, "itemCount");
    append_int(out, h.item_count);
    append_key(out, "listingCount");
    append_int(out, h.listing_count);
    append_key(out, "commodityCount");
    append_int(out, h.commodity_count);
    out += '}';
  }
  out += "]}";
  return out;
}

// Builds its own header instead of calling v2_header_json, because id, faction, name and
// windowDays stand among the shared keys. Prices and spark lines go into two separate arrays,
// linked by item id.
std::string v2_summary_json(const V2Summary& s) {
  std::string out;
  append_opening(out, s.region);
  append_key(out, "id");
  append_quoted(out, s.id);
  append_key(out, "faction");
  append_quoted(out, s.faction);
  append_key(out, "name");
  append_quoted(out, s.name);
  append_key(out, "updated");
  append_time(out, s.updated);
  if (s.next_refresh > 0) {
    append_key(out, "nextRefresh");
    append_time(out, s.next_refresh);
  }
  append_key(out, "windowDays");
  append_int(out, s.window_days);
  append_tail(out);
  std::size_t points = 0;
  for (const V2SummaryItem& r : s.items) points += r.spark.size();
  // A rough size guess that saves repeated regrowth on large summaries; a wrong guess costs only
  // time or memory.
  out.reserve(out.size() + 120 * s.items.size() + 16 * points);
  out += ",\"items\":[";
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    const V2SummaryItem& r = s.items[i];
    // The columns carry no names in the text, so changing this order changes the meaning of every
    // row.
    const std::int64_t row[16] = {r.item_id,       r.lowest,         r.market,         r.mid_low,
                                  r.mid_high,      r.supply,         r.listings,       r.change_24h_bps,
                                  r.change_7d_bps, r.change_30d_bps, r.avg_14d,        r.avg_30d,
                                  r.low_30d,       r.high_30d,       r.volatility_bps, r.turnover_24h};
    if (i) out += ',';
    append_number_row(out, row, 16);
  }
  out += "],\"spark\":[";
  // Items without a spark line are skipped, so the comma depends on whether a row was written, not
  // on the index. An item 5 with points 10 and 12 gives [5,10,12].
  bool first = true;
  for (const V2SummaryItem& r : s.items) {
    if (r.spark.empty()) continue;
    if (!first) out += ',';
    first = false;
    out += '[';
    append_int(out, r.item_id);
    for (std::int64_t v : r.spark) {
      out += ',';
      append_int(out, v);
    }
    out += ']';
  }
  out += "]}";
  return out;
}

std::string v2_history_json(const V2ItemHistory& h) {
  std::string out;
  append_opening(out, h.region);
  append_key(out, "id");
  append_quoted(out, h.house);
  append_key(out, "itemId");
  append_int(out, h.item_id);
  append_key(out, "updated");
  append_time(out, h.updated);
  append_key(out, "windowDays");
  append_int(out, h.window_days);
  append_tail(out);
  out += ",\"hourly\":[";
  for (std::size_t i = 0; i < h.hourly.size(); ++i) {
    const V2HourlyPoint& p = h.hourly[i];
    if (i) out += ',';
    out += '[';
    append_row_time(out, p.time);
    // The time is a double and is written first by append_row_time; the whole-number columns
    // follow it, each with a leading comma.
    const std::int64_t rest[5] = {p.lowest, p.market, p.supply, p.listings, p.turnover};
    for (std::int64_t v : rest) {
      out += ',';
      append_int(out, v);
    }
    out += ']';
  }
  out += "],\"daily\":[";
  for (std::size_t i = 0; i < h.daily.size(); ++i) {
    const V2DailyBar& b = h.daily[i];
    if (i) out += ',';
    out += '[';
    append_row_time(out, b.time);
    const std::int64_t rest[7] = {b.open, b.high, b.low, b.close, b.average, b.supply, b.turnover};
    for (std::int64_t v : rest) {
      out += ',';
      append_int(out, v);
    }
    out += ']';
  }
  out += "],\"depth\":[";
  for (std::size_t i = 0; i < h.depth.size(); ++i) {
    const V2DepthTier& d = h.depth[i];
    if (i) out += ',';
    const std::int64_t row[3] = {d.price, d.units, d.count};
    append_number_row(out, row, 3);
  }
  out += "]}";
  return out;
}

std::string v2_catalog_json(const V2Catalog& c) {
  // Passing 0 keeps nextRefresh out of the header, as a catalog has no such field.
  std::string out = v2_header_json(c.region, c.updated, 0);
  out.reserve(out.size() + 64 * c.items.size());
  out += ",\"items\":[";
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    const V2CatalogItem& it = c.items[i];
    if (i) out += ',';
    out += '[';
    append_int(out, it.item_id);
    out += ',';
    append_quoted(out, it.name);
    out += ',';
    append_quoted(out, it.category);
    out += ',';
    append_quoted(out, it.subclass);
    out += ',';
    append_int(out, it.quality);
    out += ',';
    append_int(out, it.vendor_price);
    out += ']';
  }
  out += "]}";
  return out;
}

// Houses are dropped by their own time first, then the whole list by the list's time. True can
// therefore come back with no houses left.
bool v2_purge_houses(V2Houses& list, double now) {
  std::erase_if(list.houses, [&](const V2HouseInfo& h) { return too_old(h.updated, now); });
  if (too_old(list.updated, now)) {
    list.houses.clear();
    return false;
  }
  return true;
}

bool v2_purge_summary(V2Summary& s, double now) {
  double age = now - s.updated;
  if (age > kMarketAgeLimit) {
    s.items.clear();
    return false;
  }
  // Spark points carry no times, so the number to keep follows from the summary's age: one per
  // whole day left before the limit, plus one, at most 30. With two and a half days left that is
  // floor(2.5) + 1 = 3. A summary dated in the future counts as age 0, and one exactly at the
  // limit keeps 1.
  double keep_d = std::floor((kMarketAgeLimit - std::max(age, 0.0)) / 86400.0) + 1;
  std::size_t keep = static_cast<std::size_t>(std::min(keep_d, 30.0));
  // Points run oldest first, so the surplus is cut from the front.
  for (V2SummaryItem& r : s.items)
    if (r.spark.size() > keep) r.spark.erase(r.spark.begin(), r.spark.end() - static_cast<std::ptrdiff_t>(keep));
  return true;
}

bool v2_purge_history(V2ItemHistory& h, double now) {
  std::erase_if(h.hourly, [&](const V2HourlyPoint& p) { return too_old(p.time, now); });
  std::erase_if(h.daily, [&](const V2DailyBar& b) { return too_old(b.time, now); });
  // Times rise through both lists, so cutting the front keeps the newest 720 points and 30 bars.
  // Depth is cut at the end instead, which keeps the 16 lowest prices.
  if (h.hourly.size() > 720) h.hourly.erase(h.hourly.begin(), h.hourly.end() - 720);
  if (h.daily.size() > 30) h.daily.erase(h.daily.begin(), h.daily.end() - 30);
  if (h.depth.size() > 16) h.depth.resize(16);
  // Depth tiers have no time of their own and go by the record's. Hourly and daily rows were
  // already judged one by one, so an outdated record is still kept while any of them remain.
  if (too_old(h.updated, now)) {
    h.depth.clear();
    return !h.hourly.empty() || !h.daily.empty();
  }
  return true;
}

// Catalog rows carry no times, so the catalog is kept or emptied as a whole.
bool v2_purge_catalog(V2Catalog& c, double now) {
  if (too_old(c.updated, now)) {
    c.items.clear();
    return false;
  }
  return true;
}

}  // namespace qv
