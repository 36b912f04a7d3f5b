// tools/make_prof_tables.py on a small set of fact tables: what it carries
// into the tables, and how it refuses a malformed row.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "professions/prof_data.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using Facts = std::map<std::string, std::string>;

Facts small_facts() {
  Facts f;
  // Some rows exist for one contrast. 9400 and 9500 differ in the trainer fee, 50 against an empty
  // field, which must come out as a known and an unknown fee. 9200 and 9300 both say "drop" here,
  // and their rows in recipe-sources-era.tsv must tell quest from drop.
  f["recipes-era.tsv"] =
      "spell_id\tprofession\tname\tmade_item_id\tmade_count\tlearn\torange\tyellow\tgreen\tgrey\treagents\t"
      "recipe_item_id\tsource_kind\ttrainer_fee\tflags\n"
      "2657\tMining\tSmelt Copper\t2840\t1\t1\t1\t25\t47\t70\t2770:1\t\tauto\t\t\n"
      "2963\tTailoring\tBolt of Linen Cloth\t2996\t1\t1\t1\t25\t37\t50\t2589:2\t\tauto\t\t\n"
      "9000\tTailoring\tStriped Shirt\t9001\t1\t10\t10\t30\t40\t50\t2996:1,2320:1\t9002\tvendor\t\t\n"
      "18560\tTailoring\tMooncloth\t14342\t1\t250\t250\t290\t305\t320\t14256:2\t14526\tvendor\t\t\n"
      "9100\tTailoring\tDark Iron Robe\t9101\t1\t200\t200\t220\t230\t240\t2589:1\t9102\tvendor\t\t\n"
      "9200\tTailoring\tQuest Cloak\t9201\t1\t50\t50\t70\t80\t90\t2589:1\t9202\tdrop\t\t\n"
      "9300\tTailoring\tDropped Vest\t9301\t1\t60\t60\t80\t90\t100\t2589:1\t9302\tdrop\t\t\n"
      "9400\tTailoring\tLinen Bag\t9401\t1\t45\t45\t70\t80\t95\t2589:3\t\ttrainer\t50\t\n"
      "9500\tTailoring\tQuiet Bag\t9501\t1\t45\t45\t70\t80\t95\t2589:3\t\ttrainer\t\t\n";
  // Items 2835, 9002, 4471 and 2901 are left out on purpose for the checks below: their names can
  // then be found only through the node, vendor, recipe-tool and tool-item tables.
  f["item-names-era.tsv"] =
      "item_id\tname\tsold_by_vendor\tdropped\tquest_reward\n"
      "2320\tCoarse Thread\t1\t0\t0\n2589\tLinen Cloth\t0\t1\t0\n2770\tCopper Ore\t0\t1\t0\n"
      "2840\tCopper Bar\t0\t0\t0\n2996\tBolt of Linen Cloth\t0\t0\t0\n";
  // Four rows go in and two are expected out, Dun Morogh and Stormwind City. The Wailing Caverns
  // row is marked as a dungeon, and Stormwind has empty level fields, which must stay unknown.
  f["fishing-zones-era.tsv"] =
      "area_id\tarea_name\tmap_id\tzone\tui_map_id\tmin_skill\tmin_level\tmax_level\tfaction\tside\tinstance\t"
      "tourist_fishing_min\n"
      "1\tDun Morogh\t0\tDun Morogh\t1426\t-70\t1\t10\tAlliance\tA\t\t1\n"
      "1519\tStormwind City\t0\tStormwind City\t1453\t-20\t\t\tAlliance\tA\t\t1\n"
      "297\tJaguero Isle\t0\tStranglethorn Vale\t1434\t205\t30\t45\tContested\tAH\t\t205\n"
      "718\tWailing Caverns\t43\tWailing Caverns\t\t-20\t16\t24\tHorde\tH\tdungeon\t\n";
  // Coarse Thread has a reference price of 30 here and a vendor price of 10 in
  // vendor-items-era.tsv, so the two can be told apart after loading. Copper Bar has method "none"
  // and an empty price, which must not turn into a price of 0.
  f["item-prices-era.tsv"] =
      "item_id\tname\tguess_price\tmethod\tobservations\tsell_price\n"
      "2320\tCoarse Thread\t30\tauction-median\t40\t2\n2589\tLinen Cloth\t52\tauction-median\t49\t13\n"
      "2840\tCopper Bar\t\tnone\t0\t\n2996\tBolt of Linen Cloth\t355\tsell-fit\t0\t25\n";
  // The rows run against the expected order: the instance comes before the open-world zone and has
  // the higher rate, 0.3 against 0.1. Sorting by rate or keeping file order would therefore fail
  // the check. The row with the best rate, 0.5, has no zone name.
  f["item-farm-era.tsv"] =
      "item_id\tname\tarea_id\tzone\tui_map_id\tmap_id\tinstance\tmin_level\tmax_level\tper_kill\t"
      "creature_count\tspawns\tcreatures\n"
      "2589\tLinen Cloth\t1585\t\t\t0\tdungeon\t50\t55\t0.5\t1\t\t4\n"
      "2589\tLinen Cloth\t1581\tThe Deadmines\t\t36\tdungeon\t16\t20\t0.3\t1\t\t3\n"
      "2589\tLinen Cloth\t12\tElwynn Forest\t1429\t0\t\t5\t10\t0.1\t2\t40\t1,2\n";
  // vendor_zones and vendor_zone_levels are parallel lists. "1-10," ends in a comma so that it
  // holds two entries, the second empty, to match "Dun Morogh,Stormwind City"; without the comma
  // the tool refuses the row. Levels given here must also agree with zones-era.tsv.
  f["recipe-sources-era.tsv"] =
      "spell_id\tprofession\tname\trecipe_item_id\trep_faction\trep_rank\tvendor_sides\tvendor_note\tlimited\t"
      "vendor_instances\tvendor_fee\tdropped_by\tdrop_chances\tdrop_instance\trandom_drop\tquest\tquest_titles\t"
      "tools\tfocus\tspec\tvendor_zones\tvendor_zone_levels\n"
      "9000\tTailoring\tStriped Shirt\t9002\t\t\tA\t\t1\t\t300\t\t\t\t0\t\t\t\t\t\t"
      "Dun Morogh,Stormwind City\t1-10,\n"
      "18560\tTailoring\tMooncloth\t14526\t\t\tAH\t\t0\t\t40000\t\t\t\t0\t\t\t\t\t\tWinterspring\t53-60\n"
      "9100\tTailoring\tDark Iron Robe\t9102\tThorium Brotherhood\tFriendly\t\t\t\tarea:1585\t70000\t\t\t\t0"
      "\t\t\t\t\t\t\t\n"
      "9200\tTailoring\tQuest Cloak\t9202\t\t\t\t\t\t\t\t\t\t\t0\t123\tA Quest\t\t\t\t\t\n"
      "9300\tTailoring\tDropped Vest\t9302\t\t\t\t\t\t\t\tOgre,Troll\t2,1\tworld,dungeon\t0\t\t\t\t\t\t\t\n";
  // The Mining Pick has a vendor price. The Runed Copper Rod has none, but does have a guess of
  // 341, which the first test expects not to show up as the item's price.
  f["tool-items-era.tsv"] =
      "item_id\tname\tvendor_price\tbuy_count\tsell_price\tvendor_sides\tvendors\tlimited\tmade_by\tguess_price\t"
      "price_method\n"
      "2901\tMining Pick\t81\t1\t16\tAH\t101\t0\t\t\t\n"
      "6218\tRuned Copper Rod\t\t\t24\t\t0\t\t7421\t341\tsell-fit\n";
  // Level requirements stand in two columns, req_level and req_level_mangoszero. Cooking has 5 in
  // both, so they agree; Mining and Fishing have just the second, 10, which is then used. Changing
  // one of Cooking's two to 6 is a conflict the tool must report.
  f["rank-levels-era.tsv"] =
      "profession\trank\tskill_max\tmin_skill\ttrainer_spell\tfee\treq_level\tlevel_note\ttrainers\tsource\t"
      "req_level_mangoszero\tspec_fee\tspec_min_level\tdiffers\n"
      "Enchanting\tArtisan\t300\t200\t13921\t50000\t35\t\t1\tnpc_trainer\t35\t0\t35\tfee\n"
      "Cooking\tApprentice\t75\t0\t2551\t100\t5\t\t14\tnpc_trainer\t5\t100\t0\tlevel\n"
      "Mining\tJourneyman\t150\t50\t2582\t500\t\t0 in npc_trainer\t13\tnpc_trainer\t10\t500\t10\t\n"
      "First Aid\tExpert\t225\t125\t\t\t\t\t\tnot a trainer rank\t\t\t\t\n"
      "Fishing\tJourneyman\t150\t50\t7734\t500\t\t0 in npc_trainer\t21\tnpc_trainer\t10\t500\t0\t\n";
  // The other tables reach a zone's map, levels and side through its area_id or name here, so a
  // zone missing from this table makes their rows an error.
  f["zones-era.tsv"] =
      "area_id\tname\tui_map_id\tmap_id\tmin_level\tmax_level\tlevel_source\tside\n"
      "1\tDun Morogh\t1426\t0\t1\t10\tLibTourist-3.0\tA\n1519\tStormwind City\t1453\t0\t\t\t\tA\n"
      "618\tWinterspring\t1452\t1\t53\t60\tLibTourist-3.0\tAH\n";
  // Three nodes share learn skill 75 to test which ones a plan may use. Silver Vein has more spawn
  // points than Tin Vein, 60 against 50, so the rare flag alone can rule it out. Ooze Covered Tin
  // Vein is not rare, so its 4 spawn points must do it.
  f["nodes-era.tsv"] =
      "name\tprofession\tobject_ids\tlearn\tyellow\tgreen\tgrey\tgives\tgives_ids\textra_ids\trare\tspawns\t"
      "zone_count\n"
      "Copper Vein\tMining\t1731\t0\t25\t50\t100\tCopper Ore,Rough Stone\t2770,2835\t774\t0\t50\t2\n"
      "Silver Vein\tMining\t1733\t75\t100\t125\t175\tSilver Ore\t2775\t\t1\t60\t1\n"
      "Tin Vein\tMining\t1732\t75\t100\t125\t175\tTin Ore\t2771\t\t0\t50\t1\n"
      "Ooze Covered Tin Vein\tMining\t1\t75\t100\t125\t175\tTin Ore\t2771\t\t0\t4\t1\n";
  f["node-zones-era.tsv"] =
      "node\tprofession\tarea_id\tzone\tcount\n"
      "Copper Vein\tMining\t1\tDun Morogh\t3\nCopper Vein\tMining\t1519\tStormwind City\t2\n";
  // The zones field packs area and count together: "1:4" is area 1, Dun Morogh, with a count of 4.
  f["skinning-bands-era.tsv"] =
      "band\tmin_level\tmax_level\tlearn\tyellow\tgreen\tgrey\tgives\tgives_ids\tcreatures\tspawns\tzones\n"
      "Beasts 1-10\t1\t10\t1\t26\t51\t101\tLight Leather\t2318\t1\t4\t1:4\n";
  // The pattern 9002 costs 1.5, is sold to side A alone and is limited, which covers a fractional
  // price, a one-sided price and limited stock in a single row.
  f["vendor-items-era.tsv"] =
      "item_id\tname\tvendors\tvendor_sides\tlimited\tlimited_vendors\tvendors_a\tvendors_h\tbuy_price\t"
      "buy_count\tsell_price\n"
      "2320\tCoarse Thread\t50\tAH\t0\t0\t25\t25\t10\t1\t2\n"
      "9002\tPattern: Striped Shirt\t1\tA\t1\t1\t1\t0\t1.5\t200\t0\n"
      "14526\tPattern: Mooncloth\t1\tAH\t0\t0\t1\t1\t40000\t1\t10000\n";
  // Each recipe needs a row here even when it uses no tool or station; a recipe without one stops
  // the tool. Tool ids and tool names are parallel lists and must be of equal length.
  f["recipe-tools-era.tsv"] =
      "spell_id\tname\ttool_item_ids\ttool_names\tfocus_id\tfocus_name\tsource\n"
      "2657\tSmelt Copper\t\t\t3\tForge\tx\n2963\tBolt of Linen Cloth\t\t\t\t\tx\n"
      "9000\tStriped Shirt\t5956,4471\tBlacksmith Hammer,Flint and Tinder\t1\tAnvil\tx\n"
      "18560\tMooncloth\t\t\t883\tMoonwell\tx\n9100\tDark Iron Robe\t\t\t\t\tx\n"
      "9200\tQuest Cloak\t\t\t\t\tx\n9300\tDropped Vest\t\t\t4\tCooking Fire\tx\n"
      "9400\tLinen Bag\t6218\tRuned Copper Rod\t\t\tx\n9500\tQuiet Bag\t\t\t\t\tx\n";
  // The one cooldown row belongs to Mooncloth: 345600 seconds, which is four days. The other
  // recipes have no row and must load without a cooldown.
  f["recipe-cooldowns-era.tsv"] =
      "spell_id\tprofession\tname\tcooldown_s\tshared_group\n18560\tTailoring\tMooncloth\t345600\t\n";
  return f;
}

