// The talent rules as the planner applies them, and the plan the player
// edits: every change is checked point by point and answered with a verdict.
#pragma once

#include <string>
#include <vector>

#include "talents/talent_data.h"

namespace kiv {

// The code of a talent-rule check; kivtool prints the number.
enum class TalentVerdictCode : int {
  Allowed = 0,
  NotOfClass = 1,  // not a talent of the class
  RanksFull = 2,   // every rank taken
  PlanFull = 3,
  LevelFull = 4,  // the level gives no further point
  GateNotMet = 5,
  NoArrow = 6,            // no arrow satisfied
  NothingToTakeBack = 7,  // no point to take back
  BreaksLater = 8,        // taking the point back would break a later one
};

// "allowed", "not-of-class", "ranks-full", "plan-full", "level-full",
// "gate-not-met", "no-arrow", "nothing-to-take-back" or "breaks-later".
const char* talent_verdict_name(TalentVerdictCode code);

// The answer of every talent-rule check.
struct TalentVerdict {
  TalentVerdictCode code = TalentVerdictCode::Allowed;
  int talent = 0;
  int needed = 0;
  int has = 0;
  int tree = 0;
  std::vector<TalentArrow> arrows;
  int blocker = 0;
  int point = 0;
};

struct TalentOrderRow {
  int level = 0;
  int talent = 0;
  int rank = 0;
};

// Checks a whole point list (the level plays no part).
TalentVerdict check_talent_points(const TalentClass& cls, const TalentRules& rules, const std::vector<int>& points);

class TalentPlan {
 public:
  TalentPlan(const TalentClass& cls, const TalentRules& rules);

  const TalentClass* talent_class() const { return talent_class_; }
  const TalentRules& rules() const { return rules_; }
  // The talents in the order they were taken, one entry a point.
  const std::vector<int>& points() const { return points_; }
  int level() const { return level_; }

  int rank(int id) const;
  int spent(int tree) const;
  int points_available() const;
  int points_left() const;
  TalentVerdict can_add(int id) const;
  TalentVerdict can_remove(int id) const;
  int gate_points(int id) const;
  std::vector<TalentOrderRow> order() const;
  std::string split() const;

  void set_level(int level);
  TalentVerdict add(int id);
  TalentVerdict remove(int id);
  void reset();
  TalentVerdict set_points(const std::vector<int>& points);
  TalentVerdict load(const TalentBuild& build);

 private:
  const TalentClass* talent_class_ = nullptr;
  TalentRules rules_;
  std::vector<int> points_;
  int level_ = 60;
};

}  // namespace kiv
