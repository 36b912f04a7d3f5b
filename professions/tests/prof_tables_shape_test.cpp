// The two carried profession tables, read from the program's resources.
#include <gtest/gtest.h>

#include <QFile>
#include <QResource>

#include <cstdio>
#include <map>
#include <string>

#include "professions/prof_data.h"
#include "testsupport/run_tool.h"

namespace {

// What one carried table gives: the parsed result together with its compression and its size
// before and after unpacking. The defaults remain if the resource cannot be opened.
struct Loaded {
  kiv::ProfDataResult result;
  QResource::Compression algo = QResource::NoCompression;
  qint64 stored = 0;
  qint64 text = 0;
};

// Looks at the resource twice: QResource reports the compression and the stored size, while QFile
// unpacks the content as it reads. A missing resource returns an error and no data, which the
// caller's check then prints.
Loaded load(const char* name) {
  const QString path = QStringLiteral(":/professions/") + QString::fromLatin1(name);
  Loaded out;
  QResource res(path);
  out.algo = res.compressionAlgorithm();
  out.stored = res.size();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    out.result.error = "missing";
    return out;
  }
  const QByteArray bytes = f.readAll();
  out.text = bytes.size();
  // The view points into the local byte array, so it is valid only during this call; the size is
  // passed along because a view needs no closing zero.
  out.result = kiv::load_prof_data(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  std::printf("%s: %lld bytes stored, %lld bytes of text\n", name, static_cast<long long>(out.stored),
              static_cast<long long>(out.text));
  return out;
}

// The order in which the table must list the professions. It is compared element by element, so a
// mere reordering of the data fails.
const std::vector<std::string> kOrder = {"Mining",         "Herbalism",     "Skinning",    "Tailoring",
                                         "Leatherworking", "Blacksmithing", "Engineering", "Alchemy",
                                         "Enchanting",     "First Aid",     "Cooking",     "Fishing"};

// Holds everything that must be equal in both tables, so a change to one table's shared data has
// to be made in the other as well. A failed ASSERT leaves only this function; the caller goes on
// to the next table.
void check_common(const kiv::ProfData& d) {
  EXPECT_EQ(d.order, kOrder);
  EXPECT_EQ(d.secondary, (std::set<std::string>{"Cooking", "First Aid", "Fishing"}));
  const kiv::ProfEngine& e = d.engine;
  EXPECT_EQ(e.max_segment, 60);
  EXPECT_EQ(e.seconds_per_node, 50);
  EXPECT_EQ(e.seconds_per_craft, 3);
  EXPECT_EQ(e.seconds_per_catch, 12);
  EXPECT_EQ(e.copper_per_second, 2);
  EXPECT_EQ(e.own_gather_weight, 0.15);
  EXPECT_EQ(e.reliability, 1.25);
  EXPECT_EQ(e.fish_margin, 70);
  // The servers' rule as bands: every catch raises the skill below 75, then
  // 2500 / (skill - 50) per cent of them, in whole per cent.
  ASSERT_FALSE(e.catches_per_point.empty());
  EXPECT_EQ(e.catches_per_point.front().from, 0);
  EXPECT_EQ(e.catches_per_point.back().to, 300);
  // Each band starts one above the end of the last, so together with the two ends checked above
  // every skill from 0 to 300 falls into exactly one band.
  for (std::size_t i = 1; i < e.catches_per_point.size(); ++i)
    EXPECT_EQ(e.catches_per_point[i].from, e.catches_per_point[i - 1].to + 1) << i;
  // The per cent is cut down, not rounded: at 76 it is 2500 / 26 = 96.15, so 96 and 100 / 96
  // catches; at 250 it is 12.5, so 12. At 75 the rule gives exactly 100 per cent, which joins up
  // with the band below it.
  const struct {
    int skill;
    double catches;
  } rule[] = {{0, 1},   {74, 1},           {75, 1},           {76, 100.0 / 96}, {100, 2},
              {150, 4}, {200, 100.0 / 16}, {250, 100.0 / 12}, {299, 10},        {300, 10}};
  for (const auto& r : rule) EXPECT_DOUBLE_EQ(e.catches_at(r.skill), r.catches) << r.skill;
  // 1 to 300: about 1,350 catches, 74 of them below 75.
  double ranks[4] = {0, 0, 0, 0};
  // Adds up the expected catches for each rank's stretch of skill. The sum stops at 299, as the
  // catches at 299 are those that lead to 300; the first stretch covers 1 to 74 at one catch each.
  for (int k = 1; k < 300; ++k) ranks[k < 75 ? 0 : k < 150 ? 1 : k < 225 ? 2 : 3] += e.catches_at(k);
  EXPECT_EQ(ranks[0], 74);
  EXPECT_NEAR(ranks[1], 188.4, 0.1);
  EXPECT_NEAR(ranks[2], 422.8, 0.1);
  EXPECT_NEAR(ranks[3], 662.3, 0.1);
  ASSERT_EQ(e.gather_text.size(), 2u);
  EXPECT_EQ(e.gather_text.at("Herbalism").verb, "Pick");
  EXPECT_EQ(e.gather_text.at("Herbalism").where, "the fields");
  EXPECT_EQ(e.gather_text.at("Herbalism").tip, "turn on Find Herbs so herbs show on your minimap.");
  EXPECT_EQ(e.gather_text.at("Skinning").verb, "Skin");
  EXPECT_EQ(e.gather_text.at("Skinning").where, "the wilds");
  EXPECT_EQ(e.gather_text.at("Skinning").tip, "kill and loot the beast first, then skin it.");

  // Ranks: fees, levels and sources; recipe counts of the shipped tables.
  struct Row {
    // One expected row per profession; index 0 to 3 of fees and levels means Apprentice to
    // Artisan, the order of the ranks in the data. The recipe counts add up to 1218, the total
    // that the tool prints in the last test.
    const char* kind;
    long long fees[4];
    int levels[4];
    std::size_t recipes;
  };
  const std::map<std::string, Row> rows = {
      {"Mining", {"gathering", {10, 500, 4500, 50000}, {0, 10, 20, 35}, 0}},
      {"Herbalism", {"gathering", {10, 500, 5000, 50000}, {0, 10, 20, 35}, 0}},
      // Skinning Journeyman and Expert and Tailoring Artisan: the game's
      // rule for primary professions, where the trainer table states none.
      {"Skinning", {"gathering", {10, 500, 5000, 50000}, {0, 10, 20, 35}, 0}},
      {"Tailoring", {"crafting", {10, 450, 4500, 50000}, {5, 10, 20, 35}, 226}},
      {"Leatherworking", {"crafting", {10, 500, 5000, 50000}, {5, 10, 20, 35}, 232}},
      {"Blacksmithing", {"crafting", {9, 450, 4500, 50000}, {5, 10, 20, 35}, 239}},
      {"Engineering", {"crafting", {10, 450, 4500, 45000}, {5, 10, 20, 35}, 163}},
      {"Alchemy", {"crafting", {10, 450, 5000, 45000}, {5, 10, 20, 35}, 112}},
      // The trainer table: Artisan Enchanting costs 50,000 at level 35.
      {"Enchanting", {"crafting", {10, 500, 5000, 50000}, {5, 10, 20, 35}, 151}},
      {"First Aid", {"crafting", {100, 500, 10000, 0}, {0, 0, 0, 40}, 13}},
      {"Cooking", {"crafting", {100, 500, 10000, 0}, {5, 10, 0, 35}, 82}},
      // Journeyman Fishing: level 10, as the second trainer table states it.
      {"Fishing", {"fishing", {100, 500, 10000, 0}, {5, 10, 20, 35}, 0}},
  };
  // Twelve entries here and twelve rows that must each be found below leave no room for an extra
  // profession.
  ASSERT_EQ(d.professions.size(), 12u);
  std::size_t nodes = 0, node_zones = 0;
  for (const auto& [name, row] : rows) {
    const kiv::Profession* p = d.find(name);
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->kind, row.kind) << name;
    EXPECT_FALSE(p->verified);
    EXPECT_EQ(p->recipes.size(), row.recipes) << name;
    ASSERT_EQ(p->ranks.size(), 4u) << name;
    const bool secondary = d.secondary.count(name) > 0;
    const char* names[4] = {"Apprentice", "Journeyman", "Expert", "Artisan"};
    for (int i = 0; i < 4; ++i) {
      const kiv::ProfRank& r = p->ranks[static_cast<std::size_t>(i)];
      EXPECT_EQ(r.name, names[i]);
      // The caps rise by 75 a rank: 75, 150, 225, 300.
      EXPECT_EQ(r.max, 75 * (i + 1));
      const int min_skills[4] = {0, 50, 125, 200};
      // Artisan opens at 200 for primary professions but at 225 for Cooking, First Aid and
      // Fishing.
      EXPECT_EQ(r.min_skill, i == 3 && secondary ? 225 : min_skills[i]) << name;
      EXPECT_EQ(r.fee, row.fees[i]) << name << i;
      EXPECT_EQ(r.min_level, row.levels[i]) << name << i;
      // Starts from the common case, a trainer for both sides, and then applies the exceptions.
      // Secondary professions learn Expert from a book and Artisan by a quest, and First Aid's
      // quest is marked for one side only. Artisan Enchanting has neither source nor side, so its
      // row must carry a hint instead.
      std::string source = "trainer", sides = "AH";
      if (secondary && i == 2) source = "book";
      if (secondary && i == 3) source = "quest";
      if (name == "First Aid" && i == 3) sides = "A";
      if (name == "Enchanting" && i == 3) source = sides = "";
      EXPECT_EQ(r.source, source) << name << i;
      EXPECT_EQ(r.trainer_sides, sides) << name << i;
      if (name == "Enchanting" && i == 3) {
        EXPECT_FALSE(r.hint.empty());
      }
    }
    nodes += p->nodes.size();
    for (const auto& n : p->nodes) node_zones += n.zones.size();
  }
  // Smelting is kept apart from the recipes, which is why Mining has 0 recipes in its row above
  // and 12 entries here.
  EXPECT_EQ(d.find("Mining")->smelting.size(), 12u);
  EXPECT_EQ(d.find("Mining")->tools, (std::vector<std::int64_t>{2901}));
  EXPECT_EQ(d.find("Skinning")->tools, (std::vector<std::int64_t>{7005}));
  EXPECT_EQ(d.find("Blacksmithing")->tools, (std::vector<std::int64_t>{5956}));
  EXPECT_EQ(d.find("Fishing")->tools, (std::vector<std::int64_t>{6256}));
  EXPECT_EQ(d.item_name(5956), "Blacksmith Hammer");
  EXPECT_EQ(d.item_name(6256), "Fishing Pole");
  EXPECT_EQ(d.item_name(2901), "Mining Pick");
  EXPECT_EQ(d.item_name(7005), "Skinning Knife");
  // Mining 18 and Herbalism 28 nodes, Skinning 11 bands of beasts. The rare
  // veins and the Ooze Covered ones are not planned on: 6 Mining nodes are.
  EXPECT_EQ(d.find("Mining")->nodes.size(), 18u);
  EXPECT_EQ(d.find("Herbalism")->nodes.size(), 28u);
  EXPECT_EQ(d.find("Skinning")->nodes.size(), 11u);
  EXPECT_EQ(nodes, 57u);
  EXPECT_EQ(node_zones, 568u);
  // Counts the nodes marked usable; the flag adds 0 or 1, and a name's count starts at zero on
  // first use.
  std::map<std::string, std::size_t> usable;
  for (const char* name : {"Mining", "Herbalism", "Skinning"})
    for (const auto& n : d.find(name)->nodes) {
      usable[name] += n.usable;
      EXPECT_FALSE(n.zones.empty()) << n.name;
      // The names and ids of what a node gives are parallel lists, so their lengths must match for
      // an index to mean the same thing in both.
      EXPECT_EQ(n.ore.size(), n.ore_ids.size()) << n.name;
      for (const auto& z : n.zones) {
        EXPECT_NE(z.map, 0) << n.name << " " << z.name;
        // A level range is either complete or absent: a minimum without a maximum, or the reverse,
        // fails.
        EXPECT_EQ(z.has_min_level, z.max_level != 0) << n.name << " " << z.name;
      }
    }
  EXPECT_EQ(usable, (std::map<std::string, std::size_t>{{"Herbalism", 28}, {"Mining", 6}, {"Skinning", 11}}));
  // The open-world fishing zones: no instance, each with its UI map.
  const std::vector<kiv::ProfZone>& waters = d.find("Fishing")->zones;
  EXPECT_EQ(waters.size(), 43u);
  for (const auto& z : waters) {
    EXPECT_NE(z.map, 0) << z.name;
    EXPECT_NE(z.name, "Wailing Caverns");
    EXPECT_NE(z.name, "Zul'Gurub");
  }

