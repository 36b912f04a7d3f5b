#include <gtest/gtest.h>

#include <QFile>

#include <random>

#include "prof_fixture.h"
#include "professions/prof_odds.h"
#include "professions/prof_page_plan.h"
#include "professions/prof_texts.h"

namespace {

using namespace proftest;

kiv::ProfRequest request(std::string profession, int from, int goal) {
  kiv::ProfRequest r;
  r.profession = std::move(profession);
  r.from = from;
  r.goal = goal;
  return r;
}

kiv::ProfData simple() {
  kiv::ProfData d = base_data();
  add(d, "Craft", "crafting", four_ranks(10)).recipes = {recipe(1, "Everything", 1, 300, 301)};
  return d;
}

TEST(ProfPagePlan, InputFromTheRequest) {
  const kiv::ProfData d = simple();
  kiv::ProfKivPlan p = kiv::plan_for_kiv(d, request("Knitting", 1, 0));
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(p.message, "No data for Knitting yet.");
  EXPECT_EQ(p.goal, 1);
  EXPECT_EQ(p.input.level, 60);
  EXPECT_EQ(p.input.strategy, "cheapest");
  EXPECT_EQ(kiv::plan_for_kiv(d, request("Knitting", 1, 450)).goal, 300);

  qv::CharacterRecord c;
  c.faction = "Horde";
  c.primary_professions = {{"Craft", 150, 225}};
  kiv::ProfRequest r = request("Craft", 1, 300);
  r.character = &c;
  const struct {
    int start;
    const char* mode;
    int cap;
    bool differs;
  } cases[] = {{1, "scratch", 0, true},
               {150, "current", 225, false},
               {200, "current", 225, true},
               {250, "current", 300, true},
               {-5, "scratch", 0, true}};
  for (const auto& k : cases) {
    r.from = k.start;
    p = kiv::plan_for_kiv(d, r);
    EXPECT_EQ(p.mode, k.mode) << k.start;
    EXPECT_EQ(p.input.rank_cap, k.cap) << k.start;
    EXPECT_EQ(p.start_differs, k.differs) << k.start;
    EXPECT_EQ(p.input.side, "H");
  }
  c.primary_professions = {{"Craft", 0, 75}};
  r.from = 1;
  p = kiv::plan_for_kiv(d, r);
  EXPECT_EQ(p.mode, "current");
  EXPECT_EQ(p.input.rank_cap, 75);
  EXPECT_FALSE(p.start_differs);

  // Without a character: the rank that holds the start.
  r.character = nullptr;
  for (auto [start, cap] : {std::pair{80, 150}, {1, 0}, {75, 75}}) {
    r.from = start;
    p = kiv::plan_for_kiv(d, r);
    EXPECT_EQ(p.input.rank_cap, cap) << start;
    EXPECT_FALSE(p.start_differs);
    EXPECT_EQ(p.input.level, 60);
  }
  r.character = &c;
  for (auto [level, want] :
       {std::pair<std::optional<std::int64_t>, int>{std::nullopt, 60}, {0, 60}, {1200, 1000}, {17, 17}}) {
    c.level = level;
    EXPECT_EQ(kiv::plan_for_kiv(d, r).input.level, want);
  }
  r.strategy = "Fastest";
  EXPECT_EQ(kiv::plan_for_kiv(d, r).input.strategy, "cheapest");
  EXPECT_EQ(kiv::plan_for_kiv(d, r).plan.strategy, "cheapest");
  r.strategy = "fastest";
  EXPECT_EQ(kiv::plan_for_kiv(d, r).plan.strategy, "fastest");
  // Mining from the saved state or from the character's skill.
  EXPECT_FALSE(kiv::plan_for_kiv(d, r).input.mining);
  c.secondary_professions = {{"Mining", 1, 75}};
  EXPECT_TRUE(kiv::plan_for_kiv(d, r).input.mining);
}

TEST(ProfPagePlan, ShoppingList) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  add(d, "Mining", "gathering");
  kiv::ProfItem& side = item(d, 10, "beta");
  side.has_side_price = true;
  side.side_price_a = 7;
  side.limited = true;
  kiv::ProfItem& ore = item(d, 11, "Ore");
  ore.ore = true;
  ore.has_price = true;
  ore.price = 100;
  item(d, 12, "Zed");
  item(d, 13, "Alpha");
  item(d, 14, "Alph");
  item(d, 15, "Alpha");
  c.recipes = {recipe(1, "R", 1, 300, 301, {{10, 1}, {11, 2}, {12, 1}, {13, 1}, {14, 1}, {15, 1}})};
  kiv::ProfPrices prices;
  prices.prices = {{11, 40}, {12, 0}, {13, 3}, {14, 4}, {15, 5}};
  qv::CharacterRecord ch;
  ch.faction = "Alliance";
  ch.primary_professions = {{"Mining", 20, 75}};
  kiv::ProfRequest r = request("Craft", 1, 11);
  r.prices = &prices;
  r.character = &ch;
  r.owned = {{13, 20}};
  kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
  ASSERT_TRUE(p.ok);
  std::vector<std::string> order;
  for (const auto& l : p.shopping) order.push_back(l.name + "#" + std::to_string(l.item) + ":" + l.source);
  EXPECT_EQ(order, (std::vector<std::string>{"Alph#14:auction", "Alpha#13:auction", "Alpha#15:auction", "Ore#11:mine",
                                             "Zed#12:none", "beta#10:vendor"}));
  const auto line = [&](long long id) {
    for (const auto& l : p.shopping)
      if (l.item == id) return l;
    return kiv::ProfShopLine{};
  };
  EXPECT_EQ(line(11).price, std::optional<std::int64_t>(40));  // a mined line keeps its price
  EXPECT_FALSE(line(11).cost);
  EXPECT_EQ(p.mine_count, 1);
  EXPECT_FALSE(line(12).price);  // a stored 0 is no price
  EXPECT_EQ(p.unpriced_count, 1);
  EXPECT_EQ(line(13).to_buy, 0);
  EXPECT_EQ(line(13).cost, std::optional<std::int64_t>(0));
  EXPECT_FALSE(line(10).limited);  // Alliance has its price, whatever the limited flag
  EXPECT_EQ(p.buy_total, 10 * 7 + 10 * 4 + 10 * 5);
  ch.faction = "Horde";
  p = kiv::plan_for_kiv(d, r);
  for (const auto& l : p.shopping)
    if (l.item == 10) {
      // Only the Alliance price: no buy price, planned with a guess that the
      // line shows and counts as an estimate.
      EXPECT_EQ(l.source, "auction");
      EXPECT_TRUE(l.estimated);
      EXPECT_EQ(kiv::prof_shop_each(l), "about 7c");
    }
}

