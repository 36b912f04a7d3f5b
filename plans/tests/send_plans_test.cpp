// Sending, removing and listing single plans in a game version's plan file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "addon_game.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plans_addon.h"
#include "plans/send_guides.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_suite.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using plantest::Game;

// The index counts from 0. at() throws for an index past the table's end, so a wrong number fails
// the test instead of reading foreign memory.
const kiv::SendGuide& guide(std::size_t i) { return kiv::send_guides().at(i); }

// The stamp goes into the id and the guide does not: Brin of Oakvale with 2024-01-01_10-00-00
// gives leveling-Brin-Oakvale-20240101-100000 for any guide. Two plans for the same character and
// realm therefore need different stamps to count as two.
qv::Value guide_plan(const char* character, const char* realm, std::size_t g, const char* stamp) {
  return kiv::make_guide_plan({qv::Flavor::Forever, character, realm}, guide(g), stamp);
}

// Strategy, start and goal are fixed, so the cases differ just in character, realm, profession and
// stamp. The id leaves out the profession, so Alchemy and Tailoring for one character need
// different stamps as well.
qv::Value profession(const char* character, const char* realm, const char* name, const char* stamp) {
  return kiv::make_profession_plan({qv::Flavor::Forever, character, realm}, name, "cheapest", "current", 300, stamp);
}

// Builds a hunt with one stop step and then sets its character and realm, so that it can share
// both with a leveling or profession plan and differ from them in type.
qv::Value hunt(const char* id, const char* character, const char* realm) {
  qv::Value p = plantest::plan(id, "hunt", {plantest::step("stop")});
  p = plantest::with(p, "character", character);
  return plantest::with(p, "realm", realm);
}

// Reads through a file system with no faults set, whatever faults the test itself uses. Only the
// rows are looked at, so an unreadable file gives an empty list here just as a missing one does;
// tests that care about the difference check list_ok and file_found.
std::vector<std::string> ids_in(const Game& g, qv::Flavor flavor = qv::Flavor::Forever) {
  std::vector<std::string> ids;
  for (const auto& row : kiv::plans_in_game(FaultFs(), g.install(), flavor).rows) ids.push_back(row.id);
  return ids;
}

std::string plan_id_of(const qv::Value& plan) { return qv::plan_text_field(plan, "id"); }

// Puts exactly these plans into the WoW Forever plan file.
void put(const Game& g, const std::vector<qv::Value>& plans) {
  // Writes the list directly instead of sending plan by plan, so no replacing or superseding rule
  // changes it, and the stamp is "s" instead of the clock's. A failed ASSERT leaves only this
  // helper: the calling test goes on, with the failure recorded.
  ASSERT_EQ(qv::write_plans_addon(FaultFs(), g.forever, plantest::typed(plans), "s").status, qv::PlanSendStatus::Sent);
}

// A game with the suite installed in WoW Forever, so that the sent words
// are those of a folder the game reads.
struct InstalledGame : Game {
  // The base class is built first, so forever_dir is already set here. The suite goes into the WoW
  // Forever folder alone.
  InstalledGame() { kivtest::write_suite(forever_dir + "/Interface/AddOns", {}); }
};

}  // namespace

TEST(SendPlan, SameIdKeepsItsPlaceAndNewIdsAreAppended) {
  InstalledGame g;
  // Without an argument the clock gives 2024-03-05_14-07-09, the stamp expected at the end of this
  // test.
  kivtest::FixedClock clock;
  FaultFs fs;
  const qv::Value a = plantest::leveling("a");
  const qv::Value b = plantest::leveling("b");
  auto out = kiv::send_plan_to_game(fs, g.install(), a, clock);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.headline, kiv::plan_sent_words("A plan", qv::Flavor::Forever, false, false));
  EXPECT_TRUE(out.lines.empty());
  ASSERT_TRUE(kiv::send_plan_to_game(fs, g.install(), b, clock).ok);
  EXPECT_EQ(ids_in(g), (std::vector<std::string>{"a", "b"}));

  // The id alone decides what is replaced: the title differs, yet the plan takes the old one's
  // place. The list stays a, b instead of becoming b, a or growing to three.
  out = kiv::send_plan_to_game(fs, g.install(), plantest::with(a, "title", "Renamed"), clock);
  EXPECT_TRUE(out.ok);
  EXPECT_NE(out.headline.find(" again, in place of the one sent before."), std::string::npos);
  const auto listing = kiv::plans_in_game(fs, g.install(), qv::Flavor::Forever);
  ASSERT_EQ(listing.rows.size(), 2u);
  EXPECT_EQ(listing.rows[0].id, "a");
  EXPECT_EQ(listing.rows[0].title, "Renamed");
  EXPECT_EQ(listing.rows[0].type_title, "Leveling plan");
  EXPECT_EQ(listing.rows[0].who, "Kaela (Redwater)");
  EXPECT_TRUE(listing.file_found);
  EXPECT_TRUE(listing.list_ok);
  // Each write takes the clock's stamp.
  const qv::PlansFileRead read = qv::read_plans_addon(fs, g.forever);
  // The file holds the clock's stamp of the last write, as the sends pass it on unchanged.
  EXPECT_EQ(qv::string_field(read.file, "stamp"), "2024-03-05_14-07-09");
}

