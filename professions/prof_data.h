// The profession tables the program carries (one per game version), read from
// their Lua text into plain records. A loaded ProfData is never changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct ProfCatchBand {
  std::int32_t from = 0;
  std::int32_t to = 0;
  double catches = 0;
};

struct ProfGatherText {
  std::string verb;
  std::string where;
  std::string tip;
};

struct ProfEngine {
  std::int32_t max_segment = 0;
  double seconds_per_node = 0;
  double seconds_per_craft = 0;
  double seconds_per_catch = 0;
  double copper_per_second = 0;
  double own_gather_weight = 0;
  double reliability = 0;
  std::int32_t fish_margin = 0;
  std::vector<ProfCatchBand> catches_per_point;
  std::map<std::string, ProfGatherText> gather_text;

  // Catches expected for one point of fishing at this skill.
  double catches_at(std::int32_t skill) const;
};

struct ProfForeverGate {
  std::int32_t skill = 0;
  std::int32_t level = 0;
  std::int32_t cap = 0;
};

struct ProfRank {
  std::string name;
  std::int32_t max = 0;
  std::int32_t min_skill = 0;
  std::int32_t min_level = 0;
  std::int64_t fee = 0;
  std::string source;
  std::string book_name;
  std::string quest_title;
  std::string hint;
  std::string trainer_sides;
};

struct ProfReagent {
  std::int64_t item = 0;
  std::int32_t count = 0;
};

struct ProfZone {
  std::string name;
  std::int64_t map = 0;
  std::int64_t count = 0;
  bool has_min_level = false;
  std::int32_t min_level = 1;
  std::int32_t max_level = 0;
  std::int32_t skill = 0;
  // Whose land the zone is: "A", "H", "AH" (contested), or empty where the
  // tables do not say; and its continent: 0 Eastern Kingdoms, 1 Kalimdor,
  // -1 not known.
  std::string side;
  std::int32_t continent = -1;
};

struct ProfRecipe {
  std::int64_t id = 0;
  std::string name;
  bool has_learn = false;
  std::int32_t learn = 1;
  std::int32_t yellow = 0;
  std::int32_t green = 0;
  std::int32_t grey = 0;
  std::vector<ProfReagent> reagents;  // by item id, then count
  std::int64_t makes = 0;
  std::string makes_name;
  std::int32_t count = 1;
  std::string source;
  bool has_fee = false;  // "fee" is a number: a trainer's fee the facts give
  std::int64_t fee = 0;
  bool has_vendor_fee = false;
  std::int64_t vendor_fee = 0;
  std::int64_t recipe_item = 0;
  std::string recipe_name;
  bool rep = false;
  bool cooldown = false;
  bool forever_missing = false;
  bool learn_derived = false;
  bool limited = false;
  std::string spec;
  std::string target;
  std::string focus;
  std::vector<std::int64_t> tools;
  bool has_vendor_sides = false;
  std::string vendor_sides;
  std::vector<std::string> dropped_by;
  // The open-world zones where the vendors that sell the recipe stand (name,
  // side and level range only); empty where the tables do not say.
  std::vector<ProfZone> vendor_zones;
};

struct ProfNode {
  std::string name;
  std::int32_t learn = 1;
  std::int32_t yellow = 0;
  std::int32_t green = 0;
  std::int32_t grey = 0;
  bool usable = false;
  // The level of what is gathered, where the node has its own (the beasts of
  // a skinning band); else its zones' levels say who can reach it.
  bool has_level = false;
  std::int32_t min_level = 1;
  std::int32_t max_level = 0;
  std::vector<std::string> ore;
  std::vector<std::int64_t> ore_ids;
  std::vector<ProfZone> zones;
};

struct Profession {
  std::string name;
  std::string kind;
  bool verified = false;
  std::vector<ProfRank> ranks;
  std::vector<ProfRecipe> recipes;
  std::vector<ProfRecipe> smelting;
  std::vector<ProfNode> nodes;
  std::vector<ProfZone> zones;
  std::vector<std::int64_t> tools;
  bool has_forever = false;
  std::int32_t forever_checked = 0;
  std::int32_t forever_learn_derived = 0;
  std::map<std::string, ProfForeverGate> forever_gates;
};

struct ProfFarmSpot {
  std::string name;
  std::int32_t min_level = 1;
  double per_kill = 0;
};

struct ProfItem {
  std::string name;
  bool has_price = false;
  std::int64_t price = 0;
  std::string price_source;
  // The median of past auction prices (else a fit on the sell price) of an
  // item whose "price" is a vendor's: what it costs where the vendor runs out.
  bool has_reference_price = false;
  std::int64_t reference_price = 0;
  bool has_side_price = false;
  std::optional<std::int64_t> side_price_a;
  std::optional<std::int64_t> side_price_h;
  bool limited = false;
  bool vendor = false;
  std::string vendor_sides;
  std::vector<ProfFarmSpot> farm;
  bool disenchant = false;
  bool ore = false;
};

struct ProfData {
  std::string game;
  std::vector<std::string> order;
  std::set<std::string> secondary;
  ProfEngine engine;
  std::map<std::string, Profession, std::less<>> professions;
  std::map<std::int64_t, ProfItem> items;

  const Profession* find(std::string_view name) const;
  const ProfItem* item(std::int64_t id) const;
  // The item's name, or "an item" when it is unknown or unnamed.
  std::string item_name(std::int64_t id) const;
};

struct ProfDataResult {
  std::optional<ProfData> data;
  std::string error;
};

// Parses one table text; every failure comes back as one of the fixed texts.
ProfDataResult load_prof_data(std::string_view text);

// "N noun" with the singular noun only for exactly 1.
std::string prof_count_text(std::int64_t count, std::string_view singular, std::string_view plural);
// The texts joined with ", ".
std::string prof_list_text(const std::vector<std::string>& texts);

}  // namespace kiv
