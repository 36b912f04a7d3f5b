/*
 * Applies the talent rules and keeps the player's plan as a list of talent ids, one entry a point,
 * in the order taken. One rule judges a single point against a tally of the points before it;
 * checking a list replays it from the start with that rule. Adding asks the rule about one more
 * point, while taking back and replacing a list replay the whole list. The list changes only after
 * an Allowed verdict or on reset, so a stored plan obeys the rules. Ranks, splits and level rows
 * are worked out from the list on each call.
 */
#include "talents/talent_plan.h"

#include <algorithm>
#include <map>

namespace kiv {

const char* talent_verdict_name(TalentVerdictCode code) {
  switch (code) {
    case TalentVerdictCode::Allowed: return "allowed";
    case TalentVerdictCode::NotOfClass: return "not-of-class";
    case TalentVerdictCode::RanksFull: return "ranks-full";
    case TalentVerdictCode::PlanFull: return "plan-full";
    case TalentVerdictCode::LevelFull: return "level-full";
    case TalentVerdictCode::GateNotMet: return "gate-not-met";
    case TalentVerdictCode::NoArrow: return "no-arrow";
    case TalentVerdictCode::NothingToTakeBack: return "nothing-to-take-back";
    case TalentVerdictCode::BreaksLater: return "breaks-later";
  }
  // Reached only by a number outside the enum, such as one made by a cast.
  return "unknown";
}

namespace {

using Tally = std::map<int, int>;

// A talent without an entry counts as 0, and looking it up adds no entry.
int tally_of(const Tally& tally, int id) {
  const auto it = tally.find(id);
  return it == tally.end() ? 0 : it->second;
}

Tally tally_points(const std::vector<int>& points) {
  Tally tally;
  for (int id : points) ++tally[id];
  return tally;
}

// Whether one point of the talent may be spent after the tallied points:
// NotOfClass, RanksFull, GateNotMet, NoArrow or Allowed.
TalentVerdict point_rule(const TalentClass& cls, int id, const Tally& tally) {
  // The code starts as Allowed and the first rule broken returns, so one verdict names one reason.
  TalentVerdict v;
  v.talent = id;
  const Talent* t = cls.find(id);
  if (!t) {
    v.code = TalentVerdictCode::NotOfClass;
    return v;
  }
  // The tally leaves out the point being asked about: with 3 ranks at most, the third passes on a
  // count of 2 and a fourth is refused on 3.
  if (tally_of(tally, id) >= t->max_rank) {
    v.code = TalentVerdictCode::RanksFull;
    return v;
  }
  // Every gate must be met. A group the class does not have sums to 0, so a gate on it that needs
  // points stays shut.
  for (const TalentGate& g : t->gates) {
    int sum = 0;
    const auto group = cls.groups.find(g.group);
    if (group != cls.groups.end())
      for (int member : group->second) sum += tally_of(tally, member);
    if (sum < g.points) {
      v.code = TalentVerdictCode::GateNotMet;
      v.needed = g.points;
      v.has = sum;
      v.tree = t->tree;
      return v;
    }
  }
  // One satisfied arrow is enough, and a talent without arrows needs none.
  if (!t->arrows.empty()) {
    const bool any = std::any_of(t->arrows.begin(), t->arrows.end(),
                                 [&](const TalentArrow& a) { return tally_of(tally, a.talent) >= a.rank; });
    if (!any) {
      v.code = TalentVerdictCode::NoArrow;
      v.arrows = t->arrows;
      return v;
    }
  }
  return v;
}

}  // namespace

// Order matters, because each point sees only those before it. If B needs two ranks of A, the list
// A, A, B passes and A, B, A fails at point 2.
TalentVerdict check_talent_points(const TalentClass& cls, const TalentRules& rules, const std::vector<int>& points) {
  TalentVerdict v;
  if (points.size() > static_cast<std::size_t>(std::max(rules.max_points, 0))) {
    v.code = TalentVerdictCode::PlanFull;
    // Names the first point over the limit: 52 when 51 are allowed.
    v.point = rules.max_points + 1;
    return v;
  }
  Tally tally;
  for (std::size_t i = 0; i < points.size(); ++i) {
    TalentVerdict p = point_rule(cls, points[i], tally);
    if (p.code != TalentVerdictCode::Allowed) {
      p.point = static_cast<int>(i) + 1;
      return p;
    }
    ++tally[points[i]];
  }
  return v;
}

// The class is kept by address and must outlive the plan; the rules are copied.
TalentPlan::TalentPlan(const TalentClass& cls, const TalentRules& r)
    : talent_class_(&cls), rules_(r), level_(r.max_level) {}

int TalentPlan::rank(int id) const { return static_cast<int>(std::count(points_.begin(), points_.end(), id)); }

int TalentPlan::spent(int tree) const {
  int n = 0;
  for (int id : points_) {
    const Talent* t = talent_class_->find(id);
    if (t && t->tree == tree) ++n;
  }
  return n;
}

int TalentPlan::points_available() const { return rules_.points_at(level_); }

// Goes below zero when the level is lowered under a full plan: 51 points at level 20, which gives
// 11, leave -40.
int TalentPlan::points_left() const { return points_available() - static_cast<int>(points_.size()); }

TalentVerdict TalentPlan::can_add(int id) const {
  TalentVerdict v;
  v.talent = id;
  if (!talent_class_->find(id)) {
    v.code = TalentVerdictCode::NotOfClass;
    return v;
  }
  if (static_cast<long long>(points_.size()) >= rules_.max_points) {
    v.code = TalentVerdictCode::PlanFull;
    return v;
  }
  TalentVerdict p = point_rule(*talent_class_, id, tally_points(points_));
  if (p.code != TalentVerdictCode::Allowed) return p;
  // The level is asked last, so LevelFull is answered only when nothing else stands in the way of
  // the point.
  if (static_cast<long long>(points_.size()) >= points_available()) {
    v.code = TalentVerdictCode::LevelFull;
    return v;
  }
  return v;
}

// Tries the removal on a copy: the talent's last point is taken out and all the others are checked
// again in order.
TalentVerdict TalentPlan::can_remove(int id) const {
  TalentVerdict v;
  v.talent = id;
  if (!talent_class_->find(id)) {
    v.code = TalentVerdictCode::NotOfClass;
    return v;
  }
  const auto last = std::find(points_.rbegin(), points_.rend(), id);
  if (last == points_.rend()) {
    v.code = TalentVerdictCode::NothingToTakeBack;
    return v;
  }
  std::vector<int> without = points_;
  // Turns the reverse position into a forward index. In 7, 9, 7, 4 the last 7 is one step from the
  // end, so the index is 4 - 1 - 1 = 2.
  without.erase(without.begin() + (points_.rend() - last - 1));
  const TalentVerdict check = check_talent_points(*talent_class_, rules_, without);
  if (check.code != TalentVerdictCode::Allowed) {
    v.code = TalentVerdictCode::BreaksLater;
    v.blocker = check.talent;
    // Counts in the shortened list, so the blocker stands one place later in the plan itself.
    v.point = check.point;
  }
  return v;
}

int TalentPlan::gate_points(int id) const {
  const Talent* t = talent_class_->find(id);
  int most = 0;
  if (t)
    for (const TalentGate& g : t->gates) most = std::max(most, g.points);
  return most;
}

// Each point takes the next level and the running count of its talent: from level 10, the list 7,
// 9, 7 gives levels 10, 11, 12 and ranks 1, 1, 2.
std::vector<TalentOrderRow> TalentPlan::order() const {
  std::vector<TalentOrderRow> rows;
  std::map<int, int> seen;
  for (std::size_t i = 0; i < points_.size(); ++i)
    rows.push_back(TalentOrderRow{rules_.first_level + static_cast<int>(i), points_[i], ++seen[points_[i]]});
  return rows;
}

std::string TalentPlan::split() const {
  return std::to_string(spent(0)) + " / " + std::to_string(spent(1)) + " / " + std::to_string(spent(2));
}

void TalentPlan::set_level(int l) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. Planned points stay even when the new level gives fewer.
  level_ = std::clamp(l, rules_.first_level, std::max(rules_.first_level, rules_.max_level));
}

