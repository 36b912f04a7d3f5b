/*
 * Keeps the player's watchlist in the store and turns it into price alerts. Loading and saving
 * apply the same validity check, so what loading returns is also acceptable to saving. Saving
 * first loads the stored document again, because one that exists but cannot be read must not be
 * replaced. Evaluation works purely on its arguments: it pairs each enabled entry with its house's
 * summary, blends in the player's scan where that applies and compares the resulting price with
 * the targets. The caller supplies the current time.
 */
#include "market/watchlist.h"

#include <cmath>

#include "market/money_text.h"
#include "prices/price_checks.h"

namespace qv {
namespace {

constexpr double kTargetMax = 1e13;

// Writes out only on success, so a caller that ignores the result keeps the field's default. NaN,
// 3.5 and out-of-range numbers are refused before the cast, since converting a double that does
// not fit the integer type is undefined.
bool whole_in(const Value* v, double lo, double hi, std::int64_t& out) {
  if (!v || !v->is_number()) return false;
  const double d = v->as_number();
  if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

}  // namespace

bool watch_item_valid(const WatchItem& item) {
  if (item.item_id < 1 || item.item_id > 10000000) return false;
  if (item.house_id == "commodities" || !price_house_id_valid(item.house_id)) return false;
  // The unsigned cast folds both bounds into one test: -1 becomes 18446744073709551615 and fails
  // just like a target above 1e13.
  if (static_cast<std::uint64_t>(item.target_buy) > 10000000000000ULL) return false;
  if (static_cast<std::uint64_t>(item.target_sell) > 10000000000000ULL) return false;
  if (item.note.size() > 200) return false;
  // Read as unsigned so that UTF-8 bytes from 128 up pass; as signed chars they would be negative
  // and fall under the c < 32 test.
  for (unsigned char c : item.note)
    if (c < 32 || c == 127) return false;
  return true;
}

WatchlistRead load_watchlist(const KivStore& store) {
  WatchlistRead out;
  StoreLoadResult r = store.load(kWatchlistName);
  // A missing document is no failure, so ok stays true for it; other failed statuses clear ok,
  // which lets the caller tell an unreadable list from an empty one.
  if (r.status != StoreStatus::ok && r.status != StoreStatus::missing) {
    out.ok = false;
    out.message = std::string(kWatchlistUnreadable);
    return out;
  }
  const Value* items = r.value.as_table().find("items");
  if (!items || !items->is_table()) return out;
  for (const auto& e : items->as_table().entries()) {
    // Counts accepted entries, so skipped ones do not use up the limit, and the result never
    // exceeds what save_watchlist takes.
    if (out.items.size() >= kWatchlistMax) break;
    if (!e.value.is_table()) continue;
    const Table& t = e.value.as_table();
    WatchItem w;
    // A bad item id drops the entry at once. The other fields fall back to their defaults: a
    // target of 12.5 is read as 0 (none), a missing enabled as true. A missing house id stays
    // empty and is left to watch_item_valid below.
    if (!whole_in(t.find("itemId"), 1, 10000000, w.item_id)) continue;
    if (const Value* v = t.find("houseId"); v && v->is_string()) w.house_id = v->as_string();
    whole_in(t.find("targetBuyCopper"), 0, kTargetMax, w.target_buy);
    whole_in(t.find("targetSellCopper"), 0, kTargetMax, w.target_sell);
    if (const Value* v = t.find("note"); v && v->is_string()) w.note = v->as_string();
    if (const Value* v = t.find("enabled"); v && v->is_bool()) w.enabled = v->as_bool();
    if (watch_item_valid(w)) out.items.push_back(std::move(w));
  }
  return out;
}

StoreSaveResult save_watchlist(const KivStore& store, const std::vector<WatchItem>& items) {
  if (items.size() > kWatchlistMax) {
    return {StoreStatus::not_a_store, "the watchlist holds at most " + std::to_string(kWatchlistMax) + " items"};
  }
  // One invalid entry refuses the whole list, before the store is touched.
  for (const auto& w : items)
    if (!watch_item_valid(w)) return {StoreStatus::not_a_store, "a watchlist entry is not valid"};
  // This load guards the existing document: if it is there but unreadable, the save stops with
  // that status. It also yields the missing flag that store.save gets as its last argument.
  StoreLoadResult now = store.load(kWatchlistName);
  if (now.status != StoreStatus::ok && now.status != StoreStatus::missing) return {now.status, now.message};
  Table list;
  list.reserve(items.size());
  // Entries are keyed 1, 2, 3 and so on in list order. The loader ignores the keys and follows the
  // table's own order.
  double key = 1;
  for (const auto& w : items) {
    Table t;
    t.set("itemId", Value(w.item_id));
    t.set("houseId", Value(w.house_id));
    t.set("targetBuyCopper", Value(w.target_buy));
    t.set("targetSellCopper", Value(w.target_sell));
    t.set("note", Value(w.note));
    t.set("enabled", Value(w.enabled));
    list.set(Value(key++), table_value(std::move(t)));
  }
  Table doc;
  doc.set("format", Value(1));
  doc.set("items", table_value(std::move(list)));
  return store.save(kWatchlistName, table_value(std::move(doc)), now.status == StoreStatus::missing);
}

namespace {

// Changes A to Z only, so the result does not depend on the locale and other bytes stay as they
// are.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::vector<WatchAlert> evaluate_watchlist(const std::vector<WatchItem>& items,
                                           const std::vector<const V2Summary*>& summaries, const LocalScan* scan,
                                           std::string_view scan_house, const V2Catalog* catalog, double now) {
  std::vector<WatchAlert> out;
  for (const WatchItem& w : items) {
    if (!w.enabled || !watch_item_valid(w)) continue;
    const V2Summary* summary = nullptr;
    // There is no early exit: if two summaries share the house id, the later one is used. Null
    // pointers in the list are skipped.
    for (const V2Summary* s : summaries)
      if (s && s->id == w.house_id) summary = s;
    if (!summary) continue;

    const LocalScanItem* scan_row = nullptr;
    if (scan && summary->id == scan_house && lower_ascii(scan->faction) == lower_ascii(summary->faction)) {
      auto it = scan->items.find(w.item_id);
      if (it != scan->items.end()) scan_row = &it->second;
    }
    const BlendedQuote q = blend_quote(w.item_id, summary->find(w.item_id), summary->updated, scan_row, now);
    // Without a source or a price of at least 1 copper there is nothing to compare; a price of 0
    // would otherwise meet every buy target.
    if (q.source.empty() || q.price < 1) continue;

    std::string name;
    if (catalog) {
      if (const V2CatalogItem* e = catalog->find(w.item_id); e && !e->name.empty()) name = e->name;
    }
    if (name.empty()) name = "Item " + std::to_string(w.item_id);
    const std::string tail = " (" + q.source + ", " + watch_age_words(q.age) + ").";
    // The two tests are inclusive and independent. With a buy target of 500 and a sell target of
    // 400, a price of 450 raises both alerts, buy first.
    if (w.target_buy >= 1 && q.price <= w.target_buy) {
      out.push_back({w, 0, q.price, w.target_buy, q.source, q.age,
                     name + " is listed at " + copper_text(q.price) + ", at or below your buy target of " +
                         copper_text(w.target_buy) + tail});
    }
    if (w.target_sell >= 1 && q.price >= w.target_sell) {
      out.push_back({w, 1, q.price, w.target_sell, q.source, q.age,
                     name + "'s lowest listed price is " + copper_text(q.price) + ", at or above your sell target of " +
                         copper_text(w.target_sell) + tail});
    }
  }
  return out;
}

std::string watch_age_words(double age) {
  if (!(age >= 90)) return "just now";  // also a negative or NaN age
  // Held below 2^63 so that an absurd age still converts.
  auto n = [](double x) { return std::to_string(static_cast<long long>(std::fmin(std::floor(x + 0.5), 9e18))); };
  // Each unit starts at 1.5 of itself, so the rounded count is at least 2 and the plural fits: 90
  // s gives 2 minutes, 5400 s gives 2 hours and 129600 s gives 2 days. Just below a limit, 5399 s
  // still reads 90 minutes.
  if (age < 5400) return n(age / 60) + " minutes old";
  if (age < 129600) return n(age / 3600) + " hours old";
  return n(age / 86400) + " days old";
}

}  // namespace qv