TEST(SendPlan, SupersedesOlderLevelingPlansOfTheSameCharacterAndRealm) {
  InstalledGame g;
  kivtest::FixedClock clock("2024-03-05_20-00-00");
  // The two older plans name different guides, and both differ from the new one's guide, so the
  // guide cannot be what makes them match. The next two plans each differ from them in one field,
  // the realm or the character.
  const qv::Value old1 = guide_plan("Brin", "Oakvale", 0, "2024-01-01_10-00-00");
  const qv::Value old2 = guide_plan("Brin", "Oakvale", 5, "2024-01-02_10-00-00");
  const qv::Value other_realm = guide_plan("Brin", "Stonefield", 0, "2024-01-01_10-00-00");
  const qv::Value other_char = guide_plan("Ash", "Oakvale", 0, "2024-01-01_10-00-00");
  const qv::Value prof = profession("Brin", "Oakvale", "Alchemy", "2024-01-01_10-00-00");
  const qv::Value h = hunt("hunt-1", "Brin", "Oakvale");
  // The plans to be dropped stand apart, at the first and fourth place, so the check at the end
  // also shows that the four others keep their order.
  put(g, {old1, other_realm, h, old2, prof, other_char});
  const qv::Value fresh = guide_plan("Brin", "Oakvale", 9, "2024-03-05_20-00-00");

  // Without superseding only a same-id plan would go.
  Game copy;
  // A second game folder with the same six plans, so the plain send cannot disturb the one used
  // for superseding.
  put(copy, {old1, other_realm, h, old2, prof, other_char});
  ASSERT_TRUE(kiv::send_plan_to_game(FaultFs(), copy.install(), fresh, clock).ok);
  // The new id matches none of the six, so all of them stay: 6 + 1 = 7.
  EXPECT_EQ(ids_in(copy).size(), 7u);

  const auto out = kiv::send_plan_in_place_of_older(FaultFs(), g.install(), fresh, clock);
  ASSERT_TRUE(out.ok) << out.headline;
  const std::string tail = " It took the place of the 2 sent before for this character.";
  // Guards the subtraction in the next line: the sizes are unsigned, so a headline shorter than
  // the tail would wrap around to a huge start and make substr throw.
  ASSERT_GT(out.headline.size(), tail.size());
  EXPECT_EQ(out.headline.substr(out.headline.size() - tail.size()), tail);
  // Two of the six are gone and the new plan comes last, so 6 - 2 + 1 = 5 are left. It does not
  // take the position of a plan it supersedes, unlike a plan sent again under the same id.
  EXPECT_EQ(ids_in(g), (std::vector<std::string>{plan_id_of(other_realm), "hunt-1", plan_id_of(prof),
                                                 plan_id_of(other_char), plan_id_of(fresh)}));
}

