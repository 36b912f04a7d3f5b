// The talent line reader: the small tables read whole, and one-line edits
// reach every reason with its line number.
#include <gtest/gtest.h>

#include <thread>

#include "talent_fixture.h"
#include "talents/talent_data.h"

namespace {

using kiv::TalentGame;

// The ids, places and ranks checked here are the ones the code and game plan tests build on, so a
// change to the small lines has to be carried into those tests as well.
TEST(TalentData, SmallTablesRead) {
  const kiv::TalentData& d = talenttest::small_data();
  // Stops the test on a failed read, because that leaves classes empty and the pointers taken
  // below would be null.
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.error, "");
  ASSERT_EQ(d.classes.size(), 2u);
  // rules is indexed by game, Era at 0 and Forever at 1.
  EXPECT_EQ(d.rules[0].tag, "QV1");
  EXPECT_EQ(d.rules[1].tag, "QV2");
  EXPECT_EQ(d.rules[1].letters.size(), 52u);

  const kiv::TalentClass* druid = d.find(TalentGame::Era, "DRUID");
  ASSERT_NE(druid, nullptr);
  // Class tags match by exact case and within one game. In these tables the Druid belongs to Era
  // alone, so the same tag under Forever gives null.
  EXPECT_EQ(d.find(TalentGame::Era, "druid"), nullptr);
  EXPECT_EQ(d.find(TalentGame::Forever, "DRUID"), nullptr);
  EXPECT_EQ(druid->name, "Druid");
  EXPECT_EQ(druid->rows, 7);
  ASSERT_EQ(druid->trees.size(), 3u);
  EXPECT_EQ(druid->trees[0].talents, (std::vector<int>{762, 761, 787}));
  const kiv::Talent* roots = druid->find(787);
  ASSERT_NE(roots, nullptr);
  // Tree, row and index count from 0 here, although the tree lines in the file count from 1. Index
  // 2 is the third talent of its tree, which a build code writes as the letter c.
  EXPECT_EQ(roots->tree, 0);
  EXPECT_EQ(roots->row, 1);
  EXPECT_EQ(roots->index, 2);
  EXPECT_EQ(roots->max_rank, 3);
  ASSERT_EQ(roots->gates.size(), 1u);
  // The gate asks for 5 points in group 1, whose members are 762, 761 and 787 itself. That is why
  // the build below puts five points in 762 before its single point in 787.
  EXPECT_EQ(roots->gates[0].group, 1);
  EXPECT_EQ(roots->gates[0].points, 5);
  const kiv::Talent* wrath = druid->find(762);
  EXPECT_EQ(wrath->icon, 136006);
  EXPECT_EQ(wrath->spell, 16814);
  EXPECT_EQ(wrath->description, "Wrath casts faster.");
  // The description is the last field of a talent line and may be empty; an empty talent name is
  // refused.
  EXPECT_EQ(druid->find(761)->description, "");
  EXPECT_EQ(druid->find(796)->tree, 1);
  // The index starts again at 0 in each tree, so it identifies a talent only together with the
  // tree.
  EXPECT_EQ(druid->find(796)->index, 0);
  EXPECT_EQ(druid->groups.at(1), (std::vector<int>{762, 761, 787}));

  ASSERT_EQ(druid->builds.size(), 1u);
  const kiv::TalentBuild* b = druid->find_build("druid-roots");
  ASSERT_NE(b, nullptr);
  // Build ids are compared by exact case too.
  EXPECT_EQ(druid->find_build("druid-Roots"), nullptr);
  EXPECT_EQ(b->tree, 0);
  EXPECT_TRUE(b->ordered);
  EXPECT_FALSE(b->at_max_level);
  // Points are kept one entry for each rank in the order they are spent, so five ranks of 762
  // appear as five equal ids.
  EXPECT_EQ(b->points, (std::vector<int>{762, 762, 762, 762, 762, 787}));

