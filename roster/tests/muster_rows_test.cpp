// The roster list, its choosers and the gold totals.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "roster/muster_rows.h"

namespace {

// The UTF-8 bytes of an em dash, which the rows show wherever a value is unknown.
const std::string kDash = "\xe2\x80\x94";

// An omitted level or money is unknown, which is not the same as 0. The shown realm is computed
// from both name and realm and can end up empty, as it does for "Ayla-Far" and for the realm
// "1234".
qv::CharacterRecord character(const std::string& flavor, const std::string& realm, const std::string& name,
                              std::optional<long long> level = std::nullopt,
                              std::optional<long long> money = std::nullopt, const std::string& faction = "") {
  qv::CharacterRecord c;
  c.flavor_dir = flavor;
  c.account = "ACC";
  c.realm = realm;
  c.name = name;
  c.label = qv::characters_label(name, realm);
  c.realm_shown = qv::characters_realm_shown(name, realm);
  c.level = level;
  c.money = money;
  c.faction = faction;
  return c;
}

std::vector<std::string> names(const std::vector<kiv::MusterRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name);
  return out;
}

// Joins the filter value and its label, so "=Every game" is a choice with an empty value, the one
// that filters nothing.
std::vector<std::string> values(const std::vector<kiv::MusterChoice>& choices) {
  std::vector<std::string> out;
  for (const auto& c : choices) out.push_back(c.value + "=" + c.text);
  return out;
}

}  // namespace

TEST(MusterRows, OrderOfGamesRealmsLevelsAndNames) {
  kiv::MusterData data;
  data.characters = {
      character("_classic_era_", "Zed", "Era", 10),
      character("_forever_", "abc", "A60", 60),
      character("_forever_", "ABC", "B10", 10),
      character("_forever_", "abc", "C30", 30),
      character("_forever_", "Stormreach", "bob", 12),
      character("_forever_", "Stormreach", "anna", 12),
      character("_forever_", "Stormreach", "Bea", 60),
      character("_forever_", "Stormreach", "Unknown"),
      character("_forever_", "Stormreach", "Ayla-Far", 5),
      character("", "", "Nowhere", 1),
  };
  const auto rows = kiv::muster_rows(data, {}, 0);
  // The capitalised "ABC" is its own group before "abc"; unknown levels last.
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Ayla-Far", "B10", "A60", "C30", "Bea", "anna", "bob", "Unknown",
                                                   "Era", "Nowhere"}));
  EXPECT_EQ(rows[0].realm, "");
  // The index is the position in data.characters, not in the sorted rows, so it still leads back
  // to the right record: "Ayla-Far" was the ninth one added.
  EXPECT_EQ(rows[0].index, 8u);
  EXPECT_EQ(rows.back().game, "");
  EXPECT_EQ(rows[7].level_text, kDash);
  // The number behind the dash is -1, which keeps an unknown level apart from any real one.
  EXPECT_EQ(rows[7].level, -1);
}

