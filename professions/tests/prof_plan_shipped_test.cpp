// The planner over the carried tables with generated inputs.
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "professions/prof_odds.h"
#include "professions/prof_page_plan.h"
#include "professions/prof_plan.h"
#include "professions/prof_texts.h"
#include "testsupport/run_tool.h"

namespace {

kiv::ProfData shipped(const char* name) {
  QFile f(QStringLiteral(":/professions/") + QString::fromLatin1(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  kiv::ProfDataResult r = kiv::load_prof_data(f.readAll().toStdString());
  EXPECT_TRUE(r.data) << r.error;
  return r.data ? std::move(*r.data) : kiv::ProfData{};
}

std::string fingerprint(const kiv::ProfPlan& p) {
  std::string s = std::to_string(p.to) + "|";
  for (const auto& g : p.segments)
    s += std::to_string(g.from) + "-" + std::to_string(g.to) + g.name + std::to_string(g.count) + ",";
  for (const auto& n : p.notes) s += n + ";";
  for (const auto& [id, m] : p.materials) s += std::to_string(id) + "x" + std::to_string(m.qty) + m.source + ",";
  s += std::to_string(p.total_copper) + "/" + std::to_string(p.total_seconds);
  return s;
}

TEST(ProfPlanShipped, GeneratedInputsGiveSoundPlans) {
  std::mt19937 rng(99);
  for (const char* name : {"professions-classic.lua", "professions-forever.lua"}) {
    const kiv::ProfData d = shipped(name);
    for (int round = 0; round < 60; ++round) {
      kiv::ProfPlanInput in;
      in.profession = d.order[rng() % d.order.size()];
      in.strategy = rng() % 2 ? "fastest" : "cheapest";
      in.from = static_cast<int>(rng() % 300) + 1;
      in.goal = static_cast<int>(rng() % 300) + 1;
      in.level = static_cast<int>(rng() % 60) + 1;
      in.side = rng() % 3 == 0 ? "" : (rng() % 2 ? "A" : "H");
      in.mining = rng() % 2;
      in.rank_cap = rng() % 2 ? 0 : static_cast<int>(rng() % 4 + 1) * 75;
      if (rng() % 2) in.auction_price = [](std::int64_t id) -> std::optional<std::int64_t> { return id % 97 + 1; };
      const kiv::ProfPlan a = kiv::plan_profession(d, in);
      const kiv::ProfPlan b = kiv::plan_profession(d, in);
      ASSERT_TRUE(a.ok);
      EXPECT_EQ(fingerprint(a), fingerprint(b));
      EXPECT_LE(a.to, std::max(in.goal, a.from));
      std::int32_t at = a.from;
      for (const auto& s : a.segments) {
        EXPECT_EQ(s.from, at) << in.profession;
        EXPECT_GT(s.to, s.from);
        EXPECT_GE(s.count, 0);
        at = s.to;
        if (s.recipe) {
          const kiv::ProfColours c = kiv::prof_recipe_colours(in, *s.recipe);
          EXPECT_LE(s.to, std::max(c.grey, c.yellow));
          EXPECT_GE(s.from, c.learn);
        }
      }
      if (!a.segments.empty() && a.kind != "fishing") {
        EXPECT_EQ(at, a.to);
      }
    }
  }
}

// The carried facts plan every profession to 300 on a sound path: gathering
// steps name a common node and up to four zones (beyond a level-20
// character's reach marked), crafting never leans on a cooldown recipe, and
// vendor goods cost their vendor price.
TEST(ProfPlanShipped, FullPlansOnTheCarriedFacts) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  struct Case {
    const char* profession;
    bool fastest;
  };
  for (const Case c : {Case{"Mining", false}, Case{"Herbalism", false}, Case{"Skinning", false},
                       Case{"Tailoring", false}, Case{"Alchemy", true}}) {
    kiv::ProfPlanInput in;
    in.profession = c.profession;
    in.strategy = c.fastest ? "fastest" : "cheapest";
    in.from = 1;
    in.goal = 300;
    in.level = 60;
    const kiv::ProfPlan p = kiv::plan_profession(d, in);
    EXPECT_EQ(p.to, 300) << c.profession;
    for (const auto& s : p.segments) {
      if (s.node) {
        EXPECT_TRUE(s.node->usable) << s.name;
        EXPECT_GE(s.zones.size(), 1u) << s.name;
        EXPECT_LE(s.zones.size(), 4u) << s.name;
      }
      if (s.recipe) {
        EXPECT_FALSE(s.recipe->cooldown) << s.name;
      }
    }
  }
  kiv::ProfPlanInput in;
  in.profession = "Tailoring";
  in.from = 1;
  in.goal = 300;
  in.level = 60;
  const kiv::ProfPlan tailoring = kiv::plan_profession(d, in);
  const kiv::ProfMaterial& thread = tailoring.materials.at(2320);
  EXPECT_EQ(thread.price, 10);
  EXPECT_EQ(thread.price_source, "vendor");
  EXPECT_EQ(thread.source, "vendor");
  EXPECT_GT(tailoring.total_copper, 0);

  in.profession = "Mining";
  in.level = 20;
  const kiv::ProfPlan mining = kiv::plan_profession(d, in);
  EXPECT_EQ(mining.to, 225);  // Artisan needs level 35
  bool high = false;
  for (const auto& s : mining.segments)
    for (bool h : s.high_level) high = high || h;
  EXPECT_TRUE(high);
}

// How a character of a side gets a recipe: "drop" when it has to be found.
std::string recipe_way(const kiv::ProfRecipe& r, const std::string& side) {
  const bool sold_here = r.has_vendor_sides && !side.empty() && r.vendor_sides.find(side) != std::string::npos;
  if (r.source == "vendor" && r.has_vendor_sides && (r.vendor_sides.empty() || (!side.empty() && !sold_here)))
    return "drop";
  if (r.source == "drop" && sold_here) return "vendor";
  return r.source;
}

// Every profession from 1 to 300 on Classic Era, cheapest and fastest, for a
// character who knows no recipe, of either side or none: plans a player can
// follow.
TEST(ProfPlanShipped, EveryProfessionTo300IsAPlanToFollow) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  const std::int64_t silver_bar = 2842, gold_bar = 3577, arcanite_bar = 12360;
  for (const std::string& profession : d.order)
    for (const char* strategy : {"cheapest", "fastest"})
      for (const std::string side : {"", "A", "H"}) {
        const std::string what = profession + " " + strategy + " " + side;
        kiv::ProfPlanInput in;
        in.profession = profession;
        in.strategy = strategy;
        in.from = 1;
        in.goal = 300;
        in.level = 60;
        in.side = side;
        const kiv::ProfPlan p = kiv::plan_profession(d, in);
        EXPECT_EQ(p.to, 300) << what;
        for (const auto& s : p.segments) {
          if (!s.recipe) continue;
          const kiv::ProfRecipe& r = *s.recipe;
          EXPECT_FALSE(r.rep) << what << ": " << r.name;
          EXPECT_NE(r.source, "quest") << what << ": " << r.name;
          EXPECT_TRUE(r.source == "auto" || r.source == "trainer" || r.source == "vendor" || r.source == "drop")
              << what << ": " << r.name;
          // A recipe to find (only dropped, or sold only inside an instance
          // or on the other side) only where nothing else covers the skill,
          // with the planner's note.
          if (recipe_way(r, side) == "drop") {
            EXPECT_TRUE(p.uses_drops) << what << ": " << r.name;
            EXPECT_GE(s.from, p.drops_from) << what << ": " << r.name;
          }
        }
        for (const auto& l : p.learn)
          if (recipe_way(*l.recipe, side) == "drop") {
            EXPECT_EQ(l.source == "drop" || l.source == "vendor", true);
          }
        if (p.uses_drops) {
          bool noted = false;
          for (const auto& n : p.notes) noted = noted || n.rfind("No trainer or vendor recipe covers ", 0) == 0;
          EXPECT_TRUE(noted) << what;
        }
        for (std::int64_t bar : {silver_bar, gold_bar}) {
          auto m = p.materials.find(bar);
          if (m != p.materials.end()) {
            EXPECT_GT(m->second.price, 0) << what;
          }
        }
        if (profession == "Leatherworking" && std::string(strategy) == "cheapest") {
          EXPECT_LT(p.total_seconds, 20 * 3600) << what;
          for (const auto& [id, m] : p.materials) EXPECT_LT(m.qty, 1000) << what << ": " << m.name;
        }
        if (profession == "Blacksmithing" && std::string(strategy) == "cheapest") {
          EXPECT_FALSE(p.materials.count(arcanite_bar)) << what;
          EXPECT_FALSE(p.made.count(arcanite_bar)) << what;
          for (const auto& s : p.segments)
            for (const auto& g : s.recipe->reagents) EXPECT_NE(g.item, arcanite_bar) << what << ": " << s.name;
        }
        // Waters follow the side; gathering zones never name the other
        // side's capitals and starting zones, and no step starts on a zone
        // with under a tenth of the spawn points of the richest it lists.
        if (!side.empty() && (profession == "Fishing" || p.kind == "gathering")) {
          const std::string other = side == "A" ? "H" : "A";
          for (const auto& s : p.segments) {
            if (profession == "Fishing") {
              ASSERT_TRUE(s.zone) << what;
              EXPECT_NE(kiv::prof_zone_side(s.zone->map), other) << what << ": " << s.name;
            }
            std::int64_t richest = 0;
            for (const auto& z : s.zones) {
              EXPECT_NE(kiv::prof_home_zone_side(z.map), other) << what << ": " << s.name << " in " << z.name;
              richest = std::max(richest, z.count);
            }
            if (!s.zones.empty()) {
              EXPECT_GE(s.zones[0].count * 10, richest) << what << ": " << s.name;
            }
          }
        }
      }
}

// The tools of Mining, Skinning, Fishing and Blacksmithing cost what a vendor
// asks; the page's rows and shopping lines never buy a bar at 0c.
TEST(ProfPlanShipped, ToolsAtTheVendorsPriceAndNoFreeBars) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  const std::map<std::string, std::pair<std::int64_t, std::int64_t>> tools = {
      {"Mining", {2901, 81}}, {"Skinning", {7005, 82}}, {"Fishing", {6256, 23}}, {"Blacksmithing", {5956, 18}}};
  for (const auto& [profession, tool] : tools) {
    kiv::ProfRequest r;
    r.profession = profession;
    const kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
    ASSERT_TRUE(p.ok) << profession;
    bool found = false;
    for (const auto& row : p.steps) {
      if (row.kind != 2) continue;
      found = true;
      EXPECT_EQ(row.name, d.item_name(tool.first)) << profession;
      EXPECT_EQ(row.cost, std::optional<std::int64_t>(tool.second)) << profession;
      EXPECT_EQ(kiv::prof_step_cost(row), kiv::prof_money(tool.second)) << profession;
    }
    EXPECT_TRUE(found) << profession;
    EXPECT_EQ(p.tool_costs, tool.second) << profession;
  }
  for (const std::string& profession : d.order)
    for (const char* strategy : {"cheapest", "fastest"}) {
      kiv::ProfRequest r;
      r.profession = profession;
      r.strategy = strategy;
      const kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
      for (const auto& line : p.shopping)
        if (line.item == 2842 || line.item == 3577) {
          EXPECT_NE(line.cost, std::optional<std::int64_t>(0)) << profession;
        }
      // The estimate is named only where a reference price was used; the
      // WoW Forever note never shows on a Classic plan.
      bool guess = false;
      for (const auto& [id, m] : p.plan.materials) guess = guess || m.price_source == "guess";
      if (guess) {
        EXPECT_TRUE(p.uses_guess) << profession;
      }
      for (const auto& n : p.plan.notes) EXPECT_EQ(n.find("WoW Forever"), std::string::npos) << profession;
      for (const auto& l : kiv::prof_summary_words(p).lines)
        EXPECT_EQ(l.find("WoW Forever"), std::string::npos) << profession;
      for (const auto& row : p.steps)
        if (row.kind == 0 || row.kind == 1) {
          EXPECT_NE(kiv::prof_step_cost(row), "") << profession << ": " << row.name;
        }
    }
  // Herbalism for an Alliance character never starts in a Horde home zone.
  kiv::ProfPlanInput in;
  in.profession = "Herbalism";
  in.side = "A";
  const kiv::ProfPlan herbs = kiv::plan_profession(d, in);
  ASSERT_FALSE(herbs.segments.empty());
  ASSERT_FALSE(herbs.segments[0].zones.empty());
  EXPECT_NE(kiv::prof_home_zone_side(herbs.segments[0].zones[0].map), "H");
}

