/*
 * Pins the exact words the profession planner shows, from labels and money through step rows,
 * shopping lines and summaries to price ages and the texts for sending a plan to the game. The
 * tests build plain rows, lines and plans by hand and pass them to the prof_ functions, so no data
 * tables are loaded. Many tests change one object step by step, and a field set early still counts
 * later unless it is reset. Much of what they guard is the difference between zero, unknown and
 * estimated, which must not read alike.
 */
#include <gtest/gtest.h>

#include "professions/prof_prices.h"
#include "professions/prof_send.h"
#include "professions/prof_texts.h"

namespace {

// Makes a bare step row with the other fields at their defaults. The tests use kind 0 for a rank,
// 1 for a recipe, 2 for a tool, 3 for a craft or cast, 4 for gathering and 5 for fishing.
kiv::ProfStepRow row(int kind, std::string name = "Thing") {
  kiv::ProfStepRow r;
  r.kind = kind;
  r.name = std::move(name);
  return r;
}

// Labels match their keys exactly, so a different case or a trailing space falls back to the
// default: "Classic Era" for the game and "Cheapest" for the strategy.
TEST(ProfTexts, FixedTextsAndMoney) {
  EXPECT_EQ(kiv::prof_page_lead(),
            "Work out how to raise a profession: what to make, how many times, when to visit a trainer and what to "
            "buy. Dovrane Kiv only reads and plans here. It never crafts, buys or posts anything.");
  EXPECT_EQ(kiv::prof_game_label("forever"), "WoW Forever");
  EXPECT_EQ(kiv::prof_game_label("Forever"), "Classic Era");
  EXPECT_EQ(kiv::prof_strategy_label("fastest"), "Fastest");
  EXPECT_EQ(kiv::prof_strategy_label("fastest "), "Cheapest");
  EXPECT_EQ(kiv::prof_strategy_tip("fastest"), "The fewest crafts and trips: buy more at the auction house.");
  EXPECT_EQ(kiv::prof_strategy_tip("cheapest"),
            "The least gold: make bolts and bars yourself and gather what you can.");
  EXPECT_EQ(kiv::prof_no_character_label(), "No character (type a skill)");
  EXPECT_EQ(kiv::prof_empty_words(), "Choose a profession to see its plan.");
  // No value and zero are different answers: an unknown price gets words, while a known zero is
  // "0c" in the table below.
  EXPECT_EQ(kiv::prof_money(std::nullopt), "no price yet");
  // 10000 copper make a gold and 100 a silver, so 12345 is 1g 23s 45c, and parts that are zero are
  // left out, as in "1g 1c" for 10001. The lowest long long is here because its positive
  // counterpart does not fit the type, so simply negating it before splitting would overflow.
  const struct {
    long long c;
    const char* text;
  } money[] = {{0, "0c"},
               {10000, "1g"},
               {12345, "1g 23s 45c"},
               {-250, "-2s 50c"},
               {100, "1s"},
               {10001, "1g 1c"},
               {std::numeric_limits<long long>::min(), "-922337203685477g 58s 8c"}};
  for (const auto& m : money) EXPECT_EQ(kiv::prof_money(m.c), m.text) << m.c;
}

// The rows in this test are reused from check to check, so the order of the lines matters: each
// expectation depends on the fields set above it.
TEST(ProfTexts, StepCells) {
  kiv::ProfStepRow r = row(0, "Expert");
  r.from = r.to = 75;
  // Equal ends read as a single point, "at 75", not as a range from 75 to 75.
  EXPECT_EQ(kiv::prof_step_skill(r), "at 75");
  r.from = 1;
  EXPECT_EQ(kiv::prof_step_skill(r), "1 - 75");

  r.rank_max = 225;
  // Level 1 is no requirement worth naming, since a character starts there. Level 2 is the first
  // that adds the sentence.
  r.rank_level = 1;
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"), "Visit a trainer: learn Expert Cooking (skill up to 225).");
  r.rank_level = 2;
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"),
            "Visit a trainer: learn Expert Cooking (skill up to 225). Needs character level 2.");
  r.detail = "Only one trainer teaches it.";  // a rank's hint follows the sentence
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"),
            "Visit a trainer: learn Expert Cooking (skill up to 225). Needs character level 2. Only one trainer "
            "teaches it.");
  r.detail.clear();
  r.rank_level = 0;
  // The source changes what detail means. For a trainer it is a hint added at the end; for a book
  // or a quest it is the title and goes inside the sentence.
  r.source = "book";
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"), "Buy and read the book: Expert Cooking (skill up to 225).");
  r.detail = "Expert Cookbook";
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"), "Buy and read Expert Cookbook: Expert Cooking (skill up to 225).");
  r.source = "quest";
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"), "Do the quest \"Expert Cookbook\": Expert Cooking (skill up to 225).");
  r.detail = "";
  // A quest the tables do not name: what the facts have of it (no trainer
  // teaches the rank), and that they have nothing more.
  EXPECT_EQ(kiv::prof_step_what(r, "Cooking"),
            "Do the quest for this rank: Expert Cooking (skill up to 225). No trainer teaches this rank, and Dovrane "
            "Kiv's tables do not have the quest's name or what it asks for.");

  // The profession passed in does not show up in the texts for recipe rows, so a placeholder will
  // do.
  kiv::ProfStepRow l = row(1, "Linen Belt");
  l.source = "trainer";
  EXPECT_EQ(kiv::prof_step_what(l, "T"), "Learn the recipe Linen Belt from a trainer.");
  l.source = "vendor";
  EXPECT_EQ(kiv::prof_step_what(l, "T"), "Buy the recipe for Linen Belt from a vendor.");
  l.limited = true;
  EXPECT_EQ(kiv::prof_step_what(l, "T"), "Buy the recipe for Linen Belt from a vendor (limited stock).");
  // Vendors only in zones above the character's level: the row names them.
  kiv::ProfZone winterspring, silithus;
  winterspring.name = "Winterspring";
  winterspring.min_level = 53;
  winterspring.max_level = 60;
  silithus.name = "Silithus";
  silithus.min_level = 55;
  silithus.max_level = 60;
  // far_zones holds pointers, so the zones must live as long as the row uses them. Here both are
  // locals of the same test.
  l.far_zones = {&winterspring};
  EXPECT_EQ(kiv::prof_step_what(l, "T"),
            "Buy the recipe for Linen Belt from a vendor (limited stock). It is sold only in Winterspring, a level "
            "53-60 zone.");
  // With one zone the levels follow as "a level 53-60 zone"; from two on, each zone carries its
  // own in brackets so that the ranges cannot be confused.
  l.far_zones.push_back(&silithus);
  l.limited = false;
  EXPECT_EQ(kiv::prof_step_what(l, "T"),
            "Buy the recipe for Linen Belt from a vendor. It is sold only in Winterspring (level 53-60) and Silithus "
            "(level 55-60).");
  // The list is emptied so that the sentence about distant vendors does not carry over into the
  // checks on found recipes.
  l.far_zones.clear();
  // A source other than trainer or vendor, even an empty one, gets the same sentence about finding
  // the recipe.
  for (const char* s : {"drop", "quest", "book", ""}) {
    l.source = s;
    EXPECT_EQ(kiv::prof_step_what(l, "T"),
              "Find the recipe for Linen Belt: enemies drop it, and the auction house may have it.");
  }

  kiv::ProfStepRow t = row(2, "Blacksmith Hammer");
  // A count of 0 means the tool is already in the bags. It wins over the made flag, so the row
  // does not ask for another one.
  t.count = 0;
  t.made = true;
  EXPECT_EQ(kiv::prof_step_what(t, "B"), "Blacksmith Hammer: you already have it. Keep it in your bags.");
  EXPECT_EQ(kiv::prof_step_cost(t), "");
  t.count = 1;
  EXPECT_EQ(kiv::prof_step_what(t, "B"), "Make a Blacksmith Hammer: the next steps need it in your bags.");
  EXPECT_EQ(kiv::prof_step_cost(t), "");  // nothing it is made of
  // The values are item id, name, count and whether the player makes the item. With materials
  // present, a made tool is priced like a craft, so 240 estimated copper read "about 2s 40c".
  t.materials = {{2, "Copper Bar", 4, false}};
  t.cost = 240;
  t.estimated = true;
  EXPECT_EQ(kiv::prof_step_cost(t), "about 2s 40c");  // what it is made of, as a craft
  t.materials.clear();
  t.cost.reset();
  t.estimated = false;
  // From here the tool is bought rather than made. An unset cost now reads "no price yet", where
  // the made tool without materials had an empty cell.
  t.made = false;
  EXPECT_EQ(kiv::prof_step_what(t, "B"), "Get a Blacksmith Hammer: the next steps need it in your bags.");
  EXPECT_EQ(kiv::prof_step_cost(t), "no price yet");
  // A tool to buy at cost 0 shows "0c", while a craft at cost 0 further down shows "nothing to
  // buy".
  t.cost = 0;
  EXPECT_EQ(kiv::prof_step_cost(t), "0c");

  kiv::ProfStepRow c = row(3, "Enchant Bracer");
  c.count = 1;
  c.cast = true;
  EXPECT_EQ(kiv::prof_step_what(c, "E"), "Cast Enchant Bracer 1 time.");
  // An enchantment names the item it is cast on.
  kiv::ProfRecipe enchant;
  // The row points at the local recipe, so changing enchant.target in the loop changes the
  // sentence without touching the row.
  c.recipe = &enchant;
  // Targets are turned into phrases, not just put in lower case: "Chest" becomes "a chest piece"
  // and "Boots" becomes "a pair of boots".
  const struct {
    const char* target;
    const char* text;
  } targets[] = {{"Bracer", "a bracer"},
                 {"Chest", "a chest piece"},
                 {"Boots", "a pair of boots"},
                 {"2H Weapon", "a two-handed weapon"},
                 {"Off-hand", "an off-hand"}};
  for (const auto& t : targets) {
    enchant.target = t.target;
    c.count = 75;
    EXPECT_EQ(kiv::prof_step_what(c, "E"), std::string("Cast Enchant Bracer 75 times on ") + t.text + " you hold.");
  }
  // Without a recipe there is no target to name, so the sentence goes back to its plain form.
  c.recipe = nullptr;
  c.count = 1;
  c.cast = false;
  c.count = 12;
  EXPECT_EQ(kiv::prof_step_what(c, "E"), "Make 12 x Enchant Bracer.");
  EXPECT_EQ(kiv::prof_step_cost(c), "no price yet");
  // Zero reads "nothing to buy" just while nothing is unpriced. With two unpriced materials it
  // becomes "0c + 2 with no price yet", so an incomplete sum does not look free.
  c.cost = 0;
  EXPECT_EQ(kiv::prof_step_cost(c), "nothing to buy");
  c.unpriced = 2;
  EXPECT_EQ(kiv::prof_step_cost(c), "0c + 2 with no price yet");
  c.unpriced = 0;
  c.cost = 12345;
  EXPECT_EQ(kiv::prof_step_cost(c), "1g 23s 45c");
  // The last value marks a material the player makes. No made count is given here, and the text
  // then takes it that the whole amount is made.
  c.materials = {{2589, "Linen Cloth", 24, false}, {2320, "Coarse Thread", 12, true}};
  EXPECT_EQ(kiv::prof_step_materials(c), "24 Linen Cloth, 12 Coarse Thread (you make these)");
  // Made in part: the rest is bought.
  c.materials = {{2589, "Linen Cloth", 24, false, 0}, {2320, "Coarse Thread", 12, true, 5}};
  EXPECT_EQ(kiv::prof_step_materials(c), "24 Linen Cloth, 12 Coarse Thread (you make 5 of these)");
  // 5 made out of 12 names the number; 12 out of 12 covers the whole need, so the number is
  // dropped again.
  c.materials[1].made_count = 12;
  EXPECT_EQ(kiv::prof_step_materials(c), "24 Linen Cloth, 12 Coarse Thread (you make these)");
  EXPECT_EQ(kiv::prof_step_materials(row(0)), "");

  // The verb follows the profession's name: Pick for Herbalism, Skin for Skinning, and Mine for
  // anything else. The match is exact, so "herbalism" and "Skinning " both end up with Mine.
  kiv::ProfStepRow g = row(4, "Peacebloom");
  g.count = 30;
  EXPECT_EQ(kiv::prof_step_what(g, "Herbalism"), "Pick about 30 x Peacebloom.");
  // Zone names are printed as they are and joined with commas, so a remark such as "(high level)"
  // has to be part of the name already.
  g.zones = {"Elwynn Forest", "Durotar (high level)"};
  EXPECT_EQ(kiv::prof_step_what(g, "Skinning"), "Skin about 30 x Peacebloom in Elwynn Forest, Durotar (high level).");
  EXPECT_EQ(kiv::prof_step_what(g, "herbalism"), "Mine about 30 x Peacebloom in Elwynn Forest, Durotar (high level).");
  EXPECT_EQ(kiv::prof_step_what(g, "Skinning "), "Mine about 30 x Peacebloom in Elwynn Forest, Durotar (high level).");
  EXPECT_EQ(kiv::prof_step_cost(g), "");

  kiv::ProfStepRow f = row(5, "Dun Morogh");
  f.count = 1;
  EXPECT_EQ(kiv::prof_step_what(f, "Fishing"), "Fish about 1 time in Dun Morogh.");
  // A kind outside 0 to 5 falls back to the bare name, and its cost stays hidden even when one is
  // set.
  for (int kind : {6, -1}) {
    kiv::ProfStepRow o = row(kind, "Odd");
    o.cost = 5;
    EXPECT_EQ(kiv::prof_step_what(o, "X"), "Odd");
    EXPECT_EQ(kiv::prof_step_cost(o), "");
  }
  // For a rank the cost has three states: unset gives an empty cell, 0 gives "no fee", and 4500
  // gives "45s".
  kiv::ProfStepRow fee = row(0);
  EXPECT_EQ(kiv::prof_step_cost(fee), "");
  fee.cost = 0;
  EXPECT_EQ(kiv::prof_step_cost(fee), "no fee");
  fee.cost = 4500;
  EXPECT_EQ(kiv::prof_step_cost(fee), "45s");
  // A fee or price the tables do not give is never "no fee".
  kiv::ProfStepRow unknown = row(1, "Goldthorn Tea");
  unknown.source = "trainer";
  // The unpriced count, not a missing cost, marks the fee as unknown. The words then depend on the
  // source: "fee unknown" at a trainer, "no price yet" at a vendor.
  unknown.unpriced = 1;
  EXPECT_EQ(kiv::prof_step_cost(unknown), "fee unknown");
  unknown.source = "vendor";
  EXPECT_EQ(kiv::prof_step_cost(unknown), "no price yet");
  // A recipe that has to be found has no price to be missing, so its cell stays empty.
  unknown.source = "drop";
  unknown.unpriced = 0;
  EXPECT_EQ(kiv::prof_step_cost(unknown), "");
}