  EXPECT_EQ(d.items.size(), 2239u);  // Flint and Tinder came with the recipe tools
  // The items are ordered by id, so the first and last entries are the lowest and highest ids.
  EXPECT_EQ(d.items.begin()->first, 118);
  EXPECT_EQ(d.items.rbegin()->first, 23690);
  // Totals over all the items, each flag adding 0 or 1. They are exact on purpose: any added,
  // removed or repriced item that shifts a total must be matched here. With 2229 of 2239 priced,
  // ten items have no price, so code that reads a price has to look at has_price.
  std::size_t priced = 0, vendor_priced = 0, side = 0, vendor = 0, limited = 0, farm = 0, ores = 0;
  for (const auto& [id, item] : d.items) {
    priced += item.has_price;
    vendor_priced += item.price_source == "vendor";
    side += item.has_side_price;
    vendor += item.vendor;
    limited += item.limited;
    farm += !item.farm.empty();
    ores += item.ore;
  }
  // What NPC vendors sell (the four tools too) at its vendor price; every
  // other item the facts price carries its reference price as a "guess".
  EXPECT_EQ(priced, 2229u);
  EXPECT_EQ(vendor_priced, 377u);
  EXPECT_EQ(side, 43u);
  EXPECT_EQ(vendor, 416u);
  EXPECT_EQ(limited, 155u);
  EXPECT_EQ(farm, 199u);
  EXPECT_EQ(ores, 10u);
  for (std::int64_t tool : {2901, 5956, 6256, 7005}) {
    EXPECT_EQ(d.item(tool)->price_source, "vendor") << tool;
    EXPECT_EQ(d.item(tool)->vendor_sides, "AH") << tool;
  }
  EXPECT_EQ(d.item(2901)->price, 81);
  // Goretusk Liver: an auction median, and where it drops, the best chance first.
  const kiv::ProfItem* liver = d.item(723);
  ASSERT_TRUE(liver);
  EXPECT_EQ(liver->price, 654);
  EXPECT_EQ(liver->price_source, "guess");
  ASSERT_EQ(liver->farm.size(), 2u);
  EXPECT_EQ(liver->farm[0].name, "Redridge Mountains");
  EXPECT_EQ(liver->farm[1].name, "Westfall");
  EXPECT_EQ(liver->farm[1].min_level, 12);
  EXPECT_EQ(liver->farm[1].per_kill, 0.333);
  EXPECT_FALSE(d.item(12662)->has_side_price);  // Demonic Rune: a fit on its sell price
  EXPECT_EQ(d.item(12662)->price, 8535);
  // Vendor goods: per item, rounded to a whole copper; one side's price only
  // where one side sells it.
  const kiv::ProfItem* thread = d.item(2320);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->name, "Coarse Thread");
  EXPECT_TRUE(thread->vendor);
  EXPECT_EQ(thread->price, 10);
  EXPECT_EQ(thread->price_source, "vendor");
  EXPECT_EQ(thread->vendor_sides, "AH");
  EXPECT_FALSE(thread->has_side_price);
  EXPECT_FALSE(thread->limited);
  EXPECT_EQ(d.item(3371)->price, 4);  // Empty Vial: 20 for five
  EXPECT_EQ(d.item(3030)->price, 2);  // Razor Arrow: 1.5 a piece
  EXPECT_TRUE(d.item(765)->limited);
  const kiv::ProfItem* stew = d.item(728);
  // One flag covers both sides, yet only one side has a price here, so each side's value must be
  // looked at separately.
  ASSERT_TRUE(stew && stew->has_side_price);
  EXPECT_EQ(stew->side_price_a, 200);
  EXPECT_FALSE(stew->side_price_h);
  EXPECT_EQ(d.item_name(3340), "Incendicite Ore");  // named by a node only

  // Recipes with a cooldown; vendor recipes with their price.
  std::size_t cooldowns = 0, vendor_fees = 0, reps = 0, quests = 0, found_only = 0;
  for (const auto& [name, p] : d.professions)
    for (const auto& r : p.recipes) {
      cooldowns += r.cooldown;
      vendor_fees += r.has_vendor_fee;
      if (r.cooldown) {
        // rfind with position 0 looks only at the start of the name, so this is a prefix test.
        EXPECT_TRUE(r.name == "Mooncloth" || r.name.rfind("Transmute: ", 0) == 0) << r.name;
      }
      if (r.has_vendor_fee) {
        // This holds in one direction only: a vendor fee implies the vendor source, but a vendor
        // recipe may lack a fee.
        EXPECT_EQ(r.source, "vendor") << r.name;
      }
      reps += r.rep;
      quests += r.source == "quest";
      // An empty list of sides with its flag set is a statement that no side has a vendor for it,
      // and differs from a list that was never given. The flag must be read before the list.
      found_only += r.has_vendor_sides && r.vendor_sides.empty() && r.source == "vendor";
      // Fees only where the facts give them.
      if (r.source == "auto") {
        EXPECT_FALSE(r.has_fee) << r.name;
      }
    }
  EXPECT_EQ(reps, 99u);
  EXPECT_EQ(quests, 48u);
  EXPECT_EQ(found_only, 38u);
  EXPECT_EQ(cooldowns, 13u);
  EXPECT_EQ(vendor_fees, 295u);

  // Telling rows.
  const kiv::Profession* alch = d.find("Alchemy");
  // Found by id, so the check does not depend on the recipe's place in the table; the pointer
  // stays null if the id is gone.
  const kiv::ProfRecipe* lion = nullptr;
  for (const auto& r : alch->recipes)
    if (r.id == 2329) lion = &r;
  ASSERT_TRUE(lion);
  EXPECT_EQ(lion->name, "Elixir of Lion's Strength");
  // The four skills run upward: learnt at 1, yellow from 55, green from 75 and grey from 95.
  EXPECT_EQ(lion->learn, 1);
  EXPECT_EQ(lion->yellow, 55);
  EXPECT_EQ(lion->green, 75);
  EXPECT_EQ(lion->grey, 95);
  ASSERT_EQ(lion->reagents.size(), 3u);
  EXPECT_EQ(lion->reagents[0].item, 765);
  EXPECT_EQ(lion->reagents[1].item, 2449);
  EXPECT_EQ(lion->reagents[2].item, 3371);
  EXPECT_EQ(lion->makes, 2454);
  EXPECT_EQ(lion->makes_name, "Elixir of Lion's Strength");
  EXPECT_EQ(lion->count, 1);
  EXPECT_EQ(lion->source, "auto");
  EXPECT_EQ(lion->fee, 0);

  // Smelting entries have the same type as recipes. The reagent 2770 is also the first id given by
  // the Copper Vein below, which ties the two tables together.
  const kiv::ProfRecipe& copper = d.find("Mining")->smelting[0];
  EXPECT_EQ(copper.id, 2657);
  EXPECT_EQ(copper.name, "Smelt Copper");
  EXPECT_EQ(copper.learn, 1);
  EXPECT_EQ(copper.yellow, 25);
  EXPECT_EQ(copper.green, 47);
  EXPECT_EQ(copper.grey, 70);
  ASSERT_EQ(copper.reagents.size(), 1u);
  EXPECT_EQ(copper.reagents[0].item, 2770);
  EXPECT_EQ(copper.makes, 2840);
  EXPECT_EQ(copper.makes_name, "Copper Bar");

  const kiv::ProfRecipe* bracers = nullptr;
  for (const auto& r : d.find("Blacksmithing")->recipes)
    if (r.id == 9937) bracers = &r;
  ASSERT_TRUE(bracers);
  EXPECT_EQ(bracers->name, "Mithril Scale Bracers");
  EXPECT_EQ(bracers->learn, 215);
  EXPECT_EQ(bracers->yellow, 235);
  EXPECT_EQ(bracers->green, 245);
  EXPECT_EQ(bracers->grey, 255);
  EXPECT_EQ(bracers->recipe_item, 7995);
  EXPECT_EQ(bracers->source, "vendor");
  EXPECT_TRUE(bracers->has_vendor_fee);
  EXPECT_EQ(bracers->vendor_fee, 6000);
  EXPECT_TRUE(bracers->limited);
  EXPECT_TRUE(bracers->has_vendor_sides);
  EXPECT_EQ(bracers->vendor_sides, "AH");
  EXPECT_FALSE(bracers->rep);
  // Dark Iron Bracers: Thorium Brotherhood, sold only inside Blackrock Depths.
  const kiv::ProfRecipe* dark = nullptr;
  for (const auto& r : d.find("Blacksmithing")->recipes)
    if (r.id == 20874) dark = &r;
  ASSERT_TRUE(dark);
  // Needs standing with a faction and has a price, yet its list of sides is present and empty: the
  // case that found_only counts above.
  EXPECT_TRUE(dark->rep);
  EXPECT_TRUE(dark->has_vendor_sides);
  EXPECT_EQ(dark->vendor_sides, "");
  EXPECT_EQ(dark->vendor_fee, 70000);

  const kiv::ProfNode& vein = d.find("Mining")->nodes[0];
  EXPECT_EQ(vein.name, "Copper Vein");
  // A node may start at skill 0, while the first smelting recipe starts at 1.
  EXPECT_EQ(vein.learn, 0);
  EXPECT_EQ(vein.yellow, 25);
  EXPECT_EQ(vein.green, 50);
  EXPECT_EQ(vein.grey, 100);
  EXPECT_TRUE(vein.usable);
  EXPECT_EQ(vein.ore, (std::vector<std::string>{"Copper Ore", "Rough Stone"}));
  EXPECT_EQ(vein.ore_ids, (std::vector<std::int64_t>{2770, 2835}));
  // Zones as the facts list them, richest first: Westfall 10-20 leads, Dun
  // Morogh has 90 points, a city has no level range.
  ASSERT_EQ(vein.zones.size(), 21u);
  EXPECT_EQ(vein.zones[0].name, "Westfall");
  EXPECT_EQ(vein.zones[0].map, 1436);
  EXPECT_EQ(vein.zones[0].min_level, 10);
  EXPECT_EQ(vein.zones[0].max_level, 20);
  EXPECT_EQ(vein.zones[0].count, 171);
  EXPECT_EQ(vein.zones[9].name, "Dun Morogh");
  EXPECT_EQ(vein.zones[9].map, 1426);
  EXPECT_EQ(vein.zones[9].count, 90);
  EXPECT_EQ(vein.zones[19].name, "Thunder Bluff");
  EXPECT_FALSE(vein.zones[19].has_min_level);

  // Skinning bands use the same node type as veins and herbs, and fill ore_ids as well.
  const kiv::ProfNode& beasts = d.find("Skinning")->nodes[0];
  EXPECT_EQ(beasts.name, "Beasts 1-10");
  EXPECT_EQ(beasts.learn, 1);
  EXPECT_EQ(beasts.grey, 101);
  EXPECT_EQ(beasts.ore_ids, (std::vector<std::int64_t>{2934, 2318}));
  ASSERT_EQ(beasts.zones.size(), 28u);
  EXPECT_EQ(beasts.zones[0].name, "Mulgore");
  EXPECT_EQ(beasts.zones[0].count, 1059);

  const kiv::ProfZone& dun = d.find("Fishing")->zones[0];
  EXPECT_EQ(dun.name, "Dun Morogh");
  EXPECT_EQ(dun.map, 1426);
  EXPECT_EQ(dun.min_level, 1);
  // A zone's skill can be below zero, so it has to stay a signed number.
  EXPECT_EQ(dun.skill, -70);
}

