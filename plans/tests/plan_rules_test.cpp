/*
 * Pins the exact problems that plan and file validation report, and which quest ids are read from
 * quest data. Most cases take a valid plan or file, change one thing and list the expected
 * problems; texts turns the actual and expected lists into strings, so ids, wording, order and
 * count must match. File cases build on make_plan_file, which adds a checksum that a later change
 * makes stale. The last tests read the quest index from text and from a game folder and pass it to
 * validate_plan.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/platform.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "testsupport/tempdir.h"

using plantest::list;
using plantest::plan;
using plantest::quest;
using plantest::step;
using plantest::tbl;
using plantest::with;
using qv::PlanProblem;
using qv::QuestIndex;
using qv::Value;

namespace {

// These constants repeat the validator's messages word for word, so a change of wording there has
// to be made here as well.
const char* kId =
    "the plan id must be 1 to 64 letters, digits, dots, dashes or underscores, starting with a letter or digit";
const char* kType = "the plan type must be leveling, hunt, spec, auction, places or profession";
// The limit is counted in bytes, whatever the message calls them: 60 two-byte letters pass and 61
// do not. An empty title and control bytes such as tab, line feed and DEL get this same message.
const char* kTitle = "the plan needs a title of at most 120 characters on one line";
const char* kCharacter = "the plan must say which character it is for";
// The field has to be present as text even when it is empty. A missing realm, a number, 65 bytes
// or a control byte are all refused with this one message.
const char* kRealm = "the plan must say which realm it is for (empty text means any realm)";
const char* kFlavor = "the plan must say which game it is for: era or forever";
const char* kMode = "the plan's mode must be side-trip or replan";
const char* kKeep = "the plan's keep flag must be saved or once";
// An absent home is no problem, which is why the empty table case does not list this message. It
// appears when the field holds something outside the list, including a number.
const char* kHome = "the plan's home must be guide, classspec, professions, goto, auctions or pet";
// Comes on top of kHome when a profession plan's home is unknown text: Guide gives both messages,
// guide only this one, and the number 2 only kHome.
const char* kProfHome = "a profession plan's home must be professions";
const char* kProfession = "a profession plan must name the profession, in at most 64 characters on one line";
const char* kStrategy = "a profession plan's strategy must be cheapest or fastest";
const char* kFrom = "a profession plan must start from current or scratch";
// The bounds are inclusive: 1 and 300 pass, 0 and 301 do not. The text "300" is refused too, so
// numbers in text form are not converted.
const char* kGoal = "a profession plan's goal must be a whole skill number from 1 to 300";
// One message covers a missing list, an empty one and a value that is not a list. For profession
// plans only the last of these is a problem.
const char* kSteps = "the plan needs a list of steps";
const char* kManySteps = "the plan has more than 400 steps";
const char* kNotNamed = "a plan is not a table of named fields";
// Starts with a blank because it is joined to a step number, as in "step 401 needs a target". It
// also covers a step that is not a table and a target of unknown kind.
const char* kTarget = " needs a target: a quest, place, item, talent, recipe or stop";

// Hands over an empty Value, Lua's nil, so that the key then reads as missing. That differs from
// empty text: a realm of empty text passes, a realm taken out does not.
Value without(const Value& t, const char* key) { return with(t, key, Value()); }

// The n steps are equal, which is enough for the tests of the 400 step limit, as steps need not
// differ from each other.
Value steps_of(std::size_t n, const Value& s) { return list(std::vector<Value>(n, s)); }

Value with_when(const Value& s, const Value& when) { return with(s, "when", when); }

// Writes one line per problem, for example "[p1] the plan's mode must be side-trip or replan", and
// nothing for an empty list. Comparing these strings checks the order as well, and a failed case
// prints readable text.
std::string texts(const std::vector<PlanProblem>& ps) {
  std::string out;
  for (const auto& p : ps) out += "[" + p.id + "] " + p.text + "\n";
  return out;
}

// Sets loaded even when ids is empty, because the two mean different things: a loaded index
// without ids refuses the quests of a leveling plan, while one that is not loaded switches the
// check off.
QuestIndex index_of(std::initializer_list<std::int64_t> ids) {
  QuestIndex q;
  q.loaded = true;
  q.ids = ids;
  return q;
}

}  // namespace

// Each case must list the complete result, so a new rule that also fires on an existing case
// breaks that case. Refusals of the whole value stand alone, with no field rules reported after
// them.
TEST(PlanRules, EveryRuleCase) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The id p1 has to match the one the p1 and s1 helpers put into the expected problems. The
  // plan's step names quest 100, which the index called known therefore has to contain.
  const Value lev = plantest::leveling("p1");
  const Value prof = plantest::profession_plan();
  const Value spec = plan("s1", "spec", {step("talent", 12)});
  // Quest 999 is missing from known on purpose: the case passes only because the index is applied
  // to leveling plans and not to hunt plans.
  const Value hunt = plan("h1", "hunt", {quest(999)});
  // Holds 100 and 200 but not 300, the id the cases use for a quest missing from the index.
  const QuestIndex known = index_of({100, 200});
  const QuestIndex not_loaded{};

  // A null quests pointer means that no index is given, so quest ids are checked for range only.
  // want lists the problems in the order they are reported.
  struct Case {
    const char* name;
    Value plan;
    const QuestIndex* quests;
    std::vector<PlanProblem> want;
  };
  auto p1 = [](std::string t) { return PlanProblem{"p1", std::move(t)}; };
  // Puts "step 1" in front, so the text passed in must begin with the blank or colon that follows
  // the number: ": the condition minLevel needs..." becomes "step 1: the condition minLevel
  // needs...".
  auto s1 = [](std::string t) { return PlanProblem{"p1", "step 1" + std::move(t)}; };
  const std::string title120(120, 'T');

  // The expected order is field rules first, then the canonical rule, then the steps. A goal of
  // 12.5 shows the first two in that order, and a quest id of 2^31 the last two. Within a quest
  // step the id comes first, then the action, then the index. The problem carries the plan's own
  // id even if that id is invalid, but an id that is not text is reported as empty.
  const Case cases[] = {
      // Whole-value refusals.
      {"not a table", Value("plan"), nullptr, {{"", kNotNamed}}},
      {"number", Value(3), nullptr, {{"", kNotNamed}}},
      {"a list", tbl({{1, "x"}}), nullptr, {{"", kNotNamed}}},
      {"a number key among names", with(lev, 5, 1), nullptr, {{"", kNotNamed}}},
      {"empty table",
       tbl({}),
       nullptr,
       {{"", kId},
        {"", kType},
        {"", kTitle},
        {"", kCharacter},
        {"", kRealm},
        {"", kFlavor},
        {"", kMode},
        {"", kKeep},
        {"", kSteps}}},
      {"valid leveling plan", lev, &known, {}},
      {"valid profession plan", prof, nullptr, {}},
      {"valid spec plan", spec, nullptr, {}},

      // id
      {"id starts with a hyphen", with(lev, "id", "-a"), nullptr, {{"-a", kId}}},
      {"id of 65 bytes", with(lev, "id", std::string(65, 'a')), nullptr, {{std::string(65, 'a'), kId}}},
      {"id of 64 bytes", with(lev, "id", std::string(64, 'a')), nullptr, {}},
      {"id with dots dashes underscores", with(lev, "id", "9a.b-c_d"), nullptr, {}},
      {"id with a blank", with(lev, "id", "a b"), nullptr, {{"a b", kId}}},
      {"id is a number", with(lev, "id", 7), nullptr, {{"", kId}}},
      {"empty id", with(lev, "id", ""), nullptr, {{"", kId}}},
      {"id with UTF-8", with(lev, "id", "Zo\xc3\xab"), nullptr, {{"Zo\xc3\xab", kId}}},

      // type, title, character, realm, flavor, mode, keep, home
      {"type in capitals", with(lev, "type", "Leveling"), nullptr, {p1(kType)}},
      {"title of 120 bytes", with(lev, "title", title120), nullptr, {}},
      {"title of 121 bytes", with(lev, "title", std::string(121, 'T')), nullptr, {p1(kTitle)}},
      {"title of 61 two-byte letters",
       with(lev, "title",
            [] {
              // Built in a loop because the repeat constructor of std::string repeats a single
              // byte only. 61 letters of two bytes make 122 bytes, just over the limit of 120.
              std::string s;
              for (int i = 0; i < 61; ++i) s += "\xc3\xa9";
              return s;
            }()),
       nullptr,
       {p1(kTitle)}},
      {"title of 60 two-byte letters",
       with(lev, "title",
            [] {
              // 60 letters of two bytes make exactly 120 bytes, the longest title that passes.
              std::string s;
              for (int i = 0; i < 60; ++i) s += "\xc3\xa9";
              return s;
            }()),
       nullptr,
       {}},
      {"title with a tab", with(lev, "title", "a\tb"), nullptr, {p1(kTitle)}},
      {"title with a line feed", with(lev, "title", "a\nb"), nullptr, {p1(kTitle)}},
      {"title with DEL", with(lev, "title", "a\x7f"), nullptr, {p1(kTitle)}},
      {"empty title", with(lev, "title", ""), nullptr, {p1(kTitle)}},
      {"character of 65 bytes", with(lev, "character", std::string(65, 'c')), nullptr, {p1(kCharacter)}},
      {"character missing", without(lev, "character"), nullptr, {p1(kCharacter)}},
      {"empty realm", with(lev, "realm", ""), nullptr, {}},
      {"realm missing", without(lev, "realm"), nullptr, {p1(kRealm)}},
      {"realm of 65 bytes", with(lev, "realm", std::string(65, 'r')), nullptr, {p1(kRealm)}},
      {"realm with a control byte", with(lev, "realm", "a\x01"), nullptr, {p1(kRealm)}},
      {"realm is a number", with(lev, "realm", 1), nullptr, {p1(kRealm)}},
      {"flavor retail", with(lev, "flavor", "retail"), nullptr, {p1(kFlavor)}},
      {"mode", with(lev, "mode", "sidetrip"), nullptr, {p1(kMode)}},
      {"mode side-trip", with(lev, "mode", "side-trip"), nullptr, {}},
      {"keep", with(lev, "keep", true), nullptr, {p1(kKeep)}},
      {"home guide", with(lev, "home", "guide"), nullptr, {}},
      {"home Guide", with(lev, "home", "Guide"), nullptr, {p1(kHome)}},
      {"home number", with(lev, "home", 1), nullptr, {p1(kHome)}},

      // profession rules
      {"profession home guide", with(prof, "home", "guide"), nullptr, {{"prof1", kProfHome}}},
      {"profession home Guide", with(prof, "home", "Guide"), nullptr, {{"prof1", kHome}, {"prof1", kProfHome}}},
      {"profession home number", with(prof, "home", 2), nullptr, {{"prof1", kHome}}},
      {"profession home professions", with(prof, "home", "professions"), nullptr, {}},
      {"profession missing fields",
       without(without(without(without(prof, "profession"), "strategy"), "from"), "goal"),
       nullptr,
       {{"prof1", kProfession}, {"prof1", kStrategy}, {"prof1", kFrom}, {"prof1", kGoal}}},
      {"profession name of 65 bytes",
       with(prof, "profession", std::string(65, 'p')),
       nullptr,
       {{"prof1", kProfession}}},
      {"goal 300", with(prof, "goal", 300), nullptr, {}},
      {"goal 1", with(prof, "goal", 1), nullptr, {}},
      {"goal 301", with(prof, "goal", 301), nullptr, {{"prof1", kGoal}}},
      {"goal 0", with(prof, "goal", 0), nullptr, {{"prof1", kGoal}}},
      {"goal 12.5",
       with(prof, "goal", 12.5),
       nullptr,
       {{"prof1", kGoal},
        {"prof1", "the plan cannot be written for the game: a number is not a whole number in range"}}},
      {"goal as text", with(prof, "goal", "300"), nullptr, {{"prof1", kGoal}}},
      {"profession rules only for profession plans", with(lev, "goal", 0), nullptr, {}},

      // canonical rule
      {"NaN anywhere",
       with(lev, "extra", nan),
       nullptr,
       {p1("the plan cannot be written for the game: a number is not a whole number in range")}},
      {"2^31 anywhere",
       with(lev, "extra", 2147483648.0),
       nullptr,
       {p1("the plan cannot be written for the game: a number is not a whole number in range")}},
      {"mixed table anywhere",
       with(lev, "extra", tbl({{1, 1}, {3, 3}})),
       nullptr,
       {p1("the plan cannot be written for the game: a table mixes a list with names")}},
      {"depth 13",
       with(lev, "extra",
            [] {
              // The plan table is depth 0 and the field extra depth 1, so twelve wrappings put the
              // number at depth 13, one more than allowed.
              Value v = 1;
              for (int i = 0; i < 12; ++i) v = tbl({{"a", v}});
              return v;
            }()),
       nullptr,
       {p1("the plan cannot be written for the game: the table is nested too deep")}},
      {"depth 12 passes",
       with(lev, "extra",
            [] {
              // One wrapping fewer than above leaves the number at depth 12, the deepest place
              // that passes.
              Value v = 1;
              for (int i = 0; i < 11; ++i) v = tbl({{"a", v}});
              return v;
            }()),
       nullptr,
       {}},

      // steps
      {"leveling without steps", without(lev, "steps"), nullptr, {p1(kSteps)}},
      {"leveling with empty steps", with(lev, "steps", tbl({})), nullptr, {p1(kSteps)}},
      {"steps not a list", with(lev, "steps", tbl({{"a", quest(100)}})), nullptr, {p1(kSteps)}},
      {"steps a string", with(lev, "steps", "x"), nullptr, {p1(kSteps)}},
      {"profession without steps", without(prof, "steps"), nullptr, {}},
      {"profession with empty steps", with(prof, "steps", tbl({})), nullptr, {}},
      {"profession with steps not a list", with(prof, "steps", "x"), nullptr, {{"prof1", kSteps}}},
      {"400 steps", with(lev, "steps", steps_of(400, quest(100))), nullptr, {}},
      {"401 steps", with(lev, "steps", steps_of(401, quest(100))), nullptr, {p1(kManySteps)}},
      {"401 steps still tested",
       with(lev, "steps", list([] {
              std::vector<Value> v(401, quest(100));
              // Index 400 is step 401, since steps are numbered from 1. Expecting its problem next
              // to the one about the count shows that steps beyond the limit are still checked.
              v[400] = Value(1);
              return v;
            }())),
       nullptr,
       {p1(kManySteps), p1(std::string("step 401") + kTarget)}},

      // step rules
      {"step not a table", with(lev, "steps", list({Value(1)})), nullptr, {s1(kTarget)}},
      {"step without target", with(lev, "steps", list({tbl({{"x", 1}})})), nullptr, {s1(kTarget)}},
      {"target not a table", with(lev, "steps", list({tbl({{"target", "quest"}})})), nullptr, {s1(kTarget)}},
      {"unknown kind", with(lev, "steps", list({step("npc")})), nullptr, {s1(kTarget)}},
      {"kind in capitals", with(lev, "steps", list({step("Quest", 100, "accept")})), nullptr, {s1(kTarget)}},
      {"no target but bad when", with(lev, "steps", list({tbl({{"when", 5}})})), nullptr, {s1(kTarget)}},
      {"quest id 0 and action done",
       with(lev, "steps", list({quest(0, "done")})),
       nullptr,
       {s1(" names no quest id"), s1(" must say accept, complete or turnin")}},
      {"quest without action",
       with(lev, "steps", list({step("quest", 100)})),
       nullptr,
       {s1(" must say accept, complete or turnin")}},
      {"quest id 2^31",
       with(lev, "steps", list({quest(2147483648.0)})),
       nullptr,
       {p1("the plan cannot be written for the game: a number is not a whole number in range"),
        s1(" names no quest id")}},
      {"third step numbered",
       with(lev, "steps", list({quest(100), quest(100), step("quest", 0, "accept")})),
       nullptr,
       {p1("step 3 names no quest id")}},
      {"quest turnin and complete",
       with(lev, "steps", list({quest(100, "turnin"), quest(100, "complete")})),
       nullptr,
       {}},
      {"quest not in index",
       with(lev, "steps", list({quest(300)})),
       &known,
       {s1(" names quest 300, which is not in Dovrane Suite's quest data")}},
      {"quest not in index, bad action",
       with(lev, "steps", list({quest(300, "x")})),
       &known,
       {s1(" must say accept, complete or turnin"),
        s1(" names quest 300, which is not in Dovrane Suite's quest data")}},
      {"quest in index", with(lev, "steps", list({quest(200)})), &known, {}},
      {"hunt plan ignores index", hunt, &known, {}},
      {"no index", with(lev, "steps", list({quest(300)})), nullptr, {}},
      {"index not loaded", with(lev, "steps", list({quest(300)})), &not_loaded, {}},
      {"talent without id", with(lev, "steps", list({step("talent")})), nullptr, {s1(" names no talent id")}},
      {"spec talent id 0",
       with(spec, "steps", list({step("talent", 0)})),
       nullptr,
       {{"s1", "step 1 names no talent id"}}},
      {"spec item step",
       with(spec, "steps", list({step("item", 5)})),
       nullptr,
       {{"s1", "step 1 of a talent plan must be a talent"}}},
      {"spec quest step",
       with(spec, "steps", list({quest(0)})),
       nullptr,
       {{"s1", "step 1 names no quest id"}, {"s1", "step 1 of a talent plan must be a talent"}}},
      {"free kinds",
       with(lev, "steps", list({step("place"), step("item"), step("recipe"), step("stop")})),
       nullptr,
       {}},

      // conditions
      {"when empty", with(lev, "steps", list({with_when(quest(100), tbl({}))})), nullptr, {}},
      {"when not a table",
       with(lev, "steps", list({with_when(quest(100), "x")})),
       nullptr,
       {s1(" has conditions that are not a table of named fields")}},
      {"when with number key",
       with(lev, "steps", list({with_when(quest(100), tbl({{1, 0}}))})),
       nullptr,
       {s1(" has conditions that are not a table of named fields")}},
      {"when mixing keys",
       with(lev, "steps", list({with_when(quest(100), tbl({{1, 0}, {"bogus", 1}}))})),
       nullptr,
       {p1("the plan cannot be written for the game: a table mixes a list with names"),
        s1(" has conditions that are not a table of named fields")}},
      {"minLevel 0 then unknown",
       with(lev, "steps", list({with_when(quest(100), tbl({{"minLevel", 0}, {"zone", 1}}))})),
       nullptr,
       {s1(": the condition minLevel needs a whole number above zero"),
        s1(" has a condition the add-on does not know: zone")}},
      {"level and quest conditions",
       with(lev, "steps",
            list({with_when(quest(100),
                            tbl({{"maxLevel", 60}, {"questDone", 5}, {"questNotDone", 6}, {"minLevel", 1}}))})),
       nullptr,
       {}},
      {"condition as text",
       with(lev, "steps", list({with_when(quest(100), tbl({{"questDone", "5"}}))})),
       nullptr,
       {s1(": the condition questDone needs a whole number above zero")}},
      {"haveItem id",
       with(lev, "steps", list({with_when(quest(100), tbl({{"haveItem", tbl({{"id", 5}})}}))})),
       nullptr,
       {}},
      {"haveItem count 2",
       with(lev, "steps", list({with_when(quest(100), tbl({{"haveItem", tbl({{"id", 5}, {"count", 2}})}}))})),
       nullptr,
       {}},
      {"haveItem count 0",
       with(lev, "steps", list({with_when(quest(100), tbl({{"haveItem", tbl({{"id", 5}, {"count", 0}})}}))})),
       nullptr,
       {s1(": the condition haveItem needs an item id (and a count above zero when it has one)")}},
      {"lackItem count text",
       with(lev, "steps", list({with_when(quest(100), tbl({{"lackItem", tbl({{"id", 5}, {"count", "2"}})}}))})),
       nullptr,
       {s1(": the condition lackItem needs an item id (and a count above zero when it has one)")}},
      {"haveItem no id",
       with(lev, "steps", list({with_when(quest(100), tbl({{"haveItem", tbl({{"count", 1}})}}))})),
       nullptr,
       {s1(": the condition haveItem needs an item id (and a count above zero when it has one)")}},
      {"haveItem not a table",
       with(lev, "steps", list({with_when(quest(100), tbl({{"haveItem", 5}}))})),
       nullptr,
       {s1(": the condition haveItem needs an item id (and a count above zero when it has one)")}},
      {"conditions in insertion order",
       with(lev, "steps", list({with_when(quest(100), tbl({{"b", 1}, {"a", 1}}))})),
       nullptr,
       {s1(" has a condition the add-on does not know: b"), s1(" has a condition the add-on does not know: a")}},
  };
  // The trace names the failing case, and EXPECT lets the loop go on, so one run shows each case
  // that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(qv::validate_plan(c.plan, c.quests)), texts(c.want));
  }
}

// Tests the rules for the file table around the plans: format, list of plans, number of plans,
// repeated ids and checksum. The quest index is null here, so quest ids play no part.
TEST(PlanRules, FileRules) {
  const Value a = plantest::leveling("a");
  const Value b = plantest::leveling("b");
  // make_plan_file sums the content as it is at this moment. A case that changes the result with
  // with() keeps the old checksum and therefore also gets the mismatch, unless the change removes
  // the checksum.
  auto file_of = [](std::vector<Value> plans) { return qv::make_plan_file(plans, "2024-03-05_14-07-09"); };
  const char* kFormat = "the plan file's format version must be 1";
  const char* kNoList = "the plan file has no list of plans";
  const char* kMismatch = "the plan file's check does not match what is in it";

  struct Case {
    const char* name;
    Value file;
    // Decides only what a missing checksum means: a mismatch when true, no problem when false. A
    // checksum that is present but wrong, empty or a number is refused even when this is false.
    bool require;
    std::vector<PlanProblem> want;
  };
  const Value good = file_of({a, b});
  // Order matters here too: format comes first, then the problems of the plans, and the checksum
  // last. Without a proper list of plans the check ends there, with no mismatch reported. A
  // repeated id is reported once for each later plan that has it, so a, b, a, a gives two
  // problems, while two plans that both lack an id do not count as repeated.
  const Case cases[] = {
      {"valid", good, true, {}},
      {"empty file", file_of({}), true, {}},
      {"not a table", Value("x"), true, {{"", "the plan file is not a table"}}},
      {"format 2", with(good, "format", 2), false, {{"", kFormat}, {"", kMismatch}}},
      {"format text", with(with(good, "format", "1"), "checksum", Value()), false, {{"", kFormat}}},
      {"no plans, bad format", tbl({{"format", 0}}), true, {{"", kFormat}, {"", kNoList}}},
      {"plans not a list", with(good, "plans", tbl({{"a", a}})), true, {{"", kNoList}}},
      {"plans keys 1 and 3", with(good, "plans", tbl({{1, a}, {3, b}})), true, {{"", kNoList}}},
      {"41 plans",
       file_of([&] {
         std::vector<Value> v;
         // Gives p0 to p40, each id different, so that the count of 41 is the only problem and the
         // rule on repeated ids stays out of it.
         for (int i = 0; i < 41; ++i) v.push_back(plantest::leveling(("p" + std::to_string(i)).c_str()));
         return v;
       }()),
       true,
       {{"", "the plan file has more than 40 plans"}}},
      {"two plans with one id", file_of({a, a}), true, {{"a", "two plans in the file have the same id"}}},
      {"duplicate ids",
       file_of({a, b, a, a}),
       true,
       {{"a", "two plans in the file have the same id"}, {"a", "two plans in the file have the same id"}}},
      {"plans without ids", file_of({without(a, "id"), without(b, "id")}), true, {{"", kId}, {"", kId}}},
      {"plan problems in order", file_of({with(a, "mode", "x"), Value(3)}), true, {{"a", kMode}, {"", kNotNamed}}},
      {"empty checksum", with(good, "checksum", ""), false, {{"", kMismatch}}},
      {"checksum a number", with(good, "checksum", 5), false, {{"", kMismatch}}},
      {"no checksum, not required", without(good, "checksum"), false, {}},
      {"no checksum, required", without(good, "checksum"), true, {{"", kMismatch}}},
      {"changed after summing", with(good, "stamp", "other"), false, {{"", kMismatch}}},
      {"cannot be checked",
       file_of({with(a, "goal", 1.5)}),
       true,
       {{"a", "the plan cannot be written for the game: a number is not a whole number in range"},
        {"", "the plan file cannot be checked: a number is not a whole number in range"}}},
      // The file's own check counts depth from the file table, two levels
      // above each plan: a plan may nest deeper than its file can be summed.
      {"plan nested 11 levels",
       file_of({with(a, "extra",
                     [] {
                       Value v = 1;
                       // Ten wrappings put the number at depth 11 of the plan, which the plan's
                       // own check accepts, but at 11 + 2 = 13 of the file, which is too deep to
                       // sum.
                       for (int i = 0; i < 10; ++i) v = tbl({{"a", v}});
                       return v;
                     }())}),
       true,
       {{"", "the plan file cannot be checked: the table is nested too deep"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(texts(qv::validate_plan_file(c.file, nullptr, c.require)), texts(c.want));
  }
}

// The other file tests pass no index, so this one shows that validate_plan_file hands its index
// down to the plans. Quest 100 is then refused, because the index is loaded but has no ids.
TEST(PlanRules, FileRulesPassTheQuestIndexOn) {
  const Value file = qv::make_plan_file({plantest::leveling("a")}, "s");
  const QuestIndex empty = index_of({});
  EXPECT_EQ(texts(qv::validate_plan_file(file, &empty, true)),
            "[a] step 1 names quest 100, which is not in Dovrane Suite's quest data\n");
}

// An id counts when its line starts with a capital T and one to twelve digits in brackets. Empty
// brackets, a letter among the digits, thirteen digits, a small t and text before the T are passed
// over. Carriage returns do no harm, and the last line needs no line feed.
TEST(QuestIndex, FromText) {
  const QuestIndex q = qv::quest_index_from_text(
      "T[123]=x\n"
      "T[99] = {}\r\n"
      "T[]=1\n"
      "T[12a]=1\n"
      "T[1234567890123]=1\n"
      "T[123456789012]=1\n"
      "T[1]\n"
      "T[7] \n"
      "x T[5]=1\n"
      "t[6]=1\n"
      "T[123]=again\n"
      "T[42]");
  EXPECT_TRUE(q.loaded);
  // 123 stands in two lines but only once in the set. 123456789012 does not fit in 32 bits, hence
  // the 64-bit type. T[42] and T[7] with a blank after it count, but the bare T[1] does not.
  EXPECT_EQ(q.ids, (std::set<std::int64_t>{7, 42, 99, 123, 123456789012}));
  // The same bare line on its own gives no id either, so its absence from the set above does not
  // depend on the lines around it.
  EXPECT_TRUE(qv::quest_index_from_text("T[1]").ids.empty());
  const QuestIndex none = qv::quest_index_from_text("");
  // loaded says that there was text to read, not that ids were found in it.
  EXPECT_TRUE(none.loaded);
  EXPECT_TRUE(none.ids.empty());
}

// Goes through the stages a game folder can be in: no data file, a file without ids, and a file
// with ids. Each stage builds on the files left by the one before, so the order of the steps
// matters.
TEST(QuestIndex, ReadFromGameFolder) {
  kivtest::TempDir dir;
  auto fs = qv::make_real_file_system();
  // Only the path is set up here; nothing has been written below it yet, which the first check
  // relies on.
  const qv::WowFlavor flavor{qv::Flavor::Forever, dir.sub("_forever_")};
  EXPECT_FALSE(qv::read_quest_index(*fs, flavor).loaded);  // no quest data add-on

  // The path below the game folder is fixed, and read_quest_index has to find the file there by
  // itself. A comment line as the only content makes the index loaded but empty.
  dir.write("_forever_/Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua", "-- none\n");
  QuestIndex q = qv::read_quest_index(*fs, flavor);
  EXPECT_TRUE(q.loaded);
  EXPECT_TRUE(q.ids.empty());
  // With a loaded index that holds nothing, every quest step of a leveling
  // plan is refused.
  EXPECT_EQ(qv::validate_plan(plantest::leveling(), &q).size(), 1u);

  // Replaces the file from before. The next read has to show the new ids, so a result remembered
  // from the earlier call would fail here.
  dir.write("_forever_/Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua", "T[100]={}\nT[5]={}\n");
  q = qv::read_quest_index(*fs, flavor);
  EXPECT_EQ(q.ids, (std::set<std::int64_t>{5, 100}));
  // The same plan that was refused against the empty index now passes, because its quest 100 is
  // listed.
  EXPECT_TRUE(qv::validate_plan(plantest::leveling(), &q).empty());
}
