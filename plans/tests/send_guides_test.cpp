/*
 * Checks the fixed table of leveling guides, the choice of rows by faction, race and level, the
 * labels, and the plans built from a guide or a profession. The choosing functions hand out
 * pointers into one shared table, and the helpers turn such a pointer back into a row number for
 * the expectations. Row numbers count from 1 while gs[...] counts from 0, so row 48 is gs[47].
 * Plans are built both typed and as a plain value, and the two forms must agree.
 */
#include <gtest/gtest.h>

#include <set>

#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "plans/send_guides.h"

using kiv::PlanFor;
using kiv::SendGuide;

namespace {

// 1-based row numbers of the chosen guides.
std::vector<int> rows(const std::vector<const SendGuide*>& gs) {
  std::vector<int> out;
  // Subtracting the table's start is defined only for pointers into that table, so a guide copied
  // elsewhere must not be passed in. The pointer to gs[0] gives 0 + 1 = 1.
  for (const SendGuide* g : gs) out.push_back(static_cast<int>(g - kiv::send_guides().data()) + 1);
  return out;
}

// Null, meaning that no guide was found, gives 0, which no row has because rows count from 1.
int row(const SendGuide* g) { return g ? static_cast<int>(g - kiv::send_guides().data()) + 1 : 0; }

std::vector<std::string> keys(const qv::Value& v) {
  // The keys stay in the order of entries(), so comparing the result checks the order of the
  // fields as well as their names.
  std::vector<std::string> out;
  for (const auto& e : v.as_table().entries()) out.emplace_back(e.key.as_string());
  return out;
}

}  // namespace

TEST(SendGuides, TableShape) {
  const auto& gs = kiv::send_guides();
  // An ASSERT, because the fixed indexes below, up to gs[68], would read past the end of a shorter
  // table.
  ASSERT_EQ(gs.size(), 69u);
  // The row helpers rely on this one address: with a table built anew for each call they would
  // subtract pointers into different storage.
  EXPECT_EQ(&gs, &kiv::send_guides());  // built once
  std::set<std::string_view> ids;
  for (const SendGuide& g : gs) {
    EXPECT_TRUE(ids.insert(g.id).second) << g.id;
    EXPECT_EQ(g.id.substr(0, 8), "forever/");
    EXPECT_LE(g.min_level, g.max_level);
    // An empty faction marks a row meant for both factions.
    EXPECT_TRUE(g.faction.empty() || g.faction == "Alliance" || g.faction == "Horde");
  }
  EXPECT_EQ(gs[0].id, "forever/alliance/human/01-elwynn-forest");
  EXPECT_EQ(gs[17].title, "Ashenvale & Silverpine Forest");  // row 18: id and title differ
  EXPECT_EQ(gs[47].title, "Shen'dralas");
  EXPECT_EQ(gs[68].id, "forever/horde/50-60/07-felwood");
  EXPECT_EQ(kiv::send_professions(),
            (std::vector<std::string>{"Mining", "Herbalism", "Skinning", "Tailoring", "Leatherworking", "Blacksmithing",
                                      "Engineering", "Alchemy", "Enchanting", "First Aid", "Cooking", "Fishing"}));
}

TEST(SendGuides, ChoiceByFactionAndRace) {
  std::vector<int> all(69);
  for (int i = 0; i < 69; ++i) all[i] = i + 1;
  EXPECT_EQ(rows(kiv::send_guides_for("", "")), all);

  const auto ne = rows(kiv::send_guides_for("Alliance", "NightElf"));
  // The expected rows are worked out from the table's own fields. Comparing the whole race text is
  // enough only while no row lists NightElf together with other races: such a row would be chosen
  // by the function but missed by this loop.
  std::vector<int> want;
  for (const SendGuide& g : kiv::send_guides())
    if ((g.faction == "Alliance" || g.faction.empty()) && (g.races.empty() || g.races == "NightElf"))
      want.push_back(row(&g));
  EXPECT_EQ(ne, want);
  EXPECT_EQ(ne.front(), 4);
  for (int dropped : {1, 7, 8, 9}) EXPECT_EQ(std::count(ne.begin(), ne.end(), dropped), 0);
  EXPECT_NE(std::find(ne.begin(), ne.end(), 13), ne.end());

  const auto horde = rows(kiv::send_guides_for("Horde", ""));
  for (int r : horde) {
    const SendGuide& g = kiv::send_guides()[r - 1];
    // Rows 48 and 66 name no faction, so they stay in the list for either side.
    EXPECT_TRUE(g.faction == "Horde" || r == 48 || r == 66) << r;
  }
  EXPECT_NE(std::find(horde.begin(), horde.end(), 48), horde.end());
  EXPECT_NE(std::find(horde.begin(), horde.end(), 66), horde.end());

  // Case matters; an unknown faction keeps only the rows for both factions.
  EXPECT_EQ(rows(kiv::send_guides_for("horde", "Orc")), (std::vector<int>{48, 66}));
  // The race "Scourge" keeps the undead start and every row without a race.
  const auto undead = rows(kiv::send_guides_for("Horde", "Scourge"));
  EXPECT_EQ(undead.front(), 6);
  EXPECT_EQ(std::count(undead.begin(), undead.end(), 2), 0);
}

