/*
 * Searches house summaries for trades: a filtered, sorted item list for one house, items that sell
 * to a vendor above their listed price, and price gaps between houses. In run_screener each item
 * passes screen_item first, then RowFinder fetches its row in the other houses and BestGap keeps
 * the best pair of buying and selling house. The finished rows are sorted through indexes, moved
 * into place and only then cut to the limit. find_arbitrage instead walks all houses side by side.
 * Both build their gaps with house_gap and settle ties by the same order, so they rank an item's
 * pairs alike.
 */
#include "market/screener.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string_view>

#include "market/price_series.h"

namespace qv {
namespace {

// Changes ASCII letters only and leaves other bytes as they are, so UTF-8 names stay intact but an
// accented capital does not match its small form.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<HouseGap> house_gap(const V2Summary& a, const V2SummaryItem& row_a, const V2Summary& b,
                                  const V2SummaryItem& row_b) {
  // Prices below 1 count as no listing, which also keeps the division by the buy price valid. A
  // house is never paired with itself.
  if (row_a.lowest < 1 || row_b.lowest < 1 || a.id == b.id) return std::nullopt;
  HouseGap g;
  g.item_id = row_a.item_id;
  g.buy_house = a.id;
  g.sell_house = b.id;
  g.buy_price = row_a.lowest;
  g.sell_price = row_b.lowest;
  // The cut is taken where the item is sold, so b's faction decides it. Buying at 1000 and selling
  // at 2000 costs 100 at a 0.05 house, leaving a profit of 900 or 90 percent; a neutral house
  // takes 300 and leaves 700. The profit may be zero or negative here, and the callers sort those
  // out.
  g.cut = ah_cut_copper(g.sell_price, ah_cut_rate(b.faction));
  g.profit = g.sell_price - g.buy_price - g.cut;
  g.profit_pct = static_cast<double>(g.profit) / static_cast<double>(g.buy_price) * 100.0;
  g.units = row_b.supply;
  return g;
}

namespace {

// Larger profit, then the smaller buy house id, then the smaller sell house id.
bool preferred(std::int64_t profit_a, std::string_view buy_a, std::string_view sell_a, std::int64_t profit_b,
               std::string_view buy_b, std::string_view sell_b) {
  // With ids breaking ties, the winner does not depend on the order in which pairs are tried.
  if (profit_a != profit_b) return profit_a > profit_b;
  if (buy_a != buy_b) return buy_a < buy_b;
  return sell_a < sell_b;
}

}  // namespace

bool gap_preferred(const HouseGap& a, const HouseGap& b) {
  return preferred(a.profit, a.buy_house, a.sell_house, b.profit, b.buy_house, b.sell_house);
}

namespace {

// The other houses, each once and never the screened one.
std::vector<const V2Summary*> other_houses(const V2Summary& summary, const std::vector<const V2Summary*>& others) {
  // Seeding the set with the screened house's own id drops it from the list by the same test that
  // drops repeats; the first of several summaries with one id is kept.
  std::set<std::string> seen = {summary.id};
  std::vector<const V2Summary*> houses;
  for (const V2Summary* o : others) {
    if (!o || !seen.insert(o->id).second) continue;
    houses.push_back(o);
  }
  return houses;
}

// Rows come in rising item id, so each other house and the catalog are
// walked forward with a cursor; a list out of order is searched instead.
class RowFinder {
 public:
  // Every list is checked once up front, the screened summary included, because its order is the
  // order in which ids are later asked for. One list with a falling or repeated id switches all
  // lookups to find. The houses vector is held by reference and must outlive the finder.
  RowFinder(const V2Summary& summary, const V2Catalog* catalog, const std::vector<const V2Summary*>& houses)
      : catalog_(catalog), houses_(houses), cursor_(houses.size(), 0) {
    auto rising = [](const auto& list) {
      for (std::size_t i = 1; i < list.size(); ++i)
        if (!(list[i - 1].item_id < list[i].item_id)) return false;
      return true;
    };
    walk_ = rising(summary.items) && (!catalog || rising(catalog->items)) &&
            std::all_of(houses.begin(), houses.end(), [&](const V2Summary* h) { return rising(h->items); });
  }