// The outcome of one run together with what the output folder holds afterwards. After a refused
// run the two texts are whatever an earlier run left there, which is what the second test
// compares.
struct Converted {
  kivtest::ToolRun tool;
  std::string classic, forever;
};

// Writes the whole set of tables before it runs the tool, so the same folder can serve many runs:
// a table spoiled by one case is overwritten by the next. It does not judge the result; callers
// look at tool.status and tool.err. python3 has to be installed, which both tests check first.
Converted convert(const kivtest::TempDir& dir, const Facts& facts) {
  for (const auto& [name, text] : facts) dir.write("data/" + name, text);
  Converted r;
  // The tool takes the input folder and then the output folder. Each path is quoted, because the
  // command goes through a shell and a space in a path would split it.
  r.tool =
      kivtest::run_shell("python3 " + kivtest::shell_quote(std::string(KIV_SOURCE_DIR) + "/tools/make_prof_tables.py") +
                         " " + kivtest::shell_quote(dir.sub("data")) + " " + kivtest::shell_quote(dir.sub("out")));
  r.classic = kivtest::TempDir::read(dir.sub("out/professions-classic.lua"));
  r.forever = kivtest::TempDir::read(dir.sub("out/professions-forever.lua"));
  return r;
}

// Finds a recipe by spell id in one profession's recipes list and gives null if the id is not
// there. Smelting recipes are read from their own list, not through this. The profession itself
// must exist, because the result of find is used unchecked. The pointer leads into the loaded data
// and must not outlive it.
const kiv::ProfRecipe* recipe(const kiv::ProfData& d, const char* prof, std::int64_t id) {
  for (const auto& r : d.find(prof)->recipes)
    if (r.id == id) return &r;
  return nullptr;
}

