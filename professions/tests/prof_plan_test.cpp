#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

#include "prof_fixture.h"
#include "professions/prof_odds.h"
#include "professions/prof_page_plan.h"
#include "professions/prof_plan.h"
#include "professions/prof_texts.h"

namespace {

using namespace proftest;

std::vector<std::string> seg_names(const kiv::ProfPlan& p) {
  std::vector<std::string> out;
  for (const auto& s : p.segments)
    out.push_back(std::to_string(s.from) + "-" + std::to_string(s.to) + " " + s.name + " " + std::to_string(s.count));
  return out;
}

TEST(ProfPlan, UnknownProfessionAndBounds) {
  kiv::ProfData d = base_data();
  add(d, "Craft", "crafting").recipes = {recipe(1, "Everything", 1, 300, 301)};
  const kiv::ProfPlan none = kiv::plan_profession(d, input("Knitting", 1, 300));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.message, "No data for Knitting yet.");
  EXPECT_TRUE(none.notes.empty());
  EXPECT_TRUE(none.segments.empty());
  EXPECT_EQ(none.strategy, "cheapest");

  const kiv::ProfPlan p = kiv::plan_profession(d, input("Craft", 0, 400, "fastest"));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.strategy, "fastest");
  EXPECT_EQ(p.from, 1);
  EXPECT_EQ(p.to, 300);
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-300 Everything 299"}));
  EXPECT_TRUE(p.notes.empty());  // verified profession: no provenance note
  EXPECT_EQ(p.trainings.size(), 4u);

  // Far outside the table in either direction: a plan, never a write out of range.
  for (auto [from, goal] : {std::pair{500, 600}, {-10, -5}, {301, 300}, {300, 300}, {299, 500}}) {
    const kiv::ProfPlan q = kiv::plan_profession(d, input("Craft", from, goal));
    EXPECT_TRUE(q.ok);
    EXPECT_LE(q.to, 300);
  }
}

TEST(ProfPlan, RanksAndLevelStop) {
  kiv::ProfData d = base_data();
  kiv::Profession& t = add(d, "Tailoring", "crafting",
                           {rank("Apprentice", 75, 10, 5), rank("Journeyman", 150, 450, 10),
                            rank("Expert", 225, 4500, 20), rank("Artisan", 300, 50000, 0)});
  t.recipes = {recipe(1, "Cloth", 1, 300, 301)};
  kiv::ProfPlanInput in = input("Tailoring", 1, 300);
  in.level = 15;
  kiv::ProfPlan p = kiv::plan_profession(d, in);
  ASSERT_EQ(p.trainings.size(), 2u);
  EXPECT_EQ(p.trainings[0].rank->name, "Apprentice");
  EXPECT_EQ(p.trainings[0].at, 1);
  EXPECT_EQ(p.trainings[1].rank->name, "Journeyman");
  EXPECT_EQ(p.trainings[1].at, 75);
  ASSERT_EQ(p.notes.size(), 1u);
  EXPECT_EQ(p.notes[0], "Expert (up to 225) needs character level 20; plan stops at 150 for now.");
  ASSERT_TRUE(p.level_stop);
  EXPECT_EQ(p.level_stop->rank_name, "Expert");
  EXPECT_EQ(p.level_stop->level, 20);
  EXPECT_EQ(p.level_stop->stop, 150);
  EXPECT_EQ(p.to, 150);
  EXPECT_EQ(p.total_copper, 460);  // the two fees, no materials

  in = input("Tailoring", 120, 200);
  in.rank_cap = 150;
  p = kiv::plan_profession(d, in);
  ASSERT_EQ(p.trainings.size(), 1u);
  EXPECT_EQ(p.trainings[0].rank->name, "Expert");
  EXPECT_EQ(p.trainings[0].at, 150);

  in = input("Tailoring", 1, 300);
  in.level = 1;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.to, 1);
  EXPECT_TRUE(p.segments.empty());
  EXPECT_EQ(p.notes[0], "Apprentice (up to 75) needs character level 5; plan stops at 1 for now.");

  p = kiv::plan_profession(d, input("Tailoring", 40, 40));
  EXPECT_TRUE(p.segments.empty());
  EXPECT_EQ(p.to, 40);
  EXPECT_EQ(p.trainings.size(), 1u);  // Apprentice: the needs step still runs
  EXPECT_EQ(p.total_copper, 10);
}

TEST(ProfPlan, TiesMergesAndCounts) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  c.recipes = {recipe(1, "First", 1, 300, 301), recipe(2, "Second", 1, 300, 301)};
  EXPECT_EQ(seg_names(kiv::plan_profession(d, input("Craft", 1, 100))), (std::vector<std::string>{"1-100 First 99"}));

  // A fee paid per search segment; the rank boundary at 75 splits and the merge joins.
  d.engine.max_segment = 200;
  c.recipes = {recipe(1, "Paid", 1, 300, 301, {}, 0, "trainer", 100)};
  kiv::ProfPlan p = kiv::plan_profession(d, input("Craft", 1, 100));
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-100 Paid 99"}));
  EXPECT_DOUBLE_EQ(p.segments[0].expected, 99);
  ASSERT_EQ(p.learn.size(), 1u);
  EXPECT_EQ(p.learn[0].at, 1);
  EXPECT_EQ(p.learn[0].fee, 100);
  EXPECT_DOUBLE_EQ(p.total_copper, 100);
  EXPECT_DOUBLE_EQ(p.total_seconds, 99 * 3);

  // Expected 10.04 crafts give 10; 10.062 give 11.
  c.recipes = {recipe(1, "R", 1, 10, 36)};
  p = kiv::plan_profession(d, input("Craft", 2, 12));
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_NEAR(p.segments[0].expected, 10.04, 1e-9);
  EXPECT_EQ(p.segments[0].count, 10);
  c.recipes = {recipe(1, "R", 1, 50, 100)};
  p = kiv::plan_profession(d, input("Craft", 43, 53));
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_NEAR(p.segments[0].expected, 8 + 50.0 / 49 + 50.0 / 48, 1e-9);
  EXPECT_EQ(p.segments[0].count, 11);

  // An enchantment's steps are "enchant".
  c.recipes = {recipe(1, "Enchant Bracer", 1, 300, 301)};
  c.recipes[0].target = "bracer";
  EXPECT_EQ(kiv::plan_profession(d, input("Craft", 1, 5)).segments[0].kind, "enchant");
}