TEST(ProfPlanShipped, Kivtool) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::ToolRun run = kivtest::run_kivtool("prof-plan --level 15 era Tailoring 1 300");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("ok\nto 150\ntrain Apprentice at 1\ntrain Journeyman at 75\nsegment 1 ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("note Expert (up to 225) needs character level 20; plan stops at 150 for now.\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("\ntotals "), std::string::npos);

  const std::string mini = std::string(KIV_SOURCE_DIR) + "/professions/tests/data/mini.lua";
  run = kivtest::run_kivtool("prof-plan --table " + kivtest::shell_quote(mini) + " era Fishing 1 80");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            // Pieces 1-70, 70-75 (where "Far" opens) and 75-80 all fish at Dun Morogh and merge.
            // An era plan carries no WoW Forever note.
            "ok\nto 80\ntrain Apprentice at 1\nsegment 1 80 fish 84 69 Dun Morogh\n"
            "totals 0 1008 gathered 0 catches 84 buying 0\n");

  run = kivtest::run_kivtool("prof-plan era Knitting 1 300");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "No data for Knitting yet.\n");
  EXPECT_EQ(kivtest::run_kivtool("prof-plan mars Tailoring 1 300").status, 2);
  EXPECT_EQ(kivtest::run_kivtool("prof-plan --side X era Tailoring 1 300").status, 2);

  run = kivtest::run_kivtool("prof-lua-sort 1 2 1 2 1 1");
  EXPECT_EQ(run.out, "1 5 3 6 2 4\n");
}

}  // namespace