TEST(SendPlan, SupersedesTheSameProfessionOnly) {
  InstalledGame g;
  kivtest::FixedClock clock("2024-03-05_20-00-00");
  const qv::Value alchemy = profession("Brin", "Oakvale", "Alchemy", "2024-01-01_10-00-00");
  // One hour later than the Alchemy plan on purpose: with the same stamp both would have the id
  // profession-Brin-Oakvale-20240101-100000.
  const qv::Value tailoring = profession("Brin", "Oakvale", "Tailoring", "2024-01-01_11-00-00");
  // Same profession and character on another realm stays.
  const qv::Value elsewhere = profession("Brin", "Stonefield", "Alchemy", "2024-01-01_10-00-00");
  put(g, {alchemy, tailoring, elsewhere});
  const qv::Value fresh = profession("Brin", "Oakvale", "Alchemy", "2024-03-05_20-00-00");
  const auto out = kiv::send_plan_in_place_of_older(FaultFs(), g.install(), fresh, clock);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.headline, kiv::plan_sent_words("Alchemy to 300", qv::Flavor::Forever, false, false) + " " +
                              kiv::plan_in_place_words(1));
  // Only the older Alchemy plan for Oakvale is dropped, so the list still has three entries: 3 - 1
  // + 1.
  EXPECT_EQ(ids_in(g), (std::vector<std::string>{plan_id_of(tailoring), plan_id_of(elsewhere), plan_id_of(fresh)}));
}

TEST(SendPlan, SupersedingRuleCases) {
  const qv::Value lev = guide_plan("Brin", "Oakvale", 0, "2024-01-01_10-00-00");
  // This still has the id of lev. A case that compares it with lev has to give it another id, or
  // the equal ids would already decide the result and the missing guide would not be tested.
  const qv::Value no_guide = plantest::with(lev, "guide", "");
  struct Case {
    const char* what;
    qv::Value older;
    qv::Value newer;
    bool dropped;
  };
  // An older plan is dropped when the ids differ while type, character and realm agree. Leveling
  // plans must both name a guide, though not the same one; profession plans must name the same
  // profession, and an empty one does not count. Names are compared with their case, so "brin" is
  // not "Brin", but two empty realms are equal. Equal ids give false because such a plan is
  // replaced in its place by the send itself.
  const std::vector<Case> cases = {
      {"same id", lev, lev, false},
      {"any other guide", lev, guide_plan("Brin", "Oakvale", 3, "2024-02-01_10-00-00"), true},
      {"older without guide", plantest::with(no_guide, "id", "x"), guide_plan("Brin", "Oakvale", 3, "2"), false},
      {"newer without guide", lev, plantest::with(no_guide, "id", "y"), false},
      {"case of the name", lev, guide_plan("brin", "Oakvale", 3, "2"), false},
      {"empty realms match", guide_plan("Brin", "", 0, "1"), guide_plan("Brin", "", 3, "2"), true},
      {"hunts stay", hunt("h1", "Brin", "Oakvale"), hunt("h2", "Brin", "Oakvale"), false},
      {"empty profession", plantest::with(profession("Brin", "Oakvale", "", "1"), "id", "p1"),
       plantest::with(profession("Brin", "Oakvale", "", "2"), "id", "p2"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(kiv::plan_superseded_by(c.older, c.newer), c.dropped) << c.what;
}

TEST(SendPlan, FortyPlansAreFullUnlessAPlanMakesRoom) {
  Game g;
  kivtest::FixedClock clock("2024-03-05_20-00-00");
  std::vector<qv::Value> plans;
  // i runs from 1 to 39, so p1 to p39 and Brin's guide plan make exactly 40, the number at which
  // the file is full.
  for (int i = 1; i < 40; ++i) plans.push_back(plantest::leveling(std::string("p").append(std::to_string(i)).c_str()));
  plans.push_back(guide_plan("Brin", "Oakvale", 0, "2024-01-01_10-00-00"));
  put(g, plans);
  const std::string before = kivtest::TempDir::read(g.plans_file(g.forever_dir));

  // The id is new, so this would be plan 41.
  const auto full = kiv::send_plan_to_game(FaultFs(), g.install(), plantest::leveling("new"), clock);
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.headline,
            "WoW Forever's plan file is full (40 plans). Remove one from the list below, then send "
            "again. Nothing was changed.");
  EXPECT_TRUE(full.lines.empty());
  // Without superseding, a new guide for Brin does not make room either.
  EXPECT_FALSE(kiv::send_plan_to_game(FaultFs(), g.install(), guide_plan("Brin", "Oakvale", 2, "3"), clock).ok);
  // Comparing the bytes shows that neither refusal rewrote the file, not even with the same plans
  // and a new stamp.
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), before);

  // A plan with an id already there is replaced.
  EXPECT_TRUE(
      kiv::send_plan_to_game(FaultFs(), g.install(), plantest::with(plantest::leveling("p7"), "title", "T"), clock).ok);
  // With superseding the older guide plan makes room.
  const auto in_place =
      kiv::send_plan_in_place_of_older(FaultFs(), g.install(), guide_plan("Brin", "Oakvale", 2, "3"), clock);
  EXPECT_TRUE(in_place.ok) << in_place.headline;
  // Both accepted sends keep the number: one replaces p7, the other drops Brin's older guide plan
  // and adds the new one, 40 - 1 + 1 = 40.
  EXPECT_EQ(ids_in(g).size(), 40u);
}

