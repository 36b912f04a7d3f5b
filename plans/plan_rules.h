// The rule book every plan must pass before it is written into "Plans.lua",
// the check of a whole plans file table, and the quest index of the suite's
// quest data add-on.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/value.h"
#include "install/game_folders.h"

namespace qv {

// One problem: the plan's id as found (the string under "id", else empty;
// empty for problems of the file as a whole) and the problem text, which
// begins with a lower-case letter and has no final full stop.
struct PlanProblem {
  std::string id;
  std::string text;

  bool operator==(const PlanProblem&) const = default;
};

// The quest ids of the suite's quest data. An index that is not loaded, like
// an absent one, switches the quest data rule off.
struct QuestIndex {
  bool loaded = false;
  std::set<std::int64_t> ids;
};

// Everything wrong with one plan, in rule order; empty when it is valid.
std::vector<PlanProblem> validate_plan(const Value& plan, const QuestIndex* quests = nullptr);

// The fields the rule book looks at, each null when the plan lacks it, and
// why the plan as a whole has no written form (nothing when it has one): what
// validate_plan takes from a plan table, or from a typed plan.
struct PlanFields {
  const Value* id = nullptr;
  const Value* type = nullptr;
  const Value* title = nullptr;
  const Value* character = nullptr;
  const Value* realm = nullptr;
  const Value* flavor = nullptr;
  const Value* mode = nullptr;
  const Value* keep = nullptr;
  const Value* home = nullptr;
  const Value* profession = nullptr;
  const Value* strategy = nullptr;
  const Value* from = nullptr;
  const Value* goal = nullptr;
  const Value* steps = nullptr;
  std::optional<std::string> not_writable;
};

// The rule book over those fields, in rule order.
std::vector<PlanProblem> check_plan_fields(const PlanFields& plan, const QuestIndex* quests);

// Everything wrong with a plans file table. With require_check false the
// check text is tested only when the file has a "checksum" entry.
std::vector<PlanProblem> validate_plan_file(const Value& file, const QuestIndex* quests, bool require_check);

// The ids of the lines "T[<1 to 12 digits>]..." of a quest data text; the
// index is loaded even when no line matched.
QuestIndex quest_index_from_text(std::string_view text);

// The quest index of "Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua"
// in the game version folder; not loaded when the file is missing or cannot
// be read.
QuestIndex read_quest_index(const IFileSystem& fs, const WowFlavor& flavor);

}  // namespace qv
