// What sends, ticket writes and price writes say about the game version
// folder they write into: where only the earlier add-on is installed (or
// nothing), their words say the suite is not installed there, promise
// nothing in the game, and the folder stays as it read before; a plans
// ".toc" in the way is named.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "install/plans_tocs.h"
#include "install/suite_status.h"
#include "plans/plans_addon.h"
#include "plans/prices_text.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "plans/tests/addon_game.h"
#include "plans/tests/plan_builders.h"
#include "prices/prices_file.h"
#include "reports/tickets_file.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_suite.h"

namespace fs = std::filesystem;
using kivtest::GameFixture;

namespace {

int state_of(const plantest::Game& g) { return qv::read_suite_status(*qv::make_real_file_system(), g.forever).state; }

qv::TicketEntry ticket() {
  qv::TicketEntry e;
  e.report_id = "r1";
  e.record.ticket = "DS-1";
  e.record.number = 1;
  e.record.flavor = "forever";
  return e;
}

}  // namespace

TEST(PlansFolderWords, WritesBesideOnlyTheEarlierAddOnSayTheSuiteIsNotInstalled) {
  for (const bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "only the earlier add-on (state 4)" : "nothing installed (state 0)");
    plantest::Game g;
    if (earlier) GameFixture::add_addon(g.forever_dir, "Thandrel", kivtest::suite_toc("Thandrel", "1.9.3"));
    const int before = state_of(g);
    ASSERT_EQ(before, earlier ? 4 : 0);
    const auto rfs = qv::make_real_file_system();
    kivtest::FixedClock clock;

    const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("a"), clock);
    ASSERT_TRUE(sent.ok) << sent.headline;
    EXPECT_EQ(sent.headline, kiv::plan_sent_words("A plan", qv::Flavor::Forever, false, false, false) + " " +
                                 kiv::plan_suite_missing_words(qv::Flavor::Forever));
    EXPECT_EQ(sent.headline.find("Plans show up in the game"), std::string::npos);
    EXPECT_EQ(sent.suite_missing, kiv::plan_suite_missing_words(qv::Flavor::Forever));
    EXPECT_EQ(state_of(g), before);

    const qv::TicketFileWrite t = qv::write_tickets_file(*rfs, g.forever, {ticket()}, "s1");
    EXPECT_TRUE(t.written) << t.message;
    EXPECT_EQ(t.suite_missing, kiv::file_suite_missing_words(qv::Flavor::Forever, "ticket"));
    const qv::PriceFileWrite p = qv::write_prices_file(*rfs, g.forever, qv::prices_default_text() + "-- 1\n");
    EXPECT_TRUE(p.written) << p.message;
    EXPECT_EQ(p.suite_missing, kiv::file_suite_missing_words(qv::Flavor::Forever, "price"));
    EXPECT_EQ(state_of(g), before);
  }
  // Once the suite is installed nothing more is said.
  plantest::Game g;
  kivtest::write_suite(g.forever_dir + "/Interface/AddOns", {});
  const auto rfs = qv::make_real_file_system();
  kivtest::FixedClock clock;
  const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("a"), clock);
  ASSERT_TRUE(sent.ok) << sent.headline;
  EXPECT_EQ(sent.headline, kiv::plan_sent_words("A plan", qv::Flavor::Forever, false, false));
  EXPECT_TRUE(qv::write_tickets_file(*rfs, g.forever, {ticket()}, "s1").suite_missing.empty());
}

// A plans ".toc" that is a folder: the status reads damaged and names it, and
// a send is refused naming that file, with the plan file untouched.
TEST(PlansFolderWords, APlansTocThatIsAFolderIsNamed) {
  plantest::Game g;
  kivtest::write_suite(g.forever_dir + "/Interface/AddOns", {});
  const auto rfs = qv::make_real_file_system();
  kivtest::FixedClock clock;
  ASSERT_TRUE(kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("a"), clock).ok);
  const std::string before = kivtest::TempDir::read(g.plans_file(g.forever_dir));
  const std::string toc = g.addon(g.forever_dir) + "/DovraneSuite_Plans_Forever.toc";
  fs::remove(toc);
  GameFixture::make_dirs(toc + "/inside");

  const qv::SuiteStatus st = qv::read_suite_status(*rfs, g.forever);
  EXPECT_EQ(st.state, 2);
  EXPECT_EQ(st.damaged_file, toc);

  const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("b"), clock);
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.headline, kiv::plan_addon_file_failed_words(qv::Flavor::Forever, "DovraneSuite_Plans_Forever.toc"));
  EXPECT_NE(sent.headline.find("DovraneSuite_Plans_Forever.toc"), std::string::npos);
  EXPECT_EQ(kivtest::TempDir::read(g.plans_file(g.forever_dir)), before);
  EXPECT_TRUE(fs::is_directory(toc + "/inside"));
}

// A send, a removal, a ticket write and a price write each sweep what a
// stopped write left in the plans folder and name it.
TEST(PlansFolderWords, EachWriterNamesTheStoppedWriteItSwept) {
  plantest::Game g;
  kivtest::write_suite(g.forever_dir + "/Interface/AddOns", {});
  const auto rfs = qv::make_real_file_system();
  kivtest::FixedClock clock;
  ASSERT_TRUE(kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("a"), clock).ok);
  const std::string stray = g.addon(g.forever_dir) + "/Plans.lua.kiv-new999999999-0";
  auto said = [&](const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      if (line.find(stray) != std::string::npos) return !fs::exists(stray);
    return false;
  };
  const std::vector<std::pair<const char*, std::function<std::vector<std::string>()>>> writers = {
      {"send", [&] { return kiv::send_plan_to_game(*rfs, g.install(), plantest::leveling("b"), clock).lines; }},
      {"removal",
       [&] { return kiv::remove_plan_from_game(*rfs, g.install(), qv::Flavor::Forever, "b", clock, nullptr).lines; }},
      {"tickets", [&] { return qv::write_tickets_file(*rfs, g.forever, {ticket()}, "s1").swept; }},
      {"prices",
       [&] {
         return qv::write_prices_file(*rfs, g.forever,
                                      qv::prices_file_text(qv::make_prices_file("us", {}, {}, 0, {}, {}), "s1"))
             .swept;
       }},
  };
  for (const auto& [name, write] : writers) {
    GameFixture::write_file(stray, "half");
    EXPECT_TRUE(said(write())) << name;
  }
}