  const kiv::TalentClass* hunter = d.find(TalentGame::Forever, "HUNTER");
  ASSERT_NE(hunter, nullptr);
  const kiv::Talent* intim = hunter->find(104964);
  // Two arrows on one talent stay two entries in a fixed order. The size is asserted first because
  // both entries are indexed right after it.
  ASSERT_EQ(intim->arrows.size(), 2u);
  EXPECT_EQ(intim->arrows[0].talent, 104961);
  EXPECT_EQ(intim->arrows[1].talent, 104970);
  ASSERT_EQ(hunter->left_out.size(), 1u);
  EXPECT_EQ(hunter->left_out[0].name, "Beast Mastery leveling");
  EXPECT_EQ(hunter->left_out[0].reason, "50 points, not 51");
  EXPECT_EQ(hunter->find(1), nullptr);
}

TEST(TalentData, GameWordsAndTitles) {
  EXPECT_STREQ(kiv::talent_game_word(TalentGame::Era), "era");
  EXPECT_STREQ(kiv::talent_game_word(TalentGame::Forever), "forever");
  // A value outside the two named games falls back to the Era words instead of giving null, so the
  // result can be used as a string.
  EXPECT_STREQ(kiv::talent_game_word(static_cast<TalentGame>(2)), "era");
  EXPECT_STREQ(kiv::talent_game_title(TalentGame::Era), "Classic Era");
  EXPECT_STREQ(kiv::talent_game_title(TalentGame::Forever), "WoW Forever");
  EXPECT_STREQ(kiv::talent_game_title(static_cast<TalentGame>(2)), "Classic Era");
}

TEST(TalentData, ClassesOfSortByDisplayNameInBytes) {
  // Both games have to be declared or the read fails. Classes belong to the latest game line, so
  // all four land in Forever and Era stays empty. Two letters are enough because these classes
  // have no talents.
  std::vector<std::string> lines = {"game|era|QV1|10|60|51|ab", "game|forever|QV2|10|60|51|ab"};
  for (const char* n : {"Warrior", "druid", "Druid Z", "Druid"}) {
    // The line count so far makes the tags distinct: each class adds four lines, which gives T2,
    // T6, T10 and T14. A repeated tag would be refused.
    lines.push_back(std::string("class|T") + std::to_string(lines.size()) + "|" + n + "|7");
    // A class needs exactly three trees, numbered 1 to 3 in order, even when they hold no talents.
    for (int t = 1; t <= 3; ++t) lines.push_back("tree|" + std::to_string(t) + "|T");
  }
  const kiv::TalentData d = kiv::read_talent_data(lines);
  ASSERT_TRUE(d.ok) << d.error;
  std::vector<std::string> names;
  for (const kiv::TalentClass* c : d.classes_of(TalentGame::Forever)) names.push_back(c->name);
  // Capitals come before small letters in byte order, so druid ends up after Warrior. Druid
  // precedes Druid Z because a name sorts before a longer one that starts with it.
  EXPECT_EQ(names, (std::vector<std::string>{"Druid", "Druid Z", "Warrior", "druid"}));
  EXPECT_TRUE(d.classes_of(TalentGame::Era).empty());
}

// One edit of the small lines and the error it must give.
struct Edit {
  // Printed with each failed expectation; it is what tells the rows of the long table apart.
  const char* what;
  // Replace and Insert use text and ignore count; Erase uses count and ignores text.
  enum { Replace, Insert, Erase } how;
  int line;          // 1-based
  std::string text;  // the new line (Replace, Insert)
  int count;         // lines erased (Erase)
  std::string error;
};

// Takes the lines by value, so each edit works on its own copy and the caller's lines stay whole
// for the next one.
std::vector<std::string> apply(std::vector<std::string> lines, const Edit& e) {
  const auto at = lines.begin() + (e.line - 1);
  switch (e.how) {
    case Edit::Replace: *at = e.text; break;
    case Edit::Insert: lines.insert(at, e.text); break;
    case Edit::Erase: lines.erase(at, at + e.count); break;
  }
  return lines;
}

