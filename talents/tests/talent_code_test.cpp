// Build codes: writing, cleaning names, and every refusal of the reader.
#include <gtest/gtest.h>

#include "talent_fixture.h"
#include "talents/talent_code.h"

namespace {

using kiv::TalentGame;

// The tag must exist under that game: find gives null for a class the game lacks, and the result
// is dereferenced here. Era supplies the Druid and Forever the Hunter, so the tests have one class
// for each set of rules.
const kiv::TalentClass& era_druid() { return *talenttest::small_data().find(TalentGame::Era, "DRUID"); }
const kiv::TalentClass& hunter() { return *talenttest::small_data().find(TalentGame::Forever, "HUNTER"); }
// The code functions take class and rules separately, so a test has to draw both from the same
// game. The rules carry the tag a code begins with, QV1 for Era and QV2 for Forever.
const kiv::TalentRules& rules(TalentGame g) { return talenttest::small_data().rules_of(g); }

// A code with a correct check over the given head "TAG:CLASS:NAME:POINTS".
std::string signed_code(const std::string& head) { return head + ":" + kiv::talent_code_check(head); }

// A code spends two characters on each point: the tree counted from 1, then the letter at the
// talent's place in that tree. 762 is first in tree 1 and gives 1a; 787 is third and gives 1c.
TEST(TalentCode, WritingAndNames) {
  EXPECT_EQ(kiv::talent_code_check("abc"), "7862");
  const kiv::TalentRules& r = rules(TalentGame::Era);
  EXPECT_EQ(kiv::talent_import_text(era_druid(), r, "", {762}), "QV1:DRUID:Plan:1a:713b");
  // A plan without points still gets a code: the field between the last two colons is empty and
  // the check follows.
  EXPECT_EQ(kiv::talent_import_text(era_druid(), r, "", {}), "QV1:DRUID:Plan::29ab");
  // One unknown talent, 999, empties the whole text. Leaving just that point out would give a code
  // that reads back as a different plan.
  EXPECT_EQ(kiv::talent_import_text(era_druid(), r, "x", {762, 999}), "");
  const std::string roots = kiv::talent_import_text(era_druid(), r, "Roots first", {762, 762, 762, 762, 762, 787});
  EXPECT_EQ(roots, era_druid().find_build("druid-roots")->code);
  // The letters start again at a in each tree. The first 20 characters end with the colon after
  // the points, so the check is not compared.
  EXPECT_EQ(kiv::talent_import_text(era_druid(), r, "", {796, 821}).substr(0, 20), "QV1:DRUID:Plan:2a3a:");

  // A colon separates the fields of a code, so one inside a name would add a field; it becomes a
  // blank, as do the bar and the line feed. Tabs, carriage returns and outer blanks stay as they
  // are.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"", "Plan"}, {"a:b|c\nd", "a b c d"}, {" x\t\r ", " x\t\r "}, {"Druid 31 / 20 / 0", "Druid 31 / 20 / 0"}};
  for (const auto& [in, out] : names) EXPECT_EQ(kiv::talent_plan_name_for_text(in), out) << in;
}

TEST(TalentCode, ReadsBackAndTolerates) {
  const kiv::TalentRules& r = rules(TalentGame::Era);
  const kiv::TalentImport empty = kiv::read_talent_import_text(era_druid(), r, "QV1:DRUID:Plan::29ab");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.name, "Plan");
  EXPECT_TRUE(empty.points.empty());