TEST(SendPlan, RefusalsThatNeverReachTheDisk) {
  Game g;
  kivtest::FixedClock clock;
  // The root is the same, but the list of versions has just the era one, so a plan for WoW Forever
  // finds no folder to go to.
  const qv::WowInstall only_era{g.fixture.root(), {g.era}};
  // "Era" with a capital letter names no game.
  const auto no_flavor =
      kiv::send_plan_to_game(FaultFs(), g.install(), plantest::with(plantest::leveling("a"), "flavor", "Era"), clock);
  EXPECT_FALSE(no_flavor.ok);
  EXPECT_EQ(no_flavor.headline, "The plan does not say which game it is for, so it was not sent.");
  ASSERT_FALSE(no_flavor.lines.empty());
  // The rules' problems reach the player as whole sentences, with a capital letter at the start
  // and a full stop at the end.
  for (const auto& line : no_flavor.lines) {
    EXPECT_TRUE(line[0] >= 'A' && line[0] <= 'Z') << line;
    EXPECT_EQ(line.back(), '.');
  }
  const auto no_game = kiv::send_plan_to_game(FaultFs(), only_era, plantest::leveling("a"), clock);
  EXPECT_EQ(no_game.headline,
            "Dovrane Kiv did not find WoW Forever in your World of Warcraft folder, so nothing was sent.");
  EXPECT_TRUE(no_game.lines.empty());
  const auto bad =
      kiv::send_plan_to_game(FaultFs(), g.install(), plantest::with(plantest::leveling("a"), "mode", "x"), clock);
  // Here the game is known and found, and the plan's own content breaks a rule. The headline names
  // the plan by its title, and the lines carry the reasons.
  EXPECT_EQ(bad.headline, "\"A plan\" was refused, so nothing was written.");
  EXPECT_FALSE(bad.lines.empty());
  EXPECT_FALSE(FaultFs().exists(g.addon(g.forever_dir)));
  // The clock is not asked once, so all three sends were turned away before a stamp for the file
  // was needed.
  EXPECT_EQ(clock.calls(), 0);

  // No Interface/AddOns folder.
  FaultFs no_addons;
  // The fault makes the folder look absent without changing the disk. The game itself is still
  // found, so the words are about the add-ons folder and not about a missing game.
  no_addons.fail_from(FsOp::IsDir, 1, "Interface/AddOns");
  const auto out = kiv::send_plan_to_game(no_addons, g.install(), plantest::leveling("a"), clock);
  EXPECT_EQ(out.headline, kiv::plan_no_addons_words(qv::Flavor::Forever));
}

TEST(SendPlan, ABusyFileIsLeftAloneBySendAndRemove) {
  Game g;
  kivtest::FixedClock clock;
  put(g, {plantest::leveling("a")});
  const std::string before = kivtest::TempDir::read(g.plans_file(g.forever_dir));
  FaultFs busy;
  // No error code is given here, and a failed read without a known cause is reported as a busy
  // file. A read refused for lack of permission gets its own words, as the last test shows.
  busy.fail_from(FsOp::ReadLimited, 1, "Plans.lua");
  const auto sent = kiv::send_plan_to_game(busy, g.install(), plantest::leveling("b"), clock);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.headline, kiv::plan_file_busy_words(qv::Flavor::Forever));
  const auto removed = kiv::remove_plan_from_game(busy, g.install(), qv::Flavor::Forever, "a", clock);
  EXPECT_EQ(removed.headline, kiv::plan_file_busy_words(qv::Flavor::Forever));
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), before);
  // A new plan file is put in place by a rename, so a count of zero shows that neither call got as
  // far as replacing it.
  EXPECT_EQ(busy.calls(FsOp::Rename), 0);
}

