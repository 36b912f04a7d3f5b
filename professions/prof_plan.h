// The levelling planner: from a profession, a start and goal skill, a strategy
// and what is known of the character, the chain of steps at the least weighted
// cost, the ranks to train, notes, and the plan's materials, recipes, tools
// and totals.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "professions/prof_data.h"

namespace kiv {

// Colours the game showed for a recipe or node (each present only when saved).
struct ProfObservation {
  std::optional<std::int32_t> learn;
  std::optional<std::int32_t> yellow;
  std::optional<std::int32_t> green;
  std::optional<std::int32_t> grey;
};

struct ProfPlanInput {
  std::string profession;
  std::string strategy;
  std::int32_t from = 1;
  std::int32_t goal = 300;
  std::int32_t rank_cap = 0;
  std::int32_t level = 60;
  std::string side;  // "A", "H" or empty
  bool mining = false;
  std::string spec;
  std::set<std::string> known;
  std::map<std::string, ProfObservation> observed;
  std::map<std::int64_t, std::int64_t> owned;
  std::function<std::optional<std::int64_t>(std::int64_t)> auction_price;
};

struct ProfColours {
  std::int32_t learn = 0;
  std::int32_t yellow = 0;
  std::int32_t green = 0;
  std::int32_t grey = 0;
};

// A reagent the plan makes on the way, right before the step (or the tool)
// that uses it: `crafts` of `recipe` give `crafts` x the recipe's count.
struct ProfMakeStep {
  std::int64_t item = 0;
  const ProfRecipe* recipe = nullptr;
  std::string source;  // "craft" or "smelt"
  std::int64_t crafts = 0;
  std::map<std::int64_t, std::int64_t> materials;  // the reagents it uses
  std::map<std::int64_t, std::int64_t> outside;    // the part of them owned or got (not made by the plan)
};

struct ProfSegment {
  std::int32_t from = 0;
  std::int32_t to = 0;
  double expected = 0;
  std::int64_t count = 0;
  std::string name;
  std::string kind;  // "craft", "enchant", "mine" or "fish"
  const ProfRecipe* recipe = nullptr;
  const ProfNode* node = nullptr;
  const ProfZone* zone = nullptr;
  std::vector<ProfZone> zones;
  std::vector<bool> high_level;
  std::vector<bool> other_side;  // the zone is the other side's land
  std::map<std::int64_t, std::int64_t> materials;
  // Crafting: what is made for this step before it, deepest first, and the
  // part of `materials` owned or got rather than made by the plan.
  std::vector<ProfMakeStep> makes;
  std::map<std::int64_t, std::int64_t> outside;
};

struct ProfTraining {
  std::int32_t at = 0;
  const ProfRank* rank = nullptr;
};

struct ProfLevelStop {
  std::string rank_name;
  std::int32_t level = 0;
  std::int32_t stop = 0;
};

struct ProfMaterial {
  std::int64_t item = 0;
  std::string name;
  std::int64_t qty = 0;
  std::int64_t owned = 0;
  std::int64_t need = 0;
  double price = 0;
  std::string price_source;
  std::string source;
  // A vendor of limited stock supplies `limited_qty` of the need at `price`;
  // the rest costs `rest_price` ("auction" or, from the tables' reference
  // price, "guess"). 0 and empty for every other material.
  std::int64_t limited_qty = 0;
  double rest_price = 0;
  std::string rest_source;
};

struct ProfMadeItem {
  std::int64_t item = 0;
  std::int64_t qty = 0;
  std::string source;
  const ProfRecipe* recipe = nullptr;
};

struct ProfLearn {
  const ProfRecipe* recipe = nullptr;
  std::int32_t at = 0;
  std::string source;
  std::int64_t fee = 0;
  bool fee_known = true;  // false: the tables give no fee or price for it (fee is then 0)
};

struct ProfTool {
  std::int64_t item = 0;
  std::string name;
  std::int32_t at = 0;
  bool owned = false;  // the character has it: owned, or had since the plan's start skill
  const ProfRecipe* made_by = nullptr;
  // A tool to make: what is made for it first, and its reagents owned or got.
  std::vector<ProfMakeStep> makes;
  std::map<std::int64_t, std::int64_t> outside;
};

struct ProfPlan {
  bool ok = false;
  std::string message;
  std::string profession;
  std::string kind;
  std::string strategy;
  std::int32_t from = 0;
  std::int32_t to = 0;
  std::vector<ProfSegment> segments;
  std::vector<ProfTraining> trainings;
  std::vector<std::string> notes;
  std::map<std::int64_t, ProfMaterial> materials;
  std::map<std::int64_t, ProfMadeItem> made;
  std::vector<ProfLearn> learn;
  std::vector<ProfTool> tools;
  double total_copper = 0;
  double total_seconds = 0;
  double buy_seconds = 0;  // the part of total_seconds spent buying materials
  std::int64_t gathered = 0;
  std::int64_t catches = 0;
  std::optional<ProfLevelStop> level_stop;
  std::int32_t drops_from = 0;
  bool uses_drops = false;
  bool mining = false;
  // Gathering: the plan stops at `to` because the nodes (veins, herbs,
  // beasts) for the skill above are above the character's level.
  bool level_gap = false;
  // Then the node that goes on, above the level (and the level it asks),
  // and the node of the last step where it still gives points, but more
  // seldom than a plan counts on (empty when it turned grey).
  std::string gap_next;
  std::int32_t gap_next_level = 0;
  std::string gap_last;
};

// An item's price for the planner and where it comes from ("vendor", "guess",
// the table's own price source, "auction" or "unknown").
struct ProfPrice {
  double price = 0;
  std::string price_source;
};

// One planning run over constant tables and input, kept so that the page's
// rows can ask the same price chain that planned. Both references must
// outlive the object; the plan points into the tables.
class ProfPlanner {
 public:
  ProfPlanner(const ProfData& data, const ProfPlanInput& input);
  ~ProfPlanner();
  ProfPlanner(const ProfPlanner&) = delete;
  ProfPlanner& operator=(const ProfPlanner&) = delete;