TEST(ProfPagePlan, RowsSplitAtTrainings) {
  kiv::ProfData d = base_data();
  kiv::Profession& c =
      add(d, "Craft", "crafting",
          {rank("Apprentice", 75, 10), rank("Journeyman", 150, 20), rank("Expert", 180, 30), rank("Artisan", 300, 40)});
  d.engine.max_segment = 200;
  c.recipes = {recipe(1, "Steady", 100, 250, 251, {}, 0, "trainer", 0)};
  kiv::ProfRequest r = request("Craft", 120, 200);
  kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
  ASSERT_EQ(p.plan.segments.size(), 1u);
  EXPECT_EQ(p.plan.segments[0].from, 120);
  EXPECT_EQ(p.plan.segments[0].to, 200);
  std::vector<std::string> rows;
  std::int64_t crafts = 0;
  for (const auto& s : p.steps) {
    rows.push_back(std::to_string(s.kind) + " " + kiv::prof_step_skill(s));
    if (s.kind == 3) crafts += s.count;
  }
  // A typed start of 120 counts Journeyman (up to 150) as trained.
  EXPECT_EQ(p.input.rank_cap, 150);
  EXPECT_EQ(rows, (std::vector<std::string>{"1 at 120", "3 120 - 150", "0 at 150", "3 150 - 180", "0 at 180",
                                            "3 180 - 200"}));
  EXPECT_EQ(crafts, p.plan.segments[0].count);
  EXPECT_EQ(p.steps[1].count, 30);
  EXPECT_EQ(p.rank_count, 2);
  EXPECT_EQ(p.rank_fees, 30 + 40);
  EXPECT_EQ(p.steps[0].cost, std::optional<std::int64_t>(0));

  // A training exactly at the segment's end follows the segment's one row.
  r.goal = 180;
  p = kiv::plan_for_kiv(d, r);
  rows.clear();
  for (const auto& s : p.steps) rows.push_back(std::to_string(s.kind) + " " + kiv::prof_step_skill(s));
  EXPECT_EQ(rows, (std::vector<std::string>{"1 at 120", "3 120 - 150", "0 at 150", "3 150 - 180"}));
}

