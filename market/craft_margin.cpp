/*
 * Prices a recipe by summing its reagents and setting that cost against what the output sells for.
 * craft_margin handles one recipe, taking each reagent price from the caller's overrides first and
 * the summary second, and returns early when the output has no price. craft_margins runs it over a
 * list and ranks the results. Caps on price, quantity and cost keep the 64-bit sums from
 * overflowing. Apart from this, starter_recipe_mismatches compares the built-in table's names with
 * a catalog.
 */
#include "market/craft_margin.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

#include "market/portfolio.h"

namespace qv {
namespace {

constexpr std::int64_t kPriceCap = 10000000000000;      // 1e13
constexpr std::int64_t kCostCap = 4000000000000000000;  // 4e18

// An override of 0 is a real price, so a reagent can be entered as free, while a summary price
// must be at least 1 to count.
std::optional<std::int64_t> reagent_price(std::int64_t item, const V2Summary& summary, const CraftOptions& o) {
  auto it = o.overrides.find(item);
  if (it != o.overrides.end() && it->second >= 0) return std::min(it->second, kPriceCap);
  if (const V2SummaryItem* row = summary.find(item); row && row->lowest >= 1) return std::min(row->lowest, kPriceCap);
  return std::nullopt;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CraftMargin craft_margin(const CraftRecipe& recipe, const V2Summary& summary, const CraftOptions& options) {
  CraftMargin m;
  m.recipe = recipe;
  for (const CraftReagent& g : recipe.reagents) {
    auto price = reagent_price(g.item_id, summary, options);
    if (!price) {
      m.missing.push_back(g.item_id);
      continue;
    }
    const std::int64_t qty = std::clamp<std::int64_t>(g.quantity, 0, 100000);
    // The largest line is 1e13 * 100000 = 1e18; on top of a cost already at 4e18 that makes 5e18,
    // which still fits 64 bits before min cuts it back.
    m.cost = std::min(m.cost + *price * qty, kCostCap);
  }
  const V2SummaryItem* row = summary.find(recipe.output_item_id);
  if (!row) return m;
  m.turnover = row->turnover_24h;
  std::int64_t price = options.use_market ? row->market : row->lowest;
  if (price <= 0) price = options.use_market ? row->lowest : row->market;
  m.priced = price > 0;
  if (!m.priced) return m;
  m.revenue = std::min(price, kPriceCap) * std::clamp<std::int64_t>(recipe.output_quantity, 0, 10000);
  if (options.cut_rate > 0 && recipe.output_quantity >= 1) {
    // The small addend lifts products that binary fractions leave just under a whole number: 100
    // at a rate of 0.29 is a hair below 29 and would otherwise floor to 28.
    const double cut = std::floor(std::fma(static_cast<double>(m.revenue), options.cut_rate, 0.000000001));
    // A rate far above 1 could pass 64 bits.
    m.cut = cut >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(cut);
  }
  m.margin = sub_saturating(sub_saturating(m.revenue, m.cost), m.cut);
  m.margin_pct = m.cost > 0 ? static_cast<double>(m.margin) / static_cast<double>(m.cost) * 100.0 : 0.0;
  m.complete = m.missing.empty();
  return m;
}

std::vector<CraftMargin> craft_margins(const std::vector<CraftRecipe>& recipes, const V2Summary& summary,
                                       const CraftOptions& options) {
  std::vector<CraftMargin> out;
  out.reserve(recipes.size());
  for (const CraftRecipe& r : recipes) out.push_back(craft_margin(r, summary, options));
  // A missing reagent adds nothing to the cost, so an incomplete margin comes out too high;
  // ranking complete results first keeps it from leading the list.
  std::stable_sort(out.begin(), out.end(), [](const CraftMargin& a, const CraftMargin& b) {
    if (a.complete != b.complete) return a.complete;
    if (a.priced != b.priced) return a.priced;
    if (a.margin != b.margin) return a.margin > b.margin;
    return a.recipe.recipe_id < b.recipe.recipe_id;
  });
  return out;
}

std::vector<std::int64_t> starter_recipe_mismatches(const V2Catalog& catalog) {
  std::set<std::int64_t> ids;
  auto check = [&](std::int64_t id, const std::string& name) {
    const V2CatalogItem* e = catalog.find(id);
    // Ids that the catalog does not hold are passed over, not reported.
    if (e && !same_name(e->name, name)) ids.insert(id);
  };
  for (const CraftRecipe& r : starter_recipes()) {
    check(r.output_item_id, r.name);
    for (const CraftReagent& g : r.reagents) check(g.item_id, g.name);
  }
  return std::vector<std::int64_t>(ids.begin(), ids.end());
}

}  // namespace qv
