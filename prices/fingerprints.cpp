/*
 * Reads auction scans out of saved variables and measures how well each one fits a house's price
 * table. A folder read goes through the account files, turns each saved table into checked scans
 * and keeps the newest per faction. The two scoring functions and the shared-item filter then take
 * those items and join them to price rows by item id through each_scanned_row. Entries or rows
 * that fail a check are dropped one by one without an error, so an empty result can mean no data
 * or unusable data.
 */
#include "prices/fingerprints.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/saved_vars_reader.h"

namespace qv {

namespace {

constexpr char kAuctionTable[] = "DovraneSuiteAuctionDB";

// 1 to 14 decimal digits and nothing else.
bool digits_field(std::string_view s, std::int64_t& out) {
  // Fourteen digits cannot overflow 64 bits, so the loop needs no overflow check. The output is
  // written only on success.
  if (s.empty() || s.size() > 14) return false;
  std::int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  out = n;
  return true;
}

// 1 to 64 bytes without a byte below 0x20, "|" or 0x7F.
bool scan_text_ok(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == '|' || c == 0x7F) return false;
  return true;
}

// Missing, non-string and rejected values all come back as an empty string.
std::string scan_text(const Table& t, std::string_view key) {
  const Value* v = t.find(key);
  if (!v || !v->is_string() || !scan_text_ok(v->as_string())) return {};
  return std::string(v->as_string());
}

// NaN has to be refused here: it compares false with everything, so a range check such as "below 1
// or above 1e11" would let it through.
bool finite_number(const Value* v, double& out) {
  if (!v || !v->is_number() || !std::isfinite(v->as_number())) return false;
  out = v->as_number();
  return true;
}

using ItemIndex = std::unordered_map<std::int64_t, const FingerprintItem*>;

// The index points into the items vector, which must outlive it unchanged. For a repeated id the
// first item is kept.
ItemIndex index_items(const std::vector<FingerprintItem>& items) {
  ItemIndex index;
  index.reserve(items.size() * 2);
  for (const auto& it : items) index.emplace(it.item, &it);
  return index;
}

// Calls f(row, scan item) for every row of the table whose item id is one of
// the scan's items. A table in strictly rising item id (every table the
// readers make) is searched per scan item; any other is walked once.
template <class F>
void each_scanned_row(const std::vector<FingerprintItem>& items, const PriceHouseTable& table, F&& f) {
  const auto& rows = table.items;
  // Looks for a neighbouring pair that does not rise. Equal ids count as unsorted, since the
  // binary search would find only the first of them.
  const bool sorted = std::adjacent_find(rows.begin(), rows.end(), [](const PriceItemRow& a, const PriceItemRow& b) {
                        return a[0] >= b[0];
                      }) == rows.end();
  if (sorted) {
    for (const auto& it : items) {
      auto r = std::lower_bound(rows.begin(), rows.end(), it.item,
                                [](const PriceItemRow& row, std::int64_t id) { return row[0] < id; });
      if (r != rows.end() && (*r)[0] == it.item) f(*r, it);
    }
    return;
  }
  const ItemIndex index = index_items(items);
  for (const auto& row : rows) {
    auto it = index.find(row[0]);
    if (it != index.end()) f(row, *it->second);
  }
}

}  // namespace

std::vector<FingerprintItem> parse_scan_rows(std::string_view rows) {
  std::vector<FingerprintItem> out;
  std::unordered_set<std::int64_t> seen;
  std::size_t pos = 0;
  // The cap counts accepted items, not rows read, so bad rows do not use it up.
  while (pos <= rows.size() && out.size() < kMaxScanItems) {
    std::size_t end = rows.find(';', pos);
    if (end == std::string_view::npos) end = rows.size();
    const std::string_view row = rows.substr(pos, end - pos);
    pos = end + 1;
    std::string_view fields[3];
    std::size_t found = 0;
    std::size_t start = 0;
    // Stops after three fields, so "19,250,4,9" reads as 19, 250 and 4, while "19,250" yields two
    // fields and is refused below.
    while (found < 3) {
      const std::size_t comma = row.find(',', start);
      if (comma == std::string_view::npos) {
        fields[found++] = row.substr(start);
        break;
      }
      fields[found++] = row.substr(start, comma - start);
      start = comma + 1;
    }
    FingerprintItem it;
    // A quantity of 0 is allowed but a price of 0 is not. The insert comes last so that a bad row
    // does not claim its id; the first good row of an item wins.
    if (found == 3 && digits_field(fields[0], it.item) && digits_field(fields[1], it.price) &&
        digits_field(fields[2], it.quantity) && it.item >= 1 && it.item <= 10000000 && it.price >= 1 &&
        it.price <= 10000000000000LL && it.quantity <= 1000000000 && seen.insert(it.item).second)
      out.push_back(it);
    if (end == rows.size()) break;
  }
  return out;
}

