/*
 * Checks plans against a fixed set of rules and collects the problems as text instead of stopping
 * at the first one. validate_plan picks the known fields out of a plan table and tries its
 * canonical text, then check_plan_fields judges both and passes each step to step_rules.
 * validate_plan_file does this for each plan in a list and adds the rules that need the whole
 * file: repeated ids and the checksum. The quest index, built from the quest data text, feeds a
 * single rule about leveling plans. PlanFields only points into the plan, so the plan must outlive
 * the check.
 */
#include "plans/plan_rules.h"

#include <cmath>
#include <initializer_list>
#include <unordered_set>

#include "plans/plan_file.h"

namespace qv {

namespace {

// Both limits are also written out as 400 and 40 in the problem texts below, so a change here
// needs one there too.
constexpr std::size_t kMaxSteps = 400;
constexpr std::size_t kMaxPlans = 40;

using Words = std::initializer_list<std::string_view>;

const Value* field(const Table& t, std::string_view key) { return t.find(key); }

bool one_line(std::string_view s) {
  // Reading the bytes as unsigned lets the bytes of UTF-8 letters (0x80 and up) pass; as negative
  // char values they would fall below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

// A string of 1 to max bytes on one line.
bool one_line_text(const Value* v, std::size_t max) {
  if (!v || !v->is_string()) return false;
  const std::string_view s = v->as_string();
  return !s.empty() && s.size() <= max && one_line(s);
}

// A missing value and one that is not a string fail just like a wrong word, so callers need no
// null test of their own. The match is exact, including case.
bool word_of(const Value* v, Words words) {
  if (!v || !v->is_string()) return false;
  for (std::string_view w : words)
    if (v->as_string() == w) return true;
  return false;
}

// Both bounds are allowed. 2.5 fails because its floor is 2; infinity equals its own floor and is
// stopped by the bounds.
bool whole_in(const Value* v, double lo, double hi) {
  if (!v || !v->is_number()) return false;
  const double d = v->as_number();
  return d == std::floor(d) && d >= lo && d <= hi;  // NaN fails
}

// From 1 to the largest signed 32-bit number. Levels and item counts use this test as well, so
// zero fails for them too.
bool id_number(const Value* v) { return whole_in(v, 1, 2147483647.0); }

bool ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool valid_plan_id(const Value* v) {
  if (!v || !v->is_string()) return false;
  const std::string_view s = v->as_string();
  // The empty test must come before s[0] is read.
  if (s.empty() || s.size() > 64 || !ascii_alnum(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!ascii_alnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

bool all_string_keys(const Table& t) {
  for (const auto& e : t.entries())
    if (!e.key.is_string()) return false;
  return true;
}

// Appends the problems of one step to out. Without a known target kind nothing else about the step
// can be judged, so that problem ends the check; the later ones add up.
void step_rules(const Value& step, std::size_t number, std::string_view type, const QuestIndex* quests,
                const std::string& id, std::vector<PlanProblem>& out) {
  const std::string head = "step " + std::to_string(number);
  auto add = [&](std::string tail) { out.push_back({id, head + tail}); };

  const Table* st = step.table_or_null();
  // Each lookup hands a null on, so a step that is not a table, a missing target and a missing
  // kind all end as a null kind and share one message.
  const Value* target = st ? field(*st, "target") : nullptr;
  const Table* tt = target ? target->table_or_null() : nullptr;
  const Value* kind = tt ? field(*tt, "kind") : nullptr;
  if (!word_of(kind, {"quest", "place", "item", "talent", "recipe", "stop"})) {
    add(" needs a target: a quest, place, item, talent, recipe or stop");
    return;
  }
  // A kind that passed word_of is not null, which means tt and st are not null either; the
  // dereferences below rely on that.
  const std::string_view k = kind->as_string();
  const Value* tid = field(*tt, "id");
  if (k == "talent" && !id_number(tid)) add(" names no talent id");
  if (k == "quest") {
    const bool id_ok = id_number(tid);
    if (!id_ok) add(" names no quest id");
    if (!word_of(field(*tt, "action"), {"accept", "complete", "turnin"})) add(" must say accept, complete or turnin");
    // id_ok guards the cast: tid is then a whole number in range. The rule is skipped without a
    // loaded index, so absent quest data does not fail a plan.
    if (id_ok && type == "leveling" && quests && quests->loaded) {
      const auto q = static_cast<std::int64_t>(tid->as_number());
      if (!quests->ids.count(q))
        add(" names quest " + std::to_string(q) + ", which is not in Dovrane Suite's quest data");
    }
  }
  if (type == "spec" && k != "talent") add(" of a talent plan must be a talent");

  const Value* when = field(*st, "when");
  if (!when) return;
  const Table* wt = when->table_or_null();
  if (!wt || !all_string_keys(*wt)) {
    add(" has conditions that are not a table of named fields");
    return;
  }
  for (const auto& e : wt->entries()) {
    // as_string is fine here because all_string_keys has already turned away tables with other
    // keys.
    const std::string name(e.key.as_string());
    if (name == "minLevel" || name == "maxLevel" || name == "questDone" || name == "questNotDone") {
      if (!id_number(&e.value)) add(": the condition " + name + " needs a whole number above zero");
    } else if (name == "haveItem" || name == "lackItem") {
      const Table* it = e.value.table_or_null();
      bool ok = it && id_number(field(*it, "id"));
      if (ok) {
        // The count may be left out, but a count of 0 fails.
        const Value* count = field(*it, "count");
        if (count && !id_number(count)) ok = false;
      }
      if (!ok) add(": the condition " + name + " needs an item id (and a count above zero when it has one)");
    } else {
      add(" has a condition the add-on does not know: " + name);
    }
  }
}

}  // namespace

std::vector<PlanProblem> validate_plan(const Value& plan, const QuestIndex* quests) {
  const Table* t = plan.table_or_null();
  // This is the only problem reported for such a value, and its id is empty because no field can
  // be looked up.
  if (!t || !all_string_keys(*t)) return {{"", "a plan is not a table of named fields"}};
  PlanFields f;
  f.id = field(*t, "id");
  f.type = field(*t, "type");
  f.title = field(*t, "title");
  f.character = field(*t, "character");
  f.realm = field(*t, "realm");
  f.flavor = field(*t, "flavor");
  f.mode = field(*t, "mode");
  f.keep = field(*t, "keep");
  f.home = field(*t, "home");
  f.profession = field(*t, "profession");
  f.strategy = field(*t, "strategy");
  f.from = field(*t, "from");
  f.goal = field(*t, "goal");
  f.steps = field(*t, "steps");
  std::string why;
  // The text itself is dropped; only the failure message is kept, for check_plan_fields to report
  // in its place in the order.
  if (!plan_canonical(plan, &why)) f.not_writable = why;
  return check_plan_fields(f, quests);
}

std::vector<PlanProblem> check_plan_fields(const PlanFields& f, const QuestIndex* quests) {
  std::vector<PlanProblem> out;
  const std::string id = f.id && f.id->is_string() ? std::string(f.id->as_string()) : std::string();
  auto add = [&](std::string text) { out.push_back({id, std::move(text)}); };

  if (!valid_plan_id(f.id))
    add("the plan id must be 1 to 64 letters, digits, dots, dashes or underscores, starting with a letter or "
        "digit");
  if (!word_of(f.type, {"leveling", "hunt", "spec", "auction", "places", "profession"}))
    add("the plan type must be leveling, hunt, spec, auction, places or profession");
  if (!one_line_text(f.title, 120)) add("the plan needs a title of at most 120 characters on one line");
  if (!one_line_text(f.character, 64)) add("the plan must say which character it is for");
  // The realm must be present but may be empty, so one_line_text, which refuses empty text, does
  // not fit here.
  const Value* realm = f.realm;
  if (!realm || !realm->is_string() || realm->as_string().size() > 64 || !one_line(realm->as_string()))
    add("the plan must say which realm it is for (empty text means any realm)");
  if (!word_of(f.flavor, {"era", "forever"})) add("the plan must say which game it is for: era or forever");
  if (!word_of(f.mode, {"side-trip", "replan"})) add("the plan's mode must be side-trip or replan");
  if (!word_of(f.keep, {"saved", "once"})) add("the plan's keep flag must be saved or once");
  const Value* home = f.home;
  if (home && !word_of(home, {"guide", "classspec", "professions", "goto", "auctions", "pet"}))
    add("the plan's home must be guide, classspec, professions, goto, auctions or pet");

  const std::string type = f.type && f.type->is_string() ? std::string(f.type->as_string()) : std::string();
  const bool profession = type == "profession";
  if (profession) {
    // A home of "guide" breaks only this rule, while an unknown word breaks the general home rule
    // as well. A home that is not a string is left to the general rule.
    if (home && home->is_string() && home->as_string() != "professions")
      add("a profession plan's home must be professions");
    if (!one_line_text(f.profession, 64))
      add("a profession plan must name the profession, in at most 64 characters on one line");
    if (!word_of(f.strategy, {"cheapest", "fastest"})) add("a profession plan's strategy must be cheapest or fastest");
    if (!word_of(f.from, {"current", "scratch"})) add("a profession plan must start from current or scratch");
    if (!whole_in(f.goal, 1, 300)) add("a profession plan's goal must be a whole skill number from 1 to 300");
  }

  if (f.not_writable) add("the plan cannot be written for the game: " + *f.not_writable);

  const Value* steps = f.steps;
  const Table* list = steps ? steps->table_or_null() : nullptr;
  // Keys 1 and 3 alone are two entries but not 1 to 2, so such a table counts as no list.
  if (list && !plan_is_list(*list)) list = nullptr;
  if (!list) {
    // A profession plan may leave its steps out or give an empty list, but steps that are present
    // and not a list are a problem for it too.
    if (steps || !profession) add("the plan needs a list of steps");
    return out;
  }
  const std::size_t n = list->size();
  if (n == 0) {
    if (!profession) add("the plan needs a list of steps");
    return out;
  }
  if (n > kMaxSteps) add("the plan has more than 400 steps");
  // plan_is_list has shown that the keys are exactly 1 to n, so find cannot return null here.
  for (std::size_t i = 1; i <= n; ++i) step_rules(*list->find(static_cast<double>(i)), i, type, quests, id, out);
  return out;
}

std::vector<PlanProblem> validate_plan_file(const Value& file, const QuestIndex* quests, bool require_check) {
  std::vector<PlanProblem> out;
  const Table* t = file.table_or_null();
  if (!t) {
    out.push_back({"", "the plan file is not a table"});
    return out;
  }
  const Value* format = t->find("format");
  if (!format || !format->is_number() || format->as_number() != 1)
    out.push_back({"", "the plan file's format version must be 1"});
  const Value* plans = t->find("plans");
  const Table* list = plans ? plans->table_or_null() : nullptr;
  if (!list || !plan_is_list(*list)) {
    out.push_back({"", "the plan file has no list of plans"});
    return out;
  }
  const std::size_t n = list->size();
  if (n > kMaxPlans) out.push_back({"", "the plan file has more than 40 plans"});
  std::unordered_set<std::string> seen;
  for (std::size_t i = 1; i <= n; ++i) {
    const Value& plan = *list->find(static_cast<double>(i));
    auto problems = validate_plan(plan, quests);
    out.insert(out.end(), std::make_move_iterator(problems.begin()), std::make_move_iterator(problems.end()));
    const Table* pt = plan.table_or_null();
    const Value* idv = pt ? pt->find("id") : nullptr;
    // insert reports false for an id already seen, so three plans with one id give two problems.
    // Empty ids are not compared, as they already break the id rule.
    if (idv && idv->is_string() && !idv->as_string().empty() && !seen.insert(std::string(idv->as_string())).second)
      out.push_back({std::string(idv->as_string()), "two plans in the file have the same id"});
  }
  const Value* check = t->find("checksum");
  // When the check is required, a missing checksum is reported as a mismatch. plan_checksum leaves
  // the "checksum" entry out of its sum, so the stored text can be compared with it directly.
  if (require_check || check) {
    std::string why;
    auto sum = plan_checksum(file, &why);
    if (!sum)
      out.push_back({"", "the plan file cannot be checked: " + why});
    else if (!check || !check->is_string() || check->as_string() != *sum)
      out.push_back({"", "the plan file's check does not match what is in it"});
  }
  return out;
}

QuestIndex quest_index_from_text(std::string_view text) {
  QuestIndex index;
  index.loaded = true;
  std::size_t pos = 0;
  // The last line sets pos to one past the size, which ends the loop, so text without a final line
  // break is still read to its end.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // The "T[" must open the line, so indented entries are skipped. Five bytes means at least one
    // more after a form such as "T[7]".
    if (line.size() < 5 || line[0] != 'T' || line[1] != '[') continue;
    std::size_t i = 2;
    std::int64_t id = 0;
    // Stopping at 13 digits keeps id far inside 64 bits, and a run that long is refused below.
    // "T[88]=" gives two digits and the id 88.
    while (i < line.size() && i - 2 < 13 && line[i] >= '0' && line[i] <= '9') {
      id = id * 10 + (line[i] - '0');
      ++i;
    }
    const std::size_t digits = i - 2;
    if (digits == 0 || digits > 12 || i >= line.size() || line[i] != ']') continue;
    index.ids.insert(id);
  }
  return index;
}

QuestIndex read_quest_index(const IFileSystem& fs, const WowFlavor& flavor) {
  const std::string path = join_path(flavor.dir, "Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua");
  std::string text;
  // An index that is not loaded turns the quest rule off. A readable file without matching lines
  // is different: its index is loaded but empty, so the rule then reports each valid quest id in a
  // leveling plan.
  if (!fs.is_file(path) || !fs.read(path, text)) return QuestIndex{};
  return quest_index_from_text(text);
}

}  // namespace qv
