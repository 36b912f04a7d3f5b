// The words of the Profession planner page: fixed texts, the cells of the
// step rows and the shopping list, the plan summary and the remarks under it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/words.h"
#include "professions/prof_page_plan.h"

namespace kiv {

std::string prof_page_lead();
std::string prof_game_label(std::string_view game);
std::string prof_strategy_label(std::string_view strategy);
std::string prof_strategy_tip(std::string_view strategy);
std::string prof_no_character_label();
std::string prof_empty_words();
std::string prof_money(std::optional<long long> amount);
std::string prof_step_skill(const ProfStepRow& row);
std::string prof_step_what(const ProfStepRow& row, std::string_view profession);
std::string prof_step_materials(const ProfStepRow& row);
std::string prof_step_cost(const ProfStepRow& row);
// Whether that cost names something with no price yet (the page marks it).
bool prof_step_cost_unpriced(const ProfStepRow& row);
std::string prof_shop_where(const ProfShopLine& line);
// The "Each" and "Cost" cells of a shopping line: a reference price reads
// "about N".
std::string prof_shop_each(const ProfShopLine& line);
std::string prof_shop_cost(const ProfShopLine& line);
// " at an anvil", " by a cooking fire", ...: where a recipe of that spell
// focus word is made; empty for no focus or one the words do not know.
std::string prof_station_text(std::string_view focus);
// "a" or "an" for a name, by its sound: "an Arclight Spanner", "a Unicorn
// Horn", "a Usable ...", "an Hour...", "an 8...".
std::string prof_article(std::string_view name);
// What an enchantment is cast on, from its target word: "a bracer", "a chest
// piece", "a pair of boots", "a two-handed weapon".
std::string prof_target_text(std::string_view target);
// A crafting plan for a profession with specialisations, made for none: says
// so and where the choice comes; empty otherwise.
std::string prof_spec_line(const ProfKivPlan& plan);
// "Materials to buy: ..." of a plan: the money the list counts ("about", with
// the reference prices in it, where it has any), then what it leaves out.
std::string prof_materials_line(const ProfKivPlan& plan);
Words prof_summary_words(const ProfKivPlan& plan);
std::vector<std::string> prof_limits_words(const ProfKivPlan& plan);

}  // namespace kiv