namespace {

kiv::ProfKivPlan page_plan(const kiv::ProfData& d, const std::string& profession, const char* strategy,
                           const char* faction, int level) {
  static qv::CharacterRecord c;
  c = qv::CharacterRecord{};
  c.faction = faction;
  c.level = level;
  kiv::ProfRequest r;
  r.profession = profession;
  r.strategy = strategy;
  r.character = &c;
  return kiv::plan_for_kiv(d, r);
}

std::int64_t all_together(const kiv::ProfKivPlan& p) {
  return p.buy_total + p.estimate_total + p.rank_fees + p.recipe_costs + p.tool_costs;
}

// The page's whole cost is the planner's own, with the estimate said as one.
TEST(ProfPlanShipped, PageMoneyIsThePlansMoney) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  const std::pair<const char*, const char*> cases[] = {{"Blacksmithing", "cheapest"}, {"Blacksmithing", "fastest"},
                                                       {"Enchanting", "cheapest"},    {"Engineering", "cheapest"},
                                                       {"First Aid", "cheapest"},     {"Alchemy", "fastest"}};
  for (const auto& [profession, strategy] : cases) {
    const kiv::ProfKivPlan p = page_plan(d, profession, strategy, "Alliance", 60);
    ASSERT_TRUE(p.ok) << profession;
    const double total = p.plan.total_copper;
    EXPECT_NEAR(static_cast<double>(all_together(p)), total, total * 0.1) << profession << " " << strategy;
    EXPECT_GE(p.estimate_count, 1) << profession;
    const std::vector<std::string> lines = kiv::prof_summary_words(p).lines;
    bool about = false, whole = false;
    for (const auto& l : lines) {
      about = about || l.rfind("Materials to buy: about ", 0) == 0;
      whole = whole || l.find("All together with the materials: about ") != std::string::npos;
    }
    EXPECT_TRUE(about && whole) << profession;
    for (const auto& l : kiv::prof_limits_words(p)) EXPECT_EQ(l.find("built-in"), std::string::npos);
  }
}