TEST(ProfTexts, ShopWhere) {
  kiv::ProfShopLine l;
  l.source = "mine";
  EXPECT_EQ(kiv::prof_shop_where(l), "Mine it yourself");
  l.source = "vendor";
  EXPECT_EQ(kiv::prof_shop_where(l), "Vendor");
  l.limited = true;
  EXPECT_EQ(kiv::prof_shop_where(l), "Vendor (limited stock)");
  // The limited flag is still set from the check before, but it no longer shows: it belongs to the
  // vendor's text alone.
  l.source = "none";
  EXPECT_EQ(kiv::prof_shop_where(l), "Auction house");
  l.farm = true;
  EXPECT_EQ(kiv::prof_shop_where(l), "Auction house, or enemies drop it");
  // The farm flag is still on, so this also shows that disenchanting is named in place of enemies
  // when both apply.
  l.disenchant = true;
  l.source = "auction";
  EXPECT_EQ(kiv::prof_shop_where(l), "Auction house, or disenchant");
}

// A small valid crafting plan from 1 to 300 that the summary tests copy and change. Totals, fees
// and counts other than rank_count stay at zero, so each test sets just the parts it wants to see
// in the words.
kiv::ProfKivPlan summary_plan() {
  kiv::ProfKivPlan p;
  p.ok = true;
  p.game = "era";
  p.goal = 300;
  p.plan.ok = true;
  p.plan.profession = "Tailoring";
  p.plan.kind = "crafting";
  p.plan.strategy = "cheapest";
  p.plan.from = 1;
  p.plan.to = 300;
  // One empty segment is enough for the plan to count as having steps; with none, the summary says
  // there is no plan.
  p.plan.segments.resize(1);
  // One row of each kind, with the craft twice. The headline counts 4 steps from these seven rows:
  // the two crafts, the gathering and the fishing. Rank, recipe and tool rows are not counted as
  // steps.
  for (int k : {0, 1, 2, 3, 3, 4, 5}) p.steps.push_back(row(k));
  p.rank_count = 1;
  return p;
}

