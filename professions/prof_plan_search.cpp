// The route search: the candidates a plan may use, the cheapest (or
// fastest) chain of them over the skill range, and its segments.
#include "professions/prof_plan_impl.h"

#include <algorithm>
#include <deque>

namespace kiv {

void ProfPlanner::Impl::search(std::int32_t start) {
  const std::int32_t g = goal_;
  std::vector<double> fees;
  for (const Candidate& c : candidates_) fees.push_back(fee_weight(c));
  for (std::int32_t i = std::max(start, 0); i < g; ++i) {
    if (!std::isfinite(cost_[i])) continue;
    std::int64_t next = kProfMaxSkill;
    for (const ProfRank& r : prof_->ranks) {
      if (r.max > i) {
        next = r.max;
        break;
      }
    }
    const std::int64_t end = std::min<std::int64_t>({g, next, static_cast<std::int64_t>(i) + engine_.max_segment});
    for (std::size_t ci = 0; ci < candidates_.size(); ++ci) {
      const Candidate& c = candidates_[ci];
      const ProfColours& col = c.colours;
      if (!(col.learn <= i && i < col.grey)) continue;
      double t = fees[ci], e = 0;
      for (std::int64_t k = i; k < end && col.learn <= k && k < col.grey; ++k) {
        const double chance = k < col.yellow ? 1.0
                                             : (static_cast<double>(col.grey) - static_cast<double>(k)) /
                                                   (static_cast<double>(col.grey) - col.yellow);
        if (!(chance > 0)) break;
        t += c.weight / chance;
        e += 1 / chance;
        // A near-grey stretch of gathers is not planned (the average only grows from here).
        if (c.node && e > kProfGatherMaxPerPoint * static_cast<double>(k + 1 - i)) break;
        if (cost_[i] + t < cost_[k + 1]) {
          cost_[k + 1] = cost_[i] + t;
          back_[k + 1] = {i, static_cast<std::int32_t>(ci), e};
        }
      }
    }
  }
}

std::int32_t ProfPlanner::Impl::reached_from(std::int32_t from) const {
  for (std::int32_t s = goal_; s > from; --s)
    if (std::isfinite(cost_[s])) return s;
  return from;
}

// The cheapest (or fastest) way from `from` towards `goal`, with recipes
// that have to be found only where nothing else reaches.
void ProfPlanner::Impl::search_plan(std::int32_t from, std::int32_t goal) {
  // Search tables: only here, where from < goal <= 300 keeps every index in range.
  for (double& c : cost_) c = std::numeric_limits<double>::infinity();
  for (Back& b : back_) b = Back{};
  cost_[from] = 0;
  std::vector<const ProfRecipe*> found;
  gather_candidates(found);
  search(from);
  std::int32_t reached = reached_from(from);
  auto gap_note = [&](std::int32_t a) {
    if (!gather_stop(a, goal))
      plan_.notes.push_back("No known recipe covers " + std::to_string(a) + "-" + std::to_string(goal) +
                            " with your options.");
  };
  if (reached < goal && !found.empty()) {
    for (const ProfRecipe* r : found)
      candidates_.push_back({r, nullptr, craft_weight(*r), prof_recipe_colours(input_, *r)});
    search(reached);
    const std::int32_t reached2 = reached_from(from);
    if (reached2 > reached) {
      plan_.drops_from = reached;
      plan_.uses_drops = true;
      plan_.notes.push_back("No trainer or vendor recipe covers " + std::to_string(reached) + "-" +
                            std::to_string(reached2) + "; those steps use recipes you have to find.");
      if (reached2 < goal) gap_note(reached2);
    } else if (reached2 < goal) {
      gap_note(reached2);
    }
    reached = std::max(reached, reached2);
  } else if (reached < goal) {
    gap_note(reached);
  }
  plan_.to = reached;
  if (plan_.to > from) add_segments(from);
}

// Where a gathering plan stops at `a` below `goal` because the nodes that go
// on are above the character's level: the notes say so, naming the node that
// turned too slow and the one the level keeps out. False when the level is
// not the reason.
bool ProfPlanner::Impl::gather_stop(std::int32_t a, std::int32_t goal) {
  const ProfNode* next = nullptr;
  for (const ProfNode* n : above_level_) {
    const ProfColours c = prof_node_colours(input_, *n);
    if (c.learn <= goal && a < c.grey && (!next || c.learn < prof_node_colours(input_, *next).learn)) next = n;
  }
  if (!next) return false;
  plan_.level_gap = true;
  plan_.gap_next = next->name;
  plan_.gap_next_level = node_level(*next);
  plan_.notes.push_back("Skill " + std::to_string(a) + " to " + std::to_string(goal) + " needs " +
                        std::string(prof_gather_things(prof_->name)) + " above your level.");
  // The last node still gives points past `a`, but too seldom to plan on.
  const ProfNode* last = nullptr;
  if (a > 0 && back_[a].candidate >= 0) last = candidates_[static_cast<std::size_t>(back_[a].candidate)].node;
  if (last && a < prof_node_colours(input_, *last).grey) plan_.gap_last = last->name;
  std::string why;
  if (!plan_.gap_last.empty())
    why = "Past " + std::to_string(a) + ", a skill point from " + plan_.gap_last + " takes more than " +
          std::to_string(static_cast<int>(kProfGatherMaxPerPoint)) + " gathers; ";
  why += why.empty() ? "Your level" : "your level";
  plan_.notes.push_back(
      why + " does not reach " + next->name +
      (plan_.gap_next_level > 0 ? " (level " + std::to_string(plan_.gap_next_level) + " and up)" : std::string()) +
      " yet.");
  return true;
}

// The nodes or recipes the search may use; recipes that have to be found
// go to `found`, for a second search.
void ProfPlanner::Impl::gather_candidates(std::vector<const ProfRecipe*>& found) {
  const Profession& p = *prof_;
  if (p.kind == "gathering") {
    const double w = score(0, engine_.seconds_per_node);
    for (const ProfNode& n : p.nodes) {
      if (!n.usable) continue;
      if (node_in_reach(n))
        candidates_.push_back({nullptr, &n, w, prof_node_colours(input_, n)});
      else
        above_level_.push_back(&n);
    }
  } else {
    for (const ProfRecipe& r : p.recipes) {
      const Usable u = recipe_usable(r, false);
      if (u == Usable::Yes)
        candidates_.push_back({&r, nullptr, craft_weight(r), prof_recipe_colours(input_, r)});
      else if (u == Usable::NeedsDrop && recipe_usable(r, true) == Usable::Yes)
        found.push_back(&r);
    }
  }
}

// The plan's segments from the search's way back from the skill reached.
void ProfPlanner::Impl::add_segments(std::int32_t from) {
  struct Piece {
    std::int32_t start, end, candidate;
    double crafts;
  };
  std::deque<Piece> pieces;
  std::int32_t s = plan_.to;
  while (back_[s].start >= 0) {
    pieces.push_front({back_[s].start, s, back_[s].candidate, back_[s].crafts});
    s = back_[s].start;
    if (s <= from) break;
  }
  std::vector<Piece> merged;
  for (const Piece& pc : pieces) {
    if (!merged.empty() && merged.back().candidate == pc.candidate) {
      merged.back().end = pc.end;
      merged.back().crafts += pc.crafts;
    } else {
      merged.push_back(pc);
    }
  }
  std::int32_t continent = -1;  // where the last gathering step sends the character first
  for (const Piece& pc : merged) {
    const Candidate& c = candidates_[static_cast<std::size_t>(pc.candidate)];
    ProfSegment seg;
    seg.from = pc.start;
    seg.to = pc.end;
    seg.expected = pc.crafts;
    seg.count = ceil_whole(pc.crafts - 0.05);
    if (c.node) {
      seg.name = c.node->name;
      seg.kind = "mine";
      seg.node = c.node;
      node_zones(*c.node, seg, continent);
      if (!seg.zones.empty()) continent = seg.zones.front().continent;
    } else {
      seg.name = c.recipe->name;
      seg.kind = c.recipe->target.empty() ? "craft" : "enchant";
      seg.recipe = c.recipe;
    }
    plan_.segments.push_back(std::move(seg));
  }
}

}  // namespace kiv