TEST(SendPlan, AnUnreadableFileIsStartedAgainAndKeptBesideIt) {
  Game g;
  kivtest::FixedClock clock;
  FaultFs fs;
  const qv::Value file = qv::make_plan_file({plantest::leveling("a"), plantest::leveling("b")}, "s");
  // The plans in the text stay as they were; only the checksum no longer belongs to them, and that
  // is enough to make the file count as unreadable.
  const std::string edited = qv::plans_file_text(plantest::with(file, "checksum", "0123456789abcdef"));
  kivtest::GameFixture::write_file(g.plans_file(g.forever_dir), edited);

  // Listing and removing leave it as it is.
  const auto listing = kiv::plans_in_game(fs, g.install(), qv::Flavor::Forever);
  EXPECT_TRUE(listing.file_found);
  // Found but not readable as a list. A missing file gives the opposite pair: file_found false and
  // list_ok true.
  EXPECT_FALSE(listing.list_ok);
  EXPECT_TRUE(listing.rows.empty());
  EXPECT_EQ(listing.message, kiv::plan_file_unreadable_words(qv::Flavor::Forever));
  const auto removed = kiv::remove_plan_from_game(fs, g.install(), qv::Flavor::Forever, "a", clock);
  EXPECT_FALSE(removed.ok);
  // A removal does not start the file again, since that would lose the other plans without adding
  // anything; only the sends below do.
  EXPECT_EQ(removed.headline, kiv::plan_file_unreadable_words(qv::Flavor::Forever));
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), edited);

  // Sending starts it again with the new plan alone, after keeping a copy.
  const auto sent = kiv::send_plan_in_place_of_older(fs, g.install(), plantest::leveling("c"), clock);
  EXPECT_TRUE(sent.ok);
  // The name of the copy holds the clock's default stamp.
  const std::string kept = "Plans-unreadable-2024-03-05_14-07-09.lua";
  // The copy is the program's own file: the folder still reads as no suite.
  EXPECT_EQ(sent.headline, kiv::plan_sent_words("A plan", qv::Flavor::Forever, false, true, false) + " " +
                               kiv::plan_suite_missing_words(qv::Flavor::Forever) + " " +
                               "A copy of the old file was kept in the same folder as \"" + kept +
                               "\", which the game does not load.");
  // The plans a and b are not carried over, although their text was intact: nothing from an
  // unreadable file is reused. They survive in the copy alone, which must match the old file byte
  // for byte.
  EXPECT_EQ(ids_in(g), std::vector<std::string>{"c"});
  EXPECT_EQ(kivtest::TempDir::read(g.addon(g.forever_dir) + "/" + kept), edited);
  // The game loads only what its ".toc" files list.
  for (const auto& toc : qv::plans_addon_tocs()) EXPECT_EQ(toc.text.find(kept), std::string::npos);

  // Another start in the same second keeps a second copy under its own name.
  kivtest::GameFixture::write_file(g.plans_file(g.forever_dir), "broken again");
  const auto again = kiv::send_plan_to_game(fs, g.install(), plantest::leveling("d"), clock);
  EXPECT_TRUE(again.ok);
  // The clock stands still, so the first name is already taken and "-2" is put before the ending.
  // The count starts at 2 because the first copy has no number.
  EXPECT_NE(again.headline.find("Plans-unreadable-2024-03-05_14-07-09-2.lua"), std::string::npos);
  EXPECT_EQ(kivtest::TempDir::read(g.addon(g.forever_dir) + "/Plans-unreadable-2024-03-05_14-07-09-2.lua"),
            "broken again");
}

