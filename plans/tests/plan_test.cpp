// The typed plan: read once from a plan table, written back as the same
// table, and what one send of it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon_game.h"
#include "plan_builders.h"
#include "plans/plan.h"
#include "plans/plan_file.h"
#include "plans/plan_texts.h"
#include "plans/send_guides.h"
#include "plans/send_plans.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"

namespace plantypedtest {
namespace {

using plantest::tbl;

// Lists the keys in the order the table stores them. Comparing two such lists catches a moved
// field, which matters because the order decides the bytes of the plan file.
std::vector<std::string> keys_of(const qv::Value& table) {
  std::vector<std::string> keys;
  for (const auto& e : table.as_table().entries()) keys.emplace_back(e.key.as_string());
  return keys;
}

// A valid plan as another writer might lay it out: the steps in the middle,
// fields this program does not know, one of them a table.
qv::Value unusual_plan() {
  return tbl({{"type", "leveling"},
              {"note", "from a friend"},
              {"id", "odd1"},
              {"steps", plantest::list({plantest::quest(100)})},
              {"title", "Odd order"},
              {"character", "Kaela"},
              {"extra", tbl({{"colour", "red"}, {"size", 3}})},
              {"realm", ""},
              {"flavor", "era"},
              {"mode", "side-trip"},
              {"keep", "once"},
              {"home", "guide"}});
}

// The common fields become members, while text() finds the others by name. Writing the plan back
// must still put both kinds where they stood in the table.
TEST(TypedPlan, ReadOnceAndWrittenBackByteForByte) {
  const qv::Value value = unusual_plan();
  const qv::PlanRead read = qv::read_plan(value);
  ASSERT_TRUE(read.plan.has_value());
  EXPECT_TRUE(read.problems.empty());
  const qv::Plan& p = *read.plan;
  EXPECT_EQ(p.id, "odd1");
  EXPECT_EQ(p.type, "leveling");
  EXPECT_EQ(p.title, "Odd order");
  EXPECT_EQ(p.character, "Kaela");
  EXPECT_EQ(p.realm, "");
  EXPECT_EQ(p.flavor, "era");
  EXPECT_EQ(p.mode, "side-trip");
  EXPECT_EQ(p.keep, "once");
  EXPECT_EQ(p.text("note"), "from a friend");
  EXPECT_EQ(p.text("home"), "guide");
  EXPECT_EQ(p.text("extra"), "");  // a table, not a text
  EXPECT_EQ(qv::plan_game(p), qv::Flavor::ClassicEra);

  // The same table in the same order: the file's bytes and check are those
  // of the table that was read.
  const qv::Value back = qv::plan_value(p);
  EXPECT_EQ(keys_of(back), keys_of(value));
  // Both files get the same stamp "s", so the texts can differ only through the plan itself.
  const std::string want = qv::plans_file_text(qv::make_plan_file({value}, "s"));
  EXPECT_EQ(qv::plans_file_text(qv::make_plan_file({back}, "s")), want);

  // Read back out of a checked file, it is the same plan again.
  const qv::Value file = qv::make_plan_file({value, plantest::leveling("p2")}, "s");
  // This goes through the whole file instead of a single table: typed plans come out in file
  // order, and writing them again under the same stamp gives the same text.
  const std::vector<qv::Plan> plans = qv::plans_of_checked_file(file);
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[1].id, "p2");
  EXPECT_EQ(qv::plans_file_text(qv::make_plan_file(qv::plan_values(plans), "s")), qv::plans_file_text(file));
  // A value that is not a plan file gives an empty list, so a caller cannot tell it from a file
  // without plans by this result alone.
  EXPECT_TRUE(qv::plans_of_checked_file(qv::Value("not a file")).empty());
}

TEST(TypedPlan, SettingAFieldKeepsItsPlaceOrAddsItLast) {
  // The dereference relies on the unusual plan passing the rules, since a table with problems
  // gives no plan.
  qv::Plan p = *qv::read_plan(unusual_plan()).plan;
  p.set("note", "changed");
  p.set("class", "HUNTER");
  // A common field is changed through its member, not through set(), and must still be written at
  // its old place between "steps" and "character".
  p.title = "New title";
  const qv::Value v = qv::plan_value(p);
  std::vector<std::string> want = keys_of(unusual_plan());
  // "class" was not in the table that was read, so it goes after "home", the last key there.
  want.push_back("class");
  EXPECT_EQ(keys_of(v), want);
  EXPECT_EQ(string_field(v, "note"), "changed");
  EXPECT_EQ(string_field(v, "title"), "New title");
}

// A plan that was not read from a table has no order to keep, so the writer uses a fixed one: the
// common fields, then the fields given to set() in the order of the calls, then the steps.
TEST(TypedPlan, AMadePlanWritesTheCommonFieldsFirstAndItsStepsLast) {
  qv::Plan p;
  p.id = "m1";
  p.type = "profession";
  p.title = "Cooking to 300";
  p.character = "Brin";
  p.flavor = "forever";
  p.mode = "replan";
  p.keep = "saved";
  p.set("home", "professions");
  p.set("goal", 300);
  // The realm was never assigned, yet its key is written. The steps were not assigned either, and
  // their key is left out.
  EXPECT_EQ(keys_of(qv::plan_value(p)), (std::vector<std::string>{"id", "type", "title", "character", "realm", "flavor",
                                                                  "mode", "keep", "home", "goal"}));
  // An empty list is still a value: once assigned, the "steps" key appears, and it comes after
  // "goal" although that was set earlier.
  p.steps = plantest::list({});
  EXPECT_EQ(keys_of(qv::plan_value(p)).back(), "steps");

  // The flavor word must match exactly. "Era" with a capital names no game, just like an empty
  // word, so a caller has to handle a plan without a game.
  for (const auto& [word, game] :
       std::vector<std::pair<std::string, std::optional<qv::Flavor>>>{{"era", qv::Flavor::ClassicEra},
                                                                      {"forever", qv::Flavor::Forever},
                                                                      {"Era", std::nullopt},
                                                                      {"", std::nullopt}}) {
    p.flavor = word;
    EXPECT_EQ(qv::plan_game(p), game) << word;
  }
}

TEST(TypedPlan, ATableThatBreaksARuleGivesEveryProblemAndNoPlan) {
  // The first two are not plan tables at all, one a text and one a list. The others are a valid
  // plan with one field spoiled: no realm value, steps that are a number, and a goal that is not
  // whole.
  const std::vector<qv::Value> broken = {
      qv::Value("text"),
      plantest::list({qv::Value("a")}),
      plantest::with(plantest::leveling(), "realm", qv::Value()),
      plantest::with(plantest::leveling(), "steps", qv::Value(7)),
      plantest::with(plantest::leveling(), "goal", qv::Value(1.5)),
  };
  for (const qv::Value& v : broken) {
    const qv::PlanRead read = qv::read_plan(v);
    EXPECT_FALSE(read.plan.has_value());
    EXPECT_FALSE(read.problems.empty());
    // Reading adds no rules of its own and drops none: its problems are those of validate_plan, in
    // the same order.
    EXPECT_EQ(read.problems, qv::validate_plan(v));
  }
  // The quest index is one of the rules read at the edge.
  qv::QuestIndex quests;
  // The index knows quest 200 alone, while the plan's first step names quest 100. That is the
  // plan's one fault, so exactly one problem must come back.
  quests.loaded = true;
  quests.ids = {200};
  const qv::PlanRead read = qv::read_plan(plantest::leveling(), &quests);
  EXPECT_FALSE(read.plan.has_value());
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].text, "step 1 names quest 100, which is not in Dovrane Suite's quest data");
}

