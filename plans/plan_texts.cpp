#include "plans/plan_texts.h"

#include <cmath>
#include <cstdint>

#include "plans/send_guides.h"

namespace kiv {

namespace {

const qv::Value* entry(const qv::Value& plan, std::string_view key) {
  const qv::Table* t = plan.table_or_null();
  return t ? t->find(key) : nullptr;
}

std::string string_entry(const qv::Value& plan, std::string_view key) {
  const qv::Value* v = entry(plan, key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Consecutive number keys 1, 2, 3 ... of the steps, stopping at the first gap.
std::size_t step_count(const qv::Value* steps) {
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

namespace {

// What the summary says, from a plan table or a typed plan.
struct SummaryFacts {
  std::string type;
  std::string profession;
  std::string strategy;
  std::string from;
  std::string guide;
  const qv::Value* goal = nullptr;
  std::size_t steps = 0;
};

std::string summary_of(const SummaryFacts& f) {
  if (f.type == "spec") return count_phrase(f.steps, "talent point", "talent points") + ".";
  if (f.type == "profession") {
    std::string out = f.profession + ": ";
    out += f.strategy == "fastest" ? "Fastest" : "Cheapest";
    out += ", ";
    out += f.from == "scratch" ? "from scratch" : "from your skill";
    if (f.goal && f.goal->is_number()) out += ", goal " + goal_text(f.goal->as_number());
    out += ".";
    return out;
  }
  if (f.type == "leveling") {
    if (f.guide.empty()) return count_phrase(f.steps, "quest step", "quest steps") + ".";
    for (const SendGuide& g : send_guides())
      if (g.id == f.guide) return "Guide: " + send_guide_label(g, false) + ".";
    return "Guide: " + f.guide + ".";
  }
  if (f.steps == 0) return std::string();
  return count_phrase(f.steps, "step", "steps") + ".";
}

}  // namespace

std::string plan_summary(const qv::Value& plan) {
  if (!plan.is_table()) return std::string();
  SummaryFacts f;
  f.type = string_entry(plan, "type");
  f.profession = string_entry(plan, "profession");
  f.strategy = string_entry(plan, "strategy");
  f.from = string_entry(plan, "from");
  f.guide = string_entry(plan, "guide");
  f.goal = entry(plan, "goal");
  f.steps = step_count(entry(plan, "steps"));
  return summary_of(f);
}

std::string plan_summary(const qv::Plan& plan) {
  SummaryFacts f;
  f.type = plan.type;
  f.profession = plan.text("profession");
  f.strategy = plan.text("strategy");
  f.from = plan.text("from");
  f.guide = plan.text("guide");
  for (const qv::Table::Entry& e : plan.fields)
    if (e.key.as_string() == "goal") f.goal = &e.value;
  f.steps = step_count(&plan.steps);
  return summary_of(f);
}

}  // namespace kiv
