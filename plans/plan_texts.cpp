/*
 * Turns a plan's type, target and content into short English phrases for display. plan_summary
 * picks its wording by plan type, using the step count, the profession fields or the guide's
 * label.
 */
#include "plans/plan_texts.h"

#include <cmath>
#include <cstdint>

#include "plans/send_guides.h"

namespace kiv {

namespace {

// Consecutive number keys 1, 2, 3 ... of the steps, stopping at the first gap.
std::size_t step_count(const qv::Value* steps) {
  // Missing steps and steps that are not a table count as 0.
  const qv::Table* t = steps ? steps->table_or_null() : nullptr;
  if (!t) return 0;
  std::size_t n = 0;
  while (t->find(static_cast<double>(n + 1))) ++n;
  return n;
}

std::string count_phrase(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string goal_text(double goal) {
  // Truncated toward zero to a 64-bit integer; values that no 64-bit integer
  // holds are clamped, and NaN reads as 0.
  if (std::isnan(goal)) return "0";
  const double t = std::trunc(goal);
  // As a double this bound is 2 to the 63rd, so >= catches just the values too large for the cast
  // at the end, which would be undefined for them.
  if (t >= 9223372036854775807.0) return std::to_string(INT64_MAX);
  if (t <= -9223372036854775808.0) return std::to_string(INT64_MIN);
  return std::to_string(static_cast<std::int64_t>(t));
}

}  // namespace

const char* plan_game_title(qv::Flavor flavor) { return flavor_title(flavor); }

std::string plan_type_title(std::string_view type) {
  if (type == "leveling") return "Leveling plan";
  if (type == "spec") return "Talent plan";
  if (type == "profession") return "Profession plan";
  if (type == "hunt") return "Hunt";
  if (type == "places") return "Place tour";
  if (type == "auction") return "Auction list";
  return "Plan";
}

std::string plan_who(std::string_view character, std::string_view realm) {
  if (character.empty()) return "no character named";
  std::string out(character);
  if (!realm.empty()) {
    out += " (";
    out += realm;
    out += ")";
  }
  return out;
}

std::string plan_summary(const qv::Plan& plan) {
  const std::size_t steps = step_count(&plan.steps);
  if (plan.type == "spec") return count_phrase(steps, "talent point", "talent points") + ".";
  // Any strategy but "fastest" reads as Cheapest, and any start but "scratch" as the current
  // skill: "Mining: Cheapest, from your skill, goal 300."
  if (plan.type == "profession") {
    std::string out = plan.profession() + ": ";
    out += plan.strategy() == "fastest" ? "Fastest" : "Cheapest";
    out += ", ";
    out += plan.from() == "scratch" ? "from scratch" : "from your skill";
    if (const std::optional<double> goal = plan.goal()) out += ", goal " + goal_text(*goal);
    out += ".";
    return out;
  }
  if (plan.type == "leveling") {
    const std::string guide = plan.guide();
    if (guide.empty()) return count_phrase(steps, "quest step", "quest steps") + ".";
    // A guide id that is not in the list is shown as it stands.
    for (const SendGuide& g : send_guides())
      if (g.id == guide) return "Guide: " + send_guide_label(g, false) + ".";
    return "Guide: " + guide + ".";
  }
  // Only the remaining types give empty text for no steps; a talent plan says "0 talent points."
  if (steps == 0) return std::string();
  return count_phrase(steps, "step", "steps") + ".";
}

}  // namespace kiv
