/*
 * Turns a plan's table into a typed Plan and back without losing a key or its place. read_plan
 * checks a table before typing it, while plans_of_checked_file types tables whose file has already
 * been checked. Both go through typed, which records the key order that plan_value later follows
 * when it rebuilds the table. An empty order marks a plan built in the program, and both set and
 * plan_value act on that.
 */
#include "plans/plan.h"

#include <utility>

#include "plans/plan_file.h"

namespace qv {

namespace {

// The typed field of a key every plan has; null for any other key.
std::string* common_field(Plan& plan, std::string_view key) {
  // "steps" is not among these keys, so callers have to test for it themselves after a null.
  if (key == "id") return &plan.id;
  if (key == "type") return &plan.type;
  if (key == "title") return &plan.title;
  if (key == "character") return &plan.character;
  if (key == "realm") return &plan.realm;
  if (key == "flavor") return &plan.flavor;
  if (key == "mode") return &plan.mode;
  if (key == "keep") return &plan.keep;
  return nullptr;
}

// The cast only lets both overloads share one lookup; nothing is written through the pointer here.
const std::string* common_field(const Plan& plan, std::string_view key) {
  return common_field(const_cast<Plan&>(plan), key);
}

// A table whose keys are all strings, typed field by field. The plan rules
// have passed (or the file holding it passed them), so the common fields hold
// strings.
Plan typed(const Table& table) {
  Plan plan;
  plan.order.reserve(table.size());
  for (const Table::Entry& e : table.entries()) {
    // read_plan also types refused tables, which may hold number keys; as_string would not fit
    // those.
    if (!e.key.is_string()) continue;
    const std::string_view key = e.key.as_string();
    plan.order.emplace_back(key);
    if (std::string* field = common_field(plan, key)) {
      // A value of another type leaves the member empty, which can happen in a refused plan.
      if (e.value.is_string()) *field = std::string(e.value.as_string());
    } else if (key == "steps") {
      plan.steps = e.value;
    } else {
      plan.fields.push_back(e);
    }
  }
  return plan;
}

// The pointer leads into plan.fields, so it must not be used after that list changes. Keys need no
// type check because typed and set put only string keys there.
const Value* other_field(const Plan& plan, std::string_view key) {
  for (const Table::Entry& e : plan.fields)
    if (e.key.as_string() == key) return &e.value;
  return nullptr;
}

}  // namespace

std::string Plan::text(std::string_view key) const {
  const Value* v = other_field(*this, key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

const Value* Plan::field(std::string_view key) const { return other_field(*this, key); }

std::string Plan::profession() const { return text("profession"); }
std::string Plan::strategy() const { return text("strategy"); }
std::string Plan::from() const { return text("from"); }
std::string Plan::guide() const { return text("guide"); }

std::optional<double> Plan::goal() const {
  const Value* v = other_field(*this, "goal");
  if (!v || !v->is_number()) return std::nullopt;
  return v->as_number();
}

// Looks through fields alone, so the key must not be a common one or "steps"; those live in their
// own members.
void Plan::set(std::string_view key, Value value) {
  for (Table::Entry& e : fields) {
    if (e.key.as_string() == key) {
      e.value = std::move(value);
      return;
    }
  }
  fields.push_back({Value(key), std::move(value)});
  // The order of a plan made here must stay empty. With one key in it, plan_value would take the
  // plan for one that was read and write that key alone.
  if (!order.empty()) order.emplace_back(key);
}

// A table that breaks a rule fills refused and leaves plan unset; a value that is no table gives
// problems alone.
PlanRead read_plan(const Value& value, const QuestIndex* quests) {
  PlanRead r;
  r.problems = validate_plan(value, quests);
  if (r.problems.empty())
    r.plan = typed(value.as_table());
  else if (value.is_table())
    r.refused = typed(value.as_table());
  return r;
}

std::vector<Plan> plans_of_checked_file(const Value& file) {
  std::vector<Plan> out;
  if (!file.is_table()) return out;
  const Value* plans = file.as_table().find("plans");
  if (!plans || !plans->is_table()) return out;
  const Table& list = plans->as_table();
  // Goes through keys 1, 2, 3 and ends at the first that is missing or holds no table.
  for (double i = 1;; ++i) {
    const Value* v = list.find(i);
    if (!v || !v->is_table()) break;
    out.push_back(typed(v->as_table()));
  }
  return out;
}

Value plan_value(const Plan& plan) {
  Table t;
  // Nine more than the other fields: the eight common ones and "steps".
  t.reserve(plan.fields.size() + 9);
  if (plan.order.empty()) {
    for (const char* key : {"id", "type", "title", "character", "realm", "flavor", "mode", "keep"})
      t.set(Value(key), Value(*common_field(plan, key)));
    for (const Table::Entry& e : plan.fields) t.set(e.key, e.value);
    if (!plan.steps.is_nil()) t.set(Value("steps"), plan.steps);
    return table_value(std::move(t));
  }
  for (const std::string& key : plan.order) {
    if (const std::string* field = common_field(plan, key)) {
      t.set(Value(key), Value(*field));
    } else if (key == "steps") {
      // A key in the order whose value is gone, here or among the other fields, is left out of the
      // table.
      if (!plan.steps.is_nil()) t.set(Value(key), plan.steps);
    } else if (const Value* v = other_field(plan, key)) {
      t.set(Value(key), *v);
    }
  }
  return table_value(std::move(t));
}

std::vector<Value> plan_values(const std::vector<Plan>& plans) {
  std::vector<Value> out;
  out.reserve(plans.size());
  for (const Plan& p : plans) out.push_back(plan_value(p));
  return out;
}

// PlanFields holds pointers, so these values must live until check_plan_fields returns. Common
// fields are thus present even when empty, while an absent other field is a null pointer.
std::vector<PlanProblem> validate_plan(const Plan& plan, const QuestIndex* quests) {
  // The plan's own strings stand in for the table's entries; the fields
  // kept untyped and the steps are looked at as they are.
  const Value id(plan.id), type(plan.type), title(plan.title), character(plan.character), realm(plan.realm),
      flavor(plan.flavor), mode(plan.mode), keep(plan.keep);
  PlanFields f;
  f.id = &id;
  f.type = &type;
  f.title = &title;
  f.character = &character;
  f.realm = &realm;
  f.flavor = &flavor;
  f.mode = &mode;
  f.keep = &keep;
  f.home = plan.field("home");
  f.profession = plan.field("profession");
  f.strategy = plan.field("strategy");
  f.from = plan.field("from");
  f.goal = plan.field("goal");
  f.steps = plan.steps.is_nil() ? nullptr : &plan.steps;
  // The common fields are strings, which always have a written form, so
  // whether the plan can be written rests on the rest of it.
  Table rest;
  rest.reserve(plan.fields.size() + 1);
  for (const Table::Entry& e : plan.fields) rest.set(e.key, e.value);
  if (f.steps) rest.set(Value("steps"), plan.steps);
  std::string why;
  // The reason is handed on as one more input, so check_plan_fields can report it with the other
  // problems.
  if (!plan_canonical(table_value(std::move(rest)), &why)) f.not_writable = why;
  return check_plan_fields(f, quests);
}

std::optional<Flavor> plan_game(const Plan& plan) {
  if (plan.flavor == "era") return Flavor::ClassicEra;
  if (plan.flavor == "forever") return Flavor::Forever;
  return std::nullopt;
}

}  // namespace qv