TEST(SendGuides, RaceListsMatchWholeTokens) {
  const SendGuide two{"forever/x", "X", "Alliance", "Human,Dwarf", 1, 10};
  EXPECT_TRUE(kiv::send_guide_fits(two, "Alliance", "Human"));
  // An empty faction or race in the question sets no condition.
  EXPECT_TRUE(kiv::send_guide_fits(two, "", "Dwarf"));
  EXPECT_TRUE(kiv::send_guide_fits(two, "Alliance", ""));
  // The race asked for is compared with each piece between the commas, so neither the whole list
  // nor the beginning of a name matches.
  EXPECT_FALSE(kiv::send_guide_fits(two, "Alliance", "Human,Dwarf"));
  EXPECT_FALSE(kiv::send_guide_fits(two, "Alliance", "human"));
  EXPECT_FALSE(kiv::send_guide_fits(two, "Alliance", "Hum"));
  EXPECT_FALSE(kiv::send_guide_fits(two, "Horde", "Human"));
  EXPECT_FALSE(kiv::send_guide_fits(two, "alliance", "Human"));
  const SendGuide gaps{"forever/y", "Y", "", "Gnome,,Orc,", 1, 10};
  // The empty piece between the two commas does not end the search, so Orc behind it is still
  // found.
  EXPECT_TRUE(kiv::send_guide_fits(gaps, "Horde", "Orc"));
  EXPECT_FALSE(kiv::send_guide_fits(gaps, "Horde", " Orc"));
  const SendGuide spaced{"forever/z", "Z", "", "Gnome, Orc", 1, 10};
  EXPECT_FALSE(kiv::send_guide_fits(spaced, "Horde", "Orc"));  // pieces are not trimmed
}

TEST(SendGuides, GuideForLevel) {
  const auto all = kiv::send_guides_for("", "");
  const auto horde = kiv::send_guides_for("Horde", "");
  // No guide covers this level, so the result is null, which row() shows as 0.
  EXPECT_EQ(row(kiv::send_guide_for_level(all, 0)), 0);
  EXPECT_EQ(row(kiv::send_guide_for_level(all, -5)), 0);
  EXPECT_EQ(row(kiv::send_guide_for_level(all, 61)), 0);
  EXPECT_EQ(row(kiv::send_guide_for_level(all, INT64_MAX)), 0);
  EXPECT_EQ(row(kiv::send_guide_for_level(all, 1)), 1);
  EXPECT_EQ(row(kiv::send_guide_for_level(horde, 60)), 69);
  // Row 17 is gs[16], Darkshore for levels 21 to 23, so a guide's highest level still counts as
  // inside it.
  EXPECT_EQ(row(kiv::send_guide_for_level(kiv::send_guides_for("Alliance", "NightElf"), 23)), 17);
  EXPECT_EQ(row(kiv::send_guide_for_level({}, 10)), 0);
}

TEST(SendGuides, Labels) {
  const auto& gs = kiv::send_guides();
  EXPECT_EQ(kiv::send_guide_label(gs[0], true), "Elwynn Forest (levels 1 to 11, Alliance)");
  EXPECT_EQ(kiv::send_guide_label(gs[0], false), "Elwynn Forest (levels 1 to 11)");
  // The lowest and the highest level are both 47, so the label names one level instead of a range.
  EXPECT_EQ(kiv::send_guide_label(gs[49], false), "Dustwallow Marsh (level 47)");
  EXPECT_EQ(kiv::send_guide_label(gs[49], true), "Dustwallow Marsh (level 47, Horde)");
  EXPECT_EQ(kiv::send_guide_label(gs[47], true), "Shen'dralas (levels 45 to 47)");
  EXPECT_EQ(kiv::send_guide_label(gs[47], false), "Shen'dralas (levels 45 to 47)");
  EXPECT_EQ(kiv::send_guide_label(gs[16], false), "Darkshore (levels 21 to 23)");
}