TEST(ProfTexts, Summary) {
  // A plan left at its defaults asks for a profession. If it carries a message, that message
  // becomes the headline instead.
  kiv::ProfKivPlan none;
  EXPECT_EQ(kiv::prof_summary_words(none), (kiv::Words{"Choose a profession to see its plan.", {}}));
  none.message = "No data for Knitting yet.";
  EXPECT_EQ(kiv::prof_summary_words(none).headline, "No data for Knitting yet.");

  kiv::ProfKivPlan p = summary_plan();
  kiv::Words w = kiv::prof_summary_words(p);
  EXPECT_EQ(w.headline, "Tailoring 1 to 300, cheapest: 4 steps, 1 rank to train.");
  EXPECT_EQ(w.lines, (std::vector<std::string>{"Materials to buy: 0c.",
                                               "Fees: ranks 0c. All together with the materials: 0c."}));
  // The capital letter makes this an unknown strategy, so the headline still says "cheapest".
  p.plan.strategy = "Fastest";
  p.rank_count = 2;
  // The total adds four amounts: 10000 for materials, 460 for ranks, 50 for recipes and 100 for
  // tools make 10610 copper, or 1g 6s 10c. The unpriced item and the two mined materials are named
  // beside it, not added.
  p.buy_total = 10000;
  p.unpriced_count = 1;
  p.mine_count = 2;
  p.recipe_costs = 50;
  p.tool_costs = 100;
  p.rank_fees = 460;
  p.plan.uses_drops = true;
  p.plan.drops_from = 200;
  p.game = "forever";
  p.start_differs = true;
  // The goal is still 300, so an end at 240 produces the first line about the skill range no
  // recipe covers.
  p.plan.to = 240;
  w = kiv::prof_summary_words(p);
  EXPECT_EQ(w.headline, "Tailoring 1 to 240, cheapest: 4 steps, 2 ranks to train.");
  EXPECT_EQ(w.lines,
            (std::vector<std::string>{
                "No recipe Dovrane knows covers skill 240 to 300, so the plan stops at 240.",
                "Materials to buy: 1g. 1 item has no price yet and is not in this total. 2 materials you can mine "
                "yourself are not in it either.",
                "Fees: ranks 4s 60c, recipes 50c, tools 1s. All together with the materials: 1g 6s 10c. Not in "
                "it: 1 material with no price yet and 2 materials you mine yourself.",
                "From skill 200 on, no trainer or vendor recipe is left: those steps use recipes you have to find "
                "first.",
                "Recipe colours are from the WoW Forever game files. Trainers, fees and materials are Classic values, "
                "so check them in the game.",
                "In the game a plan always starts from your character's real skill, whatever start skill is typed "
                "here."}));
  // Tables whose colours were never checked against WoW Forever say so instead.
  p.plan.notes.push_back(
      "Recipe colours are Classic Era values (unverified for WoW Forever); they self-correct when you open the "
      "profession window.");
  EXPECT_EQ(kiv::prof_summary_words(p).lines[4], p.plan.notes[0]);
  // A stop set by character level replaces the line about missing recipes, and it names its own
  // skill of 150 rather than the plan's end of 240.
  p.plan.level_stop = kiv::ProfLevelStop{"Expert", 20, 150};
  EXPECT_EQ(kiv::prof_summary_words(p).lines[0],
            "Expert needs character level 20, so this plan stops at skill 150 for now.");

  // With no segments, the goal decides the headline. Start 1 and goal 300 means nothing was found;
  // start 1 and goal 1 means nothing is needed.
  kiv::ProfKivPlan q = summary_plan();
  q.plan.segments.clear();
  q.plan.to = 1;
  q.rank_count = 0;
  w = kiv::prof_summary_words(q);
  EXPECT_EQ(w.headline, "Tailoring: no plan from 1.");
  EXPECT_EQ(w.lines, (std::vector<std::string>{"No recipe Dovrane knows gives skill from 1 with these choices."}));
  q.goal = 1;
  EXPECT_EQ(kiv::prof_summary_words(q).headline, "Tailoring: the start skill is already at the goal. Nothing to plan.");

  kiv::ProfKivPlan g = summary_plan();
  // A gathering plan buys no materials, so that line is left out and the fees come first.
  g.plan.kind = "gathering";
  EXPECT_EQ(kiv::prof_summary_words(g).lines,
            (std::vector<std::string>{"Fees: ranks 0c. All together with the materials: 0c."}));
}