TEST(ProfPlan, GapAndDropNotes) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  c.recipes = {recipe(1, "Trained", 1, 200, 200), recipe(2, "Found", 200, 240, 240, {}, 0, "drop"),
               recipe(3, "Needs rep", 240, 300, 301, {}, 0, "drop")};
  c.recipes[2].rep = true;
  kiv::ProfPlan p = kiv::plan_profession(d, input("Craft", 1, 300));
  EXPECT_EQ(p.to, 240);
  EXPECT_TRUE(p.uses_drops);
  EXPECT_EQ(p.drops_from, 200);
  EXPECT_EQ(p.notes, (std::vector<std::string>{
                         "No trainer or vendor recipe covers 200-240; those steps use recipes you have to find.",
                         "No known recipe covers 240-300 with your options."}));
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.segments[1].name, "Found");
  ASSERT_EQ(p.learn.size(), 2u);
  EXPECT_EQ(p.learn[1].source, "drop");

  // Known recipes are usable whatever their source, reputation or spec, and cost no fee.
  kiv::ProfPlanInput in = input("Craft", 1, 300);
  in.known = {"Needs rep"};
  c.recipes[2].spec = "Gnomish";
  c.recipes[2].fee = 999;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.to, 300);
  EXPECT_EQ(p.learn.size(), 2u);
  // A recipe with a cooldown (Mooncloth, a transmute) is never a levelling
  // step, even known: it cannot be made again for days.
  c.recipes[2].cooldown = true;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.to, 240);

  // Nothing usable from the start.
  c.recipes = {recipe(1, "Late", 50, 100, 120)};
  p = kiv::plan_profession(d, input("Craft", 1, 300));
  EXPECT_EQ(p.to, 1);
  EXPECT_TRUE(p.segments.empty());
  EXPECT_EQ(p.notes, (std::vector<std::string>{"No known recipe covers 1-300 with your options."}));

  // Recipes the check turns away.
  const auto unusable = [&](auto change) {
    kiv::ProfRecipe r = recipe(1, "R", 1, 300, 301);
    change(r);
    c.recipes = {r};
    return kiv::plan_profession(d, input("Craft", 1, 10)).to == 1;
  };
  EXPECT_TRUE(unusable([](kiv::ProfRecipe& r) { r.forever_missing = true; }));
  EXPECT_TRUE(unusable([](kiv::ProfRecipe& r) { r.cooldown = true; }));
  EXPECT_TRUE(unusable([](kiv::ProfRecipe& r) { r.spec = "Goblin"; }));
  EXPECT_TRUE(unusable([](kiv::ProfRecipe& r) { r.source = "quest"; }));
  EXPECT_TRUE(unusable([](kiv::ProfRecipe& r) { r.source = ""; }));
  EXPECT_FALSE(unusable([](kiv::ProfRecipe& r) { r.source = "vendor"; }));
  EXPECT_FALSE(unusable([](kiv::ProfRecipe& r) {
    r.source = "auto";
    r.forever_missing = true;
  }));
}

TEST(ProfPlan, Provenance) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  c.recipes = {recipe(1, "R", 1, 300, 301)};
  c.verified = false;
  // The WoW Forever notes belong to WoW Forever plans only.
  EXPECT_TRUE(kiv::plan_profession(d, input("Craft", 1, 5)).notes.empty());
  d.game = "forever";
  EXPECT_EQ(kiv::plan_profession(d, input("Craft", 1, 5)).notes.at(0),
            "Recipe colours are Classic Era values (unverified for WoW Forever); they self-correct when you open "
            "the profession window.");
  c.has_forever = true;
  c.forever_checked = 3;
  EXPECT_EQ(kiv::plan_profession(d, input("Craft", 1, 5)).notes.at(0),
            "Recipe colours are from the WoW Forever game files; trainers, fees and materials are Classic Era "
            "values (unverified).");
  c.forever_learn_derived = 1;
  EXPECT_EQ(kiv::plan_profession(d, input("Craft", 1, 5)).notes.at(0),
            "Recipe colours are from the WoW Forever game files; learn skills are our estimate; the rest is Classic "
            "Era (unverified).");
}

TEST(ProfPlan, Fishing) {
  kiv::ProfData d = base_data();
  kiv::Profession& f = add(d, "Fishing", "fishing");
  kiv::ProfZone home;
  home.name = "Home";
  home.skill = -70;
  kiv::ProfZone pond;
  pond.name = "Pond";
  pond.skill = -20;
  kiv::ProfZone deep;
  deep.name = "Deep";
  deep.skill = 55;
  f.zones = {deep, pond, home};
  f.tools = {6256};
  item(d, 6256, "Fishing Pole");
  kiv::ProfPlan p = kiv::plan_profession(d, input("Fishing", 1, 75));
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].from, 1);
  EXPECT_EQ(p.segments[0].to, 75);
  EXPECT_EQ(p.segments[0].count, 74);
  EXPECT_DOUBLE_EQ(p.segments[0].expected, 49);
  EXPECT_EQ(p.segments[0].name, "Home");
  EXPECT_EQ(p.segments[0].kind, "fish");
  EXPECT_EQ(p.catches, 74);
  EXPECT_DOUBLE_EQ(p.total_seconds, 74 * 12);
  ASSERT_EQ(p.tools.size(), 1u);
  EXPECT_EQ(p.tools[0].at, 1);
  EXPECT_EQ(p.tools[0].name, "Fishing Pole");

  // A zone needing a higher level neither lists nor cuts; the rank boundary cuts.
  f.zones = {};
  kiv::ProfZone high;
  high.name = "High";
  high.skill = -70;
  high.has_min_level = true;
  high.min_level = 30;
  f.zones = {high};
  kiv::ProfPlanInput in = input("Fishing", 1, 150);
  in.level = 27;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-150 any water 224"}));
  EXPECT_EQ(p.segments[0].zone, nullptr);
  in.level = 28;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-150 High 224"}));
}

TEST(ProfPlan, GatheringAndNodeZones) {
  kiv::ProfData d = base_data();
  kiv::Profession& m = add(d, "Herbalism", "gathering");
  kiv::ProfNode n;
  n.name = "Weed";
  n.learn = 0;
  n.yellow = 200;
  n.grey = 201;
  n.usable = true;
  for (int i = 0; i < 6; ++i) {
    kiv::ProfZone z;
    z.name = "Z" + std::to_string(i);
    z.count = 10 * (i + 1);
    if (i == 5) {
      z.has_min_level = true;
      z.min_level = 64;
    }
    n.zones.push_back(z);
  }
  kiv::ProfNode far = n;
  far.name = "Far";
  for (auto& z : far.zones) {
    z.has_min_level = true;
    z.min_level = 64;
  }
  kiv::ProfNode off = n;
  off.name = "Off";
  off.usable = false;
  m.nodes = {far, off, n};
  const kiv::ProfPlan p = kiv::plan_profession(d, input("Herbalism", 1, 121));
  ASSERT_EQ(p.segments.size(), 1u);
  const kiv::ProfSegment& s = p.segments[0];
  EXPECT_EQ(s.name, "Weed");
  EXPECT_EQ(s.kind, "mine");
  EXPECT_EQ(s.count, 120);
  EXPECT_EQ(p.gathered, 120);
  EXPECT_DOUBLE_EQ(p.total_seconds, 6000);
  ASSERT_EQ(s.zones.size(), 4u);
  EXPECT_EQ(s.zones[0].name, "Z4");
  EXPECT_EQ(s.zones[1].name, "Z3");
  EXPECT_EQ(s.zones[3].name, "Z1");
  EXPECT_EQ(s.high_level, (std::vector<bool>{false, false, false, false}));
}

