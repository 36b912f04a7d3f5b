#include "professions/prof_plan.h"

#include <algorithm>

#include "professions/prof_plan_impl.h"

namespace kiv {

namespace {

void apply_observed(const ProfPlanInput& input, const std::string& name, ProfColours& c) {
  auto it = input.observed.find(name);
  if (it == input.observed.end()) return;
  const ProfObservation& o = it->second;
  if (o.learn) c.learn = *o.learn;
  if (o.yellow) c.yellow = *o.yellow;
  if (o.green) c.green = *o.green;
  if (o.grey) c.grey = *o.grey;
}

}  // namespace

std::string_view prof_gather_things(std::string_view profession) {
  if (profession == "Mining") return "veins";
  if (profession == "Herbalism") return "herbs";
  if (profession == "Skinning") return "beasts";
  return "nodes";
}

std::string_view prof_home_zone_side(std::int64_t map) {
  switch (map) {
    case 1426:  // Dun Morogh
    case 1429:  // Elwynn Forest
    case 1438:  // Teldrassil
    case 1453:  // Stormwind City
    case 1455:  // Ironforge
    case 1457:  // Darnassus
      return "A";
    case 1411:  // Durotar
    case 1412:  // Mulgore
    case 1420:  // Tirisfal Glades
    case 1454:  // Orgrimmar
    case 1456:  // Thunder Bluff
    case 1458:  // Undercity
      return "H";
    default: return {};
  }
}

std::string_view prof_zone_side(std::int64_t map) {
  // The zones and cities friendly to one faction, by UI map, as the fishing
  // zone facts give their sides; every other zone is contested.
  switch (map) {
    case 1426:  // Dun Morogh
    case 1429:  // Elwynn Forest
    case 1432:  // Loch Modan
    case 1436:  // Westfall
    case 1438:  // Teldrassil
    case 1439:  // Darkshore
    case 1453:  // Stormwind City
    case 1455:  // Ironforge
    case 1457:  // Darnassus
      return "A";
    case 1411:  // Durotar
    case 1412:  // Mulgore
    case 1413:  // The Barrens
    case 1420:  // Tirisfal Glades
    case 1421:  // Silverpine Forest
    case 1454:  // Orgrimmar
    case 1456:  // Thunder Bluff
    case 1458:  // Undercity
      return "H";
    default: return {};
  }
}

ProfColours prof_recipe_colours(const ProfPlanInput& input, const ProfRecipe& recipe) {
  ProfColours c;
  c.learn = recipe.has_learn ? std::max(recipe.learn, 1) : 1;
  c.yellow = recipe.yellow;
  c.green = recipe.green;
  c.grey = recipe.grey;
  apply_observed(input, recipe.name, c);
  return c;
}

ProfColours prof_node_colours(const ProfPlanInput& input, const ProfNode& node) {
  ProfColours c;
  c.learn = std::max(node.learn, 1);
  c.yellow = node.yellow;
  c.green = node.green;
  c.grey = node.grey;
  apply_observed(input, node.name, c);
  return c;
}

ProfPlan ProfPlanner::Impl::run() {
  plan_ = ProfPlan{};
  candidates_.clear();
  above_level_.clear();
  plan_.profession = input_.profession;
  plan_.strategy = fastest_ ? "fastest" : "cheapest";
  plan_.mining = input_.mining;
  prof_ = data_.find(input_.profession);
  if (!prof_ || prof_->ranks.empty()) {
    plan_.message = "No data for " + input_.profession + " yet.";
    return std::move(plan_);
  }
  const Profession& p = *prof_;
  plan_.ok = true;
  plan_.kind = p.kind;
  const std::int32_t from = std::max(input_.from, 1);
  std::int32_t goal = std::min(input_.goal, kProfMaxSkill);
  plan_.from = from;
  plan_.to = goal;

  add_provenance_note();

  goal = stop_at_untrainable_rank(from, goal);
  plan_.to = goal;
  goal_ = goal;

  if (goal > from) {
    if (p.kind == "fishing") {
      fishing_plan();
    } else {
      search_plan(from, goal);
    }
  }
  fill_needs();
  return std::move(plan_);
}

// The WoW Forever provenance note belongs to WoW Forever plans only.
void ProfPlanner::Impl::add_provenance_note() {
  const Profession& p = *prof_;
  if (!p.verified && data_.game == "forever") {
    if (p.has_forever && p.forever_checked >= 1) {
      plan_.notes.push_back(p.forever_learn_derived >= 1
                                ? "Recipe colours are from the WoW Forever game files; learn skills are our estimate; "
                                  "the rest is Classic Era (unverified)."
                                : "Recipe colours are from the WoW Forever game files; trainers, fees and materials "
                                  "are Classic Era values (unverified).");
    } else {
      plan_.notes.push_back(
          "Recipe colours are Classic Era values (unverified for WoW Forever); they self-correct when you open the "
          "profession window.");
    }
  }
}

// The trainings the plan passes; a rank the character is too young for
// stops the plan below it. Returns the goal, lowered to that stop.
std::int32_t ProfPlanner::Impl::stop_at_untrainable_rank(std::int32_t from, std::int32_t goal) {
  const Profession& p = *prof_;
  for (std::size_t idx = 0; idx < p.ranks.size(); ++idx) {
    const ProfRank& rank = p.ranks[idx];
    const ProfRank* before = idx ? &p.ranks[idx - 1] : nullptr;
    const bool needed = (before ? goal > before->max : goal >= 1) && from < rank.max && input_.rank_cap < rank.max;
    if (!needed) continue;
    if (rank.min_level <= input_.level) {
      plan_.trainings.push_back({before ? std::max(from, before->max) : from, &rank});
      continue;
    }
    const std::int32_t m = before ? before->max : 0;
    const std::int32_t u = std::max(from, std::min(m, goal));
    plan_.notes.push_back(rank.name + " (up to " + std::to_string(rank.max) + ") needs character level " +
                          std::to_string(rank.min_level) + "; plan stops at " + std::to_string(u) + " for now.");
    plan_.level_stop = ProfLevelStop{rank.name, rank.min_level, u};
    goal = u;
    break;
  }
  return goal;
}

// A tool the character owns, or one of the profession's own tools (the
// Mining Pick, the Fishing Pole, ...) in a plan that starts above skill 1:
// the profession asked for it from its first point, so the character has it.
bool ProfPlanner::Impl::tool_had(std::int64_t tool) const {
  if (owned_of(tool) > 0) return true;
  return plan_.from > 1 && std::find(prof_->tools.begin(), prof_->tools.end(), tool) != prof_->tools.end();
}

void ProfPlanner::Impl::add_profession_tools() {
  for (std::int64_t t : prof_->tools)
    plan_.tools.push_back({t, data_.item_name(t), plan_.from, tool_had(t), nullptr, {}, {}});
}

void ProfPlanner::Impl::fill_needs() {
  double total_copper = 0, total_seconds = 0;
  for (const ProfTraining& t : plan_.trainings) total_copper += static_cast<double>(t.rank->fee);
  if (plan_.kind == "crafting") {
    fill_crafting_needs();
    total_copper += flow_.copper;
    total_seconds += flow_.seconds;
  } else if (plan_.kind == "gathering") {
    for (const ProfSegment& seg : plan_.segments) plan_.gathered = sat_add(plan_.gathered, seg.count);
    total_seconds = static_cast<double>(plan_.gathered) * engine_.seconds_per_node;
    add_profession_tools();
  } else {
    for (const ProfSegment& seg : plan_.segments) plan_.catches = sat_add(plan_.catches, seg.count);
    total_seconds = static_cast<double>(plan_.catches) * engine_.seconds_per_catch;
    add_profession_tools();
  }
  for (const ProfTool& t : plan_.tools)
    if (!t.owned && !t.made_by) total_copper += price_of(t.item).price;
  plan_.total_copper = total_copper;
  plan_.total_seconds = total_seconds;
}

ProfPlanner::ProfPlanner(const ProfData& data, const ProfPlanInput& input)
    : impl_(std::make_unique<Impl>(data, input)) {}
ProfPlanner::~ProfPlanner() = default;
ProfPlan ProfPlanner::run() { return impl_->run(); }
ProfPrice ProfPlanner::price_of(std::int64_t item) const { return impl_->price_of(item); }

ProfPlan plan_profession(const ProfData& data, const ProfPlanInput& input) {
  ProfPlanner planner(data, input);
  return planner.run();
}

}  // namespace kiv