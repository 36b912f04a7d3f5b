// The planner's words, each function over a table of exact texts.
#include <gtest/gtest.h>

#include "talent_fixture.h"
#include "talents/talent_texts.h"

namespace {

using kiv::TalentGame;
using kiv::TalentPlan;
using kiv::TalentVerdict;

// The small data must hold this class, because the pointer from find is dereferenced at once. The
// result refers into that shared data, so tests that change a class copy it first.
const kiv::TalentClass& era_druid() { return *talenttest::small_data().find(TalentGame::Era, "DRUID"); }
const kiv::TalentClass& hunter() { return *talenttest::small_data().find(TalentGame::Forever, "HUNTER"); }
const kiv::TalentRules& rules(TalentGame g) { return talenttest::small_data().rules_of(g); }

// Gives a fresh plan per call, at level 60 and without points, so one test's changes do not reach
// another.
TalentPlan druid_plan() { return TalentPlan(era_druid(), rules(TalentGame::Era)); }

TEST(TalentTexts, PointsAndArrows) {
  // Only exactly 1 takes the singular; 0 and -1 both read "points".
  const std::vector<std::pair<int, std::string>> counts = {
      {1, "1 point"}, {0, "0 points"}, {2, "2 points"}, {-1, "-1 points"}};
  for (const auto& [n, text] : counts) EXPECT_EQ(kiv::talent_points_text(n), text);

  const TalentPlan bm(hunter(), rules(TalentGame::Forever));
  // An arrow whose talent the class lacks is dropped together with its joining word: 999 before
  // 104970 leaves just the second name, and 999 alone leaves an empty text.
  const std::vector<std::pair<std::vector<kiv::TalentArrow>, std::string>> arrows = {
      {{}, ""},
      {{{999, 1}}, ""},
      {{{104961, 1}}, "Bestial Wrath 1/1"},
      {{{999, 1}, {104970, 1}}, "Bestial Swiftness 1/1"},
      {{{104961, 1}, {104970, 1}}, "Bestial Wrath 1/1 or Bestial Swiftness 1/1"},
  };
  for (const auto& [list, text] : arrows) EXPECT_EQ(kiv::talent_arrows_text(bm, list), text);
}

// The verdicts are built by hand instead of coming from the plan, which holds no points here. The
// words must therefore follow the verdict: code 2 on 787 reads 3/3 although no rank of it is
// planned.
TEST(TalentTexts, RefusalWords) {
  TalentPlan p = druid_plan();
  // Level 15 gives 15 - 10 + 1 = 6 points, the number that the text for code 4 quotes.
  p.set_level(15);
  // By number, so that a code past the last one is tried too.
  auto v = [](int code, int talent) {
    TalentVerdict r;
    r.code = static_cast<kiv::TalentVerdictCode>(code);
    r.talent = talent;
    return r;
  };
  TalentVerdict gate = v(5, 787);
  gate.needed = 5;
  gate.has = 4;
  // Tree 3 lies past the last index of three trees, so the sentence falls back to "its tree" in
  // place of a name.
  TalentVerdict gate_far = gate;
  gate_far.tree = 3;
  TalentVerdict arrows = v(6, 787);
  arrows.arrows = {{762, 5}, {761, 1}};
  TalentVerdict no_arrows = v(6, 787);
  TalentVerdict block = v(8, 761);
  block.blocker = 787;
  // Neither id belongs to the class, so both the talent and its blocker fall back to "That
  // talent".
  TalentVerdict block_unknown = v(8, 1);
  block_unknown.blocker = 2;

  // Codes 0 and 9 share the empty text: an allowed verdict has nothing to refuse, and a number
  // past the last code must not produce words either.
  const std::vector<std::pair<TalentVerdict, std::string>> cases = {
      {v(0, 762), ""},
      {v(9, 762), ""},
      {v(1, 5), "That talent is not in this class's trees."},
      {v(2, 787), "Improved Entangling Roots already has every rank (3/3)."},
      {v(2, 5), "That talent already has every rank."},
      {v(3, 762), "The plan is full: 51 points, one a level from 10 to 60."},
      {v(4, 762), "Level 15 gives 6 points and all of them are planned. Pick a higher level to plan more."},
      {gate, "Improved Entangling Roots needs 5 points in Balance first (4 so far)."},
      {gate_far, "Improved Entangling Roots needs 5 points in its tree first (4 so far)."},
      {arrows, "Improved Entangling Roots needs Improved Wrath 5/5 or Nature's Grasp 1/1 first."},
      {no_arrows, "Improved Entangling Roots needs  first."},
      {v(7, 796), "Ferocity has no points in this plan."},
      {block, "Improved Entangling Roots needs this point of Nature's Grasp. Take that one back first."},
      {block_unknown, "That talent needs this point of That talent. Take that one back first."},
  };
  for (const auto& [verdict, text] : cases)
    EXPECT_EQ(kiv::talent_refusal_words(p, verdict), text) << kiv::talent_verdict_name(verdict.code);
}

TEST(TalentTexts, SummaryOrderAndNames) {
  TalentPlan p = druid_plan();
  p.set_level(10);
  p.add(762);
  EXPECT_EQ(kiv::talent_points_words(p), "Level 10: 1 point. 1 planned (1 / 0 / 0), 0 left.");
  p.set_level(60);
  // Brings Improved Wrath to five ranks before 787 is added, because that talent's gate needs 5
  // points in Balance. With one point of 796 this makes seven points, split 6 / 1 / 0, and 51 - 7
  // = 44 left.
  for (int id : {762, 762, 762, 762, 787, 796}) p.add(id);
  EXPECT_EQ(kiv::talent_points_words(p), "Level 60: 51 points. 7 planned (6 / 1 / 0), 44 left.");
  EXPECT_EQ(kiv::talent_default_plan_name(p), "Druid 6 / 1 / 0");
  TalentPlan over = druid_plan();
  for (const auto& tree : over.talent_class()->trees)
    for (int id : tree.talents)
      while (over.points().size() < 12 && over.add(id).code == kiv::TalentVerdictCode::Allowed) {}
  // Makes sure the fill loop reached its limit; had it stopped earlier, the split and surplus
  // expected below would not hold.
  ASSERT_EQ(over.points().size(), 12u);
  // Lowering the level keeps the planned points. Level 15 gives 6, so 12 planned points are
  // reported as 6 too many instead of as a negative number left.
  over.set_level(15);
  EXPECT_EQ(kiv::talent_points_words(over),
            "Level 15: 6 points. 12 planned (9 / 3 / 0), 6 more than this level gives.");

  // A row is level, talent, rank. An unknown talent still gets a line, with "?" for its name and 0
  // as its highest rank.
  const std::vector<std::pair<kiv::TalentOrderRow, std::string>> rows = {
      {{12, 762, 3}, "Level 12: Improved Wrath 3/5"},
      {{14, 4242, 1}, "Level 14: ? 1/0"},
  };
  for (const auto& [row, text] : rows) EXPECT_EQ(kiv::talent_order_words(p, row), text);

  // 796 is the seventh point and the first comes at level 10, hence level 16.
  EXPECT_EQ(kiv::talent_added_words(p, 796), "Level 16: Ferocity 1/5.");
  EXPECT_EQ(kiv::talent_added_words(p, 4242), "");
  // Only the wording is tested: nothing has been removed, and the plan still holds five points of
  // 762.
  EXPECT_EQ(kiv::talent_removed_words(p, 762), "Improved Wrath: one point taken back.");
  EXPECT_EQ(kiv::talent_removed_words(p, 4242), "That talent: one point taken back.");
  TalentPlan first = druid_plan();
  first.add(762);
  EXPECT_EQ(kiv::talent_added_words(first, 762), "Level 10: Improved Wrath 1/5.");
}

TEST(TalentTexts, Tips) {
  TalentPlan p = druid_plan();
  p.add(762);
  const kiv::TalentTip wrath = kiv::talent_tip(p, 762);
  EXPECT_EQ(wrath.name, "Improved Wrath");
  EXPECT_EQ(wrath.rank, "Rank 1/5");
  EXPECT_EQ(wrath.needs, "");
  EXPECT_EQ(wrath.note, "Wrath casts faster.");
  EXPECT_EQ(wrath.hint, "Left-click adds a rank. Right-click takes one back.");
  // The tip states the whole requirement and not the progress, so it says 5 although one point in
  // Balance is already spent. The refusal words for the same gate add "so far".
  EXPECT_EQ(kiv::talent_tip(p, 787).needs, "Needs 5 points in Balance.");
  EXPECT_EQ(kiv::talent_tip(p, 787).note, "Roots hold longer.");

  // Joining the five fields checks in one go that an unknown talent leaves all of them empty.
  const kiv::TalentTip none = kiv::talent_tip(p, 4242);
  EXPECT_EQ(none.name + none.rank + none.needs + none.note + none.hint, "");

  const TalentPlan bm(hunter(), rules(TalentGame::Forever));
  EXPECT_EQ(kiv::talent_tip(bm, 104964).needs, "Needs Bestial Wrath 1/1 or Bestial Swiftness 1/1.");
  // Gate and arrow: two lines.
  kiv::TalentClass both = era_druid();
  // Index 2 must be talent 787 in the small Druid's list, as the tip below is asked for that id.
  // The arrow goes into a copy, so the shared data keeps 787 without one.
  both.talents[2].arrows = {{761, 1}};
  const TalentPlan bp(both, rules(TalentGame::Era));
  EXPECT_EQ(kiv::talent_tip(bp, 787).needs, "Needs 5 points in Balance.\nNeeds Nature's Grasp 1/1.");
}

TEST(TalentTexts, Builds) {
  kiv::TalentBuild b;
  b.name = "Feral leveling";
  // Counts from 0, so 1 is Feral Combat. The variants below copy this build and change one or two
  // fields, and 3 and -1 fall just outside the trees on either side.
  b.tree = 1;
  b.ordered = true;
  kiv::TalentBuild layout = b;
  layout.ordered = false;
  layout.description = "Cats.";
  kiv::TalentBuild outside = b;
  outside.tree = 3;
  kiv::TalentBuild negative = b;
  negative.tree = -1;
  const std::vector<std::pair<kiv::TalentBuild, std::string>> words = {
      {b, "Feral Combat: Feral leveling"},
      {layout, "Feral Combat: Feral leveling (level 60 layout only)"},
      {outside, "Feral leveling"},
      {negative, "Feral leveling"},
  };
  for (const auto& [build, text] : words) EXPECT_EQ(kiv::talent_build_words(era_druid(), build), text);
  // An empty tree name drops the prefix and its colon, just as a tree index out of range does.
  kiv::TalentClass nameless = era_druid();
  nameless.trees[1].name = "";
  EXPECT_EQ(kiv::talent_build_words(nameless, b), "Feral leveling");

  EXPECT_EQ(kiv::talent_build_loaded_words(b), "Loaded Feral leveling.");
  // The description comes before the layout note. The build above has neither, so its text ends
  // after the name.
  EXPECT_EQ(kiv::talent_build_loaded_words(layout),
            "Loaded Feral leveling. Cats. This build gives the level 60 layout only. The order shown is one the talent "
            "rules allow.");
}

TEST(TalentTexts, SendingWords) {
  EXPECT_EQ(kiv::talent_sent_words("Druid 31 / 20 / 0", "Zo"),
            "Sent \"Druid 31 / 20 / 0\" for Zo. It shows on Class & Spec in the game after you log in or type "
            "/reload. Dovrane Kiv never spends talent points: you do that yourself in the game.");
  using S = qv::PlanSendStatus;
  // Sent, NotAGameFolder and NotReadBack are expected to give no words, so a caller cannot take an
  // empty text to mean that the plan was sent.
  const std::vector<std::tuple<S, TalentGame, std::string>> failed = {
      {S::Sent, TalentGame::Era, ""},
      {S::Refused, TalentGame::Era, "The plan was refused, so nothing was sent."},
      {S::NotAGameFolder, TalentGame::Era, ""},
      {S::NoAddOnsFolder, TalentGame::Forever,
       "The WoW Forever folder has no Interface/AddOns folder yet. Start the game once, then try again. Nothing was "
       "sent."},
      {S::NoGameFolder, TalentGame::Era, "Classic Era was not found on this computer, so nothing was sent."},
      {S::NotWritten, TalentGame::Era, "The plan file could not be written. What was there before is still in place."},
      {S::NotReadBack, TalentGame::Era, ""},
  };
  for (const auto& [status, game, text] : failed) EXPECT_EQ(kiv::talent_send_failed_words(status, game), text);
  EXPECT_EQ(kiv::talent_no_game_words(), "World of Warcraft was not found on this computer, so nothing was sent.");
  EXPECT_EQ(kiv::talent_no_character_words(TalentGame::Forever),
            "Dovrane Kiv has not seen a WoW Forever character yet. Log in with Dovrane Suite turned on, log out, then "
            "come back here. You can still plan and copy the import text.");
  EXPECT_EQ(kiv::talent_wrong_class_words("Zo - Mirrow Deep", "Mage"),
            "Zo - Mirrow Deep is a Mage. Pick that class to send a plan to this character.");
}

}  // namespace