TEST(ProfPlan, PricesAndSourcesBySide) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  const long long side_item = 10, limited = 11, no_source = 12, unknown = 13, farmed = 14;
  kiv::ProfItem& s = item(d, side_item, "Side");
  s.has_side_price = true;
  s.side_price_a = 50;
  kiv::ProfItem& l = item(d, limited, "Limited");
  l.has_price = true;
  l.price = 20;
  l.price_source = "vendor";
  l.limited = true;
  kiv::ProfItem& e = item(d, no_source, "Plain");
  e.has_price = true;
  e.price = 20;
  item(d, farmed, "Farmed").farm.push_back({"Westfall", 12, 0.3});
  c.recipes = {recipe(1, "R", 1, 300, 301, {{side_item, 1}, {limited, 1}, {no_source, 1}, {unknown, 1}, {farmed, 1}})};
  kiv::ProfPlanInput in = input("Craft", 1, 11);  // 10 crafts
  in.side = "A";
  kiv::ProfPlan p = kiv::plan_profession(d, in);
  const auto& mats = p.materials;
  ASSERT_EQ(mats.size(), 5u);
  EXPECT_EQ(mats.at(side_item).source, "vendor");
  EXPECT_EQ(mats.at(side_item).price_source, "vendor");
  EXPECT_EQ(mats.at(side_item).price, 50);
  EXPECT_EQ(mats.at(limited).source, "ah");  // blocked: limited stock
  EXPECT_EQ(mats.at(limited).price_source, "vendor");
  EXPECT_EQ(mats.at(no_source).price_source, "guess");
  EXPECT_EQ(mats.at(unknown).price_source, "unknown");
  EXPECT_EQ(mats.at(unknown).name, "an item");
  EXPECT_EQ(mats.at(unknown).source, "ah");
  EXPECT_DOUBLE_EQ(p.total_copper, 10 * (50 + 20 + 20));
  // Time: 10 crafts of 3 s; one purchase (2 s) of a stack of each, and a
  // search (12 s) for each of the four bought at the auction house.
  EXPECT_DOUBLE_EQ(p.total_seconds, 30 + 5 * 2 + 4 * 12);
  EXPECT_DOUBLE_EQ(p.buy_seconds, 5 * 2 + 4 * 12);

  in.side = "H";
  in.auction_price = [](std::int64_t id) -> std::optional<std::int64_t> {
    if (id == 10) return 80;
    return std::nullopt;
  };
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.materials.at(side_item).price_source, "auction");
  EXPECT_EQ(p.materials.at(side_item).price, 80);
  EXPECT_EQ(p.materials.at(side_item).source, "ah");
  in.auction_price = nullptr;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.materials.at(side_item).price_source, "guess");
  EXPECT_EQ(p.materials.at(side_item).price, 50);
  EXPECT_EQ(p.materials.at(side_item).source, "ah");
}

TEST(ProfPlan, RecipeSourcesBySide) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  kiv::ProfRecipe v = recipe(1, "Horde vendor", 1, 150, 151, {}, 0, "vendor", 300);
  v.has_vendor_sides = true;
  v.vendor_sides = "H";
  kiv::ProfRecipe dr = recipe(2, "Alliance drop", 150, 300, 301, {}, 0, "drop", 200);
  dr.has_vendor_sides = true;
  dr.vendor_sides = "A";
  dr.has_vendor_fee = true;
  dr.vendor_fee = 500;
  c.recipes = {v, dr};
  kiv::ProfPlanInput in = input("Craft", 1, 300);
  in.side = "A";
  kiv::ProfPlan p = kiv::plan_profession(d, in);
  // The other side's vendor recipe is a find: a drop, yet listed as "vendor".
  EXPECT_EQ(p.drops_from, 1);
  ASSERT_EQ(p.learn.size(), 2u);
  EXPECT_EQ(p.learn[0].source, "vendor");
  EXPECT_EQ(p.learn[0].fee, 300);
  EXPECT_EQ(p.learn[1].source, "vendor");
  EXPECT_EQ(p.learn[1].fee, 500);
  in.side = "";
  p = kiv::plan_profession(d, in);
  EXPECT_FALSE(p.uses_drops && p.drops_from == 1);
  EXPECT_EQ(p.learn[0].source, "vendor");
  EXPECT_EQ(p.learn[1].source, "drop");
  EXPECT_EQ(p.learn[1].fee, 200);

  // A vendor recipe with a vendor price costs that price where it is sold
  // (no side, or its side); sold only on the other side it is a find.
  c.recipes[0].has_vendor_fee = true;
  c.recipes[0].vendor_fee = 1200;
  for (const char* side : {"", "H", "A"}) {
    in.side = side;
    p = kiv::plan_profession(d, in);
    ASSERT_FALSE(p.learn.empty()) << side;
    EXPECT_EQ(p.learn[0].source, "vendor") << side;
    EXPECT_EQ(p.learn[0].fee, std::string(side) == "A" ? 300 : 1200) << side;
  }
}

TEST(ProfPlan, MakingSmeltingAndMining) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  kiv::Profession& mining = add(d, "Mining", "gathering");
  const long long part = 20, cheap = 21, bar = 30, ore = 31, ore2 = 32;
  kiv::ProfItem& pi = item(d, part, "Part");
  pi.has_price = true;
  pi.price = 1000;
  kiv::ProfItem& ci = item(d, cheap, "Cheap");
  ci.has_price = true;
  ci.price = 1;
  ci.price_source = "vendor";
  kiv::ProfItem& bi = item(d, bar, "Bar");
  bi.has_price = true;
  bi.price = 5000;
  kiv::ProfItem& oi = item(d, ore, "Ore");
  oi.has_price = true;
  oi.price = 100;
  oi.ore = true;
  kiv::ProfItem& o2 = item(d, ore2, "Other Ore");
  o2.has_price = true;
  o2.price = 100;
  o2.ore = true;
  kiv::ProfRecipe first = recipe(5, "Part first", 1, 1, 1, {{cheap, 1}}, part);
  first.count = 5;
  const kiv::ProfRecipe second = recipe(6, "Part second", 1, 1, 1, {{cheap, 2}}, part);
  c.recipes = {recipe(1, "Main", 1, 300, 301, {{part, 1}, {bar, 1}}), first, second};
  mining.smelting = {recipe(7, "Smelt early", 1, 2, 3, {{ore, 1}}, bar),
                     recipe(8, "Smelt late", 1, 2, 3, {{ore2, 1}}, bar)};
  kiv::ProfPlanInput in = input("Craft", 1, 13);  // 12 crafts
  in.mining = true;
  kiv::ProfPlan p = kiv::plan_profession(d, in);
  ASSERT_EQ(p.segments.size(), 1u);
  ASSERT_TRUE(p.made.count(part));
  EXPECT_EQ(p.made.at(part).recipe->name, "Part first");
  EXPECT_EQ(p.made.at(part).qty, 12);
  EXPECT_EQ(p.made.at(part).source, "craft");
  ASSERT_TRUE(p.made.count(bar));
  EXPECT_EQ(p.made.at(bar).recipe->name, "Smelt late");
  EXPECT_EQ(p.made.at(bar).source, "smelt");
  // 12 parts at 5 a craft: 3 crafts of one Cheap each; 12 bars from 12 ores, mined.
  EXPECT_EQ(p.materials.at(cheap).qty, 3);
  EXPECT_EQ(p.materials.at(ore2).qty, 12);
  EXPECT_EQ(p.materials.at(ore2).source, "mine");
  EXPECT_FALSE(p.materials.count(ore));
  EXPECT_DOUBLE_EQ(p.total_copper, 3);  // mined ore costs time, not money
  EXPECT_DOUBLE_EQ(p.total_seconds, 12 * 3 + 3 * 3 + 12 * 3 + 2 + 12 * 25);

  // All parts owned: nothing to make, its reagents never asked for.
  in.owned = {{part, 12}};
  p = kiv::plan_profession(d, in);
  EXPECT_FALSE(p.made.count(part));
  EXPECT_TRUE(p.segments[0].makes.empty() || p.segments[0].makes[0].item != part);
  EXPECT_EQ(p.materials.at(part).need, 0);
  EXPECT_FALSE(p.materials.count(cheap));

  // Without mining the bar is bought.
  in.mining = false;
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.materials.at(bar).source, "ah");
  EXPECT_FALSE(p.made.count(bar));
}