// "All together" names every part it leaves out; the time line says what it
// counts; a gathering plan stopped by the level names both nodes; a plan for
// a profession with specialisations says it is for none.
TEST(ProfTexts, WhatTheTotalsLeaveOut) {
  kiv::ProfKivPlan p = summary_plan();
  p.rank_fees = 100;
  p.steps.clear();
  kiv::ProfStepRow fee = row(1, "Goldthorn Tea");
  fee.source = "trainer";
  fee.unpriced = 1;
  kiv::ProfStepRow find = row(1, "Dropped Vest");
  find.source = "drop";
  kiv::ProfStepRow tool = row(2, "Flint and Tinder");
  tool.count = 1;
  tool.unpriced = 1;
  kiv::ProfStepRow craft = row(3);
  craft.count = 40;
  // The fee row is in the list twice to get the plural, "2 fees". The single unpriced tool is
  // named instead of counted, and the dropped recipe counts as one to find.
  p.steps = {fee, fee, find, tool, craft};
  // 5400 seconds are 1.5 hours. The 40 casts come from the craft row's count, and the buying time
  // set below makes the line mention the buying.
  p.plan.total_seconds = 5400;
  p.plan.buy_seconds = 30;
  kiv::Words w = kiv::prof_summary_words(p);
  ASSERT_EQ(w.lines.size(), 3u);
  EXPECT_EQ(w.lines[1],
            "Fees: ranks 1s. All together with the materials: 1s. Not in it: 2 fees Dovrane does not know, the price "
            "of Flint and Tinder and 1 recipe you have to find.");
  EXPECT_EQ(w.lines[2],
            "Time: about 1.5 hours for 40 casts and the buying; travel and visits to trainers and vendors are not "
            "counted.");
  p.plan.profession = "Leatherworking";
  EXPECT_EQ(
      kiv::prof_summary_words(p).lines.back(),
      "Leatherworking has specialisations (Dragonscale, Elemental and Tribal Leatherworking); this plan is for "
      "none of them, and Dovrane Kiv's tables do not mark the recipes that need one. The choice comes with a quest "
      "from skill 225, which also asks a character level that Dovrane Kiv's tables do not have.");
  // Once a specialisation is chosen, the warning that the plan is for none of them no longer
  // applies.
  p.input.spec = "Tribal";
  EXPECT_EQ(kiv::prof_spec_line(p), "");

  kiv::ProfKivPlan g = summary_plan();
  g.plan.profession = "Mining";
  g.plan.kind = "gathering";
  g.plan.to = 265;
  g.plan.gathered = 382;
  // 382 gathers at 50 seconds each are 19100 seconds, which rounds to 5.3 hours.
  g.plan.total_seconds = 382 * 50;
  // The gap fields work together: the last node still in use, the next one out of reach and the
  // level it needs all go into the one sentence at the front.
  g.plan.level_gap = true;
  g.plan.gap_next = "Small Thorium Vein";
  g.plan.gap_next_level = 43;
  g.plan.gap_last = "Mithril Deposit";
  w = kiv::prof_summary_words(g);
  EXPECT_EQ(w.lines.front(),
            "Skill 265 to 300 needs veins above your level: past 265, a skill point from Mithril Deposit takes more "
            "than 3 gathers, and your level does not reach Small Thorium Vein (level 43 and up) yet. This plan stops "
            "at 265 for now.");
  EXPECT_EQ(w.lines.back(),
            "Time: about 5.3 hours for 382 gathers, the way from node to node included; travel between zones and "
            "visits to trainers are not counted.");
  g.plan.kind = "fishing";
  g.plan.catches = 10;
  g.plan.total_seconds = 120;
  w = kiv::prof_summary_words(g);
  // The index below is size() - 2 on an unsigned value, so a shorter list would wrap round to a
  // huge index. The ASSERT stops the test before that.
  ASSERT_GE(w.lines.size(), 2u);
  EXPECT_EQ(w.lines[w.lines.size() - 2],
            "Time: about 2 minutes for 10 casts of the line; travel between waters and visits to trainers are not "
            "counted.");
  // Where to fish on: the facts know of no grey waters.
  EXPECT_EQ(w.lines.back(),
            "Waters never turn grey for skill points: a catch's chance of a point falls with your skill alone (every "
            "catch below 75, half of them at 100, a tenth near 300), so you can keep fishing in the waters named "
            "here.");
}