// Hours: buying is one purchase per stack, never most of a plan.
TEST(ProfPlanShipped, HoursAreMostlyCrafting) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  for (const std::string& profession : d.order)
    for (const char* strategy : {"cheapest", "fastest"})
      for (const char* faction : {"Alliance", "Horde"}) {
        const kiv::ProfPlan p = page_plan(d, profession, strategy, faction, 60).plan;
        EXPECT_LE(p.buy_seconds, p.total_seconds / 2) << profession << " " << strategy << " " << faction;
      }
  EXPECT_LT(page_plan(d, "Tailoring", "cheapest", "Alliance", 60).plan.total_seconds, 6 * 3600);
  EXPECT_LT(page_plan(d, "First Aid", "cheapest", "Alliance", 60).plan.total_seconds, 2 * 3600);
}

// Gromsblood: the one vendor's few at its price, the rest at the median of
// past auction prices; Alchemy's whole cost near its cost at the medians.
TEST(ProfPlanShipped, LimitedStockAtTheMedians) {
  kiv::ProfData d = shipped("professions-classic.lua");
  const std::int64_t gromsblood = 8846;
  const kiv::ProfKivPlan p = page_plan(d, "Alchemy", "cheapest", "Alliance", 60);
  double at_medians = 0;
  for (const auto& t : p.plan.trainings) at_medians += static_cast<double>(t.rank->fee);
  for (const auto& l : p.plan.learn) at_medians += static_cast<double>(l.fee);
  for (const auto& [id, mat] : p.plan.materials) {
    const kiv::ProfItem* it = d.item(id);
    // A vendor of unlimited stock sells at its price; a limited one counts at the median.
    const double median =
        it && it->limited && it->has_reference_price ? static_cast<double>(it->reference_price) : mat.price;
    if (mat.source != "mine") at_medians += static_cast<double>(mat.need) * median;
  }
  EXPECT_NEAR(p.plan.total_copper, at_medians, at_medians * 0.1);

  // Priced right, Gromsblood is no longer the cheapest way; where only a
  // Gromsblood recipe is left, the vendor supplies a few.
  std::vector<kiv::ProfRecipe>& recipes = d.professions.at("Alchemy").recipes;
  recipes.erase(std::remove_if(recipes.begin(), recipes.end(),
                               [](const kiv::ProfRecipe& r) { return r.name != "Elixir of Detect Demon"; }),
                recipes.end());
  static qv::CharacterRecord c;
  c = qv::CharacterRecord{};
  c.faction = "Alliance";
  c.level = 60;
  kiv::ProfRequest r;
  r.profession = "Alchemy";
  r.from = 250;
  r.goal = 280;
  r.character = &c;
  const kiv::ProfKivPlan only = kiv::plan_for_kiv(d, r);
  ASSERT_TRUE(only.plan.materials.count(gromsblood));
  const kiv::ProfMaterial& m = only.plan.materials.at(gromsblood);
  ASSERT_GT(m.need, kiv::kProfLimitedStock);
  EXPECT_EQ(m.limited_qty, kiv::kProfLimitedStock);
  EXPECT_EQ(m.price, 1000);
  EXPECT_EQ(m.rest_price, 6316);
  EXPECT_EQ(m.rest_source, "guess");
  for (const auto& line : only.shopping)
    if (line.item == gromsblood) {
      EXPECT_EQ(line.cost, std::optional<std::int64_t>(5 * 1000 + (m.need - 5) * 6316));
      EXPECT_EQ(kiv::prof_shop_where(line),
                "Vendor (limited stock, cheaper than the auction house) for 5, the rest at the auction house");
    }
}