// As the search prices it: reagents three levels down are bought.
TEST(ProfPlan, MakingStopsThreeLevelsDown) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  c.recipes = {recipe(1, "Main", 1, 300, 301, {{101, 1}})};
  for (long long i = 101; i <= 106; ++i) {
    kiv::ProfItem& it = item(d, i, "Level " + std::to_string(i));
    it.has_price = true;
    it.price = 1000000;
    c.recipes.push_back(recipe(i, "Make " + std::to_string(i), 1, 1, 1, {{i + 1, 1}}, i));
  }
  kiv::ProfItem& base = item(d, 107, "Base");
  base.has_price = true;
  base.price = 1;
  base.price_source = "vendor";
  const kiv::ProfPlan p = kiv::plan_profession(d, input("Craft", 1, 3));
  EXPECT_EQ(p.made.size(), 3u);
  ASSERT_EQ(p.materials.size(), 1u);
  EXPECT_EQ(p.materials.begin()->first, 104);
  EXPECT_EQ(p.materials.begin()->second.source, "ah");
  EXPECT_DOUBLE_EQ(p.total_copper, 2 * 1000000);
}

// A reagent is made only with a recipe the character can have by the step
// that needs it, and then by a step of its own right before, with the
// recipe learned there; what a step makes goes into the steps after it.
TEST(ProfPlan, MadeOnlyWithRecipesHadByThen) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  const long long part = 20, ore = 21;
  kiv::ProfItem& pi = item(d, part, "Part");
  pi.has_price = true;
  pi.price = 1000;
  kiv::ProfItem& oi = item(d, ore, "Ore");
  oi.has_price = true;
  oi.price = 1;
  oi.price_source = "vendor";
  c.recipes = {recipe(1, "Main", 1, 300, 301, {{part, 2}}), recipe(2, "Part", 50, 50, 50, {{ore, 1}}, part)};
  kiv::ProfPlan p = kiv::plan_profession(d, input("Craft", 1, 11));
  EXPECT_TRUE(p.made.empty());  // the part's recipe is learned at 50
  EXPECT_EQ(p.materials.at(part).need, 20);
  EXPECT_TRUE(p.learn.size() == 1 && p.learn[0].recipe->name == "Main");

  p = kiv::plan_profession(d, input("Craft", 60, 70));
  ASSERT_EQ(p.segments.size(), 1u);
  ASSERT_EQ(p.segments[0].makes.size(), 1u);
  EXPECT_EQ(p.segments[0].makes[0].recipe->name, "Part");
  EXPECT_EQ(p.segments[0].makes[0].crafts, 20);
  EXPECT_EQ(p.segments[0].outside, (std::map<std::int64_t, std::int64_t>{}));
  EXPECT_EQ(p.segments[0].makes[0].outside, (std::map<std::int64_t, std::int64_t>{{ore, 20}}));
  ASSERT_EQ(p.learn.size(), 2u);
  EXPECT_EQ(p.learn[0].recipe->name, "Part");
  EXPECT_EQ(p.learn[0].at, 60);
  EXPECT_FALSE(p.materials.count(part));

  // A step that makes the part: later steps use those parts first.
  c.recipes = {recipe(2, "Part", 1, 9, 10, {{ore, 1}}, part), recipe(1, "Main", 10, 300, 301, {{part, 3}})};
  p = kiv::plan_profession(d, input("Craft", 1, 15));
  ASSERT_EQ(p.segments.size(), 2u);
  ASSERT_EQ(p.segments[1].recipe->name, "Main");
  const std::int64_t from_step = p.segments[0].count, wanted = p.segments[1].count * 3;
  ASSERT_LT(from_step, wanted);
  ASSERT_EQ(p.segments[1].makes.size(), 1u);
  EXPECT_EQ(p.segments[1].makes[0].crafts, wanted - from_step);
  EXPECT_EQ(p.made.at(part).qty, wanted - from_step);
}

TEST(ProfPlan, NeedsAndTools) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  item(d, 1, "A");
  item(d, 2, "B");
  kiv::ProfItem& hammer = item(d, 900, "Hammer");
  hammer.has_price = true;
  hammer.price = 70;
  hammer.price_source = "vendor";
  kiv::ProfRecipe r = recipe(1, "Two", 1, 11, 11, {{1, 2}, {2, 1}});
  r.tools = {900, 901};
  kiv::ProfRecipe r2 = recipe(2, "Next", 11, 300, 301);
  r2.tools = {900};
  c.recipes = {r, r2, recipe(3, "Makes tool", 1, 1, 1, {}, 901)};
  kiv::ProfPlanInput in = input("Craft", 1, 21);
  in.owned = {{1, 5}};
  const kiv::ProfPlan p = kiv::plan_profession(d, in);
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.segments[0].materials, (std::map<std::int64_t, std::int64_t>{{1, 20}, {2, 10}}));
  EXPECT_EQ(p.materials.at(1).need, 15);
  EXPECT_EQ(p.materials.at(1).owned, 5);
  ASSERT_EQ(p.tools.size(), 2u);
  EXPECT_EQ(p.tools[0].item, 900);
  EXPECT_EQ(p.tools[0].at, 1);
  EXPECT_FALSE(p.tools[0].owned);
  EXPECT_EQ(p.tools[1].made_by, &c.recipes[2]);
  EXPECT_DOUBLE_EQ(p.total_copper, 70);  // the hammer; the made tool costs nothing
}

}  // namespace

namespace {

// An item with no price anywhere is never free: a priced route wins; the
// unpriced one is planned only where nothing else covers the skill, or where
// the character has the item; making it never wins merely because both
// offers cost nothing.
TEST(ProfPlan, UnpricedItemsAreNeverFree) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  const long long bought = 10, unknown = 11, made = 12;
  kiv::ProfItem& b = item(d, bought, "Bought");
  b.has_price = true;
  b.price = 5000;
  b.price_source = "guess";
  item(d, unknown, "Unknown");
  item(d, made, "Made");
  c.recipes = {recipe(1, "Free-looking", 1, 300, 301, {{unknown, 1}}), recipe(2, "Priced", 1, 300, 301, {{bought, 1}}),
               recipe(3, "Make it", 1, 300, 301, {{unknown, 2}}, made),
               recipe(4, "Uses made", 1, 300, 301, {{made, 1}})};
  kiv::ProfPlan p = kiv::plan_profession(d, input("Craft", 1, 20));
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-20 Priced 19"}));

