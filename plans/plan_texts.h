// The words the user reads about a plan: the game's title, the plan type's
// title, who the plan is for and a one-sentence summary.
#pragma once

#include <string>
#include <string_view>

#include "core/value.h"
#include "install/game_folders.h"
#include "plans/plan.h"

namespace kiv {

// The game version's title, as every page names it (kiv::flavor_title).
const char* plan_game_title(qv::Flavor flavor);

// "Leveling plan", "Talent plan", "Profession plan", "Hunt", "Place tour",
// "Auction list" for their exact type words; "Plan" for anything else.
std::string plan_type_title(std::string_view type);

// "Character (Realm)", the character alone, or "no character named".
std::string plan_who(std::string_view character, std::string_view realm);

// One sentence about the plan's content, or the empty text.
std::string plan_summary(const qv::Plan& plan);

}  // namespace kiv