// Rank levels and beasts' levels gate a young character.
TEST(ProfPlanShipped, LevelTwenty) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  const kiv::ProfKivPlan tailoring = page_plan(d, "Tailoring", "cheapest", "Alliance", 20);
  EXPECT_EQ(tailoring.plan.to, 225);
  ASSERT_TRUE(tailoring.plan.level_stop);
  EXPECT_EQ(kiv::prof_summary_words(tailoring).lines.at(0),
            "Artisan needs character level 35, so this plan stops at skill 225 for now.");
  for (const char* faction : {"Alliance", "Horde"}) {
    const kiv::ProfKivPlan skinning = page_plan(d, "Skinning", "cheapest", faction, 20);
    ASSERT_FALSE(skinning.plan.segments.empty());
    for (const auto& s : skinning.plan.segments) {
      ASSERT_TRUE(s.node);
      EXPECT_LE(s.node->max_level, 25) << s.name;
    }
  }
}

// Tools and stations, one profession of each kind of need.
TEST(ProfPlanShipped, ToolsAndStations) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  auto text_of = [](const kiv::ProfKivPlan& p) {
    std::string all;
    for (const auto& row : p.steps) all += kiv::prof_step_what(row, p.plan.profession) + "\n";
    return all;
  };
  // Enchanting makes each rod it needs, before the first enchant that needs it.
  const kiv::ProfKivPlan ench = page_plan(d, "Enchanting", "cheapest", "Alliance", 60);
  const std::string ench_text = text_of(ench);
  EXPECT_NE(ench_text.find("Make a Runed Copper Rod: the next steps need it in your bags."), std::string::npos)
      << ench_text;
  int rods = 0;
  for (const auto& t : ench.plan.tools) {
    ASSERT_TRUE(t.made_by) << t.name;
    ++rods;
    const kiv::ProfSegment* first = nullptr;
    for (const auto& s : ench.plan.segments)
      if (!first && s.recipe && std::count(s.recipe->tools.begin(), s.recipe->tools.end(), t.item)) first = &s;
    ASSERT_TRUE(first) << t.name;
    EXPECT_EQ(t.at, first->from) << t.name;
    EXPECT_LE(kiv::prof_recipe_colours(ench.input, *t.made_by).learn, t.at) << t.name;
  }
  EXPECT_GE(rods, 3);
  // Blacksmithing: the hammer and the anvil.
  const std::string bs = text_of(page_plan(d, "Blacksmithing", "cheapest", "Horde", 60));
  EXPECT_NE(bs.find("Get a Blacksmith Hammer: the next steps need it in your bags."), std::string::npos) << bs;
  EXPECT_NE(bs.find(" at an anvil."), std::string::npos) << bs;
  // Cooking: Flint and Tinder for the campfire, then a cooking fire.
  const std::string cooking = text_of(page_plan(d, "Cooking", "cheapest", "Alliance", 60));
  EXPECT_NE(cooking.find("Get a Flint and Tinder: the next steps need it in your bags."), std::string::npos) << cooking;
  EXPECT_NE(cooking.find(" by a cooking fire."), std::string::npos) << cooking;
  // Engineering names its tools.
  const kiv::ProfKivPlan eng = page_plan(d, "Engineering", "cheapest", "Alliance", 60);
  bool spanner = false, hammer = false;
  for (const auto& t : eng.plan.tools) {
    spanner = spanner || t.item == 6219;
    hammer = hammer || t.item == 5956;
  }
  EXPECT_TRUE(spanner && hammer);
}