// The writers check typed plans: the rule book gives a typed plan the
// problems its table gets, for plans whose fields are all text (the form a
// typed plan can hold) and for those whose untyped parts break a rule.
TEST(TypedPlan, TheRuleBookJudgesATypedPlanAsItsTable) {
  using plantest::with;
  const qv::Value prof = plantest::profession_plan();
  // Sound and broken tables are mixed on purpose. Some break two rules at once, such as a wrong
  // flavor with a wrong mode, so a typed check that stops early or reports in another order would
  // show.
  const std::vector<qv::Value> tables = {
      plantest::leveling(),
      unusual_plan(),
      prof,
      with(plantest::leveling("bad id!"), "title", ""),
      with(with(plantest::leveling(), "flavor", "Era"), "mode", "later"),
      with(plantest::leveling(), "home", "nowhere"),
      with(with(prof, "strategy", "slowest"), "from", "nowhere"),
      with(with(prof, "goal", 301), "home", "guide"),
      with(prof, "goal", 2.5),
      with(prof, "profession", std::string(65, 'x')),
      with(plantest::leveling(), "extra", 0.5),
      with(plantest::leveling(), "steps", plantest::list({})),
      with(plantest::leveling(), "steps", plantest::list({plantest::step("talent")})),
      with(plantest::plan("s1", "spec", {plantest::quest(5)}), "realm", "Oak\nvale"),
  };
  for (const qv::Value& table : tables) {
    SCOPED_TRACE(qv::string_field(table, "id") + " " + qv::string_field(table, "title"));
    // read_plan gives no plan for a broken table, so the test helper makes the typed plan here,
    // whatever the rules say about it.
    const qv::Plan typed = plantest::typed(table);
    EXPECT_EQ(qv::validate_plan(typed), qv::validate_plan(table));
    qv::QuestIndex quests;
    // A loaded index without ids makes quest steps fail: quest 100 of the leveling plan is not in
    // it. This takes the comparison through the quest check as well.
    quests.loaded = true;
    EXPECT_EQ(qv::validate_plan(typed, &quests), qv::validate_plan(table, &quests));
  }
}