TEST(ProfTexts, Limits) {
  kiv::ProfKivPlan p;
  // Three lines without a character. With one, a fourth is put in at index 1 that says how known
  // recipes are told.
  EXPECT_EQ(kiv::prof_limits_words(p).size(), 3u);
  p.has_character = true;
  std::vector<std::string> l = kiv::prof_limits_words(p);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1],
            "Dovrane Kiv found no saved list of this character's recipes, so every recipe that does not come with the "
            "profession counts as still to learn.");
  p.has_known_list = true;
  l = kiv::prof_limits_words(p);
  EXPECT_EQ(l[1], "A recipe counts as known when the game has seen it in your profession window.");
  // The estimate is named only where the plan used a reference price.
  EXPECT_EQ(l[3], "An item with \"no price yet\" is never given a made-up cost.");
  // This lengthens the last line instead of adding one, so the index stays 3.
  p.uses_guess = true;
  EXPECT_EQ(kiv::prof_limits_words(p)[3],
            "An item with \"no price yet\" is never given a made-up cost. Where Dovrane Kiv knows the median of past "
            "auction prices for it (for an item seldom sold, a figure from what vendors pay for it), that reference "
            "price is shown as \"about\", counted as an estimate, and the plan is picked with it.");
}

// Money priced at reference prices reads as an estimate: "about" on its
// shopping cells, in "Materials to buy", and in "All together".
TEST(ProfTexts, EstimatesAndStations) {
  // 10000 at known prices and 250000 at reference prices make "about 26g", and the 460 in rank
  // fees bring the total to "about 26g 4s 60c". One estimated part is enough to mark the whole sum
  // as an estimate.
  kiv::ProfKivPlan p = summary_plan();
  p.buy_total = 10000;
  p.estimate_total = 250000;
  p.estimate_count = 3;
  p.rank_fees = 460;
  const kiv::Words w = kiv::prof_summary_words(p);
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "Materials to buy: about 26g, with reference auction prices for 3 items.",
                         "Fees: ranks 4s 60c. All together with the materials: about 26g 4s 60c, the reference "
                         "auction prices included."}));
  // Nothing at a vendor or auction price: the line still names what the
  // materials cost, never "0c".
  p.buy_total = 0;
  // The count of 1 also checks the singular, "1 item has" rather than "1 items have".
  p.estimate_count = 1;
  p.unpriced_count = 1;
  EXPECT_EQ(kiv::prof_materials_line(p),
            "Materials to buy: about 25g, with reference auction prices for 1 item. 1 item has no price yet and is "
            "not in this total.");
  p.estimate_total = 0;
  p.estimate_count = 0;
  p.unpriced_count = 0;
  EXPECT_EQ(kiv::prof_materials_line(p), "Materials to buy: 0c.");

  // Three pieces at 150 copper make 450, so the cell for one piece and the cell for the line can
  // be told apart.
  kiv::ProfShopLine line;
  line.source = "auction";
  line.to_buy = 3;
  line.price = 150;
  line.cost = 450;
  EXPECT_EQ(kiv::prof_shop_each(line), "1s 50c");
  EXPECT_EQ(kiv::prof_shop_cost(line), "4s 50c");
  line.estimated = true;
  EXPECT_EQ(kiv::prof_shop_each(line), "about 1s 50c");
  EXPECT_EQ(kiv::prof_shop_cost(line), "about 4s 50c");
  EXPECT_EQ(kiv::prof_shop_where(line), "Auction house");
  // A limited vendor: its own price each, the rest estimated.
  line.source = "vendor";
  line.limited = true;
  // The vendor has 2 of the 3 needed. The price for one is the vendor's own and so has no "about",
  // but the line's total includes a piece at an estimated auction price and keeps it.
  line.stock = 2;
  EXPECT_EQ(kiv::prof_shop_each(line), "1s 50c");
  EXPECT_EQ(kiv::prof_shop_cost(line), "about 4s 50c");
  EXPECT_EQ(kiv::prof_shop_where(line),
            "Vendor (limited stock, cheaper than the auction house) for 2, the rest at the auction house");
  // A stock of 3 covers the whole need, so the part about the rest at the auction house goes away.
  line.stock = 3;
  EXPECT_EQ(kiv::prof_shop_where(line), "Vendor (limited stock, cheaper than the auction house)");
  line.stock = 0;
  EXPECT_EQ(kiv::prof_shop_where(line), "Vendor (limited stock)");  // no auction price to weigh it against
  line.stock = 3;
  // The auction house is cheaper than the limited vendor.
  kiv::ProfShopLine dearer = line;
  // The copy still has limited set, but with the auction house as its source the vendor turns up
  // just as the dearer choice, which vendor_dearer marks.
  dearer.source = "auction";
  dearer.stock = 0;
  dearer.vendor_dearer = true;
  dearer.farm = true;
  EXPECT_EQ(kiv::prof_shop_where(dearer),
            "Auction house (cheaper than the vendor's limited stock), or enemies drop it");
  line.to_buy = 0;
  EXPECT_EQ(kiv::prof_shop_cost(line), "nothing to buy");
  // Mining is checked before the amount: to_buy is still 0, yet the cell shows "-" and not
  // "nothing to buy".
  line.source = "mine";
  EXPECT_EQ(kiv::prof_shop_cost(line), "-");

  // Each text brings its own leading space, so it can be added to a sentence as it is, and an
  // empty one leaves no gap. Unique stations take "the", ordinary ones "a" or "an". An unknown
  // word, such as "Anvil" with a capital, gives nothing.
  const std::pair<const char*, const char*> stations[] = {{"anvil", " at an anvil"},
                                                          {"forge", " at a forge"},
                                                          {"cooking", " by a cooking fire"},
                                                          {"black anvil", " at the Black Anvil"},
                                                          {"black forge", " at the Black Forge"},
                                                          {"icebellow anvil", " at the Icebellow Anvil"},
                                                          {"alchemy lab", " at an alchemy lab"},
                                                          {"moonwell", " at a moonwell"},
                                                          {"", ""},
                                                          {"Anvil", ""}};
  for (const auto& [focus, text] : stations) EXPECT_EQ(kiv::prof_station_text(focus), text) << focus;
  kiv::ProfStepRow r = row(3, "Copper Chain Belt");
  r.count = 10;
  r.station = "anvil";
  EXPECT_EQ(kiv::prof_step_what(r, "Blacksmithing"), "Make 10 x Copper Chain Belt at an anvil.");
  r.cast = true;
  r.count = 1;
  EXPECT_EQ(kiv::prof_step_what(r, "Enchanting"), "Cast Copper Chain Belt 1 time at an anvil.");
  kiv::ProfStepRow t = row(2, "Arclight Spanner");
  t.count = 1;
  t.made = true;
  t.station = "anvil";
  EXPECT_EQ(kiv::prof_step_what(t, "Engineering"),
            "Make an Arclight Spanner at an anvil: the next steps need it in your bags.");
  // The station is still set but is not named: it matters for making the tool, not for getting
  // one.
  t.made = false;
  t.name = "Iron Strut";
  EXPECT_EQ(kiv::prof_step_what(t, "Engineering"), "Get an Iron Strut: the next steps need it in your bags.");
}