TEST(ProfPagePlan, FishingSplitAndTools) {
  kiv::ProfData d = base_data();
  kiv::Profession& f = add(d, "Fishing", "fishing", {rank("Apprentice", 75, 1), rank("Journeyman", 150, 2, 0)});
  f.tools = {6256};
  kiv::ProfPlanInput dummy;
  kiv::ProfRequest r = request("Fishing", 1, 150);
  kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
  ASSERT_EQ(p.plan.segments.size(), 1u);  // "any water" pieces merge
  std::vector<std::string> rows;
  for (const auto& s : p.steps)
    rows.push_back(std::to_string(s.kind) + " " + kiv::prof_step_skill(s) + " " + std::to_string(s.count));
  // 74 catches below 75 and 150 above: the counts follow the catches per point.
  EXPECT_EQ(rows, (std::vector<std::string>{"0 at 1 0", "2 at 1 1", "5 1 - 75 74", "0 at 75 0", "5 75 - 150 150"}));
  EXPECT_EQ(p.steps[1].unpriced, 1);
  EXPECT_FALSE(p.steps[1].cost);
}

TEST(ProfPagePlan, ToolsRecipesAndCosts) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  kiv::ProfItem& hammer = item(d, 900, "Hammer");
  hammer.has_price = true;
  hammer.price = 70;
  hammer.price_source = "vendor";
  kiv::ProfItem& cloth = item(d, 1, "Cloth");
  cloth.has_price = true;
  cloth.price = 3;
  cloth.price_source = "vendor";
  item(d, 2, "Rare");
  kiv::ProfRecipe a = recipe(1, "Plain", 1, 10, 10, {{1, 2}});
  a.tools = {900, 902};
  a.makes = 50;
  a.makes_name = "Plain Shirt";
  kiv::ProfRecipe b = recipe(2, "Dropped", 10, 20, 20, {{1, 1}, {2, 1}}, 0, "drop", 500);
  b.tools = {901};
  kiv::ProfRecipe e = recipe(3, "Empty", 20, 300, 301, {}, 51);
  e.tools = {903};
  c.recipes = {a, b, e, recipe(4, "Makes", 1, 1, 1, {}, 902, "auto")};
  item(d, 51, "");
  kiv::ProfRequest r = request("Craft", 1, 25);
  qv::CharacterRecord ch;
  ch.faction = "Alliance";
  ch.bags.push_back(qv::Bag{});
  r.character = &ch;
  r.owned = {{901, 1}};
  kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.plan.segments.size(), 3u);
  std::vector<std::string> rows;
  for (const auto& s : p.steps) rows.push_back(std::to_string(s.kind) + " " + s.name);
  EXPECT_EQ(rows,
            (std::vector<std::string>{"0 Apprentice", "2 Hammer", "2 an item", "1 Plain", "3 Plain Shirt", "2 an item",
                                      "1 Dropped", "3 Dropped", "2 an item", "1 Empty", "3 an item"}));
  EXPECT_EQ(p.steps[1].cost, std::optional<std::int64_t>(70));
  EXPECT_TRUE(p.steps[2].made);
  EXPECT_EQ(kiv::prof_step_cost(p.steps[2]), "");              // made of nothing
  EXPECT_EQ(p.steps[3].cost, std::optional<std::int64_t>(0));  // a trainer recipe whose fee is 0
  EXPECT_EQ(p.steps[4].cost, std::optional<std::int64_t>(9 * 2 * 3));
  EXPECT_EQ(p.steps[5].count, 0);  // owned
  EXPECT_FALSE(p.steps[6].cost);   // a drop recipe: no cost in its row
  EXPECT_EQ(p.recipe_costs, 500);
  EXPECT_EQ(p.steps[7].cost, std::optional<std::int64_t>(10 * 3));
  EXPECT_EQ(p.steps[7].unpriced, 1);
  EXPECT_EQ(p.steps[10].cost, std::optional<std::int64_t>(0));  // no reagents
  EXPECT_EQ(p.tool_costs, 70);

  // Nothing priced: the row has no cost and counts its unpriced base materials.
  d.items.erase(1);
  p = kiv::plan_for_kiv(d, r);
  EXPECT_FALSE(p.steps[7].cost);
  EXPECT_EQ(p.steps[7].unpriced, 2);

  // A vendor recipe shows its vendor price; without one it shows no cost
  // rather than "no fee".
  c.recipes[0].source = "vendor";
  p = kiv::plan_for_kiv(d, r);
  ASSERT_EQ(p.steps[3].name, "Plain");
  EXPECT_FALSE(p.steps[3].cost);
  EXPECT_EQ(kiv::prof_step_cost(p.steps[3]), "no price yet");
  EXPECT_TRUE(kiv::prof_step_cost_unpriced(p.steps[3]));
  EXPECT_TRUE(kiv::prof_step_cost_unpriced(p.steps[7]));
  // A trainer recipe whose fee the tables do not give: "fee unknown".
  c.recipes[0].source = "trainer";
  c.recipes[0].has_fee = false;
  p = kiv::plan_for_kiv(d, r);
  ASSERT_EQ(p.steps[3].name, "Plain");
  EXPECT_EQ(kiv::prof_step_cost(p.steps[3]), "fee unknown");
  EXPECT_FALSE(kiv::prof_step_cost_unpriced(p.steps[3]));
  c.recipes[0].source = "vendor";
  c.recipes[0].has_vendor_fee = true;
  c.recipes[0].vendor_fee = 250;
  p = kiv::plan_for_kiv(d, r);
  EXPECT_EQ(p.steps[3].cost, std::optional<std::int64_t>(250));
  EXPECT_EQ(p.recipe_costs, 750);
}