// The plans of every profession, both strategies, both sides, at levels 60,
// 35, 20 and 10.
template <class Check>
void for_every_plan(const kiv::ProfData& d, Check check) {
  for (const std::string& profession : d.order)
    for (const char* strategy : {"cheapest", "fastest"})
      for (const char* faction : {"Alliance", "Horde"})
        for (int level : {60, 35, 20, 10})
          check(page_plan(d, profession, strategy, faction, level),
                profession + " " + strategy + " " + faction + " " + std::to_string(level));
}

// A plan a player can follow to the end: whatever a row marks "(you make
// these)" an earlier row makes, with a recipe learned before (or had from
// the start); and what the plan makes is used before more of it is bought.
TEST(ProfPlanShipped, PlansMakeWhatTheyUse) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  int made_marks = 0;
  for_every_plan(d, [&](const kiv::ProfKivPlan& p, const std::string& what) {
    std::set<const kiv::ProfRecipe*> learned;
    std::set<std::int64_t> made;
    for (const kiv::ProfStepRow& row : p.steps) {
      for (const kiv::ProfStepMaterial& m : row.materials) {
        if (!m.made) continue;
        ++made_marks;
        EXPECT_TRUE(made.count(m.item)) << what << ": " << m.name << " for " << row.name;
      }
      if (row.kind == 1) learned.insert(row.recipe);
      if ((row.kind == 3 || (row.kind == 2 && row.made && row.count)) && row.recipe && row.makes) {
        const kiv::ProfRecipe& r = *row.recipe;
        const std::vector<kiv::ProfRecipe>& smelting = d.find("Mining")->smelting;
        const bool smelt = &r >= smelting.data() && &r < smelting.data() + smelting.size();
        const bool had = r.source == "auto" || learned.count(&r) || smelt;
        EXPECT_TRUE(had) << what << ": " << r.name;
        made.insert(row.makes);
      }
    }
    // A made item is bought only where the plan has used up all it made.
    for (const auto& [id, mat] : p.plan.materials)
      if (p.plan.made.count(id) && mat.need > 0) {
        std::int64_t given = 0, used = 0;
        for (const auto& s : p.plan.segments) {
          for (const auto& mk : s.makes)
            if (mk.item == id) given += mk.crafts * std::max<std::int64_t>(mk.recipe->count, 1);
          if (s.recipe && s.recipe->makes == id && s.recipe->target.empty())
            given += s.count * std::max<std::int64_t>(s.recipe->count, 1);
          auto u = s.materials.find(id);
          if (u != s.materials.end()) used += u->second;
        }
        EXPECT_GE(used, given + mat.need) << what << ": " << mat.name;
      }
  });
  EXPECT_GT(made_marks, 0);
}

