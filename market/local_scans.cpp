/*
 * Turns the add-on's saved table into scans with one row per item, and blends a scan with a server
 * summary into one quote per item. Rows of "agg" and "realms" are gathered under their house key,
 * then put_together settles repeated ids and hands a strictly rising list to ScanItems. The binary
 * searches in ScanItems and the side-by-side walk in blend_quotes both rest on that order. A row
 * that does not parse is skipped alone and the rest of its house is still read.
 */
#include "market/local_scans.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/saved_vars_reader.h"

namespace qv {
namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 text survives and the result does not depend on
// the locale.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool house_key_ok(const Value& key) {
  return key.is_string() && !key.as_string().empty() && key.as_string().size() <= 200;
}

// An item id key: 1 to 8 decimal digits as a string, or a whole number; the
// value 1 .. 10,000,000.
bool item_id_of(const Value& key, std::int64_t& out) {
  // Both key kinds end in one double and one range check. The text keys "7" and "007" and the
  // number 7 all give id 7, so one table can yield the same id more than once.
  double v = 0;
  if (key.is_string()) {
    const std::string_view s = key.as_string();
    if (s.empty() || s.size() > 8) return false;
    std::int64_t n = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    v = static_cast<double>(n);
  } else if (key.is_number()) {
    v = key.as_number();
    // Infinity equals its own floor, so it needs the separate finite test.
    if (!std::isfinite(v) || v != std::floor(v)) return false;
  } else {
    return false;
  }
  if (v < 1 || v > 10000000) return false;
  out = static_cast<std::int64_t>(v);
  return true;
}

// `count` numbers ("-"? and 1 to 15 digits) separated by single commas; text
// after the last one is ignored.
bool numbers_of(const Value& v, int count, std::int64_t* out) {
  // With count 3, "120,-5,7,9" gives 120, -5 and 7, and the rest is not looked at. On failure out
  // may already hold the first numbers, so callers must drop it.
  if (!v.is_string()) return false;
  const std::string_view s = v.as_string();
  std::size_t i = 0;
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      if (i >= s.size() || s[i] != ',') return false;
      ++i;
    }
    bool negative = false;
    if (i < s.size() && s[i] == '-') {
      negative = true;
      ++i;
    }
    std::size_t digits = 0;
    std::int64_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Fifteen digits stay far below the 64-bit limit, so neither the sum nor its negation can
      // overflow. Leading zeros count as digits here.
      if (++digits > 15) return false;
      n = n * 10 + (s[i] - '0');
      ++i;
    }
    if (digits == 0) return false;
    out[k] = negative ? -n : n;
  }
  return true;
}

using Row = ScanItems::value_type;

bool id_below(const Row& a, const Row& b) { return a.first < b.first; }

// Rows in rising id, those of one id in the order read. They usually come
// so already.
void sort_by_id(std::vector<Row>& rows) {
  // The sort must be stable, because keep_last_of_each_id takes the last of equal ids to be the
  // one read last. Equal neighbours count as sorted, so repeated ids alone do not cause a sort.
  if (!std::is_sorted(rows.begin(), rows.end(), id_below)) std::stable_sort(rows.begin(), rows.end(), id_below);
}

// One house key's rows as read, before they are put together.
struct Gathered {
  LocalScan scan;
  std::vector<Row> agg;     // a later row of an id replaces an earlier one
  std::vector<Row> realms;  // each row measured against what is held
};

// Finds the entry of a key or creates it with realm and faction already split. Map nodes do not
// move, so the returned reference stays good while other keys are added, and the map's order
// becomes the order of the final list.
Gathered& gathered_of(std::map<std::string, Gathered>& scans, std::string_view key_text) {
  std::string key(key_text);
  auto it = scans.find(key);
  if (it != scans.end()) return it->second;
  Gathered g;
  LocalScan& s = g.scan;
  s.key = key;
  // The last dash divides, since the realm part may hold dashes itself: "A-B-Horde" gives realm
  // "A-B" and faction "Horde".
  const std::size_t dash = key.rfind('-');
  if (dash == std::string::npos) {
    s.realm = key;
  } else {
    s.realm = key.substr(0, dash);
    s.faction = key.substr(dash + 1);
  }
  return scans.emplace(std::move(key), std::move(g)).first->second;
}

// Keeps the last row of each id; rows: in rising id.
void keep_last_of_each_id(std::vector<Row>& rows) {
  // Compacts in place; kept never passes i, so no unread row is overwritten. Ids 5, 5, 8 become 5,
  // 8: the second 5 replaces slot 0 and 8 moves to slot 1.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (kept > 0 && rows[kept - 1].first == rows[i].first)
      rows[kept - 1] = rows[i];
    else
      rows[kept++] = rows[i];
  }
  rows.resize(kept);
}

