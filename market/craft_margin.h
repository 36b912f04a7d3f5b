// What crafting a recipe earns at one auction house: reagent cost, the
// output's price, the house's cut and the margin, from one house summary.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "market/craft_recipes.h"
#include "market/market_records.h"

namespace qv {

struct CraftOptions {
  double cut_rate = 0.05;
  bool use_market = false;                         // price the output at the market price, not the lowest
  std::map<std::int64_t, std::int64_t> overrides;  // reagent prices; negative ones are ignored
};

struct CraftMargin {
  CraftRecipe recipe;
  bool priced = false;                // the output got a price above 0
  bool complete = false;              // priced and every reagent line got a price
  std::vector<std::int64_t> missing;  // reagent lines without a price, in order
  std::int64_t cost = 0;
  std::int64_t revenue = 0;
  std::int64_t cut = 0;
  std::int64_t margin = 0;
  double margin_pct = 0;
  std::int64_t turnover = 0;
};

CraftMargin craft_margin(const CraftRecipe& recipe, const V2Summary& summary, const CraftOptions& options);
// Complete first, then priced, then the larger margin, then the smaller recipe id.
std::vector<CraftMargin> craft_margins(const std::vector<CraftRecipe>& recipes, const V2Summary& summary,
                                       const CraftOptions& options);
// The starter table's items whose name differs from the catalog's (ASCII
// case ignored), ascending, each once.
std::vector<std::int64_t> starter_recipe_mismatches(const V2Catalog& catalog);

}  // namespace qv