// Every row prices its materials as the shopping list does: together the
// rows cost what the list does, and "no price yet" only where the list has
// no price for a material of the row.
TEST(ProfPlanShipped, RowsCostWhatTheListCosts) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  for_every_plan(d, [&](const kiv::ProfKivPlan& p, const std::string& what) {
    std::map<std::int64_t, const kiv::ProfShopLine*> lines;
    for (const auto& l : p.shopping) lines[l.item] = &l;
    std::int64_t rows = 0;
    for (const kiv::ProfStepRow& row : p.steps) {
      if (row.kind != 3 && !(row.kind == 2 && row.made)) continue;
      rows += row.cost.value_or(0);
      if (kiv::prof_step_cost(row) != "no price yet") continue;
      for (const auto& m : row.materials) {
        auto l = lines.find(m.item);
        if (l != lines.end() && !m.made) {
          EXPECT_EQ(l->second->source, "none") << what << ": " << row.name;
        }
      }
    }
    if (p.unpriced_count == 0) {
      EXPECT_EQ(rows, p.buy_total + p.estimate_total) << what;
    }
  });
  // First Aid's cloth has only reference prices: the summary names its cost.
  const kiv::ProfKivPlan aid = page_plan(d, "First Aid", "cheapest", "Alliance", 60);
  const std::string line = kiv::prof_summary_words(aid).lines.at(0);
  EXPECT_EQ(line.rfind("Materials to buy: about ", 0), 0u) << line;
  EXPECT_GT(aid.estimate_total, 0);
}

// A vendor of limited stock is counted on only where it is cheaper than the
// auction house's reference; otherwise the line says the auction is cheaper.
TEST(ProfPlanShipped, LimitedVendorsOnlyWhereCheaper) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  int dearer = 0;
  for_every_plan(d, [&](const kiv::ProfKivPlan& p, const std::string& what) {
    for (const auto& [id, m] : p.plan.materials)
      if (m.limited_qty > 0) {
        EXPECT_LT(m.price, m.rest_price) << what << ": " << m.name;
      }
    for (const auto& l : p.shopping) {
      if (l.stock > 0) {
        EXPECT_NE(kiv::prof_shop_where(l).find("cheaper than the auction house"), std::string::npos) << what;
      }
      if (!l.vendor_dearer) continue;
      ++dearer;
      EXPECT_LE(l.price.value_or(0), p.plan.materials.at(l.item).price) << what << ": " << l.name;
      EXPECT_EQ(kiv::prof_shop_where(l).rfind("Auction house (cheaper than the vendor's limited stock)", 0), 0u);
    }
  });
  EXPECT_GT(dearer, 0);  // Strange Dust, Rugged and Thick Leather among them
}

// The headline, the stop line and the last step name the same skill, and a
// stop the character's level makes says so.
TEST(ProfPlanShipped, LevelStopsSayWhy) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  struct Case {
    const char* profession;
    int level;
    const char* why;  // in the stop line
  };
  for (const Case c :
       {Case{"Skinning", 10, "beasts above your level"}, Case{"Mining", 35, "veins above your level"},
        Case{"Skinning", 35, "beasts above your level"}, Case{"Tailoring", 20, "needs character level"}}) {
    const kiv::ProfKivPlan p = page_plan(d, c.profession, "cheapest", "Horde", c.level);
    const std::string what = std::string(c.profession) + " " + std::to_string(c.level);
    const kiv::Words w = kiv::prof_summary_words(p);
    const std::string to = std::to_string(p.plan.to);
    ASSERT_LT(p.plan.to, 300) << what;
    EXPECT_EQ(w.headline.rfind(std::string(c.profession) + " 1 to " + to + ",", 0), 0u) << w.headline;
    ASSERT_FALSE(w.lines.empty()) << what;
    EXPECT_NE(w.lines[0].find(c.why), std::string::npos) << w.lines[0];
    EXPECT_NE(w.lines[0].find("stops at " + (c.level == 20 ? "skill " + to : to) + " for now."), std::string::npos)
        << w.lines[0];
    EXPECT_EQ(w.lines[0].find("No recipe"), std::string::npos) << w.lines[0];
    EXPECT_EQ(p.steps.back().kind == 0 ? p.steps.back().from : p.steps.back().to, p.plan.to) << what;
  }
}