// The scan's items: the "agg" rows, the last of each id, then each "realms"
// row of that id in turn: it is added when the id is not held, and replaces
// what is held unless that is at least as new and has a price. Put together
// in the "agg" rows' own list (the usual scan has its "realms" ids there).
ScanItems put_together(std::vector<Row>& agg, std::vector<Row>& realms) {
  sort_by_id(agg);
  keep_last_of_each_id(agg);
  sort_by_id(realms);
  std::size_t at = 0;     // the first "agg" row not below the current id
  std::size_t fresh = 0;  // the rows of ids "agg" lacks, gathered at the front
  for (std::size_t j = 0; j < realms.size(); ++j) {
    const std::int64_t id = realms[j].first;
    while (at < agg.size() && agg[at].first < id) ++at;
    // As ids rise, a repeated id can only match the row at the "agg" position or the last fresh
    // row, so no search is needed.
    Row* held = at < agg.size() && agg[at].first == id       ? &agg[at]
                : fresh > 0 && realms[fresh - 1].first == id ? &realms[fresh - 1]
                                                             : nullptr;
    if (!held) {
      // fresh is never above j, so gathering at the front of the same list only overwrites rows
      // already dealt with.
      realms[fresh++] = realms[j];
      continue;
    }
    const LocalScanItem& r = realms[j].second;
    // A held row of time 100 and price 20 stays against a row of time 100 and gives way to one of
    // time 101. With price 0 it gives way even to time 50. The whole row is replaced, so
    // second_price and fourth become 0.
    if (!(held->second.time >= r.time && held->second.price > 0)) *held = realms[j];
  }
  realms.resize(fresh);
  if (agg.empty()) return ScanItems::from_rising(std::move(realms));
  if (!realms.empty()) {
    // Kept as an offset because the insert may move the list's memory. Both halves are sorted and
    // share no id, so the merged list is strictly rising.
    const std::ptrdiff_t mid = static_cast<std::ptrdiff_t>(agg.size());
    agg.insert(agg.end(), realms.begin(), realms.end());
    std::inplace_merge(agg.begin(), agg.begin() + mid, agg.end(), id_below);
  }
  realms = {};
  return ScanItems::from_rising(std::move(agg));
}

}  // namespace

// The order is not checked here; an unsorted list would make find miss items and operator[] add an
// id twice.
ScanItems ScanItems::from_rising(std::vector<value_type>&& rows) {
  ScanItems s;
  s.rows_ = std::move(rows);
  return s;
}

ScanItems::iterator ScanItems::first_from(std::int64_t id) {
  return std::lower_bound(rows_.begin(), rows_.end(), id,
                          [](const value_type& r, std::int64_t v) { return r.first < v; });
}

ScanItems::iterator ScanItems::find(std::int64_t id) {
  const auto it = first_from(id);
  return it != rows_.end() && it->first == id ? it : rows_.end();
}

ScanItems::const_iterator ScanItems::find(std::int64_t id) const { return const_cast<ScanItems*>(this)->find(id); }

LocalScanItem& ScanItems::operator[](std::int64_t id) {
  auto it = first_from(id);
  // Inserting shifts the later rows and may move the list, so earlier iterators and references
  // stop being valid. The new item's own item_id stays 0 until the caller sets it.
  if (it == rows_.end() || it->first != id) it = rows_.insert(it, value_type{id, LocalScanItem{}});
  return it->second;
}

std::vector<LocalScan> local_scans_from(const Value& table) {
  std::vector<LocalScan> out;
  const Table* db = table.table_or_null();
  if (!db) return out;
  std::map<std::string, Gathered> scans;

  if (const Value* agg = db->find("agg"); agg && agg->is_table()) {
    for (const auto& e : agg->as_table().entries()) {
      if (!house_key_ok(e.key) || !e.value.is_table()) continue;
      const Table& entry = e.value.as_table();
      const Value* t = entry.find("t");
      const Value* rows = entry.find("rows");
      // Every row of the entry takes this one time, so without a usable time the entry could not
      // be compared with anything and is skipped whole.
      if (!t || !t->is_number() || !std::isfinite(t->as_number()) || !(t->as_number() > 0)) continue;
      if (!rows || !rows->is_table()) continue;
      std::vector<Row>& kept = gathered_of(scans, e.key.as_string()).agg;
      kept.reserve(kept.size() + rows->as_table().size());
      for (const auto& r : rows->as_table().entries()) {
        std::int64_t id = 0;
        std::int64_t n[4];
        if (!item_id_of(r.key, id) || !numbers_of(r.value, 4, n)) continue;
        // Zero is allowed here, unlike for a "realms" price: such a row is held without a price,
        // and an older observation may still fill it.
        if (n[0] < 0 || n[1] < 0 || n[2] < 0 || n[3] < 0) continue;
        kept.push_back({id, LocalScanItem{id, n[0], n[1], n[2], n[3], t->as_number()}});
      }
    }
  }

  if (const Value* realms = db->find("realms"); realms && realms->is_table()) {
    for (const auto& e : realms->as_table().entries()) {
      if (!house_key_ok(e.key) || !e.value.is_table()) continue;
      const Value* items = e.value.as_table().find("items");
      if (!items || !items->is_table()) continue;
      std::vector<Row>& kept = gathered_of(scans, e.key.as_string()).realms;
      kept.reserve(kept.size() + items->as_table().size());
      for (const auto& r : items->as_table().entries()) {
        std::int64_t id = 0;
        std::int64_t n[3];
        if (!item_id_of(r.key, id) || !numbers_of(r.value, 3, n)) continue;
        if (n[0] < 1 || n[1] < 1 || n[2] < 0) continue;
        // The text holds price, time and third in that order, so n[1] goes to the time field; the
        // two fields known only to "agg" rows are 0.
        kept.push_back({id, LocalScanItem{id, n[0], 0, n[2], 0, static_cast<double>(n[1])}});
      }
    }
  }

  for (auto& [key, g] : scans) {
    LocalScan& scan = g.scan;
    scan.items = put_together(g.agg, g.realms);
    if (scan.items.empty()) continue;
    // Taken from the surviving items, not from the entry's "t": an "agg" scan of time 100 with one
    // observation of time 140 gives 140.
    double newest = 0;
    for (const auto& [id, item] : scan.items) newest = std::max(newest, item.time);
    scan.time = newest;
    out.push_back(std::move(scan));
  }
  return out;
}

