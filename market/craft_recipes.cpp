/*
 * Holds a constant table of recipes and turns recipe lists into JSON text and back. The table is
 * compiled in as plain rows, and the first call of starter_recipes expands them into CraftRecipe
 * objects that later calls share. recipes_to_json writes a list without checking it, while
 * recipes_from_json checks every field it keeps and gives back either the whole list or nothing.
 * The small helpers between them do the number and text checks, so a limit is stated where the
 * field is read.
 */
#include "market/craft_recipes.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "core/json.h"
#include "core/value.h"

namespace qv {
namespace {

// A reagent of the carried table (its name a literal, so the table needs no
// work at start).
struct ReagentRow {
  std::int64_t id;
  std::int32_t quantity;
  // Null marks an unused slot; build_starter looks at this pointer, not at the id or quantity.
  const char* name;
};

// The carried recipes; a recipe's reagents end at the first empty slot.
struct Row {
  const char* profession;
  const char* name;
  std::int64_t id;
  int makes;
  // Slots left out of a row's initializer are zeroed, which makes their names null. A recipe with
  // a fifth reagent needs a larger array here.
  ReagentRow reagents[4];
};

// Row order matters, because build_starter numbers the recipes by position. Add new rows at the
// end: one put in the middle would shift the id of every recipe after it.
constexpr Row kStarterRows[] = {
    {"Mining", "Copper Bar", 2840, 1, {{2770, 1, "Copper Ore"}}},
    {"Mining", "Tin Bar", 3576, 1, {{2771, 1, "Tin Ore"}}},
    {"Mining", "Bronze Bar", 2841, 2, {{2840, 1, "Copper Bar"}, {3576, 1, "Tin Bar"}}},
    {"Mining", "Silver Bar", 2842, 1, {{2775, 1, "Silver Ore"}}},
    {"Mining", "Iron Bar", 3575, 1, {{2772, 1, "Iron Ore"}}},
    {"Mining", "Gold Bar", 3577, 1, {{2776, 1, "Gold Ore"}}},
    {"Mining", "Steel Bar", 3859, 1, {{3575, 1, "Iron Bar"}, {3857, 1, "Coal"}}},
    {"Mining", "Mithril Bar", 3860, 1, {{3858, 1, "Mithril Ore"}}},
    {"Mining", "Truesilver Bar", 6037, 1, {{7911, 1, "Truesilver Ore"}}},
    {"Mining", "Thorium Bar", 12359, 1, {{10620, 1, "Thorium Ore"}}},
    {"Tailoring", "Bolt of Linen Cloth", 2996, 1, {{2589, 2, "Linen Cloth"}}},
    {"Tailoring", "Bolt of Woolen Cloth", 2997, 1, {{2592, 3, "Wool Cloth"}}},
    {"Tailoring", "Bolt of Silk Cloth", 4305, 1, {{4306, 4, "Silk Cloth"}}},
    {"Tailoring", "Bolt of Mageweave", 4339, 1, {{4338, 5, "Mageweave Cloth"}}},
    {"Tailoring", "Bolt of Runecloth", 14048, 1, {{14047, 5, "Runecloth"}}},
    {"Leatherworking", "Medium Leather", 2319, 1, {{2318, 4, "Light Leather"}}},
    {"Leatherworking", "Heavy Leather", 4234, 1, {{2319, 5, "Medium Leather"}}},
    {"Leatherworking", "Thick Leather", 4304, 1, {{4234, 6, "Heavy Leather"}}},
    {"Leatherworking", "Rugged Leather", 8170, 1, {{4304, 6, "Thick Leather"}}},
    {"Leatherworking", "Light Armor Kit", 2304, 1, {{2318, 1, "Light Leather"}}},
    {"Alchemy",
     "Minor Healing Potion",
     118,
     1,
     {{2447, 1, "Peacebloom"}, {765, 1, "Silverleaf"}, {3371, 1, "Empty Vial"}}},
    {"Alchemy",
     "Swiftness Potion",
     2459,
     1,
     {{2452, 1, "Swiftthistle"}, {2450, 1, "Briarthorn"}, {3371, 1, "Empty Vial"}}},
    {"Alchemy", "Healing Potion", 929, 1, {{2453, 1, "Bruiseweed"}, {2450, 1, "Briarthorn"}, {3372, 1, "Leaded Vial"}}},
    {"Alchemy",
     "Greater Healing Potion",
     1710,
     1,
     {{3357, 1, "Liferoot"}, {3356, 1, "Kingsblood"}, {3372, 1, "Leaded Vial"}}},
    {"Alchemy",
     "Superior Healing Potion",
     3928,
     1,
     {{8838, 1, "Sungrass"}, {3358, 1, "Khadgar's Whisker"}, {8925, 1, "Crystal Vial"}}},
    {"Alchemy",
     "Major Healing Potion",
     13446,
     1,
     {{13464, 2, "Golden Sansam"}, {13465, 1, "Mountain Silversage"}, {8925, 1, "Crystal Vial"}}},
    {"Alchemy",
     "Major Mana Potion",
     13444,
     1,
     {{13463, 3, "Dreamfoil"}, {13467, 2, "Icecap"}, {8925, 1, "Crystal Vial"}}},
    {"Alchemy",
     "Elixir of the Mongoose",
     13452,
     1,
     {{13465, 2, "Mountain Silversage"}, {13466, 2, "Plaguebloom"}, {8925, 1, "Crystal Vial"}}},
    {"Alchemy",
     "Flask of the Titans",
     13510,
     1,
     {{8846, 30, "Gromsblood"}, {13423, 10, "Stonescale Oil"}, {13468, 1, "Black Lotus"}, {8925, 1, "Crystal Vial"}}},
    {"Alchemy",
     "Flask of Distilled Wisdom",
     13511,
     1,
     {{13463, 30, "Dreamfoil"}, {13467, 10, "Icecap"}, {13468, 1, "Black Lotus"}, {8925, 1, "Crystal Vial"}}},
    {"Alchemy",
     "Flask of Supreme Power",
     13512,
     1,
     {{13463, 30, "Dreamfoil"},
      {13465, 10, "Mountain Silversage"},
      {13468, 1, "Black Lotus"},
      {8925, 1, "Crystal Vial"}}},
    {"Enchanting", "Greater Magic Essence", 10939, 1, {{10938, 3, "Lesser Magic Essence"}}},
    {"Enchanting", "Greater Astral Essence", 11082, 1, {{10998, 3, "Lesser Astral Essence"}}},
    {"Enchanting", "Greater Mystic Essence", 11135, 1, {{11134, 3, "Lesser Mystic Essence"}}},
    {"Enchanting", "Greater Nether Essence", 11175, 1, {{11174, 3, "Lesser Nether Essence"}}},
    {"Enchanting", "Greater Eternal Essence", 16203, 1, {{16202, 3, "Lesser Eternal Essence"}}},
    {"Enchanting", "Lesser Magic Wand", 11287, 1, {{4470, 1, "Simple Wood"}, {10938, 1, "Lesser Magic Essence"}}},
    {"Enchanting", "Greater Magic Wand", 11288, 1, {{4470, 1, "Simple Wood"}, {10939, 1, "Greater Magic Essence"}}},
    {"Cooking", "Savory Deviate Delight", 6657, 1, {{6522, 1, "Deviate Fish"}, {2678, 1, "Mild Spices"}}},
    {"Cooking", "Monster Omelet", 12218, 1, {{12207, 1, "Giant Egg"}, {3713, 2, "Soothing Spices"}}},
    {"Cooking", "Tender Wolf Steak", 18045, 1, {{12208, 1, "Tender Wolf Meat"}, {3713, 1, "Soothing Spices"}}},
    {"Cooking", "Nightfin Soup", 13931, 1, {{13759, 1, "Raw Nightfin Snapper"}, {159, 1, "Refreshing Spring Water"}}},
    {"Cooking", "Grilled Squid", 13928, 1, {{13755, 1, "Winter Squid"}, {3713, 1, "Soothing Spices"}}},
    {"Cooking", "Runn Tum Tuber Surprise", 18254, 1, {{18255, 1, "Runn Tum Tuber"}, {3713, 1, "Soothing Spices"}}},
    {"Cooking", "Spotted Yellowtail", 6887, 1, {{4603, 1, "Raw Spotted Yellowtail"}}},
};

std::vector<CraftRecipe> build_starter() {
  std::vector<CraftRecipe> out;
  out.reserve(std::size(kStarterRows));
  // The first row gets 900001, so Bronze Bar, the third row, is 900003.
  std::int64_t next_id = 900001;
  for (const Row& r : kStarterRows) {
    CraftRecipe c;
    c.recipe_id = next_id++;
    c.output_item_id = r.id;
    c.output_quantity = r.makes;
    c.profession = r.profession;
    c.name = r.name;
    // Bronze Bar fills two of its four slots, so the other two have null names and are skipped,
    // leaving a list of two reagents.
    for (const ReagentRow& g : r.reagents)
      if (g.name) c.reagents.push_back({g.id, g.quantity, g.name});
    out.push_back(std::move(c));
  }
  return out;
}

// The longest 64-bit value, the lowest negative one, takes 20 characters, so the buffer of 24
// cannot run out and the error code of to_chars needs no check.
void put_int(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Byte for byte, so that a list reads back as it was (see JsonBadBytes).
void put_string(std::string& out, std::string_view s) { append_json_quoted(out, s, JsonBadBytes::Keep); }

// Counts bytes, not characters, and refuses control bytes. Bytes from 128 up pass, so UTF-8 names
// are accepted; reading them as unsigned char matters, since as negative values they would fall
// below 32. Empty text passes.
bool clean_text(const std::string& s, std::size_t max) {
  if (s.size() > max) return false;
  for (unsigned char c : s)
    if (c < 32 || c == 127) return false;
  return true;
}

// A finite whole number within [lo, hi].
bool whole_in(const Value* v, double lo, double hi, std::int64_t& out) {
  // A null pointer is what a lookup of an absent key gives, so a missing field and one of the
  // wrong type fail alike.
  if (!v || !v->is_number()) return false;
  const double d = v->as_number();
  // The range test has to come before the cast, because converting a double that does not fit the
  // integer type is undefined. 3.0 passes as 3, 2.5 is refused, and on refusal out keeps its old
  // value.
  if (!std::isfinite(d) || d != std::floor(d) || d < lo || d > hi) return false;
  out = static_cast<std::int64_t>(d);
  return true;
}

// A missing key and a value that is not a string both give empty text, so names and professions
// are optional and never cause a refusal by their type.
std::string text_or_empty(const Table& t, std::string_view key) {
  const Value* v = t.find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

const std::vector<CraftRecipe>& starter_recipes() {
  static const std::vector<CraftRecipe> table = build_starter();
  return table;
}

// Values are written as they stand, with no range check. A list meant to be read back must already
// keep the limits of recipes_from_json: an output quantity of 0, for one, is written here but
// refused there.
std::string recipes_to_json(const std::vector<CraftRecipe>& recipes) {
  std::string out = "{\"recipes\":[";
  // The comma goes before each entry but the first, so an empty list comes out as {"recipes":[]}.
  bool first = true;
  for (const CraftRecipe& r : recipes) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"recipeId\":";
    put_int(out, r.recipe_id);
    out += ",\"outputItemId\":";
    put_int(out, r.output_item_id);
    out += ",\"outputQty\":";
    put_int(out, r.output_quantity);
    out += ",\"profession\":";
    put_string(out, r.profession);
    out += ",\"name\":";
    put_string(out, r.name);
    out += ",\"reagents\":[";
    bool first_reagent = true;
    for (const CraftReagent& g : r.reagents) {
      if (!first_reagent) out.push_back(',');
      first_reagent = false;
      out += "{\"itemId\":";
      put_int(out, g.item_id);
      out += ",\"qty\":";
      put_int(out, g.quantity);
      out += ",\"name\":";
      put_string(out, g.name);
      out.push_back('}');
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

// Stops at the first problem and returns nothing, dropping the recipes read so far, so a caller
// never gets part of a list. On success *error is left untouched and may still hold an older
// message.
std::optional<std::vector<CraftRecipe>> recipes_from_json(std::string_view text, std::string* error) {
  auto refuse = [error](const char* message) -> std::optional<std::vector<CraftRecipe>> {
    if (error) *error = message;
    return std::nullopt;
  };
  // Checked before parsing, so that an oversized text costs no parsing work; the limit is 4 MiB.
  if (text.empty() || text.size() > 4194304) return refuse("the recipe file is empty or too big");
  std::optional<Value> top = from_json(text);
  if (!top || !top->is_table()) return refuse("the recipe file is not JSON");
  const Value* list = top->as_table().find("recipes");
  // Without a "recipes" key the top value itself is taken as the list. That admits a bare array,
  // and also an object of another kind, whose text keys are then refused in the loop below.
  if (!list) list = &*top;
  if (!list->is_table()) return refuse("the recipe file has no list of recipes");
  const Table& entries = list->as_table();
  if (entries.size() > 5000) return refuse("the recipe file has more than 5000 recipes");
  std::vector<CraftRecipe> out;
  out.reserve(entries.size());
  for (const auto& e : entries.entries()) {
    // Arrays and objects both arrive as a Table; number keys are what tell a list from an object.
    if (!e.key.is_number() || !e.value.is_table()) return refuse("the recipes are not a list");
    const Table& t = e.value.as_table();
    CraftRecipe r;
    // Zero is a valid recipe id, unlike item ids, which start at 1. Two recipes with the same id
    // are both kept.
    if (!whole_in(t.find("recipeId"), 0, 1e12, r.recipe_id)) return refuse("a recipe has no recipeId");
    if (!whole_in(t.find("outputItemId"), 1, 10000000, r.output_item_id))
      return refuse("a recipe's outputItemId is not an item id");
    // Optional: when absent, the quantity stays at the default of 1 from CraftRecipe. When present
    // it must be valid, so a text value is refused and does not fall back to 1.
    if (const Value* q = t.find("outputQty")) {
      std::int64_t qty = 0;
      if (!whole_in(q, 1, 10000, qty)) return refuse("a recipe's outputQty is not 1 to 10000");
      r.output_quantity = static_cast<std::int32_t>(qty);
    }
    r.profession = text_or_empty(t, "profession");
    r.name = text_or_empty(t, "name");
    if (!clean_text(r.profession, 64) || !clean_text(r.name, 200))
      return refuse("a recipe's name or profession is too long");
    const Value* reagents = t.find("reagents");
    // The key must be there, but an empty list is accepted and gives a recipe without reagents.
    if (!reagents || !reagents->is_table()) return refuse("a recipe has no reagents");
    if (reagents->as_table().size() > 16) return refuse("a recipe has more than 16 reagents");
    for (const auto& g : reagents->as_table().entries()) {
      if (!g.key.is_number() || !g.value.is_table()) return refuse("a recipe's reagents are not a list");
      const Table& gt = g.value.as_table();
      CraftReagent reagent;
      if (!whole_in(gt.find("itemId"), 1, 10000000, reagent.item_id))
        return refuse("a reagent's itemId is not an item id");
      std::int64_t qty = 0;
      // The upper limit equals the clamp in craft_margin, as does the 10000 for outputQty, so
      // quantities accepted here are not cut down there. Raise them together, and recheck the
      // overflow bound of the cost sum.
      if (!whole_in(gt.find("qty"), 1, 100000, qty)) return refuse("a reagent's qty is not 1 to 100000");
      reagent.quantity = static_cast<std::int32_t>(qty);
      reagent.name = text_or_empty(gt, "name");
      if (!clean_text(reagent.name, 200)) return refuse("a reagent's name is too long");
      r.reagents.push_back(std::move(reagent));
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace qv
