/*
 * Checks how a profession plan is built and written into the game's Plans.lua. Each test builds a
 * plan value from a character and a few choices, and most then send it through a real or a failing
 * file system. The outcome keeps two facts apart: ok, that the plan arrived, and written, that the
 * file was touched. The words shown to the player depend on both, because a failed send may only
 * claim that nothing changed when nothing was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/lua_reader.h"
#include "plans/send_words.h"
#include "professions/prof_send.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

// Maps every path below root to its bytes, with a marker for folders, so comparing two results
// also catches a new empty folder or a leftover file.
std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    out[p] = e.is_regular_file() ? kivtest::TempDir::read(p) : std::string("<dir>");
  }
  return out;
}

// A temporary install with the Forever flavor only, one character and a stopped clock. Members are
// built in the order declared: game needs tmp, and install needs both game and forever.
struct SendGame {
  kivtest::TempDir tmp;
  kivtest::GameFixture game = kivtest::GameFixture::under(tmp.path());
  std::string forever = game.add_forever();
  qv::WowInstall install{game.root(), {qv::WowFlavor{qv::Flavor::Forever, forever}}};
  kiv::ProfData tables;
  qv::CharacterRecord ch;
  kivtest::FixedClock clock{"2026-03-01_18-04-59"};
  SendGame() {
    tables.game = "forever";
    ch.name = "Ondrea";
    ch.realm = "Kelmar Vale";
  }
  std::string plans() const { return forever + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua"; }
};

// Feeds the builder values it must correct. "Fastest" and "Scratch" are not matched because of
// their capitals and become cheapest and current. A level of 0 gives goal 1, while the title still
// shows the 0.
TEST(ProfSend, PlanValue) {
  SendGame s;
  const qv::Value v =
      kiv::profession_plan_value(s.tables, s.ch, "Blacksmithing", "Fastest", "Scratch", 0, "2026-03-01_18-04-59");
  const qv::Table& t = v.as_table();
  std::vector<std::string> keys;
  for (const auto& e : t.entries()) keys.emplace_back(e.key.as_string());
  // The entries are compared in order, so adding or moving a field in the plan means changing this
  // list as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "type", "title", "character", "realm", "flavor", "mode", "keep",
                                            "home", "profession", "strategy", "from", "goal", "steps"}));
  // The id parts are lower-cased, stripped of spaces and shortened: Blacksmithing becomes
  // blacksmith and Kelmar Vale becomes kelmarva. The time keeps only its digits.
  EXPECT_EQ(t.find("id")->as_string(), "profession-blacksmith-ondrea-kelmarva-20260301180459");
  EXPECT_EQ(t.find("title")->as_string(), "Blacksmithing to 0 (cheapest)");
  EXPECT_EQ(t.find("strategy")->as_string(), "cheapest");
  EXPECT_EQ(t.find("from")->as_string(), "current");
  EXPECT_EQ(t.find("goal")->as_number(), 1);
  EXPECT_EQ(t.find("flavor")->as_string(), "forever");
  EXPECT_TRUE(t.find("steps")->as_table().empty());
  // The game word is case-sensitive too: "Forever" is not "forever" and falls to era. At the other
  // end of the range, 301 gives goal 300 while the title keeps 301.
  s.tables.game = "Forever";
  const qv::Value e = kiv::profession_plan_value(s.tables, s.ch, "Tailoring", "fastest", "scratch", 301, "");
  EXPECT_EQ(e.as_table().find("flavor")->as_string(), "era");
  EXPECT_EQ(e.as_table().find("goal")->as_number(), 300);
  EXPECT_EQ(e.as_table().find("from")->as_string(), "scratch");
  EXPECT_EQ(e.as_table().find("title")->as_string(), "Tailoring to 301 (fastest)");
}

TEST(ProfSend, SendsAndReadsBack) {
  SendGame s;
  auto fs = qv::make_real_file_system();
  const qv::Value plan =
      kiv::profession_plan_value(s.tables, s.ch, "Tailoring", "fastest", "current", 225, s.clock.now());
  const kivui::prof::ProfSendOutcome out = kivui::prof::send_profession_plan(*fs, s.install, plan, s.clock);
  EXPECT_TRUE(out.ok);
  // The suite is not installed there: the words say so where they would
  // otherwise promise that the game follows the plan after a log in.
  EXPECT_TRUE(out.lines.empty());
  // Sending succeeds even without the suite. The notice has its own field, so lines stays empty
  // and still means that nothing went wrong.
  EXPECT_EQ(out.suite_missing, kiv::plan_suite_missing_words(qv::Flavor::Forever));
  const kiv::Words words = kiv::prof_sent_words(true, "Ondrea", "Tailoring", "fastest", 300, "scratch", out.lines,
                                                out.written, out.suite_missing);
  EXPECT_EQ(words.lines.at(1), kiv::plan_suite_missing_words(qv::Flavor::Forever));
  for (const std::string& line : words.lines) EXPECT_EQ(line.find("follows this plan"), std::string::npos) << line;
  const std::string text = kivtest::TempDir::read(s.plans());
  EXPECT_NE(text.find("profession-tailoring-ondrea-kelmarva-20260301180459"), std::string::npos);
  // Finding the id proves only that the text is there; parsing shows that the whole file is valid
  // saved variables.
  EXPECT_TRUE(qv::parse_saved_variables(text).file.has_value());
}

TEST(ProfSend, RefusedPlansWriteNothing) {
  SendGame s;
  auto fs = qv::make_real_file_system();
  // Taken before either attempt and compared after both, so it covers the two refusals together.
  const auto before = tree(s.game.root());
  s.ch.name = "";
  qv::Value plan = kiv::profession_plan_value(s.tables, s.ch, "Tailoring", "fastest", "current", 225, "1");
  kivui::prof::ProfSendOutcome out = kivui::prof::send_profession_plan(*fs, s.install, plan, s.clock);
  EXPECT_FALSE(out.ok);
  ASSERT_FALSE(out.lines.empty());
  // The reason has no closing period. The check on lines just above must stop the test first,
  // since lines[0] needs an entry.
  EXPECT_EQ(out.lines[0].back() == '.', false);
  s.ch.name = "Ondrea";
  // The name is valid again, so the 65-character profession is what gets this plan refused.
  plan = kiv::profession_plan_value(s.tables, s.ch, std::string(65, 'P'), "fastest", "current", 225, "1");
  out = kivui::prof::send_profession_plan(*fs, s.install, plan, s.clock);
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.lines.empty());
  EXPECT_EQ(tree(s.game.root()), before);
}

TEST(ProfSend, WriteFailureGivesTheWritersLines) {
  SendGame s;
  kivtest::FaultFs fs;
  // Every write to Plans.lua fails, starting with the first; other files are unaffected.
  fs.fail_from(kivtest::FsOp::Write, 1, "Plans.lua");
  const qv::Value plan =
      kiv::profession_plan_value(s.tables, s.ch, "Tailoring", "fastest", "current", 225, s.clock.now());
  const kivui::prof::ProfSendOutcome out = kivui::prof::send_profession_plan(fs, s.install, plan, s.clock);
  EXPECT_FALSE(out.ok);
  ASSERT_FALSE(out.lines.empty());
  EXPECT_TRUE(kivtest::TempDir::read(s.plans()).empty());
  // With written false the headline may promise that nothing in the game was changed.
  EXPECT_FALSE(out.written);
  EXPECT_EQ(kiv::prof_sent_words(out.ok, "O", "T", "fastest", 5, "current", out.lines, out.written).headline,
            "Not sent. Nothing in the game was changed.");
}

TEST(ProfSend, AFileThatDoesNotReadBackIsNotCalledUnchanged) {
  SendGame s;
  kivtest::FaultFs fs;
  fs.short_write(1, 10, "Plans.lua", true);  // the write says it wrote everything
  const qv::Value plan =
      kiv::profession_plan_value(s.tables, s.ch, "Tailoring", "fastest", "current", 225, s.clock.now());
  const kivui::prof::ProfSendOutcome out = kivui::prof::send_profession_plan(fs, s.install, plan, s.clock);
  EXPECT_FALSE(out.ok);
  // The cut-off write reported success, so only reading the file back reveals the damage. The send
  // then has ok false but written true, and the headline must drop the promise that nothing
  // changed.
  EXPECT_TRUE(out.written);
  const kiv::Words w = kiv::prof_sent_words(out.ok, "O", "T", "fastest", 5, "current", out.lines, out.written);
  EXPECT_EQ(w.headline, "Not sent.");
  bool said = false;
  // The message may stand in any of the lines, so its position is left open.
  for (const std::string& line : w.lines) said = said || line.find("did not read back the same") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
