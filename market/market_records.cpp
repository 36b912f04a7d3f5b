/*
 * Looks up records by house id or item id, builds the price server's version-2 addresses, and
 * ranks a region's houses. The two item lookups share one binary search, so they depend on rows
 * sorted by item id. The address builders return nothing as soon as a part is refused, and
 * v2_busiest_of_faction uses v2_busier to choose among the houses that pass its filters.
 */
#include "market/market_records.h"

#include <algorithm>

#include "prices/price_checks.h"
#include "prices/price_config.h"

namespace qv {

namespace {

constexpr double kThirtyDays = 2592000.0;

// The rows must be sorted by rising item id. The pointer goes into the vector and lasts only until
// its rows are moved or removed.
template <class Row>
const Row* find_by_item(const std::vector<Row>& rows, std::int64_t item) {
  auto it =
      std::lower_bound(rows.begin(), rows.end(), item, [](const Row& r, std::int64_t id) { return r.item_id < id; });
  // The search stops at the first id not below the wanted one, so equality must still be checked:
  // with ids 3, 7, 9, asking for 5 lands on 7 and gives null.
  return it != rows.end() && it->item_id == item ? &*it : nullptr;
}

}  // namespace

const V2HouseInfo* V2Houses::find(std::string_view id) const {
  for (const V2HouseInfo& h : houses)
    if (h.id == id) return &h;
  return nullptr;
}

const V2SummaryItem* V2Summary::find(std::int64_t item) const { return find_by_item(items, item); }

const V2CatalogItem* V2Catalog::find(std::int64_t item) const { return find_by_item(items, item); }

std::optional<std::string> v2_houses_url(std::string_view endpoint, std::string_view region) {
  auto base = price_api_base(endpoint, region, 2);
  if (!base) return std::nullopt;
  return *base + "/houses";
}

std::optional<std::string> v2_summary_url(std::string_view endpoint, std::string_view region, std::string_view house) {
  if (!price_house_id_valid(house)) return std::nullopt;
  auto base = price_api_base(endpoint, region, 2);
  if (!base) return std::nullopt;
  return *base + "/house/" + std::string(house) + "/summary";
}

std::optional<std::string> v2_history_url(std::string_view endpoint, std::string_view region, std::string_view house,
                                          long long item) {
  if (!price_house_id_valid(house) || !v2_item_id_valid(item)) return std::nullopt;
  auto base = price_api_base(endpoint, region, 2);
  if (!base) return std::nullopt;
  return *base + "/house/" + std::string(house) + "/history/" + std::to_string(item);
}

std::optional<std::string> v2_catalog_url(std::string_view endpoint, std::string_view region) {
  auto base = price_api_base(endpoint, region, 2);
  if (!base) return std::nullopt;
  return *base + "/catalog";
}

bool v2_item_id_valid(long long item) { return item >= 1 && item <= 10000000; }

bool v2_busier(const V2HouseInfo& a, const V2HouseInfo& b) {
  if (a.listing_count != b.listing_count) return a.listing_count > b.listing_count;
  if (a.house_id != b.house_id) return a.house_id < b.house_id;
  return a.id < b.id;  // std::string compares bytes as unsigned; a prefix sorts first
}

const V2HouseInfo* v2_busiest_of_faction(const V2Houses& houses, std::string_view faction, int ruleset, double now,
                                         int* count) {
  const V2HouseInfo* best = nullptr;
  int candidates = 0;
  // A house without rulesets passes for every ruleset. The count rises before the listing and age
  // tests, so a null result can still come with a count above 0.
  for (const V2HouseInfo& h : houses.houses) {
    if (h.faction != faction || !h.realms.empty() || h.id == "commodities") continue;
    if (ruleset != 0 && !h.rulesets.empty() &&
        std::find(h.rulesets.begin(), h.rulesets.end(), ruleset) == h.rulesets.end())
      continue;
    ++candidates;
    if (h.listing_count < 1 || now - h.updated > kThirtyDays) continue;
    if (!best || v2_busier(h, *best)) best = &h;
  }
  if (count) *count = candidates;
  return best;
}

// The result views a string literal, not the argument, so it stays valid after name is gone.
std::string_view v2_category(std::string_view name) {
  static constexpr std::string_view kNames[] = {"Herbs",       "Ore & Bars",      "Consumables", "Enchants",
                                                "Trade Goods", "Equipment (BoE)", "Recipes",     "Containers"};
  for (std::string_view n : kNames)
    if (n == name) return n;
  return "Other";
}

}  // namespace qv