TEST(ProfTexts, PricesAndAge) {
  kiv::ProfPrices p;
  // A stored price of 0 counts as no price, the same as an item that is not in the list.
  p.prices = {{1, 5}, {2, 0}};
  EXPECT_EQ(p.price(1), std::optional<std::int64_t>(5));
  EXPECT_FALSE(p.price(2));
  EXPECT_FALSE(p.price(3));
  // The current time is passed in, so the ages below do not depend on the clock of the machine
  // running the test.
  const double now = 1000000;
  // A time of 0 means unknown and is not read as an age counted from the epoch.
  EXPECT_EQ(kiv::prof_age_text(0, now), "at a time Dovrane Kiv does not know");
  EXPECT_EQ(kiv::prof_age_text(now - 30, now), "just now");
  // A time slightly in the future, as when two clocks disagree, also reads "just now" instead of
  // giving a negative age.
  EXPECT_EQ(kiv::prof_age_text(now + 30, now), "just now");
  EXPECT_EQ(kiv::prof_age_text(now - 300, now), "5 minutes ago");
  // Ages are cut down to whole units: 119 minutes are still "an hour ago", and 25 hours are "1 day
  // ago".
  EXPECT_EQ(kiv::prof_age_text(now - 119 * 60, now), "an hour ago");
  EXPECT_EQ(kiv::prof_age_text(now - 3 * 3600, now), "3 hours ago");
  EXPECT_EQ(kiv::prof_age_text(now - 25 * 3600, now), "1 day ago");
  EXPECT_EQ(kiv::prof_age_text(now - 9 * 86400, now), "9 days ago");
  // The price list has entries by now, but no source is set, and it is the source that decides
  // these words. Without one, the game chooses between the two explanations.
  EXPECT_EQ(kiv::prof_price_words(p, "forever", now),
            "No auction prices yet. Dovrane Kiv gets them on the Auctions page, about once an hour while it is open. "
            "Vendor prices are still shown.");
  EXPECT_EQ(kiv::prof_price_words(p, "era", now),
            "No auction prices here: Classic has no shared price data, and Dovrane Kiv found no auction scan of "
            "yours. Vendor prices are still shown.");
  p.source = "house";
  p.faction = "Horde";
  p.as_of = now - 300;
  EXPECT_EQ(kiv::prof_price_words(p, "forever", now),
            "Prices: your Horde auction house, fetched 5 minutes ago. Lowest buyout each. Market data via the "
            "Blizzard Developer API.");
  p.guessed = true;
  p.faction = "";
  EXPECT_EQ(kiv::prof_price_words(p, "forever", now),
            "Prices: Dovrane Kiv's best guess at your auction house (open the auction house in the game once to "
            "confirm it), fetched 5 minutes ago. Lowest buyout each. Market data via the Blizzard Developer API.");
  // The guessed flag is still on from above, yet a scan does not mention a guess: the player's own
  // scan leaves no doubt about which auction house it was.
  p.source = "scan";
  EXPECT_EQ(kiv::prof_price_words(p, "era", now),
            "Prices: your own auction scan in the game, from 5 minutes ago. Lowest buyout each.");
  p.faction = "Alliance";
  EXPECT_EQ(kiv::prof_price_words(p, "era", now),
            "Prices: your own Alliance auction scan in the game, from 5 minutes ago. Lowest buyout each.");
}