  // Owned, the unpriced item is used as it is.
  kiv::ProfPlanInput in = input("Craft", 1, 20);
  in.owned = {{unknown, 3}};
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-20 Free-looking 19"}));

  // Nothing priced covers the skill: the unpriced route is still planned,
  // and its material stays to buy rather than being made from more unknowns.
  c.recipes.erase(c.recipes.begin() + 1);
  p = kiv::plan_profession(d, input("Craft", 1, 20));
  ASSERT_EQ(p.to, 20);
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.materials.at(unknown).price_source, "unknown");
  EXPECT_EQ(p.materials.at(unknown).source, "ah");
  c.recipes = {recipe(4, "Uses made", 1, 300, 301, {{made, 1}}),
               recipe(3, "Make it", 1, 300, 301, {{unknown, 1}}, made)};
  p = kiv::plan_profession(d, input("Craft", 1, 20));
  EXPECT_TRUE(p.made.empty());
  EXPECT_EQ(p.materials.at(made).source, "ah");

  // A trainer recipe whose fee is not known loses to one whose fee is.
  c.recipes = {recipe(5, "Fee unknown", 1, 300, 301), recipe(6, "Fee known", 1, 300, 301, {}, 0, "trainer", 900)};
  c.recipes[0].has_fee = false;
  p = kiv::plan_profession(d, input("Craft", 1, 20));
  EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-20 Fee known 19"}));
  c.recipes.pop_back();
  p = kiv::plan_profession(d, input("Craft", 1, 20));
  ASSERT_EQ(p.learn.size(), 1u);
  EXPECT_FALSE(p.learn[0].fee_known);
}

// A recipe sold only by vendors inside an instance (vendor sides empty) is a
// recipe to find for every character, with or without a side; reputation and
// quest recipes are never planned.
TEST(ProfPlan, InstanceVendorReputationAndQuestRecipes) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  kiv::ProfRecipe inside = recipe(1, "Inside", 1, 300, 301, {}, 0, "vendor");
  inside.has_vendor_sides = true;
  inside.has_vendor_fee = true;
  inside.vendor_fee = 70000;
  kiv::ProfRecipe rep = recipe(2, "Reputation", 1, 300, 301, {}, 0, "vendor");
  rep.has_vendor_sides = true;
  rep.vendor_sides = "AH";
  rep.rep = true;
  c.recipes = {rep, recipe(3, "Quest", 1, 300, 301, {}, 0, "quest"), inside};
  for (const char* side : {"", "A", "H"}) {
    kiv::ProfPlanInput in = input("Craft", 1, 20);
    in.side = side;
    const kiv::ProfPlan p = kiv::plan_profession(d, in);
    EXPECT_EQ(seg_names(p), (std::vector<std::string>{"1-20 Inside 19"})) << side;
    EXPECT_TRUE(p.uses_drops) << side;
    EXPECT_EQ(p.notes.at(0), "No trainer or vendor recipe covers 1-20; those steps use recipes you have to find.");
  }
}

// Waters follow the character's side: open first, then the own side's, the
// contested, the other side's. Gathering zones leave out the other side's
// capitals and starting zones and are listed richest first.
TEST(ProfPlan, ZonesFollowTheSide) {
  kiv::ProfData d = base_data();
  kiv::Profession& f = add(d, "Fishing", "fishing");
  auto zone = [](const char* name, long long map, int skill) {
    kiv::ProfZone z;
    z.name = name;
    z.map = map;
    z.skill = skill;
    z.has_min_level = true;
    z.min_level = 1;
    return z;
  };
  f.zones = {zone("Dun Morogh", 1426, -70), zone("Durotar", 1411, -70), zone("Vale", 1434, -70)};
  const std::map<std::string, std::string> best = {{"", "Dun Morogh"}, {"A", "Dun Morogh"}, {"H", "Durotar"}};
  for (const auto& [side, name] : best) {
    kiv::ProfPlanInput in = input("Fishing", 1, 50);
    in.side = side;
    EXPECT_EQ(kiv::plan_profession(d, in).segments.at(0).name, name) << side;
  }
  f.zones[0].skill = -20;  // the own side's water not open yet: the contested one first
  kiv::ProfPlanInput in = input("Fishing", 1, 40);
  in.side = "A";
  EXPECT_EQ(kiv::plan_profession(d, in).segments.at(0).name, "Vale");

  kiv::Profession& h = add(d, "Herbalism", "gathering");
  kiv::ProfNode n;
  n.name = "Weed";
  n.learn = 1;
  n.yellow = 100;
  n.grey = 200;
  n.usable = true;
  n.zones = {zone("Durotar", 1411, 0), zone("Vale", 1434, 0), zone("Elwynn Forest", 1429, 0)};
  n.zones[0].count = 30;
  n.zones[1].count = 20;
  n.zones[2].count = 10;
  h.nodes = {n};
  auto names = [](const kiv::ProfSegment& s) {
    std::vector<std::string> out;
    for (const auto& z : s.zones) out.push_back(z.name);
    return out;
  };
  in = input("Herbalism", 1, 50);
  EXPECT_EQ(names(kiv::plan_profession(d, in).segments.at(0)),
            (std::vector<std::string>{"Durotar", "Vale", "Elwynn Forest"}));
  in.side = "A";
  // The own side's land before contested land, however rich.
  EXPECT_EQ(names(kiv::plan_profession(d, in).segments.at(0)), (std::vector<std::string>{"Elwynn Forest", "Vale"}));
  in.side = "H";
  EXPECT_EQ(names(kiv::plan_profession(d, in).segments.at(0)), (std::vector<std::string>{"Durotar", "Vale"}));
  EXPECT_EQ(kiv::prof_zone_side(1411), "H");
  EXPECT_EQ(kiv::prof_zone_side(1426), "A");
  EXPECT_EQ(kiv::prof_zone_side(1434), "");
}

}  // namespace

namespace {

using namespace proftest;

// A vendor of limited stock supplies a few; the rest is priced at the
// auction house (known) or the tables' reference price. Each purchase buys
// a stack of 20.
TEST(ProfPlan, LimitedStockAndStackPurchases) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  const long long scarce = 10, cloth = 11, bare = 12;
  kiv::ProfItem& l = item(d, scarce, "Scarce");
  l.has_price = true;
  l.price = 10;
  l.price_source = "vendor";
  l.limited = true;
  l.has_reference_price = true;
  l.reference_price = 60;
  kiv::ProfItem& cl = item(d, cloth, "Cloth");
  cl.has_price = true;
  cl.price = 100;
  cl.price_source = "guess";
  cl.farm.push_back({"Westfall", 12, 0.3});
  kiv::ProfItem& b = item(d, bare, "Bare");  // limited, no reference price: the vendor's price stands
  b = l;
  b.name = "Bare";
  b.has_reference_price = false;
  c.recipes = {recipe(1, "R", 1, 300, 301, {{scarce, 1}, {cloth, 2}, {bare, 1}})};
  kiv::ProfPlanInput in = input("Craft", 1, 31);  // 30 crafts
  kiv::ProfPlan p = kiv::plan_profession(d, in);
  const kiv::ProfMaterial& m = p.materials.at(scarce);
  EXPECT_EQ(m.need, 30);
  EXPECT_EQ(m.limited_qty, kiv::kProfLimitedStock);
  EXPECT_EQ(m.rest_price, 60);
  EXPECT_EQ(m.rest_source, "guess");
  EXPECT_EQ(p.materials.at(bare).limited_qty, 0);
  EXPECT_EQ(p.materials.at(bare).rest_source, "");
  EXPECT_DOUBLE_EQ(p.total_copper, 5 * 10 + 25 * 60 + 60 * 100 + 30 * 10);
  // Scarce: one purchase at the vendor, two stacks at the auction; Cloth:
  // 60 units in three stacks; Bare: two stacks; a search for each of the three.
  EXPECT_DOUBLE_EQ(p.buy_seconds, (1 + 2 + 3 + 2) * 2 + 3 * 12);
  EXPECT_DOUBLE_EQ(p.total_seconds, 30 * 3 + p.buy_seconds);