TalentVerdict TalentPlan::add(int id) {
  TalentVerdict v = can_add(id);
  if (v.code == TalentVerdictCode::Allowed) points_.push_back(id);
  return v;
}

TalentVerdict TalentPlan::remove(int id) {
  TalentVerdict v = can_remove(id);
  if (v.code == TalentVerdictCode::Allowed) {
    const auto last = std::find(points_.rbegin(), points_.rend(), id);
    // The base of a reverse iterator lies one past its element, so stepping on once first makes it
    // point at the element to erase. The Allowed verdict means there is one.
    points_.erase(std::next(last).base());
  }
  return v;
}

void TalentPlan::reset() { points_.clear(); }

TalentVerdict TalentPlan::set_points(const std::vector<int>& list) {
  TalentVerdict v = check_talent_points(*talent_class_, rules_, list);
  if (v.code != TalentVerdictCode::Allowed) return v;
  points_ = list;
  // The level at which the last point is earned: 51 points from level 10 need level 60. The level
  // is only raised to this, and a refused list changes neither points nor level.
  const int lowest = rules_.first_level + static_cast<int>(points_.size()) - 1;
  if (level_ < lowest) level_ = std::clamp(lowest, rules_.first_level, std::max(rules_.first_level, rules_.max_level));
  return v;
}

TalentVerdict TalentPlan::load(const TalentBuild& build) { return set_points(build.points); }

}  // namespace kiv