TEST(ProfTexts, SendWords) {
  // Each part is put in lower case and stripped to letters, then cut short: "Blacksmithing" to ten
  // characters, "Kelmar Vale" to the eight of "kelmarva". The time keeps its digits, up to 14 of
  // them. A part with nothing left becomes "x", or "0" for the time, so the id keeps its shape;
  // the accented name below ends up that way.
  EXPECT_EQ(kiv::profession_plan_id("Blacksmithing", "Ondrea", "Kelmar Vale", "2026-03-01_18-04-59"),
            "profession-blacksmith-ondrea-kelmarva-20260301180459");
  EXPECT_EQ(kiv::profession_plan_id("", "\xc3\x89\xc3\xa9", "", ""), "profession-x-x-x-0");
  EXPECT_EQ(kiv::profession_plan_id("First Aid", "O'Neil-Zeth", "Aa", "12345678901234567"),
            "profession-firstaid-oneilzeth-aa-12345678901234");
  EXPECT_EQ(kiv::prof_send_button(), "Send to game");
  qv::CharacterRecord c;
  c.name = "Ondrea";
  // The hint shows the label with the realm, not the bare name.
  c.label = "Ondrea (Kelmar Vale)";
  kiv::ProfKivPlan plan;
  plan.ok = true;
  // The game is checked first: an era plan gets this answer even though no character is chosen.
  EXPECT_EQ(kiv::prof_send_hint("era", nullptr, plan),
            "Send to game is for WoW Forever. A Classic Era plan is for reading here.");
  EXPECT_EQ(kiv::prof_send_hint("forever", &c, plan),
            "Sends the profession, the strategy and the goal to Ondrea (Kelmar Vale). The game reads them at login or "
            "/reload and works out the steps from your real skill. Nothing is crafted, bought or posted.");
  // Where the suite is not installed the game reads nothing yet.
  EXPECT_EQ(kiv::prof_send_hint("forever", &c, plan, false),
            "Sends the profession, the strategy and the goal to Ondrea (Kelmar Vale). Nothing is crafted, bought or "
            "posted.");
  plan.ok = false;
  // With both the character and the plan missing, the hint asks for the character first.
  EXPECT_EQ(kiv::prof_send_hint("forever", nullptr, plan), "Choose a character to send this plan to the game.");
  EXPECT_EQ(kiv::prof_send_hint("forever", &c, plan), "Nothing to send yet.");

  // The last argument holds extra lines, which follow the fixed ones in a successful send.
  kiv::Words w = kiv::prof_sent_words(true, "Ondrea", "Tailoring", "fastest", 225, "current", {"x"});
  EXPECT_EQ(w.headline, "Sent to the game for Ondrea.");
  EXPECT_EQ(w.lines, (std::vector<std::string>{
                         "Tailoring: Fastest, from your skill, goal 225.",
                         "Log in, or type /reload if you are already in the game. Tailoring then follows this plan.",
                         "Dovrane Kiv only wrote the plan. It never crafts, buys or posts anything.", "x"}));
  EXPECT_EQ(kiv::prof_sent_words(true, "O", "T", "Fastest", 5, "scratch", {}).lines[0],
            "T: Cheapest, from scratch, goal 5.");
  // After a failure the other arguments do not show up in the words, and the headline says that
  // nothing changed. Extra lines are then the whole body, as the next check shows.
  EXPECT_EQ(kiv::prof_sent_words(false, "O", "T", "fastest", 5, "current", {}),
            (kiv::Words{"Not sent. Nothing in the game was changed.", {}}));
  EXPECT_EQ(kiv::prof_sent_words(false, "O", "T", "fastest", 5, "current", {"a", "b"}).lines,
            (std::vector<std::string>{"a", "b"}));
}

