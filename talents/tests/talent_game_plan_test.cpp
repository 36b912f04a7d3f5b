// Talent plans for the game: who, id and table, and sending through the real
// plans add-on writer into temporary game folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "plans/tests/plan_builders.h"
#include "talent_fixture.h"
#include "talents/talent_game_plan.h"
#include "talents/talent_texts.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/tempdir.h"

namespace {

using kiv::TalentGame;
using kiv::TalentPlanHeader;

TEST(TalentGamePlan, Who) {
  struct Case {
    std::string name, realm, character, realm_out;
  };
  // The name is split at its first dash when there is text on both sides, so Anna-Grey-Hollow
  // keeps Grey-Hollow whole. A realm found in the name wins over the one passed in. A passed realm
  // made of digits, such as 4711, is dropped, while digits after the dash in the name are kept.
  const std::vector<Case> cases = {
      {"Anna", "Greyhollow", "Anna", "Greyhollow"},
      {"Anna", "4711", "Anna", ""},
      {"Anna-Greyhollow", "", "Anna", "Greyhollow"},
      {"Anna-Grey-Hollow", "Other", "Anna", "Grey-Hollow"},
      {"-Anna", "Greyhollow", "-Anna", "Greyhollow"},
      {"Anna-", "Greyhollow", "Anna-", "Greyhollow"},
      {"Anna-471", "", "Anna", "471"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start with a leftover value, so the test notices if the function leaves one
    // unset, above all in the row where both inputs are empty.
    std::string character = "old", realm = "old";
    kiv::talent_plan_who(c.name, c.realm, &character, &realm);
    EXPECT_EQ(character, c.character) << c.name;
    EXPECT_EQ(realm, c.realm_out) << c.name;
  }
}

TEST(TalentGamePlan, Id) {
  // An id is spec, the character, the realm and the stamp, joined by dashes. Characters that do
  // not fit are dropped, so A'b c becomes Abc and the two bytes of the accented letter vanish. An
  // empty realm gives any, but a realm of blanks that cleans down to nothing gives x. An empty
  // stamp gives 0.
  const std::vector<std::pair<TalentPlanHeader, std::string>> cases = {
      {{"Zo\xc3\xab", "Mirrow Deep", "T", "2024-05-01_18-30-05"}, "spec-Zo-MirrowDeep-2024-05-01_18-30-05"},
      {{"", "", "T", ""}, "spec-x-any-0"},
      {{"Anna", "   ", "", "a b"}, "spec-Anna-x-ab"},
      {{"Abcdefghijklmnopqrst", "Realmrealmrealmrealm", "", "2024-05-01_18-30-05.123456789"},
       "spec-Abcdefghijklmn-Realmrealmreal-2024-05-01_18-30-05.1234"},
      {{"A'b c", "R!", "", "  2024:01  "}, "spec-Abc-R-202401"},
  };
  for (const auto& [header, id] : cases) {
    EXPECT_EQ(kiv::talent_plan_id(header), id);
    // Character and realm are cut to 14 characters each and the stamp to 24. With spec- and two
    // dashes the longest id is 5 + 14 + 1 + 14 + 1 + 24 = 59, which the fourth row reaches.
    EXPECT_LE(id.size(), 59u);
  }
}

// Compares the table entry by entry, so the order of the keys is fixed along with their values.
TEST(TalentGamePlan, Value) {
  const kiv::TalentClass& druid = *talenttest::small_data().find(TalentGame::Era, "DRUID");
  const TalentPlanHeader h{"Anna", "", "Druid 2 / 0 / 0", "2024-05-01_18-30-05"};
  const qv::Value v = kiv::talent_plan_value(druid, {762, 762}, h);
  ASSERT_TRUE(v.is_table());
  // A reference into v, as are the tables taken from it below, so v has to stay alive until the
  // last check.
  const auto& e = v.as_table().entries();
  const std::vector<std::string> keys = {"id",   "type", "title", "character", "realm", "flavor",
                                         "mode", "keep", "home",  "class",     "steps"};
  ASSERT_EQ(e.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(e[i].key.as_string(), keys[i]);
  const std::vector<std::string> texts = {"spec-Anna-any-2024-05-01_18-30-05",
                                          "spec",
                                          "Druid 2 / 0 / 0",
                                          "Anna",
                                          "",
                                          "era",
                                          "replan",
                                          "saved",
                                          "classspec",
                                          "DRUID"};
  // Covers the ten text fields; steps, the eleventh entry, is a table and is checked on its own.
  // The empty realm stays empty here, although the id writes it as any.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(e[i].value.as_string(), texts[i]) << keys[i];
  const qv::Table& steps = e[10].value.as_table();
  ASSERT_EQ(steps.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(steps.entries()[i].key.is_number());
    // Steps are keyed by the numbers 1, 2 and so on, as Lua lists are, and not from 0.
    EXPECT_EQ(steps.entries()[i].key.as_number(), static_cast<double>(i + 1));
    const qv::Table& step = steps.entries()[i].value.as_table();
    ASSERT_EQ(step.size(), 1u);
    const qv::Table& target = step.find("target")->as_table();
    ASSERT_EQ(target.size(), 2u);
    EXPECT_EQ(target.entries()[0].key.as_string(), "kind");
    EXPECT_EQ(target.entries()[0].value.as_string(), "talent");
    EXPECT_EQ(target.entries()[1].key.as_string(), "id");
    // Two ranks of one talent become two steps with the same id; the steps hold no rank or count.
    EXPECT_EQ(target.entries()[1].value.as_number(), 762);
  }
  // Without points the steps key is still there and holds an empty table, so a reader of the plan
  // need not test for its absence.
  EXPECT_TRUE(kiv::talent_plan_value(druid, {}, h).as_table().find("steps")->as_table().empty());

  // 51 points of the carried tables: steps 1 to 51, each its id.
  const kiv::TalentClass& carried = *kiv::talent_data().find(TalentGame::Forever, "WARRIOR");
  // Uses the program's own tables instead of the small ones, because a full plan of 51 points
  // needs a real build.
  const kiv::TalentBuild& b = carried.builds.front();
  const qv::Value full = kiv::talent_plan_value(carried, b.points, h);
  EXPECT_EQ(qv::plan_text_field(full, "flavor"), "forever");
  const qv::Table& all = full.as_table().find("steps")->as_table();
  ASSERT_EQ(all.size(), 51u);
  // Looks each step up by its number, so a gap or a shifted start would show: step 1 must hold
  // points[0] and step 51 must hold points[50].
  for (std::size_t i = 0; i < 51; ++i)
    EXPECT_EQ(all.find(static_cast<double>(i + 1))->as_table().find("target")->as_table().find("id")->as_number(),
              b.points[i]);
  // validate_plan returns the broken rules, so an empty list means that a plan of full length is
  // accepted.
  EXPECT_TRUE(qv::validate_plan(full).empty());
}

// Every file under the folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by path in a sorted map, so two snapshots compare equal whatever order the folder is
  // walked in.
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // Folders are recorded as well, so a send that fails after creating an empty folder still
    // counts as a change.
    std::string bytes = e.is_directory() ? "<dir>" : "";
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      bytes = s.str();
    }
    out[e.path().string()] = bytes;
  }
  return out;
}