TEST(TalentData, EveryReasonFromOneEdit) {
  // Gives a replaced game line a full set of 52 letters, so that the read does not stop later at a
  // tree with more talents than letters.
  const std::string L = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::vector<Edit> edits = {
      {"build awaits points", Edit::Replace, 16, "x|DRUID|a|b", 0, "talent data line 16: a build has no points"},
      {"game word", Edit::Replace, 1, "game|classic|QV1|10|60|51|" + L, 0, "talent data line 1: not a game line"},
      {"game fields", Edit::Replace, 1, "game|era|QV1|10|60|51", 0, "talent data line 1: not a game line"},
      {"game twice", Edit::Replace, 17, "game|era|QV2|10|60|51|" + L, 0,
       "talent data line 17: the game is there twice"},
      {"52 points", Edit::Replace, 1, "game|era|QV1|10|60|52|" + L, 0,
       "talent data line 1: the game's levels and points do not add up"},
      {"empty tag", Edit::Replace, 1, "game|era||10|60|51|" + L, 0,
       "talent data line 1: the game's levels and points do not add up"},
      {"empty letters", Edit::Replace, 1, "game|era|QV1|10|60|51|", 0,
       "talent data line 1: the game's levels and points do not add up"},
      {"top below first", Edit::Replace, 1, "game|era|QV1|10|9|1|" + L, 0,
       "talent data line 1: the game's levels and points do not add up"},
      {"first level 0", Edit::Replace, 1, "game|era|QV1|0|60|51|" + L, 0,
       "talent data line 1: the game's levels and points do not add up"},
      {"class first", Edit::Insert, 1, "class|DRUID|Druid|7", 0, "talent data line 1: a line before the first game"},
      {"rows 13", Edit::Replace, 2, "class|DRUID|Druid|13", 0, "talent data line 2: not a class line"},
      {"rows 0", Edit::Replace, 2, "class|DRUID|Druid|0", 0, "talent data line 2: not a class line"},
      {"empty name", Edit::Replace, 2, "class|DRUID||7", 0, "talent data line 2: not a class line"},
      {"class twice", Edit::Insert, 17, "class|DRUID|Druid|7", 0, "talent data line 17: the class is there twice"},
      {"t after game", Edit::Insert, 18, "t|1|1|0|0|1|0|0|A|", 0, "talent data line 18: a line before the first class"},
      {"tree 4", Edit::Replace, 9, "tree|4|Restoration", 0, "talent data line 9: not a tree line"},
      {"tree skipped", Edit::Replace, 7, "tree|3|Feral Combat", 0, "talent data line 7: not a tree line"},
      {"tree no name", Edit::Replace, 7, "tree|2|", 0, "talent data line 7: not a tree line"},
      {"bar in description", Edit::Replace, 5, "t|761|1|0|1|1|136063|16689|Nature's Grasp|a|b", 0,
       "talent data line 5: not a talent line"},
      {"signed number", Edit::Replace, 5, "t|761|1|0|+1|1|136063|16689|Nature's Grasp|", 0,
       "talent data line 5: not a talent line"},
      {"ten digits", Edit::Replace, 5, "t|761|1|0|1|1|1360630000|16689|Nature's Grasp|", 0,
       "talent data line 5: not a talent line"},
      {"blank in number", Edit::Replace, 5, "t|761|1|0|1 |1|136063|16689|Nature's Grasp|", 0,
       "talent data line 5: not a talent line"},
      {"empty talent name", Edit::Replace, 5, "t|761|1|0|1|1|136063|16689||", 0,
       "talent data line 5: not a talent line"},
      {"id 0", Edit::Replace, 5, "t|0|1|0|1|1|0|0|A|", 0, "talent data line 5: a talent outside its tree's grid"},
      {"earlier tree", Edit::Replace, 8, "t|796|1|0|1|5|0|16934|Ferocity|", 0,
       "talent data line 8: a talent outside its tree's grid"},
      {"row 7", Edit::Replace, 5, "t|761|1|7|1|1|0|0|A|", 0, "talent data line 5: a talent outside its tree's grid"},
      {"column 4", Edit::Replace, 5, "t|761|1|0|4|1|0|0|A|", 0, "talent data line 5: a talent outside its tree's grid"},
      {"ranks 10", Edit::Replace, 5, "t|761|1|0|1|10|0|0|A|", 0,
       "talent data line 5: a talent outside its tree's grid"},
      {"ranks 0", Edit::Replace, 5, "t|761|1|0|1|0|0|0|A|", 0, "talent data line 5: a talent outside its tree's grid"},
      {"talent twice", Edit::Replace, 5, "t|762|1|0|1|1|0|0|A|", 0, "talent data line 5: the talent is there twice"},
      {"too many for letters", Edit::Replace, 1, "game|era|QV1|10|60|51|ab", 0,
       "talent data line 6: more talents in a tree than the import text has letters"},
      {"one square", Edit::Replace, 5, "t|761|1|0|0|1|0|0|A|", 0, "talent data line 5: two talents on one square"},
      {"arrow fields", Edit::Insert, 11, "p|787|762", 0, "talent data line 11: not an arrow line"},
      {"arrow other tree", Edit::Insert, 11, "p|787|796|1", 0,
       "talent data line 11: an arrow between talents that are not in one tree"},
      {"arrow rank too high", Edit::Insert, 11, "p|787|761|2", 0,
       "talent data line 11: an arrow between talents that are not in one tree"},
      {"arrow unknown", Edit::Insert, 11, "p|999|761|1", 0,
       "talent data line 11: an arrow between talents that are not in one tree"},
      {"gate 0 points", Edit::Replace, 11, "g|787|1|0", 0, "talent data line 11: not a gate line"},
      {"gate unknown talent", Edit::Replace, 11, "g|999|1|5", 0,
       "talent data line 11: a gate on a talent that is not in the class"},
      {"group twice", Edit::Replace, 13, "m|1|796", 0, "talent data line 13: not a group line"},
      {"group two blanks", Edit::Replace, 12, "m|1|762  761", 0, "talent data line 12: not a group line"},
      {"group unknown talent", Edit::Replace, 13, "m|2|999", 0,
       "talent data line 13: a group names a talent that is not in the class"},
      {"build tree 4", Edit::Replace, 15, "b|druid-roots|4|1|0|Roots first||QV1", 0,
       "talent data line 15: not a build line"},
      {"build empty code", Edit::Replace, 15, "b|druid-roots|1|1|0|Roots first||", 0,
       "talent data line 15: not a build line"},
      {"build twice", Edit::Insert, 17, "b|druid-roots|1|1|0|Again||QV1", 0,
       "talent data line 17: the build is there twice"},
      {"points empty", Edit::Replace, 16, "bp|", 0, "talent data line 16: not a build's points"},
      {"points without build", Edit::Insert, 17, "bp|762", 0, "talent data line 17: not a build's points"},
      {"points unknown", Edit::Replace, 16, "bp|762 999", 0,
       "talent data line 16: a build names a talent that is not in the class"},
      {"left-out other class", Edit::Replace, 30, "x|DRUID|Beast Mastery leveling|50 points, not 51", 0,
       "talent data line 30: not a left-out build line"},
      {"unknown kind", Edit::Insert, 11, "zz|1", 0, "talent data line 11: a line of a kind this Kiv does not know: zz"},
      {"empty kind", Edit::Insert, 11, "", 0, "talent data line 11: a line of a kind this Kiv does not know: "},
      {"two trees", Edit::Erase, 25, "", 2, "talent data line 29: Hunter does not have three trees"},
      {"group missing", Edit::Replace, 11, "g|787|77|5", 0,
       "talent data line 31: Improved Entangling Roots counts points in a group that is not there"},
      {"no forever", Edit::Erase, 17, "", 14, "talent data line 17: Classic or WoW Forever is missing"},
      {"last line a build", Edit::Erase, 16, "", 15, "talent data line 16: a build has no points"},
  };
  const std::vector<std::string> lines = talenttest::small_lines();
  // The edits name fixed line numbers, so they hold only for this layout. If the small file grows
  // or shrinks, this stops the test before every row fails with a misleading message.
  ASSERT_EQ(lines.size(), 30u);
  for (const Edit& e : edits) {
    const kiv::TalentData d = kiv::read_talent_data(apply(lines, e));
    EXPECT_FALSE(d.ok) << e.what;
    EXPECT_EQ(d.error, e.error) << e.what;
    // A failed read gives no classes at all, not those finished before the bad line, so a
    // half-read table cannot be used by mistake.
    EXPECT_TRUE(d.classes.empty()) << e.what;
  }
}