TEST(SendPlan, NothingIsReplacedWhenTheUnreadableFileCannotBeKept) {
  Game g;
  kivtest::FixedClock clock;
  kivtest::GameFixture::write_file(g.plans_file(g.forever_dir), "not plain data");
  FaultFs fs;
  // Fails the creation of the copy. The copy comes before the replacing, so when it cannot be made
  // the old file must stay; otherwise its content would be lost.
  fs.fail_from(FsOp::CreateNew, 1, "Plans-unreadable");
  const auto out = kiv::send_plan_to_game(fs, g.install(), plantest::leveling("c"), clock);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.headline, kiv::plan_write_failed_words(qv::Flavor::Forever, false));
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), "not plain data");

  // When the write itself fails, the copy goes again and the file stays.
  FaultFs failing;
  // The new text is first written to Plans.lua.kiv-new and then renamed to Plans.lua. Failing that
  // rename stops the send after the copy was made, so there is something to take away again.
  failing.fail(FsOp::Rename, 1, "Plans.lua.kiv-new");
  const auto failed = kiv::send_plan_to_game(failing, g.install(), plantest::leveling("c"), clock);
  EXPECT_EQ(failed.headline, kiv::plan_write_failed_words(qv::Flavor::Forever, false));
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), "not plain data");
  const auto names = FaultFs().list(g.addon(g.forever_dir));
  // The listing can fail, so it is checked before the loop dereferences it.
  ASSERT_TRUE(names);
  // Looks for the beginning of the name, so a copy with any stamp or number would be noticed.
  for (const auto& name : *names) EXPECT_EQ(name.find("Plans-unreadable"), std::string::npos) << name;
}

TEST(SendPlan, AnOlderPlanThatBreaksARuleStopsEverySendThatKeepsIt) {
  Game g;
  kivtest::FixedClock clock;
  // Written while the quest data still knew quest 100.
  put(g, {plantest::leveling("old")});
  // Replaces the quest data with a file that knows quest 200 and no longer quest 100, which turns
  // the plan already stored into one that breaks a rule.
  kivtest::GameFixture::write_file(g.forever_dir + "/Interface/AddOns/DovraneSuite_QuestData/Data/Quests.lua",
                                   "T[200] = {}\n");
  const std::string before = kivtest::TempDir::read(g.plans_file(g.forever_dir));
  // The new plan is correct by itself, as its quest 200 is in the data. The refusal can therefore
  // come only from the older plan that would be written along with it.
  const qv::Value fresh = plantest::plan("new", "leveling", {plantest::quest(200)});
  const auto out = kiv::send_plan_to_game(FaultFs(), g.install(), fresh, clock);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.headline, "\"A plan\" was refused, so nothing was written.");
  ASSERT_EQ(out.lines.size(), 1u);
  // rfind with the start position 0 can match only at the very beginning, so this checks for a
  // prefix.
  EXPECT_EQ(out.lines[0].rfind("Another plan in the file (old): ", 0), 0u) << out.lines[0];
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), before);

  // Removing the old plan shows every remaining problem with its id; here
  // none is left.
  const auto removed = kiv::remove_plan_from_game(FaultFs(), g.install(), qv::Flavor::Forever, "old", clock);
  // Only the plans that stay are checked, so the plan that blocks the sends does not block its own
  // removal.
  EXPECT_TRUE(removed.ok);
  EXPECT_EQ(removed.headline, kiv::plan_removed_words("A plan", qv::Flavor::Forever));
}

TEST(RemovePlan, NotThereLastPlanAndNoGame) {
  Game g;
  kivtest::FixedClock clock;
  FaultFs fs;
  // No file at all.
  auto out = kiv::remove_plan_from_game(fs, g.install(), qv::Flavor::Forever, "a", clock);
  // A missing file is no failure of its own: it gets the same words as an id that is not in the
  // file.
  EXPECT_EQ(out.headline, "That plan is no longer in WoW Forever's plan file.");
  put(g, {plantest::leveling("a")});
  const std::string before = kivtest::TempDir::read(g.plans_file(g.forever_dir));
  out = kiv::remove_plan_from_game(fs, g.install(), qv::Flavor::Forever, "zzz", clock);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.headline, "That plan is no longer in WoW Forever's plan file.");
  // An unknown id leads to no write at all, so the file keeps its old stamp too.
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), before);

  out = kiv::remove_plan_from_game(fs, g.install(), qv::Flavor::Forever, "a", clock);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.headline,
            "Removed \"A plan\" from WoW Forever's plan file. A plan the game has already read stays on "
            "its Plans page until you remove it there.");
  const qv::PlansFileRead read = qv::read_plans_addon(fs, g.forever);
  // Removing the last plan leaves a readable file with an empty list; the file is not deleted.
  EXPECT_TRUE(read.ok);
  EXPECT_TRUE(kiv::plans_of_file(read.file).empty());

  const qv::WowInstall only_era{g.fixture.root(), {g.era}};
  EXPECT_EQ(kiv::remove_plan_from_game(fs, only_era, qv::Flavor::Forever, "a", clock).headline,
            kiv::plan_no_game_words(qv::Flavor::Forever));
  // A flavor value other than 0 and 1 finds no folder.
  EXPECT_EQ(kiv::remove_plan_from_game(fs, g.install(), static_cast<qv::Flavor>(5), "a", clock).headline,
            kiv::plan_no_game_words(qv::Flavor::Forever));
}