// The order of the members matters: they are initialized from top to bottom, and each one below
// tmp uses one declared above it. They are destroyed in reverse, so the temporary folder goes
// last.
struct SendGame {
  kivtest::TempDir tmp;
  kivtest::GameFixture fixture = kivtest::GameFixture::under(tmp.path());
  std::string era_dir = fixture.add_classic_era();
  std::string forever_dir = fixture.add_forever();
  // Built anew on each call from the two folders, so a test can change its own copy of the
  // install.
  qv::WowInstall install() const {
    return {fixture.root(), {{qv::Flavor::ClassicEra, era_dir}, {qv::Flavor::Forever, forever_dir}}};
  }
};

// Character, realm and stamp are fixed, so two calls with one title give equal plans and tests can
// compare a sent plan with a fresh one. The title is a parameter so that a test can make it too
// long.
qv::Value hunter_plan(const std::string& title = "Hunter 3 / 0 / 0") {
  const kiv::TalentClass& hunter = *talenttest::small_data().find(TalentGame::Forever, "HUNTER");
  return kiv::talent_plan_value(hunter, {104970, 104964, 104961}, {"Kaela", "Redwater", title, "2024-05-01_18-30-05"});
}

TEST(TalentGamePlan, SendsAndReadsBack) {
  SendGame g;
  kivtest::FixedClock clock;
  const qv::Value plan = hunter_plan();
  const kiv::PlanSendOutcome out = kiv::send_talent_plan(kivtest::FaultFs(), g.install(), plan, clock);
  ASSERT_TRUE(out.ok) << out.headline;
  // The suite is not installed there: the plan waits, and the words say so.
  EXPECT_EQ(out.headline, kiv::talent_sent_words("Hunter 3 / 0 / 0", "Kaela", false) + " " +
                              kiv::plan_suite_missing_words(qv::Flavor::Forever));
  EXPECT_TRUE(out.lines.empty());
  // Reads the file back through the add-on's own reader, so writing and reading are tested as a
  // pair and no file text is fixed here.
  const qv::PlansFileRead read = qv::read_plans_addon(kivtest::FaultFs(), {qv::Flavor::Forever, g.forever_dir});
  ASSERT_TRUE(read.ok) << read.message;
  const std::vector<qv::Value> plans = kiv::plans_of_file(read.file);
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_TRUE(qv::equal(plans[0], plan));

  // Puts the suite beside the plan already sent. Nothing is passed to the second send about it, so
  // the change of words has to come from looking in the game folder.
  kivtest::write_suite(g.forever_dir + "/Interface/AddOns", {});
  const kiv::PlanSendOutcome again = kiv::send_talent_plan(kivtest::FaultFs(), g.install(), plan, clock);
  ASSERT_TRUE(again.ok) << again.headline;
  // Leaves out the suite argument, whose default is true: the sentence that the plan shows in the
  // game is back and the waiting words are gone.
  EXPECT_EQ(again.headline, kiv::talent_sent_words("Hunter 3 / 0 / 0", "Kaela"));
}

