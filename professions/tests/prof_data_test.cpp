/*
 * Loads a small Lua table of professions through load_prof_data and checks both outcomes: a
 * refusal with its error text, or data whose fields and lookups are then read back. The tests that
 * load a table start from the same fixture text, and variants are made by swapping one piece of
 * that text before loading, so the fixture's exact wording and spacing matter. The last test
 * covers two text helpers that need no table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "professions/prof_data.h"

namespace {

// A file that cannot be opened gives an empty string and no failure here; it shows up later, as a
// piece of text not found or a load that is refused. Binary mode keeps line ends as they are in
// the file, which the patterns spanning lines rely on.
std::string mini() {
  std::ifstream in(std::string(KIV_SOURCE_DIR) + "/professions/tests/data/mini.lua", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Swaps the first match only, and the match must be exact down to tabs and commas. A missing piece
// fails the test but lets it run on with the text unchanged, so after editing the fixture look for
// this failure first.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ProfData, EachCheckFailsWithItsOwnText) {
  // Each case spoils one thing in a text that otherwise loads. Where a table is replaced by a
  // number, its old contents are hung on another key ("= 5 Unused = {"), so the text still parses
  // and the check on meaning is reached, not the syntax error.
  struct Case {
    std::string from, to, error;
  } cases[] = {
      {"[\"format\"] = 1,", "[\"format\"] = 1 1,", "The profession data is not plain data: "},
      {"DovraneKivProfessions =", "OtherName =", "The profession data has no table of professions."},
      {"DovraneKivProfessions = {", "DovraneKivProfessions = 5 Unused = {",
       "The profession data has no table of professions."},
      {"[\"format\"] = 1,", "[\"format\"] = 3,", "The profession data is of a format this Dovrane Kiv does not read."},
      {"[\"format\"] = 1,", "", "The profession data is of a format this Dovrane Kiv does not read."},
      {"[\"game\"] = \"era\",", "[\"game\"] = \"Era\",", "The profession data does not say which game it is for."},
      {"[\"maxSegment\"] = 60,", "[\"maxSegment\"] = 0,", "The profession data has no planner numbers."},
      {"[\"reliability\"] = 1.25,", "[\"reliability\"] = 0,", "The profession data has no planner numbers."},
      {"[\"secondsPerCraft\"] = 3,", "[\"secondsPerCraft\"] = \"3\",", "The profession data has no planner numbers."},
      {"[\"catchesPerPoint\"] = {", "[\"noBands\"] = {", "The profession data has no planner numbers."},
      {"[\"engine\"] = {", "[\"notEngine\"] = {", "The profession data has no planner numbers."},
      {"[\"professions\"] = {", "[\"professions\"] = 4, [\"x\"] = {", "The profession data has no professions."},
      {"{ \"Alchemy\", \"Fishing\" }", "{ \"Alchemy\", \"Oddity\" }", "The profession data has nothing for Oddity."},
      {"{ \"Alchemy\", \"Fishing\" }", "{ \"Knitting\" }", "The profession data has nothing for Knitting."},
      {"[\"kind\"] = \"fishing\",\n\t\t\t[\"ranks\"] = { 42, { [\"name\"] = \"Apprentice\", [\"max\"] = 75 } },",
       "[\"kind\"] = \"fishing\", [\"ranks\"] = {},", "The profession data has nothing for Fishing."},
      {"{ \"Alchemy\", \"Fishing\" }", "{ 1, 2 }", "The profession data names no professions."},
  };
  for (const Case& c : cases) {
    const kiv::ProfDataResult r = kiv::load_prof_data(replaced(mini(), c.from, c.to));
    EXPECT_FALSE(r.data.has_value()) << c.to;
    // An expected text ending in a space is only the front of the message: the loader adds its own
    // detail, which must not be empty. The others must match whole.
    if (c.error.back() == ' ') {
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
      EXPECT_GT(r.error.size(), c.error.size());
    } else {
      EXPECT_EQ(r.error, c.error) << c.to;
    }
  }
  // Empty input is no syntax error; it counts as a text without the table.
  EXPECT_EQ(kiv::load_prof_data("").error, "The profession data has no table of professions.");
}

TEST(ProfData, ReadingRules) {
  const kiv::ProfDataResult ok = kiv::load_prof_data(mini());
  // Must stop the test here, since reading an empty optional below would be undefined.
  ASSERT_TRUE(ok.data) << ok.error;
  EXPECT_EQ(ok.error, "");
  const kiv::ProfData& d = *ok.data;
  EXPECT_EQ(d.game, "era");
  EXPECT_EQ(d.order, (std::vector<std::string>{"Alchemy", "Fishing"}));
  EXPECT_EQ(d.secondary, (std::set<std::string>{"Fishing"}));
  EXPECT_EQ(d.engine.gather_text.size(), 2u);
  EXPECT_EQ(d.engine.gather_text.at("Herbalism").verb, "Pick");
  EXPECT_EQ(d.engine.gather_text.at("Skinning").tip, "");
  EXPECT_EQ(d.professions.size(), 3u);  // "Oddity" kept though unnamed by order; key 7 skipped

  const kiv::Profession* alch = d.find("Alchemy");
  ASSERT_TRUE(alch);
  EXPECT_EQ(d.find("alchemy"), nullptr);
  ASSERT_EQ(alch->ranks.size(), 2u);
  EXPECT_EQ(alch->ranks[0].name, "Apprentice");
  EXPECT_EQ(alch->ranks[1].name, "Journeyman");
  EXPECT_EQ(alch->ranks[1].fee, 450);
  ASSERT_EQ(alch->recipes.size(), 3u);
  const kiv::ProfRecipe& elixir = alch->recipes[0];
  ASSERT_EQ(elixir.reagents.size(), 2u);
  EXPECT_EQ(elixir.reagents[0].item, 765);
  EXPECT_EQ(elixir.reagents[0].count, 2);
  EXPECT_EQ(elixir.reagents[1].item, 3371);
  EXPECT_EQ(elixir.reagents[1].count, 1);
  EXPECT_TRUE(elixir.cooldown);
  EXPECT_TRUE(elixir.has_learn);
  const kiv::ProfRecipe& plain = alch->recipes[1];
  // A missing learn level reads as 1, so only has_learn tells it from a recipe that states 1.
  EXPECT_FALSE(plain.has_learn);
  EXPECT_EQ(plain.learn, 1);
  EXPECT_FALSE(plain.cooldown);
  EXPECT_TRUE(plain.has_vendor_sides);  // present, whatever its kind
  EXPECT_EQ(plain.vendor_sides, "");
  EXPECT_EQ(plain.tools, (std::vector<std::int64_t>{5956, 8}));
  EXPECT_EQ(plain.count, 1);
  EXPECT_EQ(alch->recipes[2].name, "");  // an entry that is not a table: all defaults
  EXPECT_EQ(alch->recipes[2].learn, 1);

  const kiv::Profession* fish = d.find("Fishing");
  ASSERT_TRUE(fish);
  // The fixture's first rank is the bare number 42. It stays as a rank with default values, so the
  // ranks after it keep their positions.
  ASSERT_EQ(fish->ranks.size(), 2u);
  EXPECT_EQ(fish->ranks[0].name, "");
  EXPECT_EQ(fish->ranks[0].max, 0);
  EXPECT_EQ(fish->ranks[0].fee, 0);
  ASSERT_EQ(fish->zones.size(), 2u);
  EXPECT_EQ(fish->zones[0].skill, -70);
  EXPECT_TRUE(fish->zones[0].has_min_level);
  EXPECT_FALSE(fish->zones[1].has_min_level);
  EXPECT_EQ(fish->zones[1].min_level, 1);

  ASSERT_TRUE(d.item(13));
  EXPECT_EQ(d.item(13)->name, "Later");
  // The fixture's keys 12.6 and 13 both come to item 13, where "Later" is the name kept; nothing
  // is left under 12.
  EXPECT_EQ(d.item(12), nullptr);
  // The flag is set even when just one side has a price.
  EXPECT_TRUE(d.item(13)->has_side_price);
  EXPECT_EQ(d.item(13)->side_price_a, std::optional<std::int64_t>(5));
  EXPECT_FALSE(d.item(13)->side_price_h.has_value());
  ASSERT_TRUE(d.item(14));
  EXPECT_EQ(d.item(14)->price, std::numeric_limits<std::int64_t>::max());  // held at the bound
  EXPECT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.item_name(13), "Later");
  EXPECT_EQ(d.item_name(14), "an item");
  EXPECT_EQ(d.item_name(99), "an item");
}

TEST(ProfData, LenientNumbers) {
  // 1.4 rounds to 1; secondsPerNode 0 is allowed; a 12.5 key rounds up.
  std::string t = replaced(mini(), "[\"format\"] = 1,", "[\"format\"] = 1.4,");
  t = replaced(t, "[\"secondsPerNode\"] = 50,", "[\"secondsPerNode\"] = 0,");
  // With "Earlier" removed and "Later" moved to 99, the entry with the 12.5 key is the one left to
  // land on 13.
  t = replaced(t, "[12.6] = { [\"name\"] = \"Earlier\" },", "");
  t = replaced(t, "[13] = { [\"name\"] = \"Later\",", "[99] = { [\"name\"] = \"Later\",");
  const kiv::ProfDataResult r = kiv::load_prof_data(t);
  ASSERT_TRUE(r.data) << r.error;
  EXPECT_EQ(r.data->item_name(13), "Half");
  // Format 2 (tools, stations, beast levels, reference prices) reads too.
  EXPECT_TRUE(kiv::load_prof_data(replaced(mini(), "[\"format\"] = 1,", "[\"format\"] = 2,")).data);
  // Numbers far outside a member's range are held at its bounds.
  t = replaced(mini(), "[\"maxSegment\"] = 60,", "[\"maxSegment\"] = 1e30,");
  t = replaced(t, "[\"fishMargin\"] = 70,", "[\"fishMargin\"] = -1e30,");
  // Too large a maxSegment is accepted and held, while 0 is refused in the cases above.
  const kiv::ProfDataResult big = kiv::load_prof_data(t);
  ASSERT_TRUE(big.data) << big.error;
  EXPECT_EQ(big.data->engine.max_segment, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(big.data->engine.fish_margin, std::numeric_limits<std::int32_t>::min());
}

// A band's edge belongs to the higher band: 74 gives 1 and 75 gives 2. Past the top, 301 keeps the
// 5 of skill 300, and -5 also gives 5, not the 1 of the lowest band.
TEST(ProfData, CatchesAt) {
  const kiv::ProfDataResult r = kiv::load_prof_data(mini());
  ASSERT_TRUE(r.data);
  const struct {
    int skill;
    double catches;
  } cases[] = {{0, 1}, {74, 1}, {75, 2}, {224, 3.5}, {300, 5}, {301, 5}, {-5, 5}};
  for (const auto& c : cases) EXPECT_EQ(r.data->engine.catches_at(c.skill), c.catches) << c.skill;
  // An engine built without a table still gives 1, not 0.
  EXPECT_EQ(kiv::ProfEngine{}.catches_at(10), 1);
}

// Only exactly 1 takes the singular, so 0 and -1 are plural. Lists are joined by commas alone,
// with no "and" before the last.
TEST(ProfData, CountAndListTexts) {
  EXPECT_EQ(kiv::prof_count_text(1, "craft", "crafts"), "1 craft");
  EXPECT_EQ(kiv::prof_count_text(0, "craft", "crafts"), "0 crafts");
  EXPECT_EQ(kiv::prof_count_text(-1, "craft", "crafts"), "-1 crafts");
  EXPECT_EQ(kiv::prof_count_text(12, "craft", "crafts"), "12 crafts");
  EXPECT_EQ(kiv::prof_list_text({}), "");
  EXPECT_EQ(kiv::prof_list_text({"a"}), "a");
  EXPECT_EQ(kiv::prof_list_text({"a", "b", "c"}), "a, b, c");
}

}  // namespace