TEST(ListPlans, GameFoundFileFoundAndRows) {
  Game g;
  FaultFs fs;
  const qv::WowInstall only_era{g.fixture.root(), {g.era}};
  auto listing = kiv::plans_in_game(fs, only_era, qv::Flavor::Forever);
  EXPECT_FALSE(listing.game_found);
  // list_ok speaks of a file that was found but could not be read, so it stays true when there is
  // no game and so no file. game_found and the message carry that case.
  EXPECT_TRUE(listing.list_ok);
  EXPECT_EQ(listing.message, kiv::plan_no_game_words(qv::Flavor::Forever));

  listing = kiv::plans_in_game(fs, g.install(), qv::Flavor::Forever);
  EXPECT_TRUE(listing.game_found);
  EXPECT_FALSE(listing.file_found);
  EXPECT_TRUE(listing.list_ok);
  EXPECT_TRUE(listing.rows.empty());
  // A game without a plan file is the normal state before the first send, so there is nothing to
  // tell the player.
  EXPECT_EQ(listing.message, "");

  const qv::Value prof = profession("Brin", "", "Cooking", "2024-01-01_10-00-00");
  put(g, {prof});
  listing = kiv::plans_in_game(fs, g.install(), qv::Flavor::Forever);
  ASSERT_EQ(listing.rows.size(), 1u);
  const kiv::PlanRow& row = listing.rows[0];
  EXPECT_EQ(row.id, plan_id_of(prof));
  EXPECT_EQ(row.type, "profession");
  EXPECT_EQ(row.title, "Cooking to 300");
  EXPECT_EQ(row.character, "Brin");
  EXPECT_EQ(row.realm, "");
  EXPECT_EQ(row.type_title, "Profession plan");
  // Without a realm the name stands alone; with one it would read like "Kaela (Redwater)".
  EXPECT_EQ(row.who, "Brin");
  EXPECT_FALSE(row.summary.empty());
  // The plan comes back from the file equal to the one put in, empty realm included, so nothing is
  // lost on the way through the file's text.
  EXPECT_TRUE(qv::equal(qv::plan_value(row.plan), prof));
}

TEST(SendPlan, OutcomeOfEveryWriteStatus) {
  qv::PlansWriteResult w;
  // One problem for each way a line is made: an empty id for the file as a whole, the id of the
  // sent plan, and the id of another plan. The first two become sentences with a capital letter
  // and a full stop. The third keeps its small letter, because it follows the prefix with the
  // other plan's id.
  w.problems = {{"", "the version stamp is not plain text"},
                {"mine", "step 3 names no quest id"},
                {"other", "the plan needs a title"}};
  struct Case {
    qv::PlanSendStatus status;
    bool ok;
    std::string headline;
  };
  const std::vector<Case> cases = {
      {qv::PlanSendStatus::Sent, true, "Yes."},
      {qv::PlanSendStatus::Refused, false, "\"T\" was refused, so nothing was written."},
      {qv::PlanSendStatus::NotAGameFolder, false, kiv::plan_no_game_words(qv::Flavor::ClassicEra)},
      {qv::PlanSendStatus::NoAddOnsFolder, false, kiv::plan_no_addons_words(qv::Flavor::ClassicEra)},
      {qv::PlanSendStatus::NoGameFolder, false, kiv::plan_no_game_words(qv::Flavor::ClassicEra)},
      {qv::PlanSendStatus::NotWritten, false, kiv::plan_write_failed_words(qv::Flavor::ClassicEra, false)},
      {qv::PlanSendStatus::NotReadBack, false, kiv::plan_write_failed_words(qv::Flavor::ClassicEra, true)},
  };
  for (const auto& c : cases) {
    w.status = c.status;
    // Filled with old values, and with ok true, so a field that outcome_of_write leaves alone or
    // merely adds to would show up in the checks below.
    kiv::PlanSendOutcome out{.ok = true, .headline = "stale", .lines = {"stale"}, .suite_missing = {}};
    kiv::outcome_of_write(out, w, qv::Flavor::ClassicEra, "T", "mine", "Yes.");
    EXPECT_EQ(out.ok, c.ok);
    EXPECT_EQ(out.headline, c.headline);
    // The lines depend on the problems and not on the status, so they are the same even for Sent.
    EXPECT_EQ(out.lines, (std::vector<std::string>{"The version stamp is not plain text.", "Step 3 names no quest id.",
                                                   "Another plan in the file (other): the plan needs a title."}));
  }
  // With the empty sent id (a removal) every problem with an id is prefixed.
  kiv::PlanSendOutcome out;
  // w still has the status of the last case, NotReadBack, which does not matter because just the
  // lines are checked.
  kiv::outcome_of_write(out, w, qv::Flavor::ClassicEra, "T", "", "Yes.");
  // The same problem had no prefix above, where "mine" was the sent id.
  EXPECT_EQ(out.lines[1], "Another plan in the file (mine): step 3 names no quest id.");
}

