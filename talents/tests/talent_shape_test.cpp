// The shape of the shipped talent lines: every count and fixed value the
// carried tables must hold, pinned to the file that ships.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "talent_fixture.h"
#include "talents/talent_code.h"
#include "talents/talent_lines.h"
#include "talents/talent_plan.h"

namespace {

using kiv::TalentGame;

// The order counts: ClassesTreesTalents compares the class at index i with entry i % 9, so the
// nine Era classes and then the nine Forever classes have to come in this same order. Index 10,
// for example, is Forever's HUNTER.
const std::vector<std::string> kTokens = {"DRUID", "HUNTER", "MAGE",    "PALADIN", "PRIEST",
                                          "ROGUE", "SHAMAN", "WARLOCK", "WARRIOR"};
// Runs parallel to kTokens, because both are read with the same index; a class moved in one list
// has to move in the other.
const std::vector<std::string> kNames = {"Druid", "Hunter", "Mage",    "Paladin", "Priest",
                                         "Rogue", "Shaman", "Warlock", "Warrior"};
// Keyed by class token, with the names in tree order 0 to 2. Both games are held to the same
// names, so a tree renamed in one game only would need a second table.
const std::map<std::string, std::vector<std::string>> kTrees = {
    {"DRUID", {"Balance", "Feral Combat", "Restoration"}},
    {"HUNTER", {"Beast Mastery", "Marksmanship", "Survival"}},
    {"MAGE", {"Arcane", "Fire", "Frost"}},
    {"PALADIN", {"Holy", "Protection", "Retribution"}},
    {"PRIEST", {"Discipline", "Holy", "Shadow"}},
    {"ROGUE", {"Assassination", "Combat", "Subtlety"}},
    {"SHAMAN", {"Elemental", "Enhancement", "Restoration"}},
    {"WARLOCK", {"Affliction", "Demonology", "Destruction"}},
    {"WARRIOR", {"Arms", "Fury", "Protection"}},
};
// Talents per tree. Forever follows the game data of client 1.60.1.69913.
const std::map<std::string, std::vector<int>> kEraCounts = {
    {"DRUID", {16, 16, 15}},   {"HUNTER", {16, 14, 16}},  {"MAGE", {16, 16, 17}},
    {"PALADIN", {14, 15, 15}}, {"PRIEST", {15, 16, 16}},  {"ROGUE", {15, 19, 17}},
    {"SHAMAN", {15, 16, 15}},  {"WARLOCK", {17, 17, 16}}, {"WARRIOR", {18, 17, 17}}};
// Adds up to 468 talents, as kEraCounts adds up to 432. Both sums are pinned again in
// ClassesTreesTalents, and together they give the 900 "t" lines in LinesAndCounts, so a changed
// count has to be carried through all of these.
const std::map<std::string, std::vector<int>> kForeverCounts = {
    {"DRUID", {16, 19, 16}},   {"HUNTER", {16, 16, 18}},  {"MAGE", {18, 17, 19}},
    {"PALADIN", {18, 16, 18}}, {"PRIEST", {18, 17, 18}},  {"ROGUE", {17, 17, 19}},
    {"SHAMAN", {16, 18, 16}},  {"WARLOCK", {17, 19, 16}}, {"WARRIOR", {17, 18, 18}}};

// One expected Era build, found by its id. The tree is counted from 1 here, while the loaded build
// counts from 0, so BuildsAndLeftOut subtracts 1 before comparing.
struct EraBuild {
  const char* token;
  const char* id;
  const char* name;
  int tree;
  bool at_max;
};
// The 31 rows are looked up by id, so their order is free. A shipped Era build without a row here
// shows up only through the total: these 31 and the 28 Forever rows make the 59 that
// BuildsAndLeftOut expects.
const std::vector<EraBuild> kEraBuilds = {
    {"DRUID", "druid-feral", "Feral leveling", 2, false},
    {"DRUID", "druid-balance", "Balance leveling", 1, false},
    {"DRUID", "druid-resto60", "Restoration at level 60", 3, true},
    {"HUNTER", "hunter-bm", "Beast Mastery leveling", 1, false},
    {"HUNTER", "hunter-mm", "Marksmanship leveling", 2, false},
    {"HUNTER", "hunter-surv", "Survival leveling", 3, false},
    {"HUNTER", "hunter-mm60", "Marksmanship at level 60", 2, true},
    {"MAGE", "mage-frost", "Frost leveling", 3, false},
    {"MAGE", "mage-fire", "Fire leveling", 2, false},
    {"MAGE", "mage-aoe", "Frost area leveling", 3, false},
    {"MAGE", "mage-fire60", "Fire at level 60", 2, true},
    {"PALADIN", "paladin-ret", "Retribution leveling", 3, false},
    {"PALADIN", "paladin-prot", "Protection leveling", 2, false},
    {"PALADIN", "paladin-holy60", "Holy at level 60", 1, true},
    {"PRIEST", "priest-shadow", "Shadow leveling", 3, false},
    {"PRIEST", "priest-holy", "Holy leveling (healer)", 2, false},
    {"PRIEST", "priest-holy60", "Holy at level 60", 2, true},
    {"ROGUE", "rogue-combat", "Combat leveling", 2, false},
    {"ROGUE", "rogue-assa", "Assassination leveling", 1, false},
    {"ROGUE", "rogue-sub", "Subtlety leveling", 3, false},
    {"ROGUE", "rogue-combat60", "Combat at level 60", 2, true},
    {"SHAMAN", "shaman-enh", "Enhancement leveling", 2, false},
    {"SHAMAN", "shaman-ele", "Elemental leveling", 1, false},
    {"SHAMAN", "shaman-resto60", "Restoration at level 60", 3, true},
    {"WARLOCK", "warlock-aff", "Affliction leveling", 1, false},
    {"WARLOCK", "warlock-demo", "Demonology leveling", 2, false},
    {"WARLOCK", "warlock-destro60", "Destruction at level 60", 3, true},
    {"WARRIOR", "warrior-arms", "Arms leveling", 1, false},
    {"WARRIOR", "warrior-fury", "Fury leveling", 2, false},
    {"WARRIOR", "warrior-prot", "Protection leveling", 3, false},
    {"WARRIOR", "warrior-fury60", "Fury at level 60", 2, true},
};
// A Forever row carries no id, since the test derives the start of the id from token and name. The
// tree counts from 1, as in EraBuild, and ordered is stored because it differs between these
// builds, while the Era builds are all expected to be ordered.
struct ForeverBuild {
  const char* token;
  const char* name;
  int tree;
  bool ordered;
};
// Rows of one class must stand in the order of its shipped builds, because the test pairs the nth
// row of a token with builds[n]. The second PALADIN row, for instance, is checked against
// builds[1].
const std::vector<ForeverBuild> kForeverBuilds = {
    {"DRUID", "Balance leveling", 1, true},
    {"DRUID", "Feral leveling", 2, true},
    {"DRUID", "Restoration leveling", 3, true},
    {"HUNTER", "Beast Mastery leveling", 1, false},
    {"HUNTER", "Marksmanship leveling", 2, false},
    {"HUNTER", "Survival leveling", 3, true},
    {"MAGE", "Arcane leveling", 1, false},
    {"MAGE", "Fire leveling", 2, false},
    {"MAGE", "Frost leveling", 3, false},
    {"PALADIN", "Protection leveling", 2, false},
    {"PALADIN", "Protection leveling 2", 2, true},
    {"PALADIN", "Retribution leveling", 3, true},
    {"PRIEST", "Discipline healer leveling 40-60", 1, true},
    {"PRIEST", "Holy leveling", 2, true},
    {"PRIEST", "Shadow leveling 40-60", 3, true},
    {"ROGUE", "Assassination leveling", 1, true},
    {"ROGUE", "Combat leveling", 2, true},
    {"ROGUE", "Subtlety leveling", 3, true},
    {"SHAMAN", "Elemental leveling", 1, true},
    {"SHAMAN", "Enhancement leveling", 2, true},
    {"SHAMAN", "Enhancement mana focus leveling", 2, true},
    {"SHAMAN", "Restoration leveling", 3, true},
    {"WARLOCK", "Affliction drain life leveling", 1, true},
    {"WARLOCK", "Demonology shadow leveling", 2, true},
    {"WARLOCK", "Destruction leveling", 3, true},
    {"WARRIOR", "Arms leveling", 1, true},
    {"WARRIOR", "Fury leveling", 2, true},
    {"WARRIOR", "Protection leveling", 3, true},
};

// Compares the compiled-in lines with the shipped file one by one, then pins the content itself.
// The comparison alone would still pass if both sides changed together, which is why counts and
// sample lines follow.
TEST(TalentShape, LinesAndCounts) {
  const std::vector<std::string> file = talenttest::read_lines(talenttest::shipped_path());
  // Has to stop the test on a mismatch, since the loop below uses the file's size to index
  // kTalentLines.
  ASSERT_EQ(kiv::kTalentLineCount, file.size());
  for (std::size_t i = 0; i < file.size(); ++i) ASSERT_EQ(file[i], kiv::kTalentLines[i]) << i;
  EXPECT_EQ(file.size(), 2187u);
  // The kind of a line is the text before its first bar. Comparing whole maps also catches a kind
  // that nobody listed, because it would add a key.
  std::map<std::string, int> kinds;
  for (const std::string& l : file) ++kinds[l.substr(0, l.find('|'))];
  // These counts add up to the 2187 lines above, so a new line changes both its kind's count and
  // the total. The 54 trees are 18 classes of three.
  const std::map<std::string, int> expected = {{"game", 2}, {"class", 18}, {"tree", 54}, {"t", 900}, {"p", 135},
                                               {"g", 766},  {"m", 189},    {"b", 59},    {"bp", 59}, {"x", 5}};
  EXPECT_EQ(kinds, expected);
  // The Era game line has to be the first line of the file; the Forever one may stand anywhere.
  EXPECT_EQ(file[0], "game|era|QV1|10|60|51|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_NE(std::find(file.begin(), file.end(),
                      "game|forever|QV2|10|60|51|abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
            file.end());
  for (const char* telling :
       {"t|762|1|0|0|5|136006|16814|Improved Wrath|Wrath casts faster.", "t|761|1|0|1|1|136063|16689|Nature's Grasp|",
        "p|921|761|1", "g|787|1|5", "g|104925|12701|5", "m|12701|104923 104924"})
    EXPECT_NE(std::find(file.begin(), file.end(), telling), file.end()) << telling;
}

// Walks the loaded classes once, checking fixed values per talent and adding up totals per game,
// which are compared after the loop.
TEST(TalentShape, ClassesTreesTalents) {
  const kiv::TalentData& d = kiv::talent_data();
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.classes.size(), 18u);
  // Both games share these limits. One point a level from 10 to 60, both ends included, gives 60 -
  // 10 + 1 = 51.
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(d.rules[g].first_level, 10);
    EXPECT_EQ(d.rules[g].max_level, 60);
    EXPECT_EQ(d.rules[g].max_points, 51);
    EXPECT_EQ(d.rules[g].letters.size(), 52u);
  }
  // The arrays are indexed by game, 0 for Era and 1 for Forever; fresh runs over both games
  // together.
  std::size_t talents[2] = {0, 0}, arrows[2] = {0, 0}, gates[2] = {0, 0}, empty[2] = {0, 0}, fresh = 0;
  for (std::size_t i = 0; i < d.classes.size(); ++i) {
    const kiv::TalentClass& c = d.classes[i];
    // Relies on the nine Era classes coming first, and the next check pins the enum's values to 0
    // and 1 as well.
    const int g = i < 9 ? 0 : 1;
    ASSERT_EQ(static_cast<int>(c.game), g) << i;
    EXPECT_EQ(c.token, kTokens[i % 9]);
    EXPECT_EQ(c.name, kNames[i % 9]);
    EXPECT_EQ(c.rows, 7);
    const auto& counts = (g == 0 ? kEraCounts : kForeverCounts).at(c.token);
    for (int t = 0; t < 3; ++t) {
      EXPECT_EQ(c.trees[t].name, kTrees.at(c.token)[t]);
      EXPECT_EQ(static_cast<int>(c.trees[t].talents.size()), counts[t]) << c.token << t;
    }
    for (const kiv::Talent& t : c.talents) {
      ++talents[g];
      // The two id ranges do not overlap, so an id alone tells which game a talent belongs to.
      if (g == 0) {
        EXPECT_GE(t.id, 23);
        EXPECT_LE(t.id, 1703);
      } else {
        EXPECT_GE(t.id, 104724);
        EXPECT_LE(t.id, 999999);
      }
      arrows[g] += t.arrows.size();
      gates[g] += t.gates.size();
      if (t.description.empty()) ++empty[g];
      if (t.description.rfind("New in WoW Forever", 0) == 0) ++fresh;
      // One gate outside row 0, of 5 points a row.
      if (t.row == 0) {
        EXPECT_TRUE(t.gates.empty()) << t.id;
      } else {
        // Fatal because the next line reads gates[0]. Rows count from 0, so a talent in row 3
        // needs 15 points and one in row 6 needs 30.
        ASSERT_EQ(t.gates.size(), 1u) << t.id;
        EXPECT_EQ(t.gates[0].points, 5 * t.row) << t.id;
      }
    }
  }
  EXPECT_EQ(talents[0], 432u);
  EXPECT_EQ(talents[1], 468u);
  EXPECT_EQ(arrows[0], 65u);
  EXPECT_EQ(arrows[1], 70u);
  EXPECT_EQ(gates[0] + gates[1], 766u);
  // Leaves a single Era talent with a description. In Forever 468 - 355 = 113 talents have one,
  // the same number as the descriptions that begin with the "New in" words.
  EXPECT_EQ(empty[0], 431u);
  EXPECT_EQ(empty[1], 355u);
  EXPECT_EQ(fresh, 113u);

  // Intimidation and Bestial Wrath point at each other. The circle can be entered only because
  // Intimidation also accepts Bestial Swiftness; without that second arrow neither talent could
  // ever be taken.
  const kiv::TalentClass* hunter = d.find(TalentGame::Forever, "HUNTER");
  const kiv::Talent* intim = hunter->find(104964);
  ASSERT_NE(intim, nullptr);
  EXPECT_EQ(intim->name, "Intimidation");
  ASSERT_EQ(intim->arrows.size(), 2u);
  EXPECT_EQ(hunter->find(intim->arrows[0].talent)->name, "Bestial Wrath");
  EXPECT_EQ(hunter->find(intim->arrows[1].talent)->name, "Bestial Swiftness");
  ASSERT_EQ(hunter->find(104961)->arrows.size(), 1u);
  EXPECT_EQ(hunter->find(104961)->arrows[0].talent, 104964);
}