  in.auction_price = [](std::int64_t id) -> std::optional<std::int64_t> {
    if (id == 10) return 40;
    return std::nullopt;
  };
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.materials.at(scarce).rest_source, "auction");
  EXPECT_DOUBLE_EQ(p.total_copper, 5 * 10 + 25 * 40 + 60 * 100 + 30 * 10);

  // The auction house cheaper than the limited vendor: the vendor is not counted on.
  in.auction_price = [](std::int64_t id) -> std::optional<std::int64_t> {
    if (id == 10) return 8;
    return std::nullopt;
  };
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.materials.at(scarce).limited_qty, 0);
  EXPECT_EQ(p.materials.at(scarce).price, 8);
  EXPECT_EQ(p.materials.at(scarce).price_source, "auction");
  EXPECT_DOUBLE_EQ(p.total_copper, 30 * 8 + 60 * 100 + 30 * 10);

  in = input("Craft", 1, 4);  // 3 crafts: the vendor's stock covers them
  p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.materials.at(scarce).limited_qty, 3);
  EXPECT_DOUBLE_EQ(p.total_copper, 3 * 10 + 6 * 100 + 3 * 10);
}

// Gathering zones: never the other side's capitals and starting zones; none
// with under a tenth of the richest listed zone's spawn points; within reach
// first, the own side's before contested land, richest first. A skinning band is reached by its beasts' level.
TEST(ProfPlan, GatheringZonesByWhatTheyHold) {
  kiv::ProfData d = base_data();
  kiv::Profession& s = add(d, "Skinning", "gathering");
  auto zone = [](const char* name, long long map, long long count, int min_level) {
    kiv::ProfZone z;
    z.name = name;
    z.map = map;
    z.count = count;
    z.has_min_level = min_level > 0;
    z.min_level = min_level > 0 ? min_level : 1;
    return z;
  };
  kiv::ProfNode n;
  n.name = "Beasts";
  n.learn = 1;
  n.yellow = 100;
  n.grey = 200;
  n.usable = true;
  n.zones = {zone("Stormwind City", 1453, 1, 0), zone("Silithus", 1451, 723, 55), zone("Elwynn Forest", 1429, 300, 1),
             zone("Durotar", 1411, 400, 1), zone("Thin", 1440, 50, 20)};
  s.nodes = {n};
  auto names = [&](const std::string& side, int level) {
    kiv::ProfPlanInput in = input("Skinning", 1, 50);
    in.side = side;
    in.level = level;
    const kiv::ProfPlan p = kiv::plan_profession(d, in);
    std::string out;
    for (std::size_t i = 0; i < p.segments.at(0).zones.size(); ++i)
      out += (i ? ", " : "") + p.segments[0].zones[i].name + (p.segments[0].high_level[i] ? " (high)" : "");
    return out;
  };
  const struct {
    const char* side;
    int level;
    const char* zones;
  } cases[] = {{"A", 60, "Elwynn Forest, Silithus"},
               {"H", 60, "Durotar, Silithus"},
               {"", 60, "Silithus, Durotar, Elwynn Forest"},
               {"A", 20, "Elwynn Forest, Silithus (high)"}};
  for (const auto& k : cases) EXPECT_EQ(names(k.side, k.level), k.zones) << k.side << " " << k.level;

  // A band of level 26-30 beasts roaming low zones is out of reach at 20; a
  // band of 21-25 in high zones is within it, and none of its zones is high.
  n.has_level = true;
  n.min_level = 26;
  n.max_level = 30;
  s.nodes = {n};
  kiv::ProfPlanInput in = input("Skinning", 1, 50);
  in.level = 20;
  EXPECT_TRUE(kiv::plan_profession(d, in).segments.empty());
  n.min_level = 21;
  n.max_level = 25;
  for (auto& z : n.zones) {
    z.has_min_level = true;
    z.min_level = 40;
  }
  s.nodes = {n};
  const kiv::ProfPlan p = kiv::plan_profession(d, in);
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].high_level, std::vector<bool>(p.segments[0].zones.size(), false));
}

kiv::ProfZone land(const char* name, long long map, const char* side, long long count, int min_level,
                   int continent = 0) {
  kiv::ProfZone z;
  z.name = name;
  z.map = map;
  z.side = side;
  z.count = count;
  z.has_min_level = true;
  z.min_level = min_level;
  z.continent = continent;
  return z;
}

kiv::ProfNode gather_node(const char* name, int learn, std::vector<kiv::ProfZone> zones) {
  kiv::ProfNode n;
  n.name = name;
  n.learn = learn;
  n.yellow = learn + 25;
  n.green = learn + 50;
  n.grey = learn + 100;
  n.usable = true;
  n.zones = std::move(zones);
  return n;
}

// The other side's land is listed only where no zone of the character's side
// or a contested one within reach has the node, and then marked as such; the
// tables' own side of a zone decides.
TEST(ProfPlan, OtherSidesLandOnlyWhereNothingElseIs) {
  kiv::ProfData d = base_data();
  kiv::Profession& h = add(d, "Herbalism", "gathering");
  const kiv::ProfZone barrens = land("The Barrens", 1413, "H", 500, 10);
  const kiv::ProfZone westfall = land("Westfall", 1436, "A", 100, 10);
  const kiv::ProfZone vale = land("Vale", 1434, "AH", 300, 30);
  auto zones = [&](std::vector<kiv::ProfZone> list, const char* side) {
    h.nodes = {gather_node("Weed", 1, std::move(list))};
    kiv::ProfPlanInput in = input("Herbalism", 1, 20);
    in.side = side;
    in.level = 20;
    const kiv::ProfPlan p = kiv::plan_profession(d, in);
    std::string out;
    for (std::size_t i = 0; i < p.segments.at(0).zones.size(); ++i)
      out += (i ? ", " : "") + p.segments[0].zones[i].name + (p.segments[0].high_level[i] ? " (high)" : "") +
             (p.segments[0].other_side.at(i) ? " (other side)" : "");
    return out;
  };
  EXPECT_EQ(zones({barrens, westfall, vale}, "A"), "Westfall, Vale (high)");
  EXPECT_EQ(zones({barrens, westfall, vale}, "H"), "The Barrens, Vale (high)");
  EXPECT_EQ(zones({barrens, vale}, "A"), "The Barrens (other side)");
  EXPECT_EQ(zones({barrens, westfall, vale}, ""), "The Barrens, Westfall, Vale (high)");
}