TEST(TypedPlan, SummariesOfTypedPlansMatchThoseOfTheirTables) {
  const kiv::PlanFor target{qv::Flavor::Forever, "Brin", ""};
  const kiv::SendGuide* hyjal = nullptr;
  for (const kiv::SendGuide& g : kiv::send_guides())
    if (g.id == "forever/50-60/mount-hyjal") hyjal = &g;
  // The guide is dereferenced in the cases below, so the test has to stop here if the list no
  // longer holds that id.
  ASSERT_NE(hyjal, nullptr);
  const qv::Value spec = plantest::plan("t1", "spec", {plantest::step("talent", 5), plantest::step("talent", 6)});
  const struct {
    qv::Plan plan;
    std::string want;
  } cases[] = {
      {kiv::plan_for_guide(target, *hyjal, "0"), "Guide: Mount Hyjal (levels 56 to 58)."},
      {kiv::plan_for_profession(target, "Tailoring", "fastest", "scratch", 300, "0"),
       "Tailoring: Fastest, from scratch, goal 300."},
      {*qv::read_plan(spec).plan, "2 talent points."},
      {*qv::read_plan(plantest::plan("h1", "hunt", {plantest::quest(1)})).plan, "1 step."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kiv::plan_summary(c.plan), c.want);
    // The second summary is made after a trip through the table. It fails if the summary uses
    // something plan_value does not write, or if a plan built by these functions breaks a rule and
    // cannot be read back.
    EXPECT_EQ(kiv::plan_summary(*qv::read_plan(qv::plan_value(c.plan)).plan), c.want);
  }
}

// One send reads the quest data once, and leaves the other plans of the file
// as they were.
TEST(TypedPlan, OneSendReadsTheQuestDataOnce) {
  plantest::Game g;
  kivtest::FixedClock clock;
  // The leveling plan names quest 100, so the quest data must hold it or the send would be
  // refused.
  kivtest::GameFixture::write_file(g.forever_dir + "/Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua",
                                   "T[100] = {}\n");
  // This plan goes straight into the Classic Era file, so the later send to that game finds a plan
  // with unknown fields and must carry it over.
  const qv::Value older = unusual_plan();
  ASSERT_EQ(
      qv::write_plans_addon(kivtest::FaultFs(), g.era, plantest::typed(std::vector<qv::Value>{older}), "s").status,
      qv::PlanSendStatus::Sent);

  kivtest::FaultFs fs;
  // Each hook answers to one numbered read of Quests.lua. Three are set so that a second or third
  // read would raise the count too, where a single hook would hide it.
  int reads = 0;
  for (int nth = 1; nth <= 3; ++nth)
    fs.before(
        kivtest::FsOp::Read, nth, [&reads](const std::string&) { ++reads; }, "Quests.lua");
  const qv::Plan plan = *qv::read_plan(plantest::leveling("new1")).plan;
  const kiv::PlanSendOutcome out = kiv::send_plan_to_game(fs, g.install(), plan, clock);
  ASSERT_TRUE(out.ok) << out.headline;
  EXPECT_EQ(reads, 1);

  // The flavor field picks the game: "new1" went to the other game's file, so the listing below
  // has just the older plan and "new2".
  const qv::Plan era_plan = *qv::read_plan(plantest::with(plantest::leveling("new2"), "flavor", "era")).plan;
  ASSERT_TRUE(kiv::send_plan_to_game(kivtest::FaultFs(), g.install(), era_plan, clock).ok);
  const kiv::PlansInGame listing = kiv::plans_in_game(kivtest::FaultFs(), g.install(), qv::Flavor::ClassicEra);
  ASSERT_EQ(listing.rows.size(), 2u);
  EXPECT_TRUE(qv::equal(qv::plan_value(listing.rows[0].plan), older));
  // The order is checked as well as the content: the steps must still be in the middle and the
  // unknown fields at their places.
  EXPECT_EQ(keys_of(qv::plan_value(listing.rows[0].plan)), keys_of(older));
}

}  // namespace
}  // namespace plantypedtest