// The games number their gate groups differently. Era has one group per tree, while Forever has
// three whole-tree groups plus one group for each of rows 1 to 5 in a tree.
TEST(TalentShape, GroupSchemes) {
  const kiv::TalentData& d = kiv::talent_data();
  ASSERT_TRUE(d.ok) << d.error;
  std::size_t groups = 0;
  // Runs on across all Forever classes and is never reset, so the expected ids depend on the order
  // of classes, trees and rows.
  int next_row_group = 12701;
  for (const kiv::TalentClass& c : d.classes) {
    groups += c.groups.size();
    if (c.game == TalentGame::Era) {
      ASSERT_EQ(c.groups.size(), 3u);
      // Group ids are the tree index plus 1. The lists are compared as vectors, so the members
      // must also stand in tree order.
      for (int t = 0; t < 3; ++t) EXPECT_EQ(c.groups.at(t + 1), c.trees[t].talents);
      for (const kiv::Talent& t : c.talents)
        if (!t.gates.empty()) {
          EXPECT_EQ(t.gates[0].group, t.tree + 1);
        }
      continue;
    }
    ASSERT_EQ(c.groups.size(), 18u) << c.token;
    // Whole-tree groups are recognised by their id range and compared as a set of member lists, so
    // which of the three ids belongs to which tree is left open.
    std::set<std::vector<int>> whole;
    for (const auto& [id, members] : c.groups)
      if (id >= 11000 && id <= 12000) whole.insert(members);
    EXPECT_EQ(whole, (std::set<std::vector<int>>{c.trees[0].talents, c.trees[1].talents, c.trees[2].talents}));
    // Fifteen row groups: each tree's talents above rows 1 to 5.
    for (int t = 0; t < 3; ++t) {
      for (int row = 1; row <= 5; ++row) {
        // The row groups leave out id 12822. Eight classes of 15 use 12701 to 12820, the ninth
        // class starts with 12821 for row 1 of its first tree, and its row 2 then takes 12823.
        if (next_row_group == 12822) ++next_row_group;
        std::vector<int> above;
        for (int id : c.trees[t].talents)
          if (c.find(id)->row < row) above.push_back(id);
        ASSERT_TRUE(c.groups.count(next_row_group)) << next_row_group;
        // For row 1 the group holds just the row 0 talents. The sample lines in LinesAndCounts
        // show it: 104925 needs 5 points in group 12701, whose members are 104923 and 104924.
        EXPECT_EQ(c.groups.at(next_row_group), above) << next_row_group;
        for (int id : c.trees[t].talents) {
          const kiv::Talent* tal = c.find(id);
          if (tal->row == row) {
            EXPECT_EQ(tal->gates[0].group, next_row_group) << id;
          }
          // The last row has no row group of its own; its gate asks for 5 * 6 = 30 points and
          // counts the whole tree.
          if (tal->row == 6) {
            EXPECT_EQ(tal->gates[0].points, 30);
            EXPECT_EQ(c.groups.at(tal->gates[0].group), c.trees[t].talents);
          }
        }
        ++next_row_group;
      }
    }
  }
  // Nine Era classes with 3 groups and nine Forever classes with 18 give 27 + 162 = 189, the
  // number of "m" lines.
  EXPECT_EQ(groups, 189u);
  // 135 row groups and the one skipped id lead from 12701 to 12837.
  EXPECT_EQ(next_row_group, 12837);
}