  const V2SummaryItem* other_row(std::size_t h, std::int64_t id) {
    if (!walk_) return houses_[h]->find(id);
    const auto& items = houses_[h]->items;
    // The cursor never moves back, so ids must be asked for in rising order. Skipped ids do no
    // harm: over rows 5 and 9, asking for 7 stops at 9 and returns null, and asking for 9 next
    // still finds it.
    std::size_t& c = cursor_[h];
    while (c < items.size() && items[c].item_id < id) ++c;
    return c < items.size() && items[c].item_id == id ? &items[c] : nullptr;
  }

  // Keeps a cursor of its own under the same rule as other_row. A null catalog gives no entry for
  // any item.
  const V2CatalogItem* catalog_entry(std::int64_t id) {
    if (!catalog_) return nullptr;
    if (!walk_) return catalog_->find(id);
    const auto& items = catalog_->items;
    while (catalog_cursor_ < items.size() && items[catalog_cursor_].item_id < id) ++catalog_cursor_;
    return catalog_cursor_ < items.size() && items[catalog_cursor_].item_id == id ? &items[catalog_cursor_] : nullptr;
  }

 private:
  const V2Catalog* catalog_;
  const std::vector<const V2Summary*>& houses_;
  bool walk_ = false;
  std::vector<std::size_t> cursor_;
  std::size_t catalog_cursor_ = 0;
};

// The best gap of one item over the houses: a profit of at least 1, the
// larger profit first, then as gap_preferred orders them. Only the winner is
// made into a HouseGap.
class BestGap {
 public:
  // Holds pointers only; the summaries and rows must stay in place until gap() has been called.
  struct Sides {
    const V2Summary* buy;
    const V2SummaryItem* buy_row;
    const V2Summary* sell;
    const V2SummaryItem* sell_row;
  };
  // sell_rate: the cut rate of the selling house.
  void consider(const Sides& s, double sell_rate) {
    // The same refusals as in house_gap, so the pair kept here yields a gap there.
    if (s.buy_row->lowest < 1 || s.sell_row->lowest < 1 || s.buy->id == s.sell->id) return;
    // Must stay the same sum as in house_gap, or the pair chosen here would not be the best by the
    // profit reported.
    const std::int64_t profit = s.sell_row->lowest - s.buy_row->lowest - ah_cut_copper(s.sell_row->lowest, sell_rate);
    if (profit < 1) return;
    // found_ is tested first because kept_ holds null pointers until a pair has been taken.
    if (found_ && !preferred(profit, s.buy->id, s.sell->id, profit_, kept_.buy->id, kept_.sell->id)) return;
    found_ = true;
    profit_ = profit;
    kept_ = s;
  }
  bool found() const { return found_; }
  // Call only after found() is true; before that the pointers are null.
  std::optional<HouseGap> gap() const { return house_gap(*kept_.buy, *kept_.buy_row, *kept_.sell, *kept_.sell_row); }