std::vector<HouseFingerprint> fingerprints_from(const Value& saved) {
  std::vector<HouseFingerprint> out;
  if (!saved.is_table()) return out;
  const Value* house = saved.as_table().find("house");
  if (!house || !house->is_table()) return out;
  for (const auto& e : house->as_table().entries()) {
    // Counts only scans that were kept; skipped entries do not use up the limit.
    if (out.size() >= kMaxScansPerFile) break;
    if (!e.key.is_string() || e.key.as_string().empty() || e.key.as_string().size() > 200 || !e.value.is_table())
      continue;
    const Table& s = e.value.as_table();
    HouseFingerprint fp;
    double v = 0;
    if (!finite_number(s.find("t"), fp.time) || fp.time < 1 || fp.time > 1e11) continue;
    if (!finite_number(s.find("v"), v) || v != 1) continue;
    const Value* faction = s.find("faction");
    if (!faction || !faction->is_string()) continue;
    fp.faction = faction->as_string();
    if (fp.faction != "Horde" && fp.faction != "Neutral" && fp.faction != "Alliance") continue;
    fp.key = e.key.as_string();
    // A bad realm or group leaves the field empty but keeps the scan, unlike a bad time, version,
    // faction or rows text, which drops it.
    fp.realm = scan_text(s, "realm");
    fp.group = scan_text(s, "group");
    if (const Value* c = s.find("connected"); c && c->is_string()) {
      const std::string_view text = c->as_string();
      std::size_t pos = 0;
      // Takes at most 8 names; empty or malformed parts are passed over without counting.
      while (pos <= text.size() && fp.connected.size() < 8) {
        std::size_t end = text.find(';', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + pos, end - pos);
        if (scan_text_ok(part)) fp.connected.emplace_back(part);
        if (end == text.size()) break;
        pos = end + 1;
      }
    }
    if (const Value* f = s.find("full"); f && f->is_bool()) fp.full = f->as_bool();
    const Value* rows = s.find("rows");
    if (!rows || !rows->is_string() || rows->as_string().size() > 65536) continue;
    fp.items = parse_scan_rows(rows->as_string());
    if (fp.items.empty()) continue;
    out.push_back(std::move(fp));
  }
  return out;
}

// Any failure, from a wrong kind of file to a failed read or a missing table, gives an empty list.
std::vector<HouseFingerprint> read_fingerprints(const IFileSystem& fs, const SavedVarsFile& file) {
  if (!file.valid() || file.kind != SavedVarsKind::Account || file.old_name) return {};
  SavedVarsReader reader(&fs);
  const ReadResult r = reader.read_keeping(file.path(), kAuctionTable);
  if (r.status != ReadStatus::ok) return {};
  const Value* t = r.table(kAuctionTable);
  if (!t || !t->is_table()) return {};
  return fingerprints_from(*t);
}

// Scans compete by faction alone, whatever their realm or file. On equal times the one met first
// stays.
std::vector<HouseFingerprint> read_folder_fingerprints(const IFileSystem& fs, const WowFlavor& flavor) {
  std::map<std::string, HouseFingerprint> newest;
  for (const auto& file : list_saved_vars(fs, flavor)) {
    if (file.kind != SavedVarsKind::Account || file.old_name) continue;
    for (auto& scan : read_fingerprints(fs, file)) {
      auto it = newest.find(scan.faction);
      // The key is copied from the scan before the scan itself is moved into the map, as a pair
      // builds its first member first.
      if (it == newest.end())
        newest.emplace(scan.faction, std::move(scan));
      else if (scan.time > it->second.time)
        it->second = std::move(scan);
    }
  }
  std::vector<HouseFingerprint> out;
  for (auto& [faction, scan] : newest) out.push_back(std::move(scan));
  return out;
}