TEST(TalentShape, BuildsAndLeftOut) {
  const kiv::TalentData& d = kiv::talent_data();
  ASSERT_TRUE(d.ok) << d.error;
  std::size_t count = 0;
  for (const kiv::TalentClass& c : d.classes) {
    const kiv::TalentRules& r = d.rules_of(c.game);
    for (const kiv::TalentBuild& b : c.builds) {
      ++count;
      EXPECT_EQ(b.points.size(), 51u) << b.id;
      EXPECT_EQ(kiv::check_talent_points(c, r, b.points).code, kiv::TalentVerdictCode::Allowed) << b.id;
      // The stored import text must equal what the encoder makes from the name and points, so
      // renaming a build or reordering its points means storing a new code.
      EXPECT_EQ(b.code, kiv::talent_import_text(c, r, b.name, b.points)) << b.id;
      kiv::TalentPlan plan(c, r);
      EXPECT_EQ(plan.load(b).code, kiv::TalentVerdictCode::Allowed);
      // At least 31 of the 51 points lie in the tree the build is filed under, which leaves 20 at
      // most for the other two.
      EXPECT_GE(plan.spent(b.tree), 31) << b.id;
    }
  }
  EXPECT_EQ(count, 59u);

  std::size_t i = 0;
  for (const EraBuild& e : kEraBuilds) {
    const kiv::TalentClass* c = d.find(TalentGame::Era, e.token);
    const kiv::TalentBuild* b = c->find_build(e.id);
    ASSERT_NE(b, nullptr) << e.id;
    EXPECT_EQ(b->name, e.name);
    EXPECT_EQ(b->tree, e.tree - 1);
    EXPECT_TRUE(b->ordered);
    EXPECT_EQ(b->at_max_level, e.at_max);
    EXPECT_FALSE(b->description.empty());
    ++i;
  }
  EXPECT_EQ(d.find(TalentGame::Era, "DRUID")->find_build("druid-balance")->description,
            "Spells from range, with healing between fights.");
  std::map<std::string, std::size_t> seen;
  for (const ForeverBuild& f : kForeverBuilds) {
    const kiv::TalentClass* c = d.find(TalentGame::Forever, f.token);
    // Takes the current count as the index and then raises it; a token not met before starts at 0.
    const std::size_t k = seen[f.token]++;
    ASSERT_LT(k, c->builds.size()) << f.name;
    const kiv::TalentBuild& b = c->builds[k];
    EXPECT_EQ(b.name, f.name);
    EXPECT_EQ(b.tree, f.tree - 1);
    EXPECT_EQ(b.ordered, f.ordered) << f.name;
    EXPECT_FALSE(b.at_max_level);
    EXPECT_EQ(b.description, "");
    // Rebuilds the start of the id from the name: "Protection leveling 2" of PALADIN gives
    // "public-paladin-protection-leveling-2-". Only the start is compared, so whatever follows the
    // last dash is free. The cast to unsigned char is needed because tolower is undefined for
    // negative values other than EOF.
    std::string words = b.name;
    for (char& ch : words) ch = ch == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string lower = c->token;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(b.id.rfind("public-" + lower + "-" + words + "-", 0), 0u) << b.id;
  }
  // Catches a shipped Forever build without a row, since the loop above only proves that the
  // listed ones exist.
  for (const auto& [token, n] : seen) EXPECT_EQ(d.find(TalentGame::Forever, token)->builds.size(), n);

  // Flattened in class order, so the indexes used below depend on the order of classes and of the
  // entries inside a class.
  std::vector<std::tuple<std::string, std::string, std::string>> left;
  for (const kiv::TalentClass& c : d.classes)
    for (const kiv::TalentLeftOut& x : c.left_out) {
      EXPECT_EQ(c.game, TalentGame::Forever);
      left.emplace_back(c.token, x.name, x.reason);
    }
  ASSERT_EQ(left.size(), 5u);
  EXPECT_EQ(left[0], std::make_tuple(std::string("HUNTER"), std::string("Beast Mastery leveling"),
                                     std::string("50 points, not 51")));
  EXPECT_EQ(std::get<0>(left[3]), "PRIEST");
  EXPECT_EQ(std::get<2>(left[3]), "30 points, not 51");
  EXPECT_EQ(std::get<2>(left[4]),
            "the research has no name for some points (the layout leaves out Reckless Swings and Improved Whirlwind "
            "and 3 points that cannot be split between them)");
}

}  // namespace
