// Craft recipes: the built-in table of 45 starter recipes in six
// professions, and recipe lists as JSON text. The margins of recipes at one
// house are in market/craft_margin.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct CraftReagent {
  std::int64_t item_id = 0;
  std::int32_t quantity = 0;
  std::string name;

  bool operator==(const CraftReagent&) const = default;
};

struct CraftRecipe {
  std::int64_t recipe_id = 0;
  std::int64_t output_item_id = 0;
  std::int32_t output_quantity = 1;
  std::string profession;
  std::string name;
  std::vector<CraftReagent> reagents;

  bool operator==(const CraftRecipe&) const = default;
};

// The built-in table, built once (safely on any thread) and kept for good:
// recipe ids 900001 to 900045.
const std::vector<CraftRecipe>& starter_recipes();

// Compact JSON: {"recipes":[{"recipeId":..,"outputItemId":..,"outputQty":..,
// "profession":"..","name":"..","reagents":[{"itemId":..,"qty":..,"name":".."}]}]}.
std::string recipes_to_json(const std::vector<CraftRecipe>& recipes);
// The recipes of such a text (or a bare array of recipe objects); nothing
// when the text is refused, with the reason in *error when given.
std::optional<std::vector<CraftRecipe>> recipes_from_json(std::string_view text, std::string* error = nullptr);

}  // namespace qv
