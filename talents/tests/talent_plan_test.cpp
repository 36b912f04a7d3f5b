// The talent rules: one table of refusals in code order, the plan's queries
// and changes, and a property test over random legal plans.
#include <gtest/gtest.h>

#include <random>

#include "talent_fixture.h"
#include "talents/talent_code.h"
#include "talents/talent_plan.h"

namespace {

using kiv::TalentGame;
using kiv::TalentPlan;

const kiv::TalentClass& era_druid() { return *talenttest::small_data().find(TalentGame::Era, "DRUID"); }
const kiv::TalentClass& hunter() { return *talenttest::small_data().find(TalentGame::Forever, "HUNTER"); }
const kiv::TalentRules& rules(TalentGame g) { return talenttest::small_data().rules_of(g); }

// Adds the class's talents in tree order, each as often as the plan takes it,
// until the plan holds n points.
void fill_plan(TalentPlan& plan, std::size_t n) {
  for (bool added = true; added && plan.points().size() < n;) {
    added = false;
    for (const auto& tree : plan.talent_class()->trees)
      for (int id : tree.talents)
        if (plan.points().size() < n && plan.add(id).code == kiv::TalentVerdictCode::Allowed) added = true;
  }
}

TEST(TalentRules, PointsAtLevel) {
  const kiv::TalentRules& r = rules(TalentGame::Era);
  const std::vector<std::pair<int, int>> cases = {{-5, 0},  {8, 0},   {9, 0},   {10, 1},  {11, 2},
                                                  {30, 21}, {59, 50}, {60, 51}, {61, 51}, {1000, 51}};
  for (auto [level, points] : cases) EXPECT_EQ(r.points_at(level), points) << level;
}

// The refusals of every code, in code order.
TEST(TalentRules, RefusalCodesInOrder) {
  const kiv::TalentClass& druid = era_druid();
  const kiv::TalentRules& r = rules(TalentGame::Era);

  // 1: another class's talent, even on a full plan.
  kiv::TalentRules nineteen = r;  // a smaller cap, so that the class's talents fill the plan
  nineteen.max_points = 19;
  TalentPlan full(druid, nineteen);
  for (int id : {762, 762, 762, 762, 762, 761, 787, 787, 787, 796, 796, 796, 796, 796, 821, 821, 821, 821, 821})
    ASSERT_EQ(full.add(id).code, kiv::TalentVerdictCode::Allowed);
  ASSERT_EQ(full.points_left(), 0);
  EXPECT_EQ(full.can_add(104964).code, kiv::TalentVerdictCode::NotOfClass);
  EXPECT_EQ(full.can_add(104964).talent, 104964);
  // 3: the full plan refuses before ranks or gates.
  EXPECT_EQ(full.can_add(762).code, kiv::TalentVerdictCode::PlanFull);
  EXPECT_EQ(full.can_add(787).code, kiv::TalentVerdictCode::PlanFull);

  // 2: every rank taken.
  TalentPlan p(druid, r);
  p.add(761);
  const kiv::TalentVerdict two = p.can_add(761);
  EXPECT_EQ(two.code, kiv::TalentVerdictCode::RanksFull);
  EXPECT_EQ(two.talent, 761);

  // 4 against 5: at level 10 with one point spent.
  TalentPlan low(druid, r);
  low.set_level(10);
  ASSERT_EQ(low.add(762).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(low.can_add(762).code, kiv::TalentVerdictCode::LevelFull);
  EXPECT_EQ(low.can_add(787).code, kiv::TalentVerdictCode::GateNotMet);

  // 5: four points in Balance.
  TalentPlan gate(druid, r);
  for (int i = 0; i < 4; ++i) gate.add(762);
  const kiv::TalentVerdict five = gate.can_add(787);
  EXPECT_EQ(five.code, kiv::TalentVerdictCode::GateNotMet);
  EXPECT_EQ(five.needed, 5);
  EXPECT_EQ(five.has, 4);
  EXPECT_EQ(five.tree, 0);
  gate.add(761);
  EXPECT_EQ(gate.can_add(787).code, kiv::TalentVerdictCode::Allowed);

  // 6: no arrow satisfied; one is enough.
  TalentPlan bm(hunter(), rules(TalentGame::Forever));
  const kiv::TalentVerdict six = bm.can_add(104964);
  EXPECT_EQ(six.code, kiv::TalentVerdictCode::NoArrow);
  ASSERT_EQ(six.arrows.size(), 2u);
  EXPECT_EQ(six.arrows[0].talent, 104961);
  EXPECT_EQ(six.arrows[1].talent, 104970);
  EXPECT_EQ(bm.can_add(104961).code, kiv::TalentVerdictCode::NoArrow);  // Bestial Wrath needs Intimidation
  ASSERT_EQ(bm.add(104970).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(bm.add(104964).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(bm.add(104961).code, kiv::TalentVerdictCode::Allowed);

  // 7 and 8: taking back.
  EXPECT_EQ(gate.can_remove(796).code, kiv::TalentVerdictCode::NothingToTakeBack);
  gate.add(787);  // points: 762 x4, 761, 787
  const kiv::TalentVerdict eight = gate.can_remove(761);
  EXPECT_EQ(eight.code, kiv::TalentVerdictCode::BreaksLater);
  EXPECT_EQ(eight.blocker, 787);
  EXPECT_EQ(eight.point, 5);  // its place in the list without 761
  EXPECT_EQ(gate.remove(761).code, kiv::TalentVerdictCode::BreaksLater);
  EXPECT_EQ(gate.points().size(), 6u);

  // Arrow dependence: Intimidation's only satisfied arrow is Swiftness.
  const kiv::TalentVerdict arrow = bm.can_remove(104970);
  EXPECT_EQ(arrow.code, kiv::TalentVerdictCode::BreaksLater);
  EXPECT_EQ(arrow.blocker, 104964);
  EXPECT_EQ(arrow.point, 1);
  EXPECT_EQ(bm.can_remove(1).code, kiv::TalentVerdictCode::NotOfClass);
}

TEST(TalentPlanTest, NewPlanAndQueries) {
  TalentPlan p(era_druid(), rules(TalentGame::Era));
  EXPECT_EQ(p.level(), 60);
  EXPECT_EQ(p.points_available(), 51);
  EXPECT_EQ(p.points_left(), 51);
  EXPECT_EQ(p.split(), "0 / 0 / 0");
  EXPECT_EQ(p.gate_points(762), 0);
  EXPECT_EQ(p.gate_points(787), 5);
  EXPECT_EQ(p.gate_points(999), 0);

  for (int id : {762, 796, 762, 762, 821}) ASSERT_EQ(p.add(id).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(p.rank(762), 3);
  EXPECT_EQ(p.spent(0), 3);
  EXPECT_EQ(p.spent(1), 1);
  EXPECT_EQ(p.split(), "3 / 1 / 1");
  const std::vector<kiv::TalentOrderRow> order = p.order();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0].level, 10);
  EXPECT_EQ(order[0].rank, 1);
  EXPECT_EQ(order[3].level, 13);
  EXPECT_EQ(order[3].talent, 762);
  EXPECT_EQ(order[3].rank, 3);

  // Removing takes the latest point of the talent.
  ASSERT_EQ(p.remove(762).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(p.points(), (std::vector<int>{762, 796, 762, 821}));

  p.set_level(5);
  EXPECT_EQ(p.level(), 10);
  p.set_level(99);
  EXPECT_EQ(p.level(), 60);
  p.reset();
  EXPECT_TRUE(p.points().empty());
  EXPECT_EQ(p.level(), 60);
}

TEST(TalentPlanTest, SetPointsAndLevel) {
  const kiv::TalentClass& druid = era_druid();
  TalentPlan p(druid, rules(TalentGame::Era));
  // Every rank of the small Druid: 19 points.
  const std::vector<int> good = {762, 762, 762, 762, 762, 787, 787, 787, 761, 796,
                                 796, 796, 796, 796, 821, 821, 821, 821, 821};
  p.set_level(15);
  ASSERT_EQ(p.set_points(good).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(p.level(), 28);  // the lowest level with 19 points
  p.set_level(40);
  ASSERT_EQ(p.set_points(good).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(p.level(), 40);

  // 52 points: code 3 at point 52, plan unchanged.
  const kiv::TalentVerdict big = p.set_points(std::vector<int>(52, 762));
  EXPECT_EQ(big.code, kiv::TalentVerdictCode::PlanFull);
  EXPECT_EQ(big.point, 52);
  EXPECT_EQ(big.talent, 0);
  EXPECT_EQ(p.points(), good);

  // A failing point reports its place.
  const kiv::TalentVerdict late = p.set_points({762, 787});
  EXPECT_EQ(late.code, kiv::TalentVerdictCode::GateNotMet);
  EXPECT_EQ(late.point, 2);
  EXPECT_EQ(p.points(), good);

  // Empty list empties and keeps the level.
  ASSERT_EQ(p.set_points({}).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_TRUE(p.points().empty());
  EXPECT_EQ(p.level(), 40);

  // A full plan at a lower level.
  kiv::TalentRules nineteen = p.rules();  // a smaller cap, so that the class's talents fill the plan
  nineteen.max_points = 19;
  TalentPlan over(druid, nineteen);
  fill_plan(over, 19);
  ASSERT_EQ(over.points().size(), 19u);
  over.set_level(20);
  EXPECT_EQ(over.points_left(), -8);
  EXPECT_EQ(over.can_add(761).code, kiv::TalentVerdictCode::PlanFull);

  ASSERT_EQ(p.load(*druid.find_build("druid-roots")).code, kiv::TalentVerdictCode::Allowed);
  EXPECT_EQ(p.points().size(), 6u);
}

// Random plans grown by can_add: every prefix passes the list check and the
// build code reads back to the same points.
TEST(TalentPlanTest, RandomLegalPlansRoundTrip) {
  const kiv::TalentData& data = kiv::talent_data();
  ASSERT_TRUE(data.ok) << data.error;
  std::mt19937 rng(4711);
  for (int round = 0; round < 200; ++round) {
    const kiv::TalentClass& cls = data.classes[rng() % data.classes.size()];
    const kiv::TalentRules& r = data.rules_of(cls.game);
    TalentPlan plan(cls, r);
    plan.set_level(static_cast<int>(10 + rng() % 51));
    for (int step = 0; step < 80; ++step) {
      std::vector<int> open;
      for (const kiv::Talent& t : cls.talents)
        if (plan.can_add(t.id).code == kiv::TalentVerdictCode::Allowed) open.push_back(t.id);
      if (open.empty()) break;
      ASSERT_EQ(plan.add(open[rng() % open.size()]).code, kiv::TalentVerdictCode::Allowed);
      ASSERT_EQ(kiv::check_talent_points(cls, r, plan.points()).code, kiv::TalentVerdictCode::Allowed);
    }
    EXPECT_LE(static_cast<int>(plan.points().size()), plan.points_available());
    const std::string code = kiv::talent_import_text(cls, r, "Random", plan.points());
    const kiv::TalentImport back = kiv::read_talent_import_text(cls, r, code);
    ASSERT_TRUE(back.ok) << back.error << " " << code;
    EXPECT_EQ(back.points, plan.points());
    EXPECT_EQ(back.name, "Random");
  }
}

}  // namespace