TEST(TalentData, NumbersAndListsThatPass) {
  std::vector<std::string> lines = talenttest::small_lines();
  lines[10] = "g|787|000000001|000000005";           // nine digits with leading zeros
  lines[12] = "m|2|";                                // an empty group
  // The code field has to be non-empty, but X passes, so the reader does not hold it against the
  // build's points.
  lines[14] = "b|druid-roots|1|0|7|Roots first||X";  // flag 0 is false, 7 is true
  // Inserted after the edits above, because it moves the later lines down and their indexes would
  // no longer fit. The build line and its points move together and stay neighbours.
  lines.insert(lines.begin() + 13, "m|4|");
  const kiv::TalentData d = kiv::read_talent_data(lines);
  ASSERT_TRUE(d.ok) << d.error;
  const kiv::TalentClass& druid = d.classes[0];
  EXPECT_EQ(druid.find(787)->gates[0].points, 5);
  // An empty group is stored as an entry with no members, which at() finds. That differs from a
  // group that is not there, which makes a gate on it fail.
  EXPECT_TRUE(druid.groups.at(2).empty());
  EXPECT_FALSE(druid.builds[0].ordered);
  EXPECT_TRUE(druid.builds[0].at_max_level);
  EXPECT_EQ(druid.builds[0].description, "");
}