namespace {

// A send that makes the plans folder and cannot write one of its files says
// why when the system says it (a full disk, a missing permission), and
// takes away the folder it made, so "Nothing was changed" holds.
TEST(SendPlan, AFailedFirstSendNamesTheCauseAndLeavesNoFolder) {
  struct Case {
    int error;
    const char* words;  // in the headline; empty: the general words
  };
  const Case cases[] = {
      {ENOSPC, "because the disk is full"}, {EACCES, "because Dovrane Kiv may not write into that folder"}, {EIO, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A new game for each error, with no plans folder yet, so the send has to make the folder and
    // its files itself.
    Game g;
    FaultFs fs;
    // The last argument is the errno that the failing write reports; the words of the headline are
    // chosen by it.
    fs.fail(FsOp::Write, 2, ".toc", c.error);  // the first .toc is written, the second is not
    kivtest::FixedClock clock;
    const kiv::PlanSendOutcome out = kiv::send_plan_to_game(fs, g.install(), plantest::leveling("a"), clock);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.headline.find("Nothing was changed."), std::string::npos) << out.headline;
    // For EIO the words are empty, and the headline must then hold the general explanation instead
    // of a specific cause.
    if (*c.words)
      EXPECT_NE(out.headline.find(c.words), std::string::npos) << out.headline;
    else
      EXPECT_NE(out.headline.find("(it is a folder or cannot be read)"), std::string::npos) << out.headline;
    // Asked through a new file system without faults, so the answer is about the real disk. The
    // first \".toc\" file had already been written, so taking back the folder includes removing
    // what was in it.
    EXPECT_FALSE(FaultFs().exists(g.addon(g.forever_dir))) << "a half-made plans folder was left";
  }
}

}  // namespace

namespace {

// A plan file the permissions keep from being read is named as such, not
// taken for one another program is using; a file that fails to read for any
// other reason keeps the words of a busy file.
TEST(SendPlan, APlanFileThatMayNotBeReadSaysSo) {
  for (const int error : {EACCES, EIO}) {
    SCOPED_TRACE(error);
    Game g;
    kivtest::FixedClock clock;
    // A first send without faults puts a real plan file there, so that the second send has
    // something to read and fails on the read itself.
    ASSERT_TRUE(kiv::send_plan_to_game(FaultFs(), g.install(), plantest::leveling("a"), clock).ok);
    FaultFs fs;
    // Each read of the plan file fails with this error from the first one on, so trying again
    // would not help the send.
    fs.fail_from(FsOp::ReadLimited, 1, "Plans.lua", error);
    const kiv::PlanSendOutcome out = kiv::send_plan_to_game(fs, g.install(), plantest::leveling("b"), clock);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.headline, error == EACCES ? kiv::plan_file_not_permitted_words(qv::Flavor::Forever)
                                            : kiv::plan_file_busy_words(qv::Flavor::Forever));
  }
}

}  // namespace
