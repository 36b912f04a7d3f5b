// Sends on one thread and folder preparations on another (as the ticket and
// price writers do from the job runner) while a third thread reads every file
// of the folder: every read sees one whole file, never a mix or a part.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "addon_game.h"
#include "core/lua_reader.h"
#include "plan_builders.h"
#include "plans/plan_rules.h"
#include "plans/plans_addon.h"
#include "plans/prices_text.h"
#include "plans/send_plans.h"
#include "plans/tickets_text.h"
#include "testsupport/fixed_clock.h"

TEST(PlansAddonStress, SendsAndPreparationsNeverLeaveAMixedOrPartialFile) {
  plantest::Game g;
  const auto fs = qv::make_real_file_system();
  kivtest::FixedClock clock;
  const std::string dir = g.addon(g.forever_dir);
  ASSERT_EQ(
      qv::write_plans_addon(*fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling("start")}), "s")
          .status,
      qv::PlanSendStatus::Sent);

  // What each file may hold when it is there: its own text, or the edited
  // ".toc" text the preparing thread puts in to make the next preparation
  // rewrite it.
  std::map<std::string, std::vector<std::string>> allowed;
  for (const auto& toc : qv::plans_addon_tocs()) allowed[toc.name] = {toc.text, toc.text + "# edited\r\n"};
  allowed["Tickets.lua"] = {qv::tickets_file_text({}, "")};
  allowed["Prices.lua"] = {qv::prices_default_text()};

  std::atomic<bool> done{false};
  std::atomic<int> preparations{0};
  std::atomic<int> reads{0};
  std::vector<std::string> bad;  // written by the reader thread only

  std::thread preparer([&] {
    const auto tocs = qv::plans_addon_tocs();
    std::size_t i = 0;
    while (!done.load()) {
      const auto& toc = tocs[i++ % tocs.size()];
      // Edit one ".toc" (whole, by a rename) and drop the other writers'
      // files, so each preparation has something to write.
      qv::replace_file_durable(*fs, qv::join_path(dir, toc.name), toc.text + "# edited\r\n");
      fs->remove(qv::join_path(dir, i % 2 ? "Tickets.lua" : "Prices.lua"));
      std::string error;
      if (qv::prepare_plans_addon_folder(*fs, g.forever, true, true, nullptr, &error) == 0) preparations.fetch_add(1);
    }
  });

  std::thread reader([&] {
    while (!done.load()) {
      for (const auto& [name, texts] : allowed) {
        std::string bytes;
        if (!fs->read(qv::join_path(dir, name), bytes)) continue;  // removed just now
        bool whole = false;
        for (const auto& t : texts) whole = whole || bytes == t;
        if (!whole) bad.push_back(name + " held " + std::to_string(bytes.size()) + " bytes of something else");
      }
      std::string plans;
      if (!fs->read(qv::join_path(dir, "Plans.lua"), plans)) {
        bad.push_back("Plans.lua could not be read");
        continue;
      }
      const qv::ParseOutcome parsed = qv::parse_saved_variables(plans);
      if (!parsed.file || parsed.file->assignments.size() != 1 ||
          !qv::validate_plan_file(parsed.file->assignments[0].value, nullptr, true).empty())
        bad.push_back("Plans.lua was not one whole plans file");
      reads.fetch_add(1);
    }
  });

  int failed = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string id = std::string("p").append(std::to_string(i));
    if (!kiv::send_plan_to_game(*fs, g.install(), plantest::leveling(id.c_str()), clock).ok) ++failed;
    if (i >= 5) {
      const std::string old = std::string("p").append(std::to_string(i - 5));
      if (!kiv::remove_plan_from_game(*fs, g.install(), qv::Flavor::Forever, old, clock).ok) ++failed;
    }
  }
  done.store(true);
  preparer.join();
  reader.join();

  EXPECT_EQ(failed, 0);
  EXPECT_GT(preparations.load(), 0);
  EXPECT_GT(reads.load(), 0);
  for (const auto& b : bad) ADD_FAILURE() << b;
  std::vector<std::string> ids;
  for (const auto& row : kiv::plans_in_game(*fs, g.install(), qv::Flavor::Forever).rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"start", "p55", "p56", "p57", "p58", "p59"}));
  // One last preparation leaves every file as it should be, and no write left
  // a temporary file behind.
  ASSERT_EQ(qv::prepare_plans_addon_folder(*fs, g.forever, true, true), 0);
  for (const auto& toc : qv::plans_addon_tocs()) EXPECT_EQ(kivtest::TempDir::read(dir + "/" + toc.name), toc.text);
  const auto names = fs->list(dir);
  ASSERT_TRUE(names);
  for (const auto& name : *names) EXPECT_EQ(name.find(".kiv-new"), std::string::npos) << name;
}

// A send that writes a folder's first Plans.lua while a ticket or price job
// prepares the same folder (which makes an empty Plans.lua when none is
// there): whichever comes first, the sent plan is what the folder holds.
TEST(PlansAddonStress, APreparationNeverOverwritesTheFirstSentPlan) {
  plantest::Game g;
  const auto fs = qv::make_real_file_system();
  const std::string dir = g.addon(g.forever_dir);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    // Every other round only Plans.lua is missing, so both sides reach it
    // sooner; the preparation starts a little later each round, to meet the
    // send at different points of its write.
    ASSERT_TRUE(fs->remove_all(round % 2 ? dir + "/Plans.lua" : dir));
    const auto delay = std::chrono::microseconds(100 * (round / 2 % 6));
    const std::string id = std::string("r").append(std::to_string(round));
    std::atomic<int> ready{0};
    auto start_together = [&ready] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
    };
    int prepared = -1;
    std::thread preparer([&] {
      start_together();
      std::this_thread::sleep_for(delay);
      prepared = qv::prepare_plans_addon_folder(*fs, g.forever, true, round % 2 == 0);
    });
    start_together();
    const qv::PlansWriteResult sent = qv::write_plans_addon(
        *fs, g.forever, plantest::typed(std::vector<qv::Value>{plantest::leveling(id.c_str())}), "s");
    preparer.join();
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(sent.status, qv::PlanSendStatus::Sent) << sent.message;
    std::vector<std::string> ids;
    for (const auto& row : kiv::plans_in_game(*fs, g.install(), qv::Flavor::Forever).rows) ids.push_back(row.id);
    ASSERT_EQ(ids, std::vector<std::string>{id});
    const auto names = fs->list(dir);
    ASSERT_TRUE(names);
    for (const auto& name : *names) EXPECT_EQ(name.find(".kiv-new"), std::string::npos) << name;
  }
}