// Loads both tables, runs the shared checks on each, and then checks the only place where they may
// differ: the WoW Forever notes. The data pointers are asserted first because everything after
// reads through them.
TEST(ProfTables, BothCarriedTablesLoadWithTheirShape) {
  const Loaded era = load("professions-classic.lua");
  const Loaded fv = load("professions-forever.lua");
  // Asks for the algorithm by name, so a build that stores the tables uncompressed or with zlib
  // fails here.
  EXPECT_EQ(era.algo, QResource::ZstdCompression);
  EXPECT_EQ(fv.algo, QResource::ZstdCompression);
  ASSERT_TRUE(era.result.data) << era.result.error;
  ASSERT_TRUE(fv.result.data) << fv.result.error;
  EXPECT_EQ(era.result.data->game, "era");
  EXPECT_EQ(fv.result.data->game, "forever");
  check_common(*era.result.data);
  check_common(*fv.result.data);

  // Classic carries no WoW Forever notes; the WoW Forever table is derived from
  // it and says so: nothing checked, every learn skill an estimate.
  for (const auto& [name, p] : era.result.data->professions) {
    EXPECT_FALSE(p.has_forever);
    EXPECT_TRUE(p.forever_gates.empty());
  }
  for (const auto& [name, p] : fv.result.data->professions) {
    EXPECT_TRUE(p.has_forever) << name;
    EXPECT_EQ(p.forever_checked, 0);
    // The derived count must cover every recipe and smelting entry: Tailoring has 226 + 0, Mining
    // 0 + 12.
    EXPECT_EQ(static_cast<std::size_t>(p.forever_learn_derived), p.recipes.size() + p.smelting.size());
    for (const auto& r : p.recipes) EXPECT_TRUE(r.learn_derived);
    // Three gates in all and three looked up by name below, so Apprentice has none. A missing name
    // makes at() throw, which the test framework reports as a failure.
    ASSERT_EQ(p.forever_gates.size(), 3u) << name;
    const bool crafting = p.kind == "crafting";
    const kiv::ProfForeverGate j = p.forever_gates.at("Journeyman"), e = p.forever_gates.at("Expert"),
                               a = p.forever_gates.at("Artisan");
    EXPECT_EQ(j.skill, 50);
    // Crafting keeps levels 10, 20 and 35. All other kinds, Fishing included, have the lower 0, 10
    // and 25. The skills and caps are the same for both.
    EXPECT_EQ(j.level, crafting ? 10 : 0);
    EXPECT_EQ(j.cap, 150);
    EXPECT_EQ(e.skill, 125);
    EXPECT_EQ(e.level, crafting ? 20 : 10);
    EXPECT_EQ(e.cap, 225);
    EXPECT_EQ(a.skill, 200);
    EXPECT_EQ(a.level, crafting ? 35 : 25);
    EXPECT_EQ(a.cap, 300);
  }
  for (const auto& r : era.result.data->find("Tailoring")->recipes) EXPECT_FALSE(r.learn_derived);
}

