// Small builders of plan tables for the plans tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "plans/plan.h"

namespace plantest {

// A table with the entries in the given order.
inline qv::Value tbl(std::initializer_list<std::pair<qv::Value, qv::Value>> kv) {
  qv::Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// A list {1 = a, 2 = b, ...}.
inline qv::Value list(std::vector<qv::Value> items) {
  qv::Table t;
  for (std::size_t i = 0; i < items.size(); ++i) t.set(static_cast<double>(i + 1), items[i]);
  return qv::table_value(std::move(t));
}

// The table with one entry set (added at the end when new, removed on nil).
inline qv::Value with(const qv::Value& table, const qv::Value& key, const qv::Value& value) {
  qv::Table t = table.is_table() ? qv::Table(table.as_table()) : qv::Table();
  t.set(key, value);
  return qv::table_value(std::move(t));
}

inline qv::Value step(const char* kind, double id = 0, const char* action = nullptr) {
  qv::Table target;
  target.set("kind", kind);
  if (id != 0) target.set("id", id);
  if (action) target.set("action", action);
  return tbl({{"target", qv::table_value(std::move(target))}});
}

inline qv::Value quest(double id, const char* action = "accept") { return step("quest", id, action); }

// A valid plan of the given type with the given steps.
inline qv::Value plan(const char* id, const char* type, std::vector<qv::Value> steps) {
  return tbl({{"id", id},
              {"type", type},
              {"title", "A plan"},
              {"character", "Kaela"},
              {"realm", "Redwater"},
              {"flavor", "forever"},
              {"mode", "replan"},
              {"keep", "saved"},
              {"steps", list(std::move(steps))}});
}

inline qv::Value leveling(const char* id = "p1") { return plan(id, "leveling", {quest(100)}); }

inline qv::Value profession_plan() {
  qv::Value p = plan("prof1", "profession", {});
  p = with(p, "profession", "Tailoring");
  p = with(p, "strategy", "cheapest");
  p = with(p, "from", "current");
  return with(p, "goal", 300);
}

// A plan table typed as a writer takes it: read when it passes the rules,
// else its fields as far as they are strings, which the writer's own check
// then refuses.
inline qv::Plan typed(const qv::Value& table) {
  qv::PlanRead read = qv::read_plan(table);
  return read.plan ? std::move(*read.plan) : std::move(read.refused);
}

inline std::vector<qv::Plan> typed(const std::vector<qv::Value>& tables) {
  std::vector<qv::Plan> out;
  for (const qv::Value& t : tables) out.push_back(typed(t));
  return out;
}

}  // namespace plantest