// The page's send: the plan is built typed, and one send reads the quest
// data once and writes the same bytes as the plan's table would.
TEST(TalentGamePlan, ATypedSendReadsTheQuestDataOnceAndWritesThePlansTable) {
  SendGame g;
  kivtest::FixedClock clock;
  // The read counter below needs a quest data file in the folder; without one there would be
  // nothing to count.
  kivtest::GameFixture::write_file(g.forever_dir + "/Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua",
                                   "T[1] = {}\n");
  const kiv::TalentClass& hunter = *talenttest::small_data().find(TalentGame::Forever, "HUNTER");
  const TalentPlanHeader h{"Kaela", "Redwater", "Hunter 3 / 0 / 0", "2024-05-01_18-30-05"};
  kivtest::FaultFs fs;
  int reads = 0;
  // Each hook fires before one numbered read of the file, so three are set up. With a hook for the
  // first read alone, a second read would go unseen and the count would still be 1.
  for (int nth = 1; nth <= 3; ++nth)
    fs.before(
        kivtest::FsOp::Read, nth, [&reads](const std::string&) { ++reads; }, "Quests.lua");
  const kiv::PlanSendOutcome out =
      kiv::send_talent_plan(fs, g.install(), kiv::talent_plan(hunter, {104970, 104964, 104961}, h), clock);
  ASSERT_TRUE(out.ok) << out.headline;
  EXPECT_EQ(reads, 1);
  const std::string file = g.forever_dir + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua";
  const std::string sent = kivtest::TempDir::read(file);
  // The expected text is built from the table form of the same plan with the same fixed clock, so
  // the version stamps agree and any difference in the bytes comes from the typed path.
  EXPECT_EQ(sent, qv::plans_file_text(qv::make_plan_file({hunter_plan()}, clock.now())));
}