  ProfPlan run();
  ProfPrice price_of(std::int64_t item) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

ProfPlan plan_profession(const ProfData& data, const ProfPlanInput& input);

// What a gathering profession gathers from, in the plural: "veins",
// "herbs", "beasts", or "nodes" for any other profession.
std::string_view prof_gather_things(std::string_view profession);

// The side whose own zone a UI map is: "A", "H", or empty for a contested
// zone (and for a map the planner does not know).
std::string_view prof_zone_side(std::int64_t map);
// The side whose capital or starting zone a UI map is: "A", "H", or empty.
std::string_view prof_home_zone_side(std::int64_t map);
// Whose land a zone is: "A", "H", or empty for a contested zone; by the side
// the tables give it, else by its UI map.
std::string_view prof_zone_land(const ProfZone& z);
// Order of a zone for a character of a side ("A" or "H"): 0 the side's own
// land, 1 contested, 2 the other side's; 0 for every zone when the side is
// not known.
int prof_side_order(std::string_view side, const ProfZone& z);
// The zones where the vendors of a recipe stand, when every one the
// character's side may buy from is more than kProfVendorLevelMargin levels
// above its level: the zones the recipe's row names. Empty when one stands
// within reach, or the tables do not say where they stand. The other side's
// land counts only where the recipe's vendors stand nowhere else.
std::vector<const ProfZone*> prof_far_vendor_zones(const ProfPlanInput& input, const ProfRecipe& recipe);
ProfColours prof_recipe_colours(const ProfPlanInput& input, const ProfRecipe& recipe);
ProfColours prof_node_colours(const ProfPlanInput& input, const ProfNode& node);

// Sorts in place with exactly the moves of Lua 5.1's table.sort, so elements
// that compare equal end up where that function puts them. An inconsistent
// less-than never takes a move outside the vector.
template <class T, class Less>
void prof_lua_sort(std::vector<T>& v, Less less) {
  // 1-based positions as in Lua.
  auto at = [&v](std::int64_t i) -> T& { return v[static_cast<std::size_t>(i - 1)]; };
  auto swap_at = [&](std::int64_t a, std::int64_t b) {
    using std::swap;
    swap(at(a), at(b));
  };
  std::function<void(std::int64_t, std::int64_t)> step = [&](std::int64_t low, std::int64_t high) {
    while (low < high) {
      if (less(at(high), at(low))) swap_at(low, high);
      if (high - low == 1) return;
      std::int64_t m = (low + high) / 2;
      if (less(at(m), at(low))) {
        swap_at(m, low);
      } else if (less(at(high), at(m))) {
        swap_at(m, high);
      }
      if (high - low == 2) return;
      const T pivot = at(m);
      swap_at(m, high - 1);
      std::int64_t i = low, j = high - 1;
      for (;;) {
        do {
          ++i;
        } while (i <= high && less(at(i), pivot));
        do {
          --j;
        } while (j >= low && less(pivot, at(j)));
        if (j < i) break;
        swap_at(i, j);
      }
      if (i > high) i = high;  // only an inconsistent less-than gets here
      swap_at(high - 1, i);
      if (i - low < high - i) {
        step(low, i - 1);
        low = i + 1;
      } else {
        step(i + 1, high);
        high = i - 1;
      }
    }
  };
  step(1, static_cast<std::int64_t>(v.size()));
}

}  // namespace kiv