// A made reagent is made by a row of its own right before the step that uses
// it, deepest first, with its recipe learned there; each row costs what it
// buys, so the rows add up to the shopping list.
TEST(ProfPagePlan, MadeReagentsHaveRowsOfTheirOwn) {
  kiv::ProfData d = base_data();
  kiv::Profession& c = add(d, "Craft", "crafting");
  c.recipes = {recipe(1, "Main", 1, 300, 301, {{101, 1}})};
  for (long long i = 101; i <= 106; ++i) {
    kiv::ProfItem& it = item(d, i, "L" + std::to_string(i));
    it.has_price = true;
    it.price = 1000000;
    it.price_source = "vendor";
    it.limited = true;  // bought at the auction in the search, so making wins
    c.recipes.push_back(recipe(i, "Make " + std::to_string(i), 1, 1, 1, {{i + 1, 1}}, i, "trainer", 10));
  }
  const kiv::ProfKivPlan p = kiv::plan_for_kiv(d, request("Craft", 1, 3));
  ASSERT_EQ(p.plan.made.size(), 3u);
  std::vector<std::string> rows;
  for (const auto& s : p.steps)
    rows.push_back(std::to_string(s.kind) + " " + kiv::prof_step_skill(s) + " " + s.name + " " +
                   kiv::prof_step_materials(s) + " / " + kiv::prof_step_cost(s));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "0 at 1 Apprentice  / no fee",
                      "1 at 1 Make 103  / 10c",
                      "3 at 1 L103 2 L104 / 200g",
                      "1 at 1 Make 102  / 10c",
                      "3 at 1 L102 2 L103 (you make these) / nothing to buy",
                      "1 at 1 Make 101  / 10c",
                      "3 at 1 L101 2 L102 (you make these) / nothing to buy",
                      "1 at 1 Main  / no fee",
                      "3 1 - 3 Main 2 L101 (you make these) / nothing to buy",
                  }));
  EXPECT_EQ(p.buy_total, 2 * 1000000);
}