TEST(SendGuides, LevelingPlan) {
  const PlanFor target{qv::Flavor::Forever, "Kaela", "Redwater"};
  const qv::Plan typed = kiv::plan_for_guide(target, kiv::send_guides()[0], "2024-03-05_14-07-09");
  const qv::Value p = kiv::make_guide_plan(target, kiv::send_guides()[0], "2024-03-05_14-07-09");
  EXPECT_TRUE(qv::equal(qv::plan_value(typed), p));
  EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "type", "title", "character", "realm", "flavor", "mode", "keep",
                                               "home", "guide", "steps"}));
  // The stamp loses its hyphens and its underscore becomes one: 2024-03-05_14-07-09 turns into
  // 20240305-140709.
  EXPECT_EQ(typed.id, "leveling-Kaela-Redwater-20240305-140709");
  EXPECT_EQ(typed.type, "leveling");
  EXPECT_EQ(typed.title, "Elwynn Forest (levels 1 to 11)");
  EXPECT_EQ(typed.realm, "Redwater");
  EXPECT_EQ(typed.flavor, "forever");
  EXPECT_EQ(typed.mode, "replan");
  EXPECT_EQ(typed.keep, "saved");
  EXPECT_EQ(typed.text("home"), "guide");
  EXPECT_EQ(typed.text("guide"), "forever/alliance/human/01-elwynn-forest");
  // The expected steps are built by hand: a list with one entry, numbered from 1 as in Lua, whose
  // target has the kind "stop".
  qv::Table kind;
  kind.set("kind", "stop");
  qv::Table st;
  st.set("target", qv::table_value(std::move(kind)));
  qv::Table steps;
  steps.set(1, qv::table_value(std::move(st)));
  EXPECT_TRUE(qv::equal(*p.as_table().find("steps"), qv::table_value(std::move(steps))));
  EXPECT_TRUE(qv::validate_plan(p).empty());

  // The preview differs only in its id; a target without realm keeps "realm".
  const qv::Value preview = kiv::make_guide_plan(target, kiv::send_guides()[0], "0");
  EXPECT_EQ(kiv::plan_for_guide(target, kiv::send_guides()[0], "0").id, "leveling-Kaela-Redwater-0");
  EXPECT_TRUE(qv::equal(qv::plan_with(preview, "id", typed.id), p));
  // Each call builds its own table; with a shared one, a change to one plan would show in the
  // other.
  EXPECT_NE(p.table_ptr(), preview.table_ptr());

  const qv::Plan era = kiv::plan_for_guide(PlanFor{qv::Flavor::ClassicEra, "K", ""}, kiv::send_guides()[5], "0");
  ASSERT_NE(qv::plan_value(era).as_table().find("realm"), nullptr);
  EXPECT_EQ(era.realm, "");
  // The flavor comes from the target and not from the guide, whose id starts with "forever/".
  EXPECT_EQ(era.flavor, "era");
}

TEST(SendGuides, ProfessionPlan) {
  const PlanFor target{qv::Flavor::Forever, "Brin", ""};
  const qv::Plan typed = kiv::plan_for_profession(target, "Tailoring", "fastest", "scratch", 300, "0");
  const qv::Value p = kiv::make_profession_plan(target, "Tailoring", "fastest", "scratch", 300, "0");
  EXPECT_TRUE(qv::equal(qv::plan_value(typed), p));
  EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "type", "title", "character", "realm", "flavor", "mode", "keep",
                                               "home", "profession", "strategy", "from", "goal", "steps"}));
  // An empty realm becomes "any" in the id. The profession's name is not part of the id.
  EXPECT_EQ(typed.id, "profession-Brin-any-0");
  EXPECT_EQ(typed.title, "Tailoring to 300");
  EXPECT_EQ(typed.text("home"), "professions");
  EXPECT_EQ(typed.text("strategy"), "fastest");
  EXPECT_EQ(typed.text("from"), "scratch");
  const qv::Value* goal = p.as_table().find("goal");
  ASSERT_TRUE(goal && goal->is_number());
  EXPECT_EQ(goal->as_number(), 300);
  const qv::Value* steps = p.as_table().find("steps");
  ASSERT_TRUE(steps && steps->is_table());
  // Unlike the leveling plan, a profession plan has no steps of its own, and the rules accept the
  // empty list.
  EXPECT_TRUE(steps->as_table().empty());
  EXPECT_TRUE(qv::validate_plan(p).empty());

  // Texts are copied as passed; the rules decide later.
  const qv::Plan odd = kiv::plan_for_profession(target, "", "slowest", "", -3, "0");
  // The title is the name, " to " and the goal, so an empty name leaves the leading space.
  EXPECT_EQ(odd.title, " to -3");
  EXPECT_EQ(odd.text("strategy"), "slowest");
  EXPECT_FALSE(qv::validate_plan(odd).empty());
}