TEST(MusterRows, TextsAndSortValues) {
  kiv::MusterData data;
  qv::CharacterRecord c = character("_forever_", "Stormreach", "Ayla", 60, 12345678, "Alliance");
  c.class_file = "PRIEST";
  c.played = qv::PlayedTime{90061, 0, 0};
  c.last_seen = 1000;
  c.in_alts = true;
  qv::CharacterRecord bare = character("_classic_era_", "Far", "Bo");
  data.characters = {c, bare};
  // The current time is passed in, three days after last_seen, so the relative text does not
  // depend on the clock.
  const auto rows = kiv::muster_rows(data, {}, 1000 + 3 * 86400);
  ASSERT_EQ(rows.size(), 2u);
  const auto& r = rows[0];
  EXPECT_EQ(r.game, "WoW Forever");
  EXPECT_EQ(r.class_text, "Priest");
  EXPECT_EQ(r.class_file, "PRIEST");
  EXPECT_EQ(r.level_text, "60");
  EXPECT_EQ(r.faction, "Alliance");
  // 12345678 copper split at 100 copper per silver and 100 silver per gold: 1234 gold, 56 silver,
  // 78 copper.
  EXPECT_EQ(r.gold_text, "1,234g 56s 78c");
  EXPECT_EQ(r.played_text, "1d 1h");
  EXPECT_EQ(r.seen_text, "3 days ago");
  EXPECT_EQ(r.copper, 12345678);
  EXPECT_EQ(r.played, 90061);
  EXPECT_EQ(r.seen, 1000);
  EXPECT_TRUE(r.in_alts);
  const auto& b = rows[1];
  // The second character has none of these values, so all six texts must fall back to the dash.
  for (const auto* t : {&b.class_text, &b.level_text, &b.faction, &b.gold_text, &b.played_text, &b.seen_text})
    EXPECT_EQ(*t, kDash);
  EXPECT_EQ(b.copper, -1);
  EXPECT_EQ(b.played, -1.0);
  EXPECT_EQ(b.seen, -1.0);
  // A saved class name is used as it is. Once it is cleared, the class file name is shown with
  // only its first letter in upper case.
  c.class_name = "Priesterin";
  EXPECT_EQ(kiv::muster_class_text(c), "Priesterin");
  c.class_name.clear();
  c.class_file = "DEMONHUNTER";
  EXPECT_EQ(kiv::muster_class_text(c), "Demonhunter");
}

TEST(MusterRows, FiltersAndChoices) {
  kiv::MusterData empty;
  EXPECT_TRUE(kiv::muster_rows(empty, {}, 0).empty());
  EXPECT_EQ(values(kiv::muster_game_choices(empty)), std::vector<std::string>{"=Every game"});
  EXPECT_EQ(values(kiv::muster_realm_choices(empty)), std::vector<std::string>{"=Every realm"});
  EXPECT_EQ(values(kiv::muster_faction_choices(empty)), std::vector<std::string>{"=Every faction"});

  kiv::MusterData data;
  data.characters = {character("_forever_", "stormreach", "A", 1, 5, "Horde"),
                     character("_forever_", "Stormreach", "B", 1, 5, "Alliance"),
                     character("_forever_", "Far", "C-Far", 1, 5, "Horde"),
                     character("_classic_era_", "1234", "D", 1, 5, "Horde"),
                     character("_other_", "Far", "E", 1, 5, "")};
  // The unknown folder "_other_" gets no choice of its own, although its character remains in the
  // list.
  EXPECT_EQ(values(kiv::muster_game_choices(data)),
            (std::vector<std::string>{"=Every game", "_forever_=WoW Forever", "_classic_era_=Classic Era"}));
  // Spellings that differ in case are separate choices. "C-Far" and the character on "1234" have
  // no realm to show and share the last entry, whose value must not be empty because empty means
  // every realm.
  EXPECT_EQ(values(kiv::muster_realm_choices(data)),
            (std::vector<std::string>{"=Every realm", "Far=Far", "Stormreach=Stormreach", "stormreach=stormreach",
                                      std::string(kiv::kMusterNoRealm) + "=No realm name"}));
  EXPECT_EQ(values(kiv::muster_faction_choices(data)),
            (std::vector<std::string>{"=Every faction", "Alliance=Alliance", "Horde=Horde"}));
  // The filters combine: D has no shown realm either, but belongs to another game and drops out.
  EXPECT_EQ(names(kiv::muster_rows(data, {"_forever_", kiv::kMusterNoRealm, ""}, 0)),
            std::vector<std::string>{"C-Far"});
  // The realm is matched with its case, so A on "stormreach" is not included.
  EXPECT_EQ(names(kiv::muster_rows(data, {"", "Stormreach", ""}, 0)), std::vector<std::string>{"B"});
  EXPECT_EQ(names(kiv::muster_rows(data, {"", "", "Horde"}, 0)), (std::vector<std::string>{"C-Far", "A", "D"}));
  EXPECT_TRUE(kiv::muster_rows(data, {"_classic_era_", "", "Alliance"}, 0).empty());
  // Only Classic characters: one game choice; no realm shown at all: no "No realm name".
  kiv::MusterData era;
  era.characters = {character("_classic_era_", "", "X", 1, 5), character("_classic_era_", "1234", "Y", 1, 7)};
  EXPECT_EQ(values(kiv::muster_game_choices(era)),
            (std::vector<std::string>{"=Every game", "_classic_era_=Classic Era"}));
  EXPECT_EQ(values(kiv::muster_realm_choices(era)), std::vector<std::string>{"=Every realm"});
  const auto totals = kiv::muster_totals(era);
  ASSERT_EQ(totals.lines.size(), 1u);
  // Both characters lack a realm and a faction, so they share one line, 5 + 7 = 12, and its label
  // is just the game.
  EXPECT_EQ(totals.lines[0].text, "Classic Era: 12c (2 characters)");
}

