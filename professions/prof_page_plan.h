// The plan as the Profession planner page shows it: step rows in the order of
// doing, a shopping list and money totals, from one planner run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "professions/prof_data.h"
#include "professions/prof_plan.h"
#include "professions/prof_prices.h"
#include "professions/prof_state.h"
#include "roster/characters.h"

namespace kiv {

struct ProfRequest {
  std::string profession;
  std::string strategy = "cheapest";
  std::int32_t from = 1;
  std::int32_t goal = 300;
  const qv::CharacterRecord* character = nullptr;
  ProfSaved saved;
  std::map<std::int64_t, std::int64_t> owned;
  const ProfPrices* prices = nullptr;
};

struct ProfStepMaterial {
  std::int64_t item = 0;
  std::string name;
  std::int64_t count = 0;
  bool made = false;
  // Of `count`, the units the plan makes; the rest are owned or got. 0 where
  // the row does not say (all of them when `made`).
  std::int64_t made_count = 0;
};

struct ProfStepRow {
  std::int32_t kind = 0;  // 0 rank, 1 recipe, 2 tool, 3 craft, 4 gather, 5 fish
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::string name;
  std::int64_t count = 0;
  bool cast = false;
  std::string source;
  std::string detail;
  std::int32_t rank_max = 0;
  std::int32_t rank_level = 0;
  bool limited = false;
  bool made = false;
  std::vector<std::string> zones;
  std::vector<ProfStepMaterial> materials;
  std::optional<std::int64_t> cost;
  std::int32_t unpriced = 0;
  bool estimated = false;  // `cost` holds a reference price: an estimate
  std::string station;
  // The recipe of a recipe, tool or craft row (points into the tables), and
  // the item a craft row makes (0: none).
  const ProfRecipe* recipe = nullptr;
  std::int64_t makes = 0;  // the recipe's spell focus word ("anvil", "forge", "cooking", ...)
  // A recipe row: the zones its vendors stand in, where all of them are
  // above the character's level (points into the tables).
  std::vector<const ProfZone*> far_zones;
};

struct ProfShopLine {
  std::int64_t item = 0;
  std::string name;
  std::int64_t needed = 0;
  std::int64_t owned = 0;
  std::int64_t to_buy = 0;
  std::optional<std::int64_t> price;
  std::optional<std::int64_t> cost;
  std::string source;  // "mine", "vendor", "auction" or "none"
  // The price (or, for a vendor line, the part beyond its stock) is the
  // tables' reference price, the median of past auction prices: an estimate.
  bool estimated = false;
  // A vendor of limited stock is counted on for this many of `to_buy`; the
  // rest is priced at the auction house (0: the vendor supplies all).
  std::int64_t stock = 0;
  bool limited = false;
  // A vendor of limited stock sells it, dearer than the auction house: the
  // line is priced at the auction house.
  bool vendor_dearer = false;
  bool farm = false;
  bool disenchant = false;
};

struct ProfKivPlan {
  ProfKivPlan();

  bool ok = false;
  std::string message;
  std::string game;
  std::int32_t goal = 0;
  bool has_character = false;
  bool has_known_list = false;
  ProfPlanInput input;
  ProfPlan plan;
  std::string mode = "current";
  bool start_differs = false;
  std::vector<ProfStepRow> steps;
  std::vector<ProfShopLine> shopping;
  std::int64_t buy_total = 0;  // at vendor and known auction prices
  // What the lines with a reference price add, and how many such lines.
  std::int64_t estimate_total = 0;
  std::int32_t estimate_count = 0;
  std::int32_t unpriced_count = 0;
  std::int32_t mine_count = 0;
  std::int64_t rank_fees = 0;
  std::int64_t recipe_costs = 0;
  std::int64_t tool_costs = 0;
  std::int32_t rank_count = 0;
  // A material or a tool to buy is priced only by the tables' reference
  // price (a "guess"), which the plan was picked with.
  bool uses_guess = false;
};

ProfKivPlan plan_for_kiv(const ProfData& data, const ProfRequest& request);

}  // namespace kiv