// A node is gathered only where a good zone of it is of the character's
// level: a vein found in a few spots of a low zone is no low-level vein, and a
// lower node that grows there carries the plan on. Where none does, the plan
// stops at the bound of gathers a point and names both nodes.
TEST(ProfPlan, GatheringAtTheCharactersLevel) {
  kiv::ProfData d = base_data();
  kiv::Profession& m = add(d, "Mining", "gathering");
  const kiv::ProfNode tin = gather_node("Tin", 65, {land("Westfall", 1436, "A", 170, 10)});
  const kiv::ProfNode iron =
      gather_node("Iron", 125, {land("Arathi", 1417, "AH", 295, 30), land("Loch Modan", 1432, "A", 8, 10)});
  m.nodes = {tin, iron};
  kiv::ProfPlanInput in = input("Mining", 100, 150);
  in.side = "A";
  in.level = 10;
  kiv::ProfPlan p = kiv::plan_profession(d, in);
  EXPECT_EQ(p.to, 150);
  for (const kiv::ProfSegment& seg : p.segments) {
    EXPECT_EQ(seg.name, "Tin");
    EXPECT_NE(std::find(seg.high_level.begin(), seg.high_level.end(), false), seg.high_level.end());
  }
  in.level = 30;
  EXPECT_EQ(kiv::plan_profession(d, in).segments.back().name, "Iron");

  // Tin alone from 140 at level 10: each step stays within three gathers a
  // point on average, and the plan stops where it would not.
  in.from = 140;
  in.goal = 160;
  in.level = 10;
  p = kiv::plan_profession(d, in);
  ASSERT_FALSE(p.segments.empty());
  EXPECT_LT(p.to, 160);
  for (const kiv::ProfSegment& seg : p.segments) {
    EXPECT_LE(seg.expected, kiv::kProfGatherMaxPerPoint * (seg.to - seg.from) + 1e-9) << seg.from;
  }
  EXPECT_TRUE(p.level_gap);
  EXPECT_EQ(p.gap_last, "Tin");
  EXPECT_EQ(p.gap_next, "Iron");
  EXPECT_EQ(p.gap_next_level, 30);
  EXPECT_EQ(p.notes.back(), "Past " + std::to_string(p.to) +
                                ", a skill point from Tin takes more than 3 gathers; your level does not reach Iron "
                                "(level 30 and up) yet.");
}

// Fishing keeps to one continent while the skill allows: a water of the own
// side on the same continent before one across the sea.
TEST(ProfPlan, StepsKeepToOneContinent) {
  kiv::ProfData d = base_data();
  kiv::Profession& f = add(d, "Fishing", "fishing");
  auto water = [](const char* name, long long map, int skill, int min_level, int continent) {
    kiv::ProfZone z = land(name, map, "H", 0, min_level, continent);
    z.skill = skill;
    return z;
  };
  // At 50 The Barrens opens, a lower zone than Tirisfal Glades but across the sea.
  f.zones = {water("Tirisfal Glades", 1420, -70, 5, 0), water("The Barrens", 1413, -20, 1, 1)};
  kiv::ProfPlanInput in = input("Fishing", 1, 150);
  in.side = "H";
  const kiv::ProfPlan p = kiv::plan_profession(d, in);
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].name, "Tirisfal Glades");
  EXPECT_EQ(p.segments[0].to, 150);

  // A gathering step lists the zones on the continent of the step before
  // first, among zones of the same side.
  kiv::Profession& m = add(d, "Mining", "gathering");
  m.nodes = {
      gather_node("Copper", 1, {land("Tirisfal Glades", 1420, "H", 100, 1, 0)}),
      gather_node("Tin", 65, {land("The Barrens", 1413, "H", 300, 10, 1), land("Silverpine", 1421, "H", 100, 10, 0)})};
  in = input("Mining", 1, 120);
  in.side = "H";
  const kiv::ProfPlan g = kiv::plan_profession(d, in);
  ASSERT_EQ(g.segments.size(), 2u);
  ASSERT_EQ(g.segments[1].zones.size(), 2u);
  EXPECT_EQ(g.segments[1].zones[0].name, "Silverpine");
}

// A tool the profession makes is made once where it is first needed: its
// recipe is learned (and paid) then, its materials are in the plan.
TEST(ProfPlan, MadeToolsComeWithTheirRecipeAndMaterials) {
  kiv::ProfData d = base_data();
  kiv::Profession& e = add(d, "Enchanting", "crafting");
  const long long dust = 1, rod = 500, silver_rod = 501;
  kiv::ProfItem& di = item(d, dust, "Dust");
  di.has_price = true;
  di.price = 7;
  di.price_source = "guess";
  item(d, rod, "Rod");
  item(d, silver_rod, "Silver Rod");
  kiv::ProfRecipe make_rod = recipe(1, "Make Rod", 1, 5, 10, {{dust, 2}}, rod, "auto");
  kiv::ProfRecipe make_silver = recipe(2, "Make Silver Rod", 1, 5, 10, {{dust, 3}}, silver_rod, "trainer", 1000);
  kiv::ProfRecipe low = recipe(3, "Low", 1, 50, 60);
  low.target = "bracer";
  low.tools = {rod};
  kiv::ProfRecipe high = recipe(4, "High", 50, 300, 301);
  high.target = "bracer";
  high.tools = {silver_rod};
  e.recipes = {make_rod, make_silver, low, high};
  const kiv::ProfPlan p = kiv::plan_profession(d, input("Enchanting", 1, 100));
  ASSERT_EQ(p.tools.size(), 2u);
  EXPECT_EQ(p.tools[0].made_by, &e.recipes[0]);
  EXPECT_EQ(p.tools[0].at, 1);
  EXPECT_EQ(p.tools[1].made_by, &e.recipes[1]);
  EXPECT_EQ(p.tools[1].at, 50);
  EXPECT_EQ(p.materials.at(dust).qty, 5);
  // The silver rod's recipe is learned where the rod is made; the copper
  // rod's comes with the profession.
  auto learned_at = [&](const kiv::ProfPlan& plan, const kiv::ProfRecipe& r) {
    for (const auto& l : plan.learn)
      if (l.recipe == &r) return l.at;
    return -1;
  };
  EXPECT_EQ(learned_at(p, e.recipes[1]), 50);
  EXPECT_EQ(learned_at(p, e.recipes[0]), -1);
  EXPECT_DOUBLE_EQ(p.total_copper, 5 * 7 + 1000);

  kiv::ProfPlanInput in = input("Enchanting", 1, 100);
  in.owned = {{silver_rod, 1}};
  const kiv::ProfPlan owned = kiv::plan_profession(d, in);
  EXPECT_EQ(learned_at(owned, e.recipes[1]), -1);
  EXPECT_EQ(owned.materials.at(dust).qty, 2);

  // A maker learned only above the skill where the tool is needed: bought.
  e.recipes[1].learn = 60;
  const kiv::ProfPlan later = kiv::plan_profession(d, input("Enchanting", 1, 100));
  EXPECT_FALSE(later.tools.at(1).made_by);
  EXPECT_EQ(learned_at(later, e.recipes[1]), -1);
  EXPECT_EQ(later.materials.at(dust).qty, 2);
}

}  // namespace