kiv::ProfData shipped(const char* name) {
  QFile f(QStringLiteral(":/professions/") + QString::fromLatin1(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  kiv::ProfDataResult r = kiv::load_prof_data(f.readAll().toStdString());
  return r.data ? std::move(*r.data) : kiv::ProfData{};
}

TEST(ProfPagePlan, GeneratedRequestsAddUp) {
  std::mt19937 rng(5);
  const kiv::ProfData d = shipped("professions-forever.lua");
  kiv::ProfPrices prices;
  for (const auto& [id, it] : d.items)
    if (rng() % 3) prices.prices[id] = static_cast<std::int64_t>(rng() % 100000);
  for (int round = 0; round < 40; ++round) {
    kiv::ProfRequest r = request(d.order[rng() % d.order.size()], static_cast<int>(rng() % 320) - 10,
                                 static_cast<int>(rng() % 320) - 10);
    r.strategy = rng() % 2 ? "fastest" : "cheapest";
    r.prices = rng() % 2 ? &prices : nullptr;
    const kiv::ProfKivPlan p = kiv::plan_for_kiv(d, r);
    ASSERT_TRUE(p.ok);
    // Each segment's rows add up to its count.
    std::vector<std::int64_t> totals(p.plan.segments.size(), 0);
    for (const auto& row : p.steps) {
      if (row.kind < 3 || row.from == row.to) continue;  // a made reagent's row is not the segment's
      bool placed = false;
      for (std::size_t i = 0; i < p.plan.segments.size(); ++i) {
        const auto& s = p.plan.segments[i];
        if (s.from <= row.from && row.to <= s.to) {
          totals[i] += row.count;
          placed = true;
          break;
        }
      }
      EXPECT_TRUE(placed);
      EXPECT_GE(row.count, 0);
    }
    for (std::size_t i = 0; i < totals.size(); ++i) EXPECT_EQ(totals[i], p.plan.segments[i].count) << r.profession;
    for (std::size_t i = 1; i < p.shopping.size(); ++i) {
      const auto& a = p.shopping[i - 1];
      const auto& b = p.shopping[i];
      EXPECT_TRUE(a.name < b.name || (a.name == b.name && a.item < b.item));
    }
    std::int64_t buy = 0;
    for (const auto& l : p.shopping)
      if (l.source == "vendor" || l.source == "auction") buy += *l.cost;
    EXPECT_EQ(buy, p.buy_total + p.estimate_total);
  }
}

}  // namespace

namespace {

using namespace proftest;

// The shopping list counts what it knows apart from what it estimates: a
// reference price reads "about", a limited vendor supplies a few and the rest
// is estimated; "Materials to buy" keeps only vendor and auction prices.
TEST(ProfPagePlan, EstimatesLimitedStockToolsAndStations) {
  kiv::ProfData d = base_data();
  kiv::Profession& e = add(d, "Craft", "crafting", four_ranks(10));
  const long long scarce = 10, cloth = 11, thread = 12, none = 13, rod = 500;
  kiv::ProfItem& l = item(d, scarce, "Scarce");
  l.has_price = true;
  l.price = 10;
  l.price_source = "vendor";
  l.limited = true;
  l.has_reference_price = true;
  l.reference_price = 60;
  kiv::ProfItem& c = item(d, cloth, "Cloth");
  c.has_price = true;
  c.price = 100;
  c.price_source = "guess";
  kiv::ProfItem& t = item(d, thread, "Thread");
  t.has_price = true;
  t.price = 5;
  t.price_source = "vendor";
  item(d, none, "Nothing");
  item(d, rod, "Rod");
  kiv::ProfRecipe make_rod = recipe(1, "Make Rod", 1, 1, 1, {{thread, 2}}, rod, "trainer", 300);
  make_rod.focus = "forge";
  kiv::ProfRecipe main = recipe(2, "Main", 1, 300, 301, {{scarce, 1}, {cloth, 2}, {thread, 1}, {none, 1}});
  main.tools = {rod};
  main.focus = "anvil";
  e.recipes = {make_rod, main};
  const kiv::ProfKivPlan p = kiv::plan_for_kiv(d, request("Craft", 1, 31));  // 30 crafts
  ASSERT_TRUE(p.ok);
  std::map<std::string, kiv::ProfShopLine> lines;
  for (const auto& line : p.shopping) lines[line.name] = line;
  const kiv::ProfShopLine& s = lines.at("Scarce");
  EXPECT_EQ(s.source, "vendor");
  EXPECT_EQ(s.stock, kiv::kProfLimitedStock);
  EXPECT_TRUE(s.estimated);
  EXPECT_EQ(s.cost, std::optional<std::int64_t>(5 * 10 + 25 * 60));
  EXPECT_EQ(kiv::prof_shop_where(s),
            "Vendor (limited stock, cheaper than the auction house) for 5, the rest at the auction house");
  const kiv::ProfShopLine& cl = lines.at("Cloth");
  EXPECT_EQ(cl.source, "auction");
  EXPECT_TRUE(cl.estimated);
  EXPECT_EQ(kiv::prof_shop_each(cl), "about 1s");
  EXPECT_EQ(kiv::prof_shop_cost(cl), "about 60s");
  EXPECT_EQ(lines.at("Nothing").source, "none");
  EXPECT_EQ(lines.at("Thread").needed, 32);  // 30 crafts and the rod's two
  EXPECT_FALSE(lines.at("Thread").estimated);
  EXPECT_EQ(p.buy_total, 5 * 10 + 32 * 5);
  EXPECT_EQ(p.estimate_total, 25 * 60 + 60 * 100);
  EXPECT_EQ(p.estimate_count, 2);
  EXPECT_EQ(p.unpriced_count, 1);
  // The page's whole sum is the planner's own.
  EXPECT_DOUBLE_EQ(static_cast<double>(p.buy_total + p.estimate_total + p.rank_fees + p.recipe_costs + p.tool_costs),
                   p.plan.total_copper);

  // The rod's recipe is learned right before the rod is made; the craft
  // says where it is made.
  std::vector<std::string> what;
  for (const auto& row : p.steps) what.push_back(kiv::prof_step_what(row, "Craft"));
  ASSERT_GE(what.size(), 4u);
  EXPECT_EQ(what[1], "Learn the recipe Make Rod from a trainer.");
  EXPECT_EQ(what[2], "Make a Rod at a forge: the next steps need it in your bags.");
  EXPECT_EQ(kiv::prof_step_materials(p.steps[2]), "2 Thread");
  EXPECT_EQ(kiv::prof_step_cost(p.steps[2]), "10c");
  EXPECT_EQ(what[4], "Make 30 x Main at an anvil.");
  // The craft row prices as the list: the vendor's five, the rest of the
  // Scarce and the Cloth at reference prices, the Thread the rod left.
  EXPECT_EQ(kiv::prof_step_cost(p.steps[4]), "about 77s + 1 with no price yet");
  EXPECT_EQ(p.recipe_costs, 300 + 0);

  // Three crafts: the vendor's stock covers them, nothing of the line is estimated.
  const kiv::ProfKivPlan few = kiv::plan_for_kiv(d, request("Craft", 1, 4));
  for (const auto& line : few.shopping)
    if (line.name == "Scarce") {
      EXPECT_FALSE(line.estimated);
      EXPECT_EQ(line.cost, std::optional<std::int64_t>(3 * 10));
      EXPECT_EQ(kiv::prof_shop_where(line), "Vendor (limited stock, cheaper than the auction house)");
      EXPECT_EQ(kiv::prof_shop_cost(line), "30c");
    }
  EXPECT_EQ(few.estimate_count, 1);  // the cloth

  // The auction reference below the vendor's price: the vendor is not used.
  l.reference_price = 8;
  const kiv::ProfKivPlan cheap = kiv::plan_for_kiv(d, request("Craft", 1, 31));
  for (const auto& line : cheap.shopping)
    if (line.name == "Scarce") {
      EXPECT_EQ(line.source, "auction");
      EXPECT_EQ(line.stock, 0);
      EXPECT_EQ(line.cost, std::optional<std::int64_t>(30 * 8));
      EXPECT_EQ(kiv::prof_shop_where(line), "Auction house (cheaper than the vendor's limited stock)");
    }
  EXPECT_EQ(cheap.plan.materials.at(scarce).limited_qty, 0);
}

}  // namespace
