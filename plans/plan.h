// One plan as the rest of the program handles it: the fields every plan has,
// typed, and every other field kept as it came, in the plan's own order, so
// the table written back (and the check over it) is the one that was read or
// built. A plan table is read into this once, where it enters the program
// (a file, a plan maker); everything after that takes the typed plan.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "install/game_folders.h"
#include "plans/plan_rules.h"

namespace qv {

struct Plan {
  std::string id;
  std::string type;
  std::string title;
  std::string character;
  std::string realm;   // empty: any realm
  std::string flavor;  // "era" or "forever"
  std::string mode;
  std::string keep;
  // The fields the program does not look at one by one ("home", "class",
  // "guide", "profession", "goal", a field of a newer add-on, ...), in order.
  std::vector<Table::Entry> fields;
  Value steps;  // the "steps" list; nil when the plan has none
  // The order of every key of a plan that was read; empty for a plan made
  // here, which is written as its fields above stand, "steps" last.
  std::vector<std::string> order;

  // The string under one of the other fields; empty when absent or not a string.
  std::string text(std::string_view key) const;
  // The value under one of the other fields; null when absent.
  const Value* field(std::string_view key) const;
  // Sets one of the other fields, in place when present, else at the end.
  void set(std::string_view key, Value value);

  // The fields of one kind of plan, read where the plan keeps them: a
  // profession plan's profession, strategy ("cheapest" or "fastest"), start
  // ("current" or "scratch") and goal skill, a leveling plan's guide. Empty
  // (the goal nothing) when the plan has no such field.
  std::string profession() const;
  std::string strategy() const;
  std::string from() const;
  std::string guide() const;
  std::optional<double> goal() const;
};

// A plan table read at the edge: the typed plan when every rule passed, and
// everything wrong with it otherwise (rule order, as validate_plan gives it).
struct PlanRead {
  std::optional<Plan> plan;
  std::vector<PlanProblem> problems;
  // A refused plan's fields as far as they are strings (its title, its game
  // word), for naming it in the refusal; empty when the plan was read.
  Plan refused;
};

// Checks the plan table once (with the quest index when given) and reads it.
PlanRead read_plan(const Value& value, const QuestIndex* quests = nullptr);

// The plans of a plans file table that has passed validate_plan_file, typed
// without checking them again; empty for anything that is not such a table.
std::vector<Plan> plans_of_checked_file(const Value& file);

// The plan's table, in its own order: what "Plans.lua" holds for it.
Value plan_value(const Plan& plan);
std::vector<Value> plan_values(const std::vector<Plan>& plans);

// Everything wrong with a typed plan (a plan made here, or one checked
// without the quest index of the game it goes to).
std::vector<PlanProblem> validate_plan(const Plan& plan, const QuestIndex* quests = nullptr);

// The game the plan is for; nothing when its flavor word is neither "era"
// nor "forever".
std::optional<Flavor> plan_game(const Plan& plan);

}  // namespace qv