// "a" or "an" by the sound of the name, not its first letter alone.
TEST(ProfTexts, ArticleBySound) {
  // Numbers go by how they are spoken: 8, 11 and 18 start with a vowel sound, but 1 and 180 start
  // with "one". "Unidentified" and "Unicorn" share their first three letters and still differ, so
  // a test on "uni" alone is not enough. An empty name gives "a".
  const std::pair<const char*, const char*> cases[] = {
      {"Arclight Spanner", "an"},
      {"Blacksmith Hammer", "a"},
      {"Elixir of Fortitude", "an"},
      {"Iron Strut", "an"},
      {"Ornate Buckle", "an"},
      {"Uncut Gem", "an"},
      {"Unidentified Ore", "an"},
      {"Unicorn Horn", "a"},
      {"Usable Widget", "a"},
      {"Uranium Rod", "a"},
      {"Eulogy Stone", "a"},
      {"One-handed Axe", "a"},
      {"Hourglass", "an"},
      {"Honorable Mark", "an"},
      {"Hammer", "a"},
      {"Yellow Dye", "a"},
      {"8 Slot Bag", "an"},
      {"11 Stacks", "an"},
      {"18 Rings", "an"},
      {"1 Stack", "a"},
      {"180 Arrows", "a"},
      {"", "a"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(kiv::prof_article(name), want) << name;
}

// A made step's cost is its materials' cost; "about" where a reference price
// is in it, and "nothing to buy" only where it is truly nothing.
TEST(ProfTexts, CraftCostReadsAsAnEstimate) {
  kiv::ProfStepRow r = row(3, "Dense Grinding Stone");
  r.count = 30;
  // Zero with nothing unpriced is the one case that reads as free.
  r.cost = 0;
  EXPECT_EQ(kiv::prof_step_cost(r), "nothing to buy");
  r.cost = 12000;
  r.estimated = true;
  EXPECT_EQ(kiv::prof_step_cost(r), "about 1g 20s");
  // Both marks can stand together: "about" for the estimated part of the sum, and the count for
  // the material that is not in it.
  r.unpriced = 1;
  EXPECT_EQ(kiv::prof_step_cost(r), "about 1g 20s + 1 with no price yet");
}

}  // namespace