// Each row breaks one thing and expects its own headline, and the folder snapshot must be the same
// afterwards.
TEST(TalentGamePlan, EveryFailureLeavesTheFolderAsItWas) {
  const std::string refused = "The plan was refused, so nothing was sent.";
  struct Case {
    const char* what;
    // Plans, installs and faults are functions because they are made for each row anew, the
    // install from that row's own temporary folders.
    std::function<qv::Value()> plan;
    std::function<qv::WowInstall(SendGame&)> install;
    std::function<void(kivtest::FaultFs&)> faults;
    std::string headline;
    // Receives the plan that was sent, so expected lines can be taken from validate_plan instead
    // of repeating its wording here.
    std::function<std::vector<std::string>(const qv::Value&)> lines;
  };
  auto none = [](const qv::Value&) { return std::vector<std::string>{}; };
  auto whole = [](SendGame& g) { return g.install(); };
  auto no_faults = [](kivtest::FaultFs&) {};
  // Two refusals carry lines of reasons; the other rows expect a headline alone. In the last row
  // creating the DovraneSuite_Plans folder fails from the first attempt on, so the send stops
  // before anything reaches the disk.
  const std::vector<Case> cases = {
      {"rule broken", [] { return hunter_plan(std::string(200, 'x')); }, whole, no_faults, refused,
       [](const qv::Value& p) {
         std::vector<std::string> l;
         for (const auto& x : qv::validate_plan(p)) l.push_back(x.text);
         // Makes sure the long title really breaks a rule. Otherwise an empty list would be
         // compared with an empty list and the row would prove nothing about the reasons.
         EXPECT_FALSE(l.empty());
         return l;
       }},
      {"not a talent plan", [] { return qv::plan_with(hunter_plan(), "type", "leveling"); }, whole, no_faults, refused,
       [](const qv::Value& p) {
         std::vector<std::string> l;
         for (const auto& x : qv::validate_plan(p)) l.push_back(x.text);
         // The talent check adds its own sentence after the validator's reasons, so the order of
         // the lines counts.
         l.push_back("this is not a talent plan");
         return l;
       }},
      {"no game at all", [] { return hunter_plan(); }, [](SendGame&) { return qv::WowInstall{}; }, no_faults,
       "World of Warcraft was not found on this computer, so nothing was sent.", none},
      {"no folder of the game", [] { return qv::plan_with(hunter_plan(), "flavor", "era"); },
       [](SendGame& g) {
         // The game is found but has no Era folder, so the headline names Classic Era and not
         // World of Warcraft as a whole.
         return qv::WowInstall{g.fixture.root(), {{qv::Flavor::Forever, g.forever_dir}}};
       },
       no_faults, "Classic Era was not found on this computer, so nothing was sent.", none},
      {"no add-ons folder", [] { return hunter_plan(); },
       [](SendGame& g) {
         std::filesystem::remove_all(g.forever_dir + "/Interface/AddOns");
         return g.install();
       },
       no_faults,
       "The WoW Forever folder has no Interface/AddOns folder yet. Start the game once, then try again. Nothing was "
       "sent.",
       none},
      {"the last folder of the game decides", [] { return hunter_plan(); },
       [](SendGame& g) {
         // Two folders of one game are listed and the first could take the plan. The second,
         // without an add-ons folder, is appended last and decides, so the send fails without
         // falling back to the first.
         const std::string second = g.fixture.add_version("_forever_beta_");
         std::filesystem::remove_all(second + "/Interface/AddOns");
         qv::WowInstall i = g.install();
         i.flavors.push_back({qv::Flavor::Forever, second});
         return i;
       },
       no_faults,
       "The WoW Forever folder has no Interface/AddOns folder yet. Start the game once, then try again. Nothing was "
       "sent.",
       none},
      {"file not written", [] { return hunter_plan(); }, whole,
       [](kivtest::FaultFs& fs) { fs.fail_from(kivtest::FsOp::MakeDirs, 1, "DovraneSuite_Plans"); },
       "The plan file could not be written. What was there before is still in place.", none},
  };
  for (const Case& c : cases) {
    // New folders for every row, because some rows delete parts of the game.
    SendGame g;
    kivtest::FixedClock clock;
    kivtest::FaultFs fs;
    c.faults(fs);
    // Has to run before the snapshot: some installs remove or add folders as part of their setup,
    // and these changes must not be charged to the send.
    const qv::WowInstall install = c.install(g);
    const auto before = snapshot(g.tmp.path());
    const qv::Value plan = c.plan();
    const kiv::PlanSendOutcome out = kiv::send_talent_plan(fs, install, plan, clock);
    EXPECT_FALSE(out.ok) << c.what;
    EXPECT_EQ(out.headline, c.headline) << c.what;
    // For the row with the long title this call also runs the check that there are reasons at all.
    EXPECT_EQ(out.lines, c.lines(plan)) << c.what;
    EXPECT_EQ(snapshot(g.tmp.path()), before) << c.what;
  }
}

// The plans add-on refuses the write with its own lines (a stamp that is not
// plain text), and says so without lines for a full file.
TEST(TalentGamePlan, RefusedByThePlansFile) {
  SendGame g;
  // The line feed makes the clock's text unfit as a version stamp. The plan itself is sound, so
  // the refusal comes from the file around it.
  kivtest::FixedClock bad_stamp("2024\n05");
  auto before = snapshot(g.tmp.path());
  kiv::PlanSendOutcome out = kiv::send_talent_plan(kivtest::FaultFs(), g.install(), hunter_plan(), bad_stamp);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.headline, "The plan was refused, so nothing was sent.");
  EXPECT_EQ(out.lines, std::vector<std::string>{"The version stamp is not plain text."});
  EXPECT_EQ(snapshot(g.tmp.path()), before);

  // Fills the file to its limit with plans that differ only in their ids, so the next plan with an
  // id of its own is one too many.
  std::vector<qv::Value> many;
  for (std::size_t i = 0; i < qv::kMaxPlansInFile; ++i)
    many.push_back(qv::plan_with(hunter_plan(), "id", "spec-x-any-" + std::to_string(i)));
  // Asserted, because the second half means nothing unless the full file was really written.
  ASSERT_EQ(qv::write_plans_addon(kivtest::FaultFs(), {qv::Flavor::Forever, g.forever_dir}, plantest::typed(many), "s")
                .status,
            qv::PlanSendStatus::Sent);
  // Taken again, since filling the file changed the folder on purpose; the first snapshot no
  // longer describes it.
  before = snapshot(g.tmp.path());
  kivtest::FixedClock clock;
  out = kiv::send_talent_plan(kivtest::FaultFs(), g.install(), hunter_plan(), clock);
  EXPECT_FALSE(out.ok);
  // A full file gets the same headline as a failed write, and the plans already there must survive
  // byte for byte.
  EXPECT_EQ(out.headline, "The plan file could not be written. What was there before is still in place.");
  EXPECT_TRUE(out.lines.empty());
  EXPECT_EQ(snapshot(g.tmp.path()), before);
}

}  // namespace
