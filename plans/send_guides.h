// The plans Dovrane Kiv makes itself: a leveling plan naming an in-game guide
// of WoW Forever, and a profession plan. Pure computation on constant data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "plans/plan.h"
#include "plans/plan_target.h"

namespace kiv {

// One leveling guide of WoW Forever.
struct SendGuide {
  std::string_view id;       // the guide's path in the in-game guide engine
  std::string_view title;    // the zone or zones it covers
  std::string_view faction;  // "Alliance", "Horde", or empty for both
  std::string_view races;    // race file names separated by commas; empty = all
  std::int32_t min_level;
  std::int32_t max_level;
};

// The 69 guides in table order (the first match for a level wins).
const std::vector<SendGuide>& send_guides();

// The 12 professions offered, in the order shown.
const std::vector<std::string>& send_professions();

// Whether a guide fits a character of that faction and race: an empty
// argument or an empty row field matches anything; a row's races are compared
// piece by piece (cut at commas, case matters, pieces not trimmed, an empty
// piece matches nothing).
bool send_guide_fits(const SendGuide& guide, std::string_view faction, std::string_view race);

// The guides of the table that fit a character of that faction and race, in
// table order.
std::vector<const SendGuide*> send_guides_for(std::string_view faction, std::string_view race);

// The first guide whose level range holds the level; null for a level of 0 or
// below, or one no guide covers.
const SendGuide* send_guide_for_level(const std::vector<const SendGuide*>& guides, std::int64_t level);

// "Title (levels A to B)", "Title (level A)", with ", Faction" before the ")"
// when asked for and the guide names one.
std::string send_guide_label(const SendGuide& guide, bool with_faction);

// The leveling plan for the target: the common head, home "guide", the
// guide's id and one "stop" step; make_guide_plan gives its table.
qv::Plan plan_for_guide(const PlanFor& target, const SendGuide& guide, std::string_view stamp);
qv::Value make_guide_plan(const PlanFor& target, const SendGuide& guide, std::string_view stamp);

// The profession plan: the common head, home "professions", the profession,
// strategy, starting point, goal and an empty step list. Texts are copied as
// passed; the goal is not range-checked here. make_profession_plan gives its
// table.
qv::Plan plan_for_profession(const PlanFor& target, std::string_view profession, std::string_view strategy,
                             std::string_view from, std::int32_t goal, std::string_view stamp);
qv::Value make_profession_plan(const PlanFor& target, std::string_view profession, std::string_view strategy,
                               std::string_view from, std::int32_t goal, std::string_view stamp);

}  // namespace kiv