namespace {

kiv::ProfZone vendor_zone(const char* name, const char* side, int low = 0, int high = 0) {
  kiv::ProfZone z;
  z.name = name;
  z.side = side;
  z.has_min_level = low > 0;
  if (low > 0) z.min_level = low;
  z.max_level = high;
  return z;
}

// A recipe is out of reach when every vendor zone the character's side may
// buy in is more than 3 levels above it; a zone without levels (a capital)
// is within reach, the other side's land counts only where nothing else is.
TEST(ProfPlan, FarVendorZones) {
  const kiv::ProfZone winterspring = vendor_zone("Winterspring", "AH", 53, 60);
  const kiv::ProfZone tanaris = vendor_zone("Tanaris", "AH", 40, 50);
  const kiv::ProfZone darkshore = vendor_zone("Darkshore", "A", 10, 20);
  const kiv::ProfZone orgrimmar = vendor_zone("Orgrimmar", "H");
  const kiv::ProfZone barrens = vendor_zone("The Barrens", "H", 10, 25);
  const struct {
    std::vector<kiv::ProfZone> zones;
    int level;
    const char* side;
    std::vector<std::string> far;
  } cases[] = {
      {{winterspring}, 35, "A", {"Winterspring"}},
      {{winterspring}, 49, "A", {"Winterspring"}},
      {{winterspring}, 50, "A", {}},  // 53 is within 3 levels
      {{tanaris, winterspring}, 35, "H", {"Tanaris", "Winterspring"}},
      {{tanaris, winterspring}, 37, "H", {}},
      {{darkshore, winterspring}, 35, "A", {}},
      // Darkshore is Alliance land: for the Horde, the vendor there is none of theirs.
      {{darkshore, winterspring}, 35, "H", {"Winterspring"}},
      {{orgrimmar, winterspring}, 20, "H", {}},  // a capital has no levels: within reach
      {{barrens}, 5, "A", {"The Barrens"}},      // only the other side's land: it is all there is
      {{barrens}, 30, "A", {}},
      {{}, 1, "A", {}},  // the tables do not say where the vendors stand
  };
  for (const auto& c : cases) {
    kiv::ProfRecipe r;
    r.vendor_zones = c.zones;
    kiv::ProfPlanInput in;
    in.level = c.level;
    in.side = c.side;
    std::vector<std::string> far;
    for (const kiv::ProfZone* z : kiv::prof_far_vendor_zones(in, r)) far.push_back(z->name);
    EXPECT_EQ(far, c.far) << c.level << " " << c.side << " " << (c.zones.empty() ? "" : c.zones[0].name);
  }
}

// A recipe sold only in zones above the character's level gives way to one
// within reach that costs at most 5 gold more (as the strategy weighs
// money); a dearer one leaves it in the plan, and its row names the zone.
TEST(ProfPlan, FarVendorRecipeReplacedWithinTheStatedExtraCost) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  kiv::ProfItem& cloth = item(d, 1, "Cloth");
  cloth.has_price = true;
  cloth.price = 1000;
  cloth.price_source = "vendor";
  kiv::ProfRecipe far = recipe(1, "Far Robe", 1, 20, 21, {{1, 1}}, 0, "vendor");
  far.has_vendor_sides = true;
  far.vendor_sides = "AH";
  far.has_vendor_fee = true;
  far.vendor_fee = 100;
  far.vendor_zones = {vendor_zone("Winterspring", "AH", 53, 60)};
  c.recipes = {far, recipe(2, "Near Robe", 1, 20, 21)};
  // 19 crafts each way; the trainer's robe takes more cloth a craft.
  const struct {
    int level;
    const char* strategy;
    int cloths;
    const char* chosen;
  } cases[] = {
      {35, "cheapest", 2, "Near Robe"},  // 19 cloths more: 1.9 gold
      {60, "cheapest", 2, "Far Robe"},   // Winterspring is within reach: the cheaper one
      {35, "cheapest", 5, "Far Robe"},   // 76 cloths more: 7.6 gold
      {35, "fastest", 2, "Near Robe"},  {35, "fastest", 5, "Far Robe"},
  };
  for (const auto& k : cases) {
    c.recipes[1].reagents = {{1, k.cloths}};
    kiv::ProfPlanInput in = input("Craft", 1, 20, k.strategy);
    in.side = "A";
    in.level = k.level;
    EXPECT_EQ(seg_names(kiv::plan_profession(d, in)),
              (std::vector<std::string>{std::string("1-20 ") + k.chosen + " 19"}))
        << k.level << " " << k.strategy << " " << k.cloths;
  }
  // Kept: its row says where it is sold and how high that is.
  kiv::ProfRequest req;
  req.profession = "Craft";
  req.goal = 20;
  qv::CharacterRecord ch;
  ch.faction = "Alliance";
  ch.level = 35;
  req.character = &ch;
  const kiv::ProfKivPlan kp = kiv::plan_for_kiv(d, req);
  const auto row = std::find_if(kp.steps.begin(), kp.steps.end(), [](const auto& r) { return r.kind == 1; });
  ASSERT_NE(row, kp.steps.end());
  EXPECT_EQ(kiv::prof_step_what(*row, "Craft"),
            "Buy the recipe for Far Robe from a vendor. It is sold only in Winterspring, a level 53-60 zone.");
  ch.level = 60;
  for (const auto& r : kiv::plan_for_kiv(d, req).steps) EXPECT_TRUE(r.far_zones.empty()) << r.name;
}

// The profession's own tools (the pole, the pick, the hammer) come with its
// first point: a plan from above skill 1 neither buys nor counts them; a
// tool a single recipe needs is still got where first needed.
TEST(ProfPlan, ToolsHadByTheStartSkill) {
  kiv::ProfData d = base_data();
  kiv::Profession& f = add(d, "Fishing", "fishing");
  f.tools = {6256};
  kiv::Profession& c = add(d, "Craft", "crafting");
  c.tools = {900};
  kiv::ProfRecipe r = recipe(1, "Plate", 1, 300, 301);
  r.tools = {900, 901};
  c.recipes = {r};
  for (long long id : {6256LL, 900LL, 901LL}) {
    kiv::ProfItem& t = item(d, id, "Tool " + std::to_string(id));
    t.has_price = true;
    t.price = 50;
    t.price_source = "vendor";
  }
  const struct {
    const char* profession;
    int from;
    std::vector<bool> had;
    double tools_copper;
  } cases[] = {
      {"Fishing", 1, {false}, 50},       {"Fishing", 2, {true}, 0},         {"Fishing", 225, {true}, 0},
      {"Craft", 1, {false, false}, 100}, {"Craft", 150, {true, false}, 50},
  };
  for (const auto& k : cases) {
    const kiv::ProfPlan p = kiv::plan_profession(d, input(k.profession, k.from, 300));
    std::vector<bool> had;
    for (const auto& t : p.tools) had.push_back(t.owned);
    EXPECT_EQ(had, k.had) << k.profession << " " << k.from;
    EXPECT_DOUBLE_EQ(p.total_copper, k.tools_copper) << k.profession << " " << k.from;
  }
}

}  // namespace