TEST(MusterRows, Totals) {
  kiv::MusterData empty;
  const auto none = kiv::muster_totals(empty);
  EXPECT_EQ(none.copper, 0);
  EXPECT_EQ(none.characters, 0);
  EXPECT_EQ(none.without_gold, 0);
  EXPECT_EQ(none.headline, "");
  EXPECT_TRUE(none.lines.empty());

  kiv::MusterData data;
  data.characters = {character("_classic_era_", "Stormreach", "A", 1, 10000, "Alliance"),
                     character("_forever_", "Stormreach", "B", 1, 0, "Horde"),
                     character("_forever_", "stormreach", "C", 1, 300, "Horde"),
                     character("_forever_", "Stormreach", "D", 1, 5, "Horde"),
                     character("_forever_", "", "E", 1, 7, ""),
                     character("_forever_", "", "F"),
                     character("_x_", "", "G", 1, 1, "")};
  const auto t = kiv::muster_totals(data);
  // 10000 + 0 + 300 + 5 + 7 + 1 = 10313. B's saved 0 counts as known gold, so F alone is without
  // gold.
  EXPECT_EQ(t.copper, 10313);
  EXPECT_EQ(t.characters, 7);
  EXPECT_EQ(t.without_gold, 1);
  EXPECT_EQ(t.headline, "Gold on all characters: 1g 3s 13c on 6 characters. 1 character has no gold saved yet.");
  std::vector<std::string> lines;
  for (const auto& l : t.lines) lines.push_back(l.text);
  // One line per combination of game, realm and faction. B and D merge into 0 + 5 = 5c, while
  // "stormreach" stays apart. F is not counted in the first line because it has no gold. G's
  // unknown game leaves an empty label, hence the line starting with a colon.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "WoW Forever: 7c (1 character)", "WoW Forever \xc2\xb7 Stormreach \xc2\xb7 Horde: 5c (2 characters)",
                "WoW Forever \xc2\xb7 stormreach \xc2\xb7 Horde: 3s (1 character)",
                "Classic Era \xc2\xb7 Stormreach \xc2\xb7 Alliance: 1g (1 character)", ": 1c (1 character)"}));
  EXPECT_EQ(t.lines.back().label, "");
}

TEST(MusterRows, TotalsSaturateInsteadOfOverflowing) {
  // Five files of 2000 characters with 10^15 copper each.
  kiv::MusterData data;
  // 10,000 times 10^15 is 10^19, just above the long long maximum of about 9.22 * 10^18. The names
  // C0 to C1999 repeat in each of the five rounds, yet every record counts, so the line still
  // reports 10000 characters.
  for (int f = 0; f < 5; ++f)
    for (int i = 0; i < 2000; ++i)
      data.characters.push_back(
          character("_forever_", "R", std::string("C").append(std::to_string(i)), 60, 1000000000000000LL, "Horde"));
  const auto t = kiv::muster_totals(data);
  EXPECT_EQ(t.copper, std::numeric_limits<long long>::max());
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0].copper, std::numeric_limits<long long>::max());
  EXPECT_EQ(t.lines[0].characters, 10000);
}