// A failed read drops the classes but keeps the rules of the game lines it got through; a game
// whose line was never reached keeps the defaults.
TEST(TalentData, EmptyAndRulesKeptAfterFailure) {
  const kiv::TalentData empty = kiv::read_talent_data({});
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(empty.error, "talent data line 1: Classic or WoW Forever is missing");
  EXPECT_EQ(empty.rules[0].tag, "");
  // The default levels and points agree with each other: 60 - 10 + 1 = 51.
  EXPECT_EQ(empty.rules[0].first_level, 10);
  EXPECT_EQ(empty.rules[0].max_level, 60);
  EXPECT_EQ(empty.rules[0].max_points, 51);

  // Levels 5 to 20 give 16 points, so the first line is accepted. The second is refused for its
  // place before its kind is looked at; the same zz inside a class is reported as an unknown kind.
  const kiv::TalentData broken = kiv::read_talent_data({"game|era|QV1|5|20|16|abc", "zz"});
  EXPECT_EQ(broken.error, "talent data line 2: a line before the first class");
  EXPECT_EQ(broken.rules[0].tag, "QV1");
  EXPECT_EQ(broken.rules[0].max_points, 16);
  EXPECT_EQ(broken.rules[1].tag, "");
}

TEST(TalentData, ProgramTableIsReadOnceForAllThreads) {
  // Sized before the threads start, so each thread writes its own element. The vector never grows
  // while they run and no lock is needed.
  std::vector<const kiv::TalentData*> seen(4);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while earlier threads may still be
  // running; the vector has to be captured by reference to receive the results.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &kiv::talent_data(); });
  // Joining comes before the reads below: it makes each thread's write visible here and keeps the
  // vector alive for as long as the threads use it.
  for (auto& t : threads) t.join();
  // Equal addresses show that all threads got one shared table, which equal contents alone would
  // not prove.
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_TRUE(seen[0]->ok) << seen[0]->error;
  const kiv::TalentClass* era = seen[0]->find(TalentGame::Era, "DRUID");
  const kiv::TalentClass* forever = seen[0]->find(TalentGame::Forever, "DRUID");
  ASSERT_NE(era, nullptr);
  ASSERT_NE(forever, nullptr);
  // The same tag in both games gives two separate classes, so a class pointer also settles which
  // game is meant.
  EXPECT_NE(era, forever);
}

}  // namespace