 private:
  bool found_ = false;
  std::int64_t profit_ = 0;
  Sides kept_{};
};

// One item's row before the house gaps, or none when the filter drops it.
// `category` and `search` are the filter's, already normalised.
std::optional<ScreenerRow> screen_item(const V2SummaryItem& item, const V2CatalogItem* entry,
                                       const ScreenerFilter& filter, const std::string& category,
                                       const std::string& search) {
  ScreenerRow r;
  r.item_id = item.item_id;
  if (entry) {
    r.name = entry->name;
    r.category = std::string(v2_category(entry->category));
    r.quality = entry->quality;
  } else {
    // An item without a catalog entry keeps an empty name, so any search text drops it.
    r.category = std::string(v2_category(""));
  }
  if (!category.empty() && r.category != category) return std::nullopt;
  if (!search.empty() && lower_ascii(r.name).find(search) == std::string::npos) return std::nullopt;
  // A price bound of 0 or less is no bound. An item with a lowest price of 0 fails a positive
  // minimum but passes a maximum.
  if (filter.min_lowest > 0 && item.lowest < filter.min_lowest) return std::nullopt;
  if (filter.max_lowest > 0 && item.lowest > filter.max_lowest) return std::nullopt;
  if (item.supply < filter.min_units || r.quality < filter.min_quality) return std::nullopt;

  r.lowest = item.lowest;
  r.market = item.market;
  r.units = item.supply;
  r.listings = item.listings;
  r.listed_value = static_cast<double>(item.supply) * static_cast<double>(item.market);
  r.deal_14d = deal_pct(item.lowest, item.avg_14d);
  r.deal_30d = deal_pct(item.lowest, item.avg_30d);
  r.spread = spread_ratio(item);
  r.change_24h = bps_to_pct(item.change_24h_bps);
  r.change_7d = bps_to_pct(item.change_7d_bps);
  r.volatility = bps_to_pct(item.volatility_bps);
  r.turnover = item.turnover_24h;

  // Once a minimum deal is set, a row without a deal figure is dropped too. The bounds are
  // inclusive: a minimum of 10 keeps a deal of exactly 10.
  if (filter.min_deal_14d && !(r.deal_14d && !(*r.deal_14d < *filter.min_deal_14d))) return std::nullopt;
  if (filter.min_deal_30d && !(r.deal_30d && !(*r.deal_30d < *filter.min_deal_30d))) return std::nullopt;
  if (filter.min_change_24h && r.change_24h < *filter.min_change_24h) return std::nullopt;
  if (filter.max_change_24h && r.change_24h > *filter.max_change_24h) return std::nullopt;
  if (filter.min_change_7d && r.change_7d < *filter.min_change_7d) return std::nullopt;
  if (filter.max_change_7d && r.change_7d > *filter.max_change_7d) return std::nullopt;
  if (filter.min_volatility && r.volatility < *filter.min_volatility) return std::nullopt;
  if (filter.max_volatility && r.volatility > *filter.max_volatility) return std::nullopt;

  r.vendor_price = entry ? entry->vendor_price : 0;
  // A vendor price of 500 over a lowest price of 420 gives 80. Zero stands for no flip, and the
  // sort treats it as a missing value.
  r.vendor_flip = (item.lowest >= 1 && r.vendor_price > item.lowest) ? r.vendor_price - item.lowest : 0;
  if (filter.vendor_flips_only && r.vendor_flip == 0) return std::nullopt;
  return r;
}

// The order of the rows under `sort`, as indexes into `rows`.
std::vector<std::size_t> screener_order(const std::vector<ScreenerRow>& rows, ScreenerSort sort, bool descending) {
  // The cases below are the enum's numeric values, so renumbering ScreenerSort means changing
  // them, the key tests and the name sort together.
  const int key = static_cast<int>(sort);
  std::vector<std::string> lower_names;
  // Names are lowered once here rather than in every comparison.
  if (key == 1) {
    lower_names.reserve(rows.size());
    for (const auto& r : rows) lower_names.push_back(lower_ascii(r.name));
  }
  auto number = [key](const ScreenerRow& r) -> double {
    switch (key) {
      case 0: return static_cast<double>(r.item_id);
      case 2: return static_cast<double>(r.lowest);
      case 3: return static_cast<double>(r.market);
      case 4: return static_cast<double>(r.units);
      case 5: return r.listed_value;
      case 8: return r.change_24h;
      case 9: return r.change_7d;
      case 10: return r.volatility;
      // Key 11 is the one that arrives here, since number_key lets only 0 to 11 through and the
      // name is sorted apart.
      default: return static_cast<double>(r.turnover);
    }
  };
  auto optional_number = [key](const ScreenerRow& r) -> std::optional<double> {
    switch (key) {
      case 6: return r.deal_14d;
      case 7: return r.deal_30d;
      case 12: return r.spread;
      case 13:
        if (r.best_gap) return r.best_gap->profit_pct;
        return std::nullopt;
      default:
        // Key 14 arrives here; rows without a flip report no value and so go to the end.
        if (r.vendor_flip > 0) return static_cast<double>(r.vendor_flip);
        return std::nullopt;
    }
  };
  if (key == 1) {
    std::vector<std::size_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
      const ScreenerRow& a = rows[ia];
      const ScreenerRow& b = rows[ib];
      const bool ea = a.name.empty(), eb = b.name.empty();
      // Nameless rows go last in both directions: when just one name is empty, a comes first
      // exactly if b is the empty one.
      if (ea != eb) return eb;
      const std::string& na = lower_names[ia];
      const std::string& nb = lower_names[ib];
      if (na == nb) return a.item_id < b.item_id;
      return descending ? na > nb : na < nb;
    });
    return order;
  }
  // Each row's sort value taken out once, so the sort compares small records
  // side by side rather than reaching into the rows.
  struct Keyed {
    double value;
    std::int64_t id;
    std::size_t at;
    bool has;  // rows without a value go last, by id
  };
  const bool optional_key = key == 6 || key == 7 || key == 12 || key == 13 || key == 14;
  const bool number_key = !optional_key && key >= 0 && key <= 11;  // the name (1) is sorted above
  std::vector<Keyed> keyed(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ScreenerRow& r = rows[i];
    Keyed& k = keyed[i];
    k.id = r.item_id;
    k.at = i;
    k.has = true;
    // A key in neither group leaves every value at 0, so the rows fall back to rising item id.
    k.value = 0;
    if (number_key) {
      k.value = number(r);
    } else if (optional_key) {
      const std::optional<double> v = optional_number(r);
      k.has = v.has_value();
      if (v) k.value = *v;
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(), [descending](const Keyed& a, const Keyed& b) {
    if (a.has != b.has) return a.has;
    // Ties and rows without a value go by rising id even when descending; only the comparison of
    // values is reversed.
    if (!a.has || a.value == b.value) return a.id < b.id;
    return descending ? a.value > b.value : a.value < b.value;
  });
  std::vector<std::size_t> order(rows.size());
  // order[i] names the row that belongs at place i, the form put_in_order expects.
  for (std::size_t i = 0; i < keyed.size(); ++i) order[i] = keyed[i].at;
  return order;
}

// Puts the rows into `order` in place (following each cycle of the
// permutation), so no second copy of the rows is made.
void put_in_order(std::vector<ScreenerRow>& rows, const std::vector<std::size_t>& order) {
  std::vector<bool> placed(order.size(), false);
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start] || order[start] == start) {
      placed[start] = true;
      continue;
    }
    // The first row of a cycle is set aside to free its place, each place then takes its row from
    // order[at], and the held row fills the last gap. With order 2, 0, 1, rows A B C become C A B:
    // A is held, C moves to 0, B to 2, then A to 1.
    ScreenerRow held = std::move(rows[start]);
    std::size_t at = start;
    for (;;) {
      placed[at] = true;
      const std::size_t from = order[at];
      if (from == start) {
        rows[at] = std::move(held);
        break;
      }
      rows[at] = std::move(rows[from]);
      at = from;
    }
  }
}

}  // namespace