// "or enemies drop it" only where the facts name creatures that drop the
// item: the raw fish of Cooking mostly come from fishing.
TEST(ProfPlanShipped, DropsOnlyWhereTheFactsSaySo) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  int said = 0, fish_without = 0;
  for (const char* profession : {"Cooking", "First Aid", "Tailoring", "Leatherworking"})
    for (const char* faction : {"Alliance", "Horde"}) {
      const kiv::ProfKivPlan p = page_plan(d, profession, "cheapest", faction, 60);
      for (const auto& l : p.shopping) {
        const bool drops = kiv::prof_shop_where(l).find("enemies drop it") != std::string::npos;
        const kiv::ProfItem* it = d.item(l.item);
        ASSERT_TRUE(it) << l.name;
        EXPECT_EQ(drops, !it->farm.empty() && !it->disenchant && l.source != "vendor" && l.source != "mine")
            << profession << ": " << l.name;
        said += drops;
        fish_without += l.name.rfind("Raw ", 0) == 0 && it->farm.empty();
      }
    }
  EXPECT_GT(said, 0);
  EXPECT_GT(fish_without, 0);  // Raw Redgill, Raw Mithril Head Trout: caught, not dropped
}

// No text puts "a" before a vowel sound, nor "an" before a consonant sound.
TEST(ProfPlanShipped, ArticlesFitTheNames) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  for_every_plan(d, [&](const kiv::ProfKivPlan& p, const std::string& what) {
    for (const kiv::ProfStepRow& row : p.steps) {
      const std::string text = kiv::prof_step_what(row, p.plan.profession);
      for (const char* article : {" a ", " an "}) {
        for (std::size_t at = text.find(article); at != std::string::npos; at = text.find(article, at + 1)) {
          const std::string next = text.substr(at + std::strlen(article));
          if (std::string(article) == " a ") {
            EXPECT_EQ(std::string("AEIOaeio").find(next[0]), std::string::npos) << text;
          }
          if (next.rfind(row.name, 0) == 0) {
            EXPECT_EQ(kiv::prof_article(row.name) + " ", std::string(article).substr(1)) << what << ": " << text;
          }
        }
      }
    }
  });
}

}  // namespace

namespace {

// Fishing 1 to 300 by the servers' rule: about 1,350 catches, 12 seconds each.
TEST(ProfPlanShipped, FishingByTheServersRule) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  for (const char* side : {"", "A", "H"}) {
    kiv::ProfPlanInput in;
    in.profession = "Fishing";
    in.side = side;
    const kiv::ProfPlan p = kiv::plan_profession(d, in);
    EXPECT_EQ(p.to, 300) << side;
    EXPECT_NEAR(static_cast<double>(p.catches), 1350, 1350 * 0.05) << side;
    EXPECT_DOUBLE_EQ(p.total_seconds, static_cast<double>(p.catches) * 12) << side;
  }
}

// A level-35 character is never sent to a vendor in a zone of level 50 and up
// without its row saying where and how high: in every crafting profession,
// for both sides and both strategies.
TEST(ProfPlanShipped, Level35RecipesSoldOnlyFarAwaySayWhere) {
  const kiv::ProfData d = shipped("professions-classic.lua");
  int named = 0;
  for (const std::string& profession : d.order) {
    if (d.find(profession)->kind != "crafting") continue;
    for (const char* strategy : {"cheapest", "fastest"})
      for (const char* faction : {"Alliance", "Horde"}) {
        qv::CharacterRecord ch;
        ch.faction = faction;
        ch.level = 35;
        kiv::ProfRequest r;
        r.profession = profession;
        r.strategy = strategy;
        r.character = &ch;
        const kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
        const std::string side = faction[0] == 'A' ? "A" : "H";
        for (const auto& row : p.steps) {
          if (row.kind != 1 || row.source != "vendor" || !row.recipe) continue;
          // The vendors' zones this side may buy in, as the rule takes them.
          std::vector<const kiv::ProfZone*> zones;
          for (const auto& z : row.recipe->vendor_zones)
            if (z.side.empty() || z.side == "AH" || z.side == side) zones.push_back(&z);
          if (zones.empty())
            for (const auto& z : row.recipe->vendor_zones) zones.push_back(&z);
          const bool all_high = !zones.empty() && std::all_of(zones.begin(), zones.end(), [](const auto* z) {
            return z->has_min_level && z->min_level >= 50;
          });
          if (!all_high) continue;
          const std::string text = kiv::prof_step_what(row, profession);
          for (const auto* z : zones)
            EXPECT_NE(text.find(z->name), std::string::npos) << profession << " " << strategy << ": " << text;
          EXPECT_NE(text.find(" It is sold only in "), std::string::npos) << text;
          ++named;
        }
      }
  }
  EXPECT_GT(named, 0);  // the tables do have such recipes in level-35 plans
}

}  // namespace