  const std::string code = era_druid().find_build("druid-roots")->code;
  std::string upper = code;
  // Raises just the four characters of the check. The class tag and the talent letters have to
  // keep their case, since a and A are different talents.
  for (std::size_t i = upper.size() - 4; i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  for (const std::string& text : {code, " \t" + code + "\r\n", upper}) {
    const kiv::TalentImport back = kiv::read_talent_import_text(era_druid(), r, text);
    ASSERT_TRUE(back.ok) << back.error << " for " << text;
    EXPECT_EQ(back.name, "Roots first");
    EXPECT_EQ(back.points, (std::vector<int>{762, 762, 762, 762, 762, 787}));
  }
  // For an empty name field the reader puts in its own words, which differ from the Plan that the
  // writer uses.
  const kiv::TalentImport unnamed = kiv::read_talent_import_text(era_druid(), r, signed_code("QV1:DRUID::1a"));
  ASSERT_TRUE(unnamed.ok);
  EXPECT_EQ(unnamed.name, "Imported plan");
}

TEST(TalentCode, EveryRefusal) {
  const std::string not_ours = "This is not a Dovrane Suite talent plan.";
  const std::string old_trees = "This plan was made for the old talent trees, so it cannot be used here.";
  const std::string other_game = "This text is for another game's talent trees.";
  const std::string changed = "This text was changed or cut short. Copy the whole line again.";
  const std::string bad_check =
      "This text was changed or cut short (the check at the end does not match). Copy it again.";
  const std::string other_class = "This plan is for another class.";
  const std::string cut = "This text was cut short. Copy it again.";
  const std::string no_talent = "This plan names a talent that is not in this class's talent trees.";
  const std::string rules_broken = "This plan does not follow the talent rules, so it is refused.";

  const std::string good = era_druid().find_build("druid-roots")->code;  // ...:1a1a1a1a1a1c:XXXX
  std::string middle_cut = good;
  // Drops the first a of the points, leaving 11 characters. The odd length alone would be reported
  // as cut short, so the expected answer shows that the check is compared first.
  middle_cut.erase(middle_cut.find(":1a") + 2, 1);
  std::string fifty_two;
  for (int i = 0; i < 52; ++i) fifty_two += "1a";

  struct Case {
    bool forever;  // read for the forever Hunter, else the era Druid
    std::string text;
    std::string error;
  };
  // Signed rows carry a matching check, so they get past it and reach a later reason. The 1c row
  // spends its first point on 787 before the five that its gate asks for, 1b1b puts two points in
  // a talent of one rank, and 52 points exceed the limit of 51.
  const std::vector<Case> cases = {
      {false, "", not_ours},
      {false, "   ", not_ours},
      {false, "QV:DRUID:Plan::29ab", not_ours},
      {false, "QVx:DRUID:Plan::29ab", not_ours},
      {false, "XV1:DRUID:Plan::29ab", not_ours},
      {true, signed_code("QV1:HUNTER:Plan:1a"), old_trees},
      {false, signed_code("QV2:DRUID:Plan:1a"), other_game},
      {false, signed_code("QV9:DRUID:Plan:1a"), other_game},
      {false, signed_code("QV10:DRUID:Plan:1a"), other_game},
      {false, good.substr(0, good.size() - 2), changed},
      {false, good.substr(0, good.size() - 5), changed},
      {false, signed_code("QV1:druid:Plan:1a"), changed},
      {false, signed_code("QV1::Plan:1a"), changed},
      {false, signed_code("QV1:DRUID:Plan:1-a"), changed},
      {false, "QV1:DRUID:Plan:1a:713g", changed},
      {false, signed_code("QV1:DRUID:Plan:1a:x"), changed},
      {false, middle_cut, bad_check},
      {false, "QV1:DRUID:Plan:1a:713c", bad_check},
      {false, signed_code("QV1:HUNTER:Plan:1a"), other_class},
      {false, signed_code("QV1:DRUID:Plan:1a1"), cut},
      {false, signed_code("QV1:DRUID:Plan:4a"), no_talent},
      {false, signed_code("QV1:DRUID:Plan:0a"), no_talent},
      {false, signed_code("QV1:DRUID:Plan:1d"), no_talent},
      {false, signed_code("QV1:DRUID:Plan:2b"), no_talent},
      {false, signed_code("QV1:DRUID:Plan:" + fifty_two), rules_broken},
      {false, signed_code("QV1:DRUID:Plan:1c"), rules_broken},
      {false, signed_code("QV1:DRUID:Plan:1b1b"), rules_broken},
  };
  for (const Case& c : cases) {
    const kiv::TalentClass& cls = c.forever ? hunter() : era_druid();
    const kiv::TalentImport r =
        kiv::read_talent_import_text(cls, rules(c.forever ? TalentGame::Forever : TalentGame::Era), c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    // A refused text hands back neither name nor points, even where the name was readable, so a
    // caller cannot load half a plan.
    EXPECT_EQ(r.name, "") << c.text;
    EXPECT_TRUE(r.points.empty()) << c.text;
  }
}

}  // namespace