std::vector<ScreenerRow> run_screener(const V2Summary& summary, const V2Catalog* catalog,
                                      const std::vector<const V2Summary*>& others, const ScreenerFilter& filter,
                                      ScreenerSort sort, bool descending, std::size_t limit) {
  // An empty category stays empty, because screen_item reads that as no filter, while v2_category
  // could turn it into a category name.
  const std::string category = filter.category.empty() ? std::string() : std::string(v2_category(filter.category));
  const std::string search = lower_ascii(filter.search);
  const std::vector<const V2Summary*> houses = other_houses(summary, others);
  RowFinder find(summary, catalog, houses);

  // Each house's cut rate, worked out once.
  const double own_rate = ah_cut_rate(summary.faction);
  std::vector<double> rates;
  for (const V2Summary* h : houses) rates.push_back(ah_cut_rate(h->faction));

  std::vector<ScreenerRow> rows;
  rows.reserve(summary.items.size());
  for (const V2SummaryItem& item : summary.items) {
    // Filtering comes before the gap search, so a dropped item costs no lookups in the other
    // houses. The catalog is asked for every item, in summary order.
    std::optional<ScreenerRow> r = screen_item(item, find.catalog_entry(item.item_id), filter, category, search);
    if (!r) continue;
    BestGap best;
    for (std::size_t h = 0; h < houses.size(); ++h) {
      const V2SummaryItem* other = find.other_row(h, item.item_id);
      if (!other) continue;
      // Both directions are tried: buying here and selling there at that house's rate, then the
      // reverse at this house's own rate.
      best.consider({&summary, &item, houses[h], other}, rates[h]);
      best.consider({houses[h], other, &summary, &item}, own_rate);
    }
    if (best.found()) r->best_gap = best.gap();
    // This filter has to wait for the gap search; with a minimum set, an item without a profitable
    // gap is dropped.
    if (filter.min_house_gap && !(r->best_gap && !(r->best_gap->profit_pct < *filter.min_house_gap))) continue;
    r->spark = item.spark;
    rows.push_back(std::move(*r));
  }

  put_in_order(rows, screener_order(rows, sort, descending));
  // Cut after sorting, so the limit keeps the first rows of the chosen order; 0 means no limit.
  if (limit != 0 && limit < rows.size()) rows.resize(limit);
  return rows;
}

