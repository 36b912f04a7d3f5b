// The levelling planner's working object, shared by the files that carry its
// parts: the reagent sources and prices, the zones and the fishing plan, the
// route search, and the drawing of a crafting plan's steps. Private to the
// professions library.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "professions/prof_odds.h"
#include "professions/prof_plan.h"

namespace kiv::prof_detail {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

// Counts from outside data are held at the 64-bit bounds rather than wrapped.
inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kI64Max : kI64Min;
  return r;
}
inline std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kI64Min : kI64Max;
  return r;
}
inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kI64Max : kI64Min;
  return r;
}
// The smallest whole number not below d, held within 64 bits.
inline std::int64_t ceil_whole(double d) {
  if (std::isnan(d)) return 0;
  const double c = std::ceil(d);
  if (c >= 9.2e18) return kI64Max;
  if (c <= -9.2e18) return kI64Min;
  return static_cast<std::int64_t>(c);
}

// unpriced: units of items that have no price anywhere and that the
// character does not own. Such an item is never free: a route with fewer of
// them always wins.
struct Cost {
  double copper = 0;
  double seconds = 0;
  double weighted_seconds = 0;
  double unpriced = 0;
};

struct ReagentSource {
  double copper = 0;
  double seconds = 0;
  double weighted_seconds = 0;
  std::string source;
  const ProfRecipe* via = nullptr;
  double unpriced = 0;
};

struct RecipeSource {
  std::string source;
  std::int64_t fee = 0;
};

enum class Usable { Yes, NeedsDrop, No };

struct Candidate {
  const ProfRecipe* recipe = nullptr;
  const ProfNode* node = nullptr;
  double weight = 0;
  ProfColours colours;
};

struct Back {
  std::int32_t start = -1;
  std::int32_t candidate = -1;
  double crafts = 0;
};

// A fee the tables do not give: a trainer recipe without "fee", or a vendor
// recipe with neither a vendor price nor a fee.
inline bool fee_known(const ProfRecipe& r, const std::string& source) {
  if (source == "trainer") return r.has_fee;
  if (source == "vendor") return r.has_vendor_fee;
  return true;
}

// Stacks to buy for a number of units.
inline std::int64_t purchases(std::int64_t units) {
  return units <= 0 ? 0 : units / kProfUsualStack + (units % kProfUsualStack != 0 ? 1 : 0);
}

}  // namespace kiv::prof_detail

namespace kiv {

using namespace prof_detail;

class ProfPlanner::Impl {
 public:
  Impl(const ProfData& data, const ProfPlanInput& input)
      : data_(data), input_(input), engine_(data.engine), fastest_(input.strategy == "fastest") {
    mining_ = data.find("Mining");
    if (mining_) {
      for (const ProfRecipe& r : mining_->smelting)
        if (r.makes != 0) smelting_[r.makes] = &r;  // a later recipe replaces an earlier one
    }
  }

  ProfPlan run();
  ProfPrice price_of(std::int64_t item) const;

 private:
  double score(double copper, double seconds) const {
    return fastest_ ? seconds * kProfFastSecondWeight + copper * kProfFastCopperWeight
                    : seconds * engine_.copper_per_second + copper;
  }
  bool known(const std::string& name) const { return input_.known.count(name) > 0; }
  std::int64_t owned_of(std::int64_t item) const {
    auto it = input_.owned.find(item);
    return it == input_.owned.end() ? 0 : it->second;
  }

  bool vendor_blocked(const ProfItem* rec) const;
  std::optional<ProfPrice> rest_price_of(std::int64_t item) const;
  RecipeSource recipe_source(const ProfRecipe& r) const;
  const std::vector<const ProfRecipe*>& makers(const Profession* p, std::int64_t item);
  const ProfRecipe* recipe_making(const Profession* p, std::int64_t item);
  const ProfRecipe* maker_at(const Profession& p, std::int64_t item, std::int32_t skill);
  ReagentSource reagent_source(const Profession& q, std::int64_t item, int depth, std::int32_t skill);
  Cost reagent_cost(const Profession& q, const ProfRecipe& r, int depth, std::int32_t skill);
  Usable recipe_usable(const ProfRecipe& r, bool drops_allowed) const;
  double craft_weight(const ProfRecipe& r);
  double fee_weight(const Candidate& c) const;
  bool tool_had(std::int64_t tool) const;
  void search(std::int32_t start);
  std::int32_t reached_from(std::int32_t from) const;
  std::vector<const ProfZone*> fish_zones(const Profession& p, std::int32_t skill, std::int32_t continent) const;
  bool zone_open_to(const ProfZone& z) const;
  bool zone_high(const ProfNode& node, const ProfZone& z) const;
  std::vector<const ProfZone*> rich_zones(const ProfNode& node) const;
  bool node_in_reach(const ProfNode& node) const;
  std::int32_t node_level(const ProfNode& node) const;
  void node_zones(const ProfNode& node, ProfSegment& seg, std::int32_t continent) const;
  void fishing_plan();
  void add_provenance_note();
  std::int32_t stop_at_untrainable_rank(std::int32_t from, std::int32_t goal);
  void search_plan(std::int32_t from, std::int32_t goal);
  bool gather_stop(std::int32_t a, std::int32_t goal);
  void gather_candidates(std::vector<const ProfRecipe*>& found);
  void add_segments(std::int32_t from);
  void fill_needs();
  void fill_crafting_needs();
  void draw(std::int64_t item, std::int64_t q, int depth, std::int32_t at, std::vector<ProfMakeStep>& makes,
            std::map<std::int64_t, std::int64_t>& outside);
  void make(const ReagentSource& src, std::int64_t item, std::int64_t q, int depth, std::int32_t at,
            std::vector<ProfMakeStep>& makes);
  void add_tool(std::int64_t tool, std::int32_t at);
  void learn(const ProfRecipe* r, std::int32_t at);
  void add_material(std::int64_t item, std::int64_t qty);
  void add_profession_tools();

  const ProfData& data_;
  const ProfPlanInput& input_;
  const ProfEngine& engine_;
  bool fastest_;
  const Profession* mining_ = nullptr;
  std::map<std::int64_t, const ProfRecipe*> smelting_;
  std::map<const Profession*, std::map<std::int64_t, std::vector<const ProfRecipe*>>> making_;

  // One run's state.
  ProfPlan plan_;
  const Profession* prof_ = nullptr;
  std::int32_t goal_ = 0;
  std::vector<Candidate> candidates_;
  std::vector<const ProfNode*> above_level_;  // usable nodes left out for the character's level
  double cost_[302];
  Back back_[302];

  // What a crafting plan draws on as it goes, step by step.
  struct Flow {
    std::map<std::int64_t, std::int64_t> made_stock;  // made by the plan and not used yet
    std::map<std::int64_t, std::int64_t> owned_left;  // the character's own, not used yet
    std::map<std::int64_t, std::int64_t> outside;     // units owned or got, over the whole plan
    std::map<std::int64_t, ReagentSource> got_by;     // how the units that are not owned are got
    std::set<std::int64_t> tools_taken;
    std::set<const ProfRecipe*> learned;
    double copper = 0;
    double seconds = 0;
  };
  Flow flow_;
};

}  // namespace kiv