// Runs the source files through a real Lua 5.1 interpreter, so the texts must be valid Lua as well
// as readable by the program's own parser.
TEST(ProfTables, Lua51ReadsBothTexts) {
  if (kivtest::shell_output("command -v lua5.1").empty()) GTEST_SKIP() << "lua5.1 is not installed";
  for (const char* name : {"professions-classic.lua", "professions-forever.lua"}) {
    const std::string path = std::string(KIV_SOURCE_DIR) + "/resources/professions/" + name;
    // Counts with pairs because the item ids start at 118 and have gaps, so the length operator
    // would not give the number of entries. The result must be the 2239 items that the loader
    // finds.
    const kivtest::ToolRun run = kivtest::run_shell(
        "lua5.1 -e " + kivtest::shell_quote("dofile('" + path +
                                            "'); local n = 0; for _ in pairs(DovraneKivProfessions.items) do "
                                            "n = n + 1 end; print(DovraneKivProfessions.game, n)"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2239"), std::string::npos) << run.out;
  }
}

// Covers the tool's exit statuses along with its output: 0 for good data, 1 for a file that cannot
// be loaded and 2 for wrong arguments.
TEST(ProfTables, KivtoolChecksAndOdds) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::ToolRun run = kivtest::run_kivtool("prof-check");
  EXPECT_EQ(run.status, 0) << run.err;
  // Both games must print the same counts. The text ends after the compression name, so what
  // follows on the line is left open.
  for (const char* game : {"era", "forever"})
    EXPECT_NE(run.out.find(std::string("ok ") + game +
                           " professions 12 recipes 1218 smelting 12 nodes 57 node-zones 568 fishing-zones 43 "
                           "items 2239 priced 2229 vendor 416 farm 199 rep 99 zstd "),
              std::string::npos)
        << run.out;

  // A file given by path replaces the carried tables: one line comes out, with no compression at
  // its end.
  const std::string mini = std::string(KIV_SOURCE_DIR) + "/professions/tests/data/mini.lua";
  run = kivtest::run_kivtool("prof-check " + kivtest::shell_quote(mini));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "ok era professions 3 recipes 3 smelting 0 nodes 0 node-zones 0 fishing-zones 2 items 2 priced 2 vendor 0 "
            "farm 0 rep 0\n");
  // With a level: the recipes that its plans buy only in zones above it.
  run = kivtest::run_kivtool("prof-check --far-vendors 35");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nfar-vendor era A cheapest Alchemy at 282: Major Healing Potion in Winterspring (53-60)\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nfar-vendor rows "), std::string::npos);
  // At level 60 no zone lies above the character, so no far-vendor line may remain and the summary
  // must say 0. The line break in front of each text makes sure it begins a line.
  run = kivtest::run_kivtool("prof-check --far-vendors 60");
  EXPECT_EQ(run.out.find("\nfar-vendor era"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nfar-vendor rows 0 at level 60\n"), std::string::npos);
  EXPECT_EQ(kivtest::run_kivtool("prof-check --far-vendors 0").status, 2);
  EXPECT_EQ(kivtest::run_kivtool("prof-check a.lua b.lua").status, 2);
  run = kivtest::run_kivtool("prof-check " + kivtest::shell_quote(std::string(KIV_SOURCE_DIR) + "/README.md"));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("The profession data is not plain data: ", 0), 0u) << run.err;

  // The chance stays 1 up to skill 20 and then falls evenly to 0 at 30. From 18 to 22 that takes 1
  // + 1 + 1 + 1 / 0.9 = 4.11111 crafts.
  run = kivtest::run_kivtool("prof-odds 1 20 30 18 22");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "chance 1\ncrafts 4.11111\n");
  // At 25 the chance is (30 - 25) / 10 = 0.5. Getting to 31 would need a point gained at 30, where
  // the chance is 0, so no number of crafts is enough and the tool prints none.
  run = kivtest::run_kivtool("prof-odds 1 20 30 25 31");
  EXPECT_EQ(run.out, "chance 0.5\ncrafts none\n");
  EXPECT_EQ(kivtest::run_kivtool("prof-odds 1 20 30 x 31").status, 2);
  EXPECT_EQ(kivtest::run_kivtool("prof-odds 1 20").status, 2);
}

}  // namespace