// Items without an acceptable row add nothing but still count in the divisor, so a scan that
// matches half its items exactly scores 0.5.
FingerprintScore score_fingerprint(const HouseFingerprint& scan, const PriceHouseTable& table) {
  FingerprintScore s;
  s.items = static_cast<int>(scan.items.size());
  if (s.items == 0 || table.items.empty()) return s;
  // Tolerances widen with the time between scan and table, up to a gap of 21600: price from 5% to
  // 10%, quantity from 25% to 50%. A gap of 10800 gives 7.5% and 37.5%.
  const double age = std::min(std::fabs(table.updated - scan.time) / 21600, 1.0);
  const double price_tolerance = 0.05 + 0.05 * age;
  const double quantity_tolerance = 0.25 + 0.25 * age;
  each_scanned_row(scan.items, table, [&](const PriceItemRow& row, const FingerprintItem& item) {
    if (row[1] < 1) return;
    const double p = static_cast<double>(item.price);
    const double r = static_cast<double>(row[1]);
    const double m = std::max(p, r);
    const double d = std::fabs(p - r);
    // The floor of 2 keeps small prices from failing on rounding-sized gaps. At 7.5%, 1000 against
    // 1060 passes, as 60 is under 79.5.
    if (d > std::max(price_tolerance * m, 2.0)) return;
    double e = 0;
    double mq = 0;
    if (scan.full) {
      const double q = static_cast<double>(item.quantity);
      const double sq = static_cast<double>(row[3]);
      mq = std::max(q, sq);
      e = std::fabs(q - sq);
      if (e > std::max(quantity_tolerance * mq, 2.0)) return;
    }
    ++s.counted;
    // A full point needs a near-exact price and, for a full scan, a near-exact quantity too; any
    // other accepted row earns a quarter.
    if (scan.full && e > std::max(0.002 * mq, 1.0))
      s.points += 0.25;
    else
      s.points += d <= std::max(0.002 * m, 1.0) ? 1.0 : 0.25;
  });
  s.value = s.points / s.items;
  return s;
}

// Tests whether the scan could be a part of what the table covers, so the limits are one-sided and
// the age of the data plays no role.
FingerprintScore score_part_of(const HouseFingerprint& scan, const PriceHouseTable& table) {
  FingerprintScore s;
  s.items = static_cast<int>(scan.items.size());
  if (s.items == 0 || table.items.empty()) return s;
  std::unordered_set<std::int64_t> seen;
  each_scanned_row(scan.items, table, [&](const PriceItemRow& row, const FingerprintItem& item) {
    if (!seen.insert(row[0]).second) return;  // a second row of an item is passed over
    if (row[1] < 1) return;
    const double p = static_cast<double>(item.price);
    const double r = static_cast<double>(row[1]);
    // The table may be cheaper by any amount but dearer by only 1% or 2, whichever is more: a scan
    // price of 1000 accepts up to 1010.
    if (r > p + std::max(0.01 * p, 2.0)) return;
    // A table quantity of 40 allows up to 52 in the scan.
    if (scan.full && static_cast<double>(item.quantity) > 1.25 * static_cast<double>(row[3]) + 2) return;
    ++s.counted;
    if (std::fabs(p - r) <= std::max(0.002 * std::max(p, r), 1.0)) s.points += 1;
  });
  // The value is the share of items that fit; points separately count the near-exact prices.
  s.value = static_cast<double>(s.counted) / s.items;
  return s;
}

// Removes items that cannot tell the tables apart, keeping the order of the rest. Null tables are
// skipped.
std::vector<FingerprintItem> drop_shared_items(const std::vector<FingerprintItem>& items,
                                               const std::vector<const PriceHouseTable*>& tables) {
  std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, int> counts;
  std::unordered_set<std::int64_t> shared;
  for (const auto* t : tables) {
    if (!t) continue;
    each_scanned_row(items, *t, [&](const PriceItemRow& row, const FingerprintItem&) {
      // Item, price and quantity must all agree: item 7 at 500 with 20 in two tables is dropped,
      // but at 500 in one and 501 in the other it stays.
      if (row[1] >= 1 && ++counts[{row[0], row[1], row[3]}] >= 2) shared.insert(row[0]);
    });
  }
  std::vector<FingerprintItem> out;
  for (const auto& it : items)
    if (!shared.count(it.item)) out.push_back(it);
  return out;
}

}  // namespace qv