std::vector<VendorFlip> find_vendor_flips(const V2Summary& summary, const V2Catalog& catalog, std::size_t limit) {
  std::vector<VendorFlip> out;
  for (const V2SummaryItem& item : summary.items) {
    const V2CatalogItem* entry = catalog.find(item.item_id);
    // Only a vendor price strictly above the lowest listing counts: 150 against 100 gives a profit
    // of 50, while 100 against 100 is skipped.
    if (!entry || item.lowest < 1 || entry->vendor_price <= item.lowest) continue;
    out.push_back(
        {item.item_id, entry->name, item.lowest, entry->vendor_price, entry->vendor_price - item.lowest, item.supply});
  }
  std::sort(out.begin(), out.end(), [](const VendorFlip& a, const VendorFlip& b) {
    // std::sort does not keep equal elements in order, so the id makes the result repeatable.
    if (a.profit != b.profit) return a.profit > b.profit;
    return a.item_id < b.item_id;
  });
  if (limit != 0 && out.size() > limit) out.resize(limit);
  return out;
}

std::vector<HouseGap> find_arbitrage(const std::vector<const V2Summary*>& summaries, double min_pct,
                                     std::size_t limit) {
  std::vector<const V2Summary*> houses;
  std::set<std::string> seen;
  for (const V2Summary* s : summaries) {
    if (!s || !seen.insert(s->id).second) continue;
    houses.push_back(s);
  }
  std::vector<HouseGap> out;
  if (houses.size() < 2) return out;
  // One position per house, moved forward like a merge of sorted lists. Each house's rows must
  // rise by item id, as there is no fallback search here; out of order, an item's rows would not
  // meet.
  std::vector<std::size_t> pos(houses.size(), 0);
  std::vector<std::size_t> here;  // the houses whose current row is the item
  for (;;) {
    bool any = false;
    std::int64_t item = 0;
    for (std::size_t h = 0; h < houses.size(); ++h) {
      if (pos[h] >= houses[h]->items.size()) continue;
      const std::int64_t id = houses[h]->items[pos[h]].item_id;
      // The smallest current id is handled next. With houses standing at 5, 5 and 9, the first two
      // are compared for item 5 and move on while the third waits.
      if (!any || id < item) item = id;
      any = true;
    }
    if (!any) break;
    here.clear();
    for (std::size_t h = 0; h < houses.size(); ++h)
      if (pos[h] < houses[h]->items.size() && houses[h]->items[pos[h]].item_id == item) here.push_back(h);
    std::optional<HouseGap> kept;
    for (std::size_t i : here) {
      for (std::size_t j : here) {
        if (i == j) continue;
        auto g = house_gap(*houses[i], houses[i]->items[pos[i]], *houses[j], houses[j]->items[pos[j]]);
        // The percentage test comes before the choice by profit. With a minimum of 50, a gap of
        // 400 at 40 percent is passed over for one of 300 at 60 percent.
        if (!g || g->profit < 1 || !(g->profit_pct >= min_pct)) continue;
        if (!kept || gap_preferred(*g, *kept)) kept = std::move(g);
      }
    }
    if (kept) out.push_back(std::move(*kept));
    // At least one house moves forward each round, which is what ends the loop.
    for (std::size_t h : here) ++pos[h];
  }
  std::sort(out.begin(), out.end(), [](const HouseGap& a, const HouseGap& b) {
    // Within an item the larger profit won; across items the list is ordered by percentage, with
    // the item id settling ties.
    if (a.profit_pct != b.profit_pct) return a.profit_pct > b.profit_pct;
    return a.item_id < b.item_id;
  });
  if (limit != 0 && out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace qv