// Runs the tool once on the good tables, loads each output through load_prof_data and follows
// single facts from their row to the loaded field. This tests the tool and the loader together: a
// field that is written but not read back fails here too.
TEST(ProfTablesTool, CarriesNodesVendorPricesAndCooldowns) {
  if (kivtest::shell_output("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
  kivtest::TempDir dir;
  const Converted run = convert(dir, small_facts());
  // A failed run would leave nothing useful to load, so the test ends here and shows the tool's
  // own error text.
  ASSERT_EQ(run.tool.status, 0) << run.tool.err;
  // The Classic and the Forever table must both meet the same expectations, since they are made
  // from the same facts.
  for (const std::string* text : {&run.classic, &run.forever}) {
    const kiv::ProfDataResult loaded = kiv::load_prof_data(*text);
    // This has to be an ASSERT: the next line dereferences loaded.data, which is empty when
    // loading fails.
    ASSERT_TRUE(loaded.data) << loaded.error;
    const kiv::ProfData& d = *loaded.data;

    // Nodes keep the order of nodes-era.tsv, so index 0 is Copper Vein. The checks by index
    // further down rest on the same order.
    const kiv::ProfNode& vein = d.find("Mining")->nodes.at(0);
    EXPECT_EQ(vein.name, "Copper Vein");
    EXPECT_TRUE(vein.usable);
    EXPECT_EQ(vein.ore, (std::vector<std::string>{"Copper Ore", "Rough Stone"}));
    ASSERT_EQ(vein.zones.size(), 2u);
    // The map and the levels are not in node-zones-era.tsv. They come from zones-era.tsv by area
    // id: area 1 gives map 1426 and levels 1 to 10, while the count of 3 is the node row's own.
    EXPECT_EQ(vein.zones[0].map, 1426);
    EXPECT_EQ(vein.zones[0].min_level, 1);
    EXPECT_EQ(vein.zones[0].max_level, 10);
    EXPECT_EQ(vein.zones[0].count, 3);
    EXPECT_EQ(vein.zones[0].side, "A");
    EXPECT_EQ(vein.zones[0].continent, 0);
    EXPECT_EQ(vein.zones[1].name, "Stormwind City");
    EXPECT_FALSE(vein.zones[1].has_min_level);  // no level range known: none made up
    // When has_min_level is false, the level numbers are 0 and carry no meaning; code that reads
    // them has to look at the flag first.
    EXPECT_EQ(vein.zones[1].max_level, 0);
    // No fact row mentions a herb node, yet the profession must still be found, with an empty
    // list. A missing profession would crash here instead.
    EXPECT_TRUE(d.find("Herbalism")->nodes.empty());
    // A rare node, and one with under a tenth of the spawn points of another
    // node of its skill, are carried but not planned on.
    const auto& veins = d.find("Mining")->nodes;
    ASSERT_EQ(veins.size(), 4u);
    EXPECT_EQ(veins[1].name, "Silver Vein");
    EXPECT_FALSE(veins[1].usable);
    EXPECT_TRUE(veins[2].usable);
    // A tenth of Tin Vein's 50 spawn points is 5, and this node has 4, so it falls below the bar.
    EXPECT_FALSE(veins[3].usable);
    const kiv::ProfNode& band = d.find("Skinning")->nodes.at(0);
    EXPECT_EQ(band.name, "Beasts 1-10");
    ASSERT_EQ(band.zones.size(), 1u);
    EXPECT_EQ(band.zones[0].name, "Dun Morogh");
    EXPECT_EQ(band.zones[0].count, 4);
    EXPECT_EQ(d.item_name(2835), "Rough Stone");  // named by the node only

    const kiv::ProfItem* thread = d.item(2320);
    ASSERT_TRUE(thread);
    EXPECT_TRUE(thread->vendor);
    // The vendor's 10 wins over the reference price of 30, which is kept in a field of its own and
    // checked near the end.
    EXPECT_EQ(thread->price, 10);
    EXPECT_EQ(thread->price_source, "vendor");
    EXPECT_EQ(thread->vendor_sides, "AH");
    // Both sides buy at the same price, so there is no separate price for each side.
    EXPECT_FALSE(thread->has_side_price);
    const kiv::ProfItem* pattern = d.item(9002);
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->name, "Pattern: Striped Shirt");
    EXPECT_EQ(pattern->price, 2);  // 1.5 copper a piece
    EXPECT_EQ(pattern->side_price_a, 2);
    // The pattern's vendor serves side A alone, so the Horde price stays unset rather than being
    // copied from the other side.
    EXPECT_FALSE(pattern->side_price_h);
    EXPECT_TRUE(pattern->limited);
    // Items no vendor sells carry the facts' reference price as a guess;
    // a vendor item keeps its vendor price; an item priced in neither way
    // carries none.
    const kiv::ProfItem* cloth = d.item(2589);
    EXPECT_EQ(cloth->price, 52);
    EXPECT_EQ(cloth->price_source, "guess");
    EXPECT_EQ(d.item(2996)->price, 355);
    // Copper Bar is in the price table with method "none". Being listed there is not enough to
    // have a price.
    EXPECT_FALSE(d.item(2840)->has_price);
    // Farm spots: the open world first, then an instance; a spot without a
    // name is left out.
    ASSERT_EQ(cloth->farm.size(), 2u);
    EXPECT_EQ(cloth->farm[0].name, "Elwynn Forest");
    EXPECT_EQ(cloth->farm[0].min_level, 5);
    // This compares doubles exactly. It holds because the 0.1 in the table and the 0.1 here are
    // read as the same double, so rounding the rate on the way would show.
    EXPECT_EQ(cloth->farm[0].per_kill, 0.1);
    EXPECT_EQ(cloth->farm[1].name, "The Deadmines");
    // Tools: a vendor's price where a vendor sells it.
    EXPECT_EQ(d.item(2901)->price, 81);
    EXPECT_EQ(d.item(2901)->price_source, "vendor");
    EXPECT_EQ(d.item(2901)->vendor_sides, "AH");
    // The 341 in the tool table is a guess and is not carried as a price, but the item's name
    // still has to arrive.
    EXPECT_FALSE(d.item(6218)->has_price);
    EXPECT_EQ(d.item_name(6218), "Runed Copper Rod");

    const kiv::ProfRecipe* shirt = recipe(d, "Tailoring", 9000);
    ASSERT_TRUE(shirt);
    EXPECT_TRUE(shirt->has_vendor_fee);
    // The 300 is the fee from recipe-sources-era.tsv. The pattern item 9002 keeps its own price of
    // 2 from the vendor table, so the two must not be mixed up.
    EXPECT_EQ(shirt->vendor_fee, 300);
    EXPECT_TRUE(shirt->limited);
    EXPECT_TRUE(shirt->has_vendor_sides);
    EXPECT_EQ(shirt->vendor_sides, "A");
    EXPECT_FALSE(shirt->rep);
    // has_fee stands for a trainer's fee. A recipe bought from a vendor has has_vendor_fee
    // instead.
    EXPECT_FALSE(shirt->has_fee);
    // Where its vendors stand: the zones with whose land they are and their levels.
    ASSERT_EQ(shirt->vendor_zones.size(), 2u);
    EXPECT_EQ(shirt->vendor_zones[0].name, "Dun Morogh");
    EXPECT_EQ(shirt->vendor_zones[0].side, "A");
    EXPECT_EQ(shirt->vendor_zones[0].min_level, 1);
    EXPECT_EQ(shirt->vendor_zones[0].max_level, 10);
    EXPECT_EQ(shirt->vendor_zones[1].name, "Stormwind City");
    EXPECT_FALSE(shirt->vendor_zones[1].has_min_level);
    ASSERT_EQ(recipe(d, "Tailoring", 18560)->vendor_zones.size(), 1u);
    // Winterspring is listed as "53-60" in both tables; the lower end becomes min_level.
    EXPECT_EQ(recipe(d, "Tailoring", 18560)->vendor_zones[0].min_level, 53);
    EXPECT_TRUE(recipe(d, "Tailoring", 9300)->vendor_zones.empty());
    // Reputation, sold only inside an instance: no vendor sides.
    const kiv::ProfRecipe* robe = recipe(d, "Tailoring", 9100);
    EXPECT_TRUE(robe->rep);
    // The flag and the text say different things: the flag is true because the vendors are known,
    // and the empty text means neither side has one in the open world. Without the flag, an empty
    // text could also mean that nothing is known.
    EXPECT_TRUE(robe->has_vendor_sides);
    EXPECT_EQ(robe->vendor_sides, "");
    EXPECT_EQ(robe->vendor_fee, 70000);
    EXPECT_FALSE(robe->limited);
    EXPECT_EQ(recipe(d, "Tailoring", 9200)->source, "quest");  // nothing drops it, no vendor sells it
    EXPECT_EQ(recipe(d, "Tailoring", 9300)->source, "drop");
    // The names are split at the comma and stay in the order of the row.
    EXPECT_EQ(recipe(d, "Tailoring", 9300)->dropped_by, (std::vector<std::string>{"Ogre", "Troll"}));
    EXPECT_TRUE(recipe(d, "Tailoring", 9400)->has_fee);
    EXPECT_EQ(recipe(d, "Tailoring", 9400)->fee, 50);
    EXPECT_FALSE(recipe(d, "Tailoring", 9500)->has_fee);  // a fee the facts do not give

    // Open-world fishing zones with their map and level where known.
    const std::vector<kiv::ProfZone>& waters = d.find("Fishing")->zones;
    ASSERT_EQ(waters.size(), 2u);
    EXPECT_EQ(waters[0].name, "Dun Morogh");
    EXPECT_EQ(waters[0].map, 1426);
    EXPECT_EQ(waters[0].min_level, 1);
    // Skill may be negative for easy waters, so the value must not be cut off at 0.
    EXPECT_EQ(waters[0].skill, -70);
    EXPECT_EQ(waters[1].name, "Stormwind City");
    EXPECT_EQ(waters[1].map, 1453);
    EXPECT_FALSE(waters[1].has_min_level);
    // Ranks: the trainer table's fee and level where it states them.
    EXPECT_EQ(d.find("Enchanting")->ranks[3].fee, 50000);
    // Ranks are indexed from Apprentice at 0, so 3 is Artisan, 2 is Expert and 1 is Journeyman.
    EXPECT_EQ(d.find("Enchanting")->ranks[3].min_level, 35);
    EXPECT_EQ(d.find("Cooking")->ranks[0].min_level, 5);
    EXPECT_EQ(d.find("Mining")->ranks[1].min_level, 10);
    EXPECT_EQ(d.find("Fishing")->ranks[1].min_level, 10);  // stated by the second trainer table alone
    // The fact row for this rank is marked as not a trainer rank and has an empty fee, so the
    // 10000 cannot come from that row and must not be wiped out by it.
    EXPECT_EQ(d.find("First Aid")->ranks[2].fee, 10000);
    EXPECT_FALSE(shirt->cooldown);
    EXPECT_TRUE(recipe(d, "Tailoring", 18560)->cooldown);
    EXPECT_EQ(recipe(d, "Tailoring", 18560)->vendor_fee, 40000);
    // Bolt of Linen Cloth has no row in recipe-sources-era.tsv, so its vendor fee stays unknown
    // instead of becoming 0.
    EXPECT_FALSE(recipe(d, "Tailoring", 2963)->has_vendor_fee);
    // Tools and stations: every tool named in the items, the focus as a word.
    EXPECT_EQ(shirt->tools, (std::vector<std::int64_t>{5956, 4471}));
    EXPECT_EQ(shirt->focus, "anvil");
    EXPECT_EQ(d.item_name(4471), "Flint and Tinder");
    EXPECT_EQ(recipe(d, "Tailoring", 9400)->tools, (std::vector<std::int64_t>{6218}));
    EXPECT_EQ(recipe(d, "Tailoring", 9400)->focus, "");
    // "Cooking Fire" becomes "cooking", not "cooking fire": stations are mapped to fixed words,
    // not just put in lower case. prof_station_text matches these same words.
    EXPECT_EQ(recipe(d, "Tailoring", 9300)->focus, "cooking");
    EXPECT_EQ(recipe(d, "Tailoring", 18560)->focus, "moonwell");
    EXPECT_EQ(d.find("Mining")->smelting.at(0).focus, "forge");
    // A skinning band carries its beasts' levels; a vendor item its reference price.
    EXPECT_TRUE(band.has_level);
    EXPECT_EQ(band.min_level, 1);
    EXPECT_EQ(band.max_level, 10);
    // Ore nodes have a skill but no creature level, so the flag is off for them and on for
    // skinning bands.
    EXPECT_FALSE(d.find("Mining")->nodes.at(0).has_level);
    EXPECT_TRUE(d.item(2320)->has_reference_price);
    EXPECT_EQ(d.item(2320)->reference_price, 30);
    EXPECT_EQ(d.item(2320)->price, 10);
  }
}

// Each case spoils one thing in an otherwise good set and expects exit status 1, one exact line of
// error text, and output files unchanged since the good run made at the start.
TEST(ProfTablesTool, MalformedRowStopsWithFileLineAndReasonAndWritesNothing) {
  if (kivtest::shell_output("command -v python3").empty()) GTEST_SKIP() << "python3 is not installed";
  struct Case {
    const char* file;
    std::function<void(std::string&)> edit;
    // The error text from the file name on. The tool's name and the folder in front of it are
    // added where the output is compared, since the folder changes from run to run.
    const char* message;
  };
  // Builds an edit that swaps the first match of one text for another. Both strings are captured
  // by value because the edit runs long after the arguments are gone. If the text is not found,
  // std::string::replace throws std::out_of_range, so a case that no longer fits small_facts fails
  // loudly instead of testing an unspoiled table.
  const auto replace = [](const std::string& from, const std::string& to) {
    return [from, to](std::string& text) { text.replace(text.find(from), from.size(), to); };
  };
  const Case cases[] = {
      {"node-zones-era.tsv", replace("Dun Morogh\t3", "Dun Morogh\tabc"),
       "node-zones-era.tsv:2: count is not a whole number: 'abc'"},
      {"node-zones-era.tsv", replace("Mining\t1519", "Mining\t99"),
       "node-zones-era.tsv:3: area 99 is not in zones-era.tsv"},
      {"node-zones-era.tsv", replace("Copper Vein\tMining\t1\t", "Iron Deposit\tMining\t1\t"),
       "node-zones-era.tsv:2: Mining node 'Iron Deposit' is not in nodes-era.tsv"},
      {"vendor-items-era.tsv", replace("\t40000\t1\t10000", "\t40000\t1"),
       "vendor-items-era.tsv:4: 10 fields where the header has 11"},
      {"vendor-items-era.tsv", replace("\t10\t1\t2", "\tten\t1\t2"),
       "vendor-items-era.tsv:2: buy_price is not a number: 'ten'"},
      {"vendor-items-era.tsv", replace("\tAH\t0\t0\t25", "\tX\t0\t0\t25"),
       "vendor-items-era.tsv:2: vendor_sides 'X' is not A, H or AH"},
      {"skinning-bands-era.tsv", replace("\t1:4", "\t1-4"), "skinning-bands-era.tsv:2: zone '1-4' is not area:count"},
      {"nodes-era.tsv", replace("2770,2835", "2770"), "nodes-era.tsv:2: gives names 2 items but gives_ids 1"},
      {"recipe-cooldowns-era.tsv", replace("18560", "18561"),
       "recipe-cooldowns-era.tsv:2: spell 18561 is not in recipes-era.tsv"},
      {"zones-era.tsv", replace("ui_map_id", "map"), "zones-era.tsv:1: no column 'ui_map_id'"},
      {"recipes-era.tsv", replace("2589:2", "2589x2"), "recipes-era.tsv:3: reagent '2589x2' is not item:count"},
      {"item-prices-era.tsv", replace("auction-median\t49", "median\t49"),
       "item-prices-era.tsv:3: method 'median' is not known"},
      {"item-farm-era.tsv", replace("\t0.3\t", "\t1.3\t"), "item-farm-era.tsv:3: per_kill '1.3' is above 1"},
      {"recipe-sources-era.tsv", replace("9300\t", "9301\t"),
       "recipe-sources-era.tsv:6: spell 9301 is not in recipes-era.tsv"},
      {"recipe-sources-era.tsv", replace("\tA\t\t1\t", "\tB\t\t1\t"),
       "recipe-sources-era.tsv:2: vendor_sides 'B' is not A, H or AH"},
      {"recipe-sources-era.tsv", replace("\tWinterspring\t53-60", "\tWinterspring\t50-60"),
       "recipe-sources-era.tsv:3: vendor zone 'Winterspring' has levels '50-60' here but '53-60' in zones-era.tsv"},
      {"recipe-sources-era.tsv", replace("\tWinterspring\t53-60", "\tEverlook\t53-60"),
       "recipe-sources-era.tsv:3: vendor zone 'Everlook' is not in zones-era.tsv"},
      {"recipe-sources-era.tsv", replace("Stormwind City\t1-10,", "Stormwind City\t1-10"),
       "recipe-sources-era.tsv:2: vendor_zones names 2 zones but vendor_zone_levels 1"},
      {"tool-items-era.tsv", replace("\t81\t1\t", "\t81\t0\t"), "tool-items-era.tsv:2: buy_count 0 is below 1"},
      {"rank-levels-era.tsv", replace("npc_trainer\t5\t100", "npc_trainer\t6\t100"),
       "rank-levels-era.tsv:3: the trainer tables state levels 5 and 6"},
      {"rank-levels-era.tsv", replace("Cooking\tApprentice", "Cooking\tNovice"),
       "rank-levels-era.tsv:3: rank 'Novice' of 'Cooking' is not one the tables carry"},
      {"recipe-tools-era.tsv", replace("Cooking Fire", "Campfire"),
       "recipe-tools-era.tsv:8: focus 'Campfire' is not a station the tables know"},
      {"recipe-tools-era.tsv", replace("9500\tQuiet Bag\t\t\t\t\tx\n", ""),
       "recipes-era.tsv:10: spell 9500 is not in recipe-tools-era.tsv"},
      {"recipe-tools-era.tsv", replace("5956,4471\t", "5956\t"),
       "recipe-tools-era.tsv:4: tool_item_ids names 1 items but tool_names 2"},
      {"skinning-bands-era.tsv", replace("\t1\t10\t1\t26", "\t10\t1\t1\t26"),
       "skinning-bands-era.tsv:2: level range 10-1 is not one"},
      {"zones-era.tsv", replace("LibTourist-3.0\tA", "LibTourist-3.0\tX"),
       "zones-era.tsv:2: side 'X' is not A, H or AH"},
      {"fishing-zones-era.tsv", replace("\t-70\t1\t10\tAlliance\tA", "\t-70\t1\t10\tAlliance\t"),
       "fishing-zones-era.tsv:2: side '' is not A, H or AH"},
  };
  // The good run and the spoiled runs share this folder on purpose: the good output has to be
  // there already for the test to show that a refused run leaves it alone.
  kivtest::TempDir dir;
  const Converted good = convert(dir, small_facts());
  ASSERT_EQ(good.tool.status, 0) << good.tool.err;
  for (const Case& c : cases) {
    Facts facts = small_facts();
    // A file name that is not in the set would make an empty entry here, and the edit would then
    // throw because it finds nothing to replace.
    c.edit(facts[c.file]);
    const Converted bad = convert(dir, facts);
    EXPECT_EQ(bad.tool.status, 1) << c.message;
    // The whole of the error output is compared, up to the newline, so a Python traceback or a
    // second message fails the case as well.
    EXPECT_EQ(bad.tool.err, "make_prof_tables.py: " + dir.sub("data/") + c.message + "\n");
    // The tables of the last good run stay whole, and no half-written file is left.
    EXPECT_EQ(bad.classic, good.classic) << c.message;
    EXPECT_EQ(bad.forever, good.forever) << c.message;
    EXPECT_EQ(kivtest::names_in(dir.sub("out")),
              (std::vector<std::string>{"professions-classic.lua", "professions-forever.lua"}));
  }
}

}  // namespace