// An unfit file, a failed read and an absent table all give the same empty list, so a caller
// cannot tell them from a player without scans.
std::vector<LocalScan> read_local_scans(const IFileSystem& fs, const SavedVarsFile& file) {
  if (!file.valid() || file.kind == SavedVarsKind::Character || file.old_name) return {};
  SavedVarsReader reader(&fs);
  ReadResult r = reader.read_keeping(file.path(), "DovraneSuiteAuctionDB");
  if (r.status != ReadStatus::ok) return {};
  const Value* db = r.table("DovraneSuiteAuctionDB");
  if (!db || !db->is_table()) return {};
  return local_scans_from(*db);
}

// An empty faction matches the scans whose key has no dash. The pointer is good only while the
// list stays unchanged.
const LocalScan* newest_local_scan(const std::vector<LocalScan>& scans, std::string_view faction) {
  const std::string want = lower_ascii(faction);
  const LocalScan* best = nullptr;
  for (const auto& s : scans) {
    if (lower_ascii(s.faction) != want) continue;
    if (!best || s.time > best->time) best = &s;
  }
  return best;
}

// Records both sides whenever they are present, then picks price, source and age from one. With
// neither side the source stays empty and the price 0, which blend_quotes uses to drop the item.
BlendedQuote blend_quote(std::int64_t item_id, const V2SummaryItem* row, double summary_time,
                         const LocalScanItem* scan_row, double now) {
  BlendedQuote q;
  q.item_id = item_id;
  double api_time = 0;
  // A market value alone is enough for the summary side to count, so a quote from the summary can
  // carry price 0.
  if (row && (row->lowest >= 1 || row->market >= 1)) {
    q.has_api = true;
    q.api_lowest = row->lowest;
    q.api_market = row->market;
    q.api_time = api_time = summary_time;
  }
  if (scan_row && scan_row->price >= 1) {
    q.has_scan = true;
    q.scan_price = scan_row->price;
    q.scan_second_price = scan_row->second_price;
    q.scan_third = scan_row->third;
    q.scan_time = scan_row->time;
    // Clamped because the scan's clock may run ahead of now, which would otherwise give a negative
    // age.
    q.scan_age = std::max(now - scan_row->time, 0.0);
    if (!q.has_api || api_time < q.scan_time) {
      q.from_scan = true;
      q.source = std::string(kSourceScan);
      q.price = q.scan_price;
      q.age = q.scan_age;
      return q;
    }
  }
  if (q.has_api) {
    q.source = std::string(kSourceApi);
    q.price = q.api_lowest;
    q.age = std::max(now - api_time, 0.0);
  }
  return q;
}

// Walks both lists once, taking the lower id each turn and advancing each side that holds it.
// Summary ids 3, 7 and scan ids 5, 7 give quotes 3, 5, 7, the last from both sides. The summary's
// items must be in rising id, as v2_summary_from_answer ensures.
std::vector<BlendedQuote> blend_quotes(const V2Summary& summary, const LocalScan* scan, double now) {
  std::vector<BlendedQuote> out;
  auto row = summary.items.begin();
  const auto rows_end = summary.items.end();
  // Without a scan these iterators stay unset; has_item tests scan first, so they are not compared
  // then.
  ScanItems::const_iterator item, items_end;
  if (scan) {
    item = scan->items.begin();
    items_end = scan->items.end();
  }
  for (;;) {
    const bool has_row = row != rows_end;
    const bool has_item = scan && item != items_end;
    if (!has_row && !has_item) break;
    std::int64_t id;
    if (has_row && has_item)
      id = std::min(row->item_id, item->first);
    else
      id = has_row ? row->item_id : item->first;
    const V2SummaryItem* r = (has_row && row->item_id == id) ? &*row : nullptr;
    const LocalScanItem* s = (has_item && item->first == id) ? &item->second : nullptr;
    BlendedQuote q = blend_quote(id, r, summary.updated, s, now);
    if (q.has_api || q.has_scan) out.push_back(std::move(q));
    if (r) ++row;
    if (s) ++item;
  }
  return out;
}

}  // namespace qv
