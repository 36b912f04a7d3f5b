// Installing or updating the suite keeps what the player sent into the game:
// the plans, the tickets file and the prices file of "DovraneSuite_Plans"
// are the same bytes afterwards, the plans are listed, and the suite reads as
// installed in both game versions. A plan sent where the suite was never
// installed waits there, says so, and leaves the folder counted as "not
// installed", so the Install page offers a fresh install.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ops_world.h"
#include "plans/send_guides.h"
#include "plans/send_plans.h"
#include "plans/send_words.h"
#include "prices/prices_file.h"
#include "reports/tickets_file.h"

namespace {

using opstest::GameFixture;
using opstest::SuiteZip;
using opstest::World;

const char kKept[] =
    "WoW Forever: Plans.lua, Tickets.lua and Prices.lua were kept in the new DovraneSuite_Plans folder.";

std::string plans_dir(const std::string& version_dir) { return version_dir + "/Interface/AddOns/DovraneSuite_Plans"; }

qv::WowInstall install_of(const World& w) {
  return {w.root(),
          {{qv::Flavor::ClassicEra, w.root() + "/_classic_era_"}, {qv::Flavor::Forever, w.root() + "/_forever_"}}};
}

kiv::InstallOutcome install_zip(World& w, kiv::Kiv& kiv, const SuiteZip& zip) {
  const std::string path = w.tmp.write("downloads/DovraneSuite-" + zip.version + ".zip", opstest::suite_zip(zip));
  EXPECT_TRUE(kiv.prepare_install(path).ready);
  return kiv.run_install(w.root(), {qv::Flavor::ClassicEra, qv::Flavor::Forever}, true);
}

// Every data file of both plans folders, by path.
std::map<std::string, std::string> data_files(const World& w) {
  std::map<std::string, std::string> out;
  for (const char* v : {"/_classic_era_", "/_forever_"})
    for (const char* name : {"Plans.lua", "Tickets.lua", "Prices.lua"}) {
      const std::string p = plans_dir(w.root() + v) + "/" + name;
      if (std::filesystem::exists(p)) out[p] = opstest::TempDir::read(p);
    }
  return out;
}

int state_of(const World& w, qv::Flavor flavor, const std::string& dir) {
  return qv::read_suite_status(*w.fs, {flavor, w.root() + dir}).state;
}

}  // namespace

TEST(InstallKeepsPlans, SentPlansTicketsAndPricesSurviveAnUpdate) {
  for (bool release_has_plans : {false, true}) {
    SCOPED_TRACE(release_has_plans ? "the release ships an empty Plans.lua" : "the release ships no data file");
    World w;
    w.game.add_classic_era();
    w.game.add_forever();
    kiv::Kiv kiv(w.env());
    SuiteZip first;
    first.version = "1.0.0";
    ASSERT_TRUE(install_zip(w, kiv, first).ok);

    // A guide and a profession plan to WoW Forever, a profession plan to
    // Classic Era, a ticket and a prices file.
    const qv::WowInstall install = install_of(w);
    const qv::Value plans[] = {
        kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[0], "2024-05-01_18-30-07"),
        kiv::make_profession_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, "Tailoring", "fastest", "scratch", 300,
                                  "2024-05-01_18-30-07"),
        kiv::make_profession_plan({qv::Flavor::ClassicEra, "Kaela", "Redwater"}, "Mining", "cheapest", "scratch", 150,
                                  "2024-05-01_18-30-07"),
    };
    for (const qv::Value& plan : plans) {
      const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(*w.fs, install, plan, w.clock);
      ASSERT_TRUE(sent.ok) << sent.headline;
      EXPECT_TRUE(sent.suite_missing.empty()) << sent.headline;
    }
    qv::TicketRecord ticket;
    ticket.ticket = "DS-7";
    ticket.number = 7;
    ticket.status = "fixed";
    ticket.flavor = "forever";
    ASSERT_TRUE(qv::write_tickets_file(*w.fs, install.flavors[1], {{"r-1", ticket}}, "s1").written);
    const qv::PricesFile prices = qv::make_prices_file("eu", {}, {}, 1714588207, {}, {});
    ASSERT_EQ(qv::write_prices_file(*w.fs, install.flavors[1], qv::prices_file_text(prices, "s2")).status,
              qv::PlanSendStatus::Sent);
    const auto before = data_files(w);
    ASSERT_EQ(before.size(), 6u);

    SuiteZip second;
    second.version = "2.0.0";
    if (release_has_plans) second.extra.push_back(kivtest::zip_file("DovraneSuite_Plans/Plans.lua", ""));
    const kiv::InstallOutcome out = install_zip(w, kiv, second);
    ASSERT_TRUE(out.ok) << out.words.headline;
    EXPECT_NE(std::find(out.words.lines.begin(), out.words.lines.end(), kKept), out.words.lines.end());

    EXPECT_EQ(data_files(w), before);
    EXPECT_EQ(kiv::plans_in_game(*w.fs, install, qv::Flavor::Forever).rows.size(), 2u);
    EXPECT_EQ(kiv::plans_in_game(*w.fs, install, qv::Flavor::ClassicEra).rows.size(), 1u);
    EXPECT_EQ(state_of(w, qv::Flavor::ClassicEra, "/_classic_era_"), 1);
    EXPECT_EQ(state_of(w, qv::Flavor::Forever, "/_forever_"), 1);
  }
}

TEST(InstallKeepsPlans, APlanSentWhereTheSuiteIsNotInstalledWaitsAndSaysSo) {
  World w;
  w.game.add_classic_era();
  w.game.add_forever();
  const qv::WowInstall install = install_of(w);
  const qv::Value plan =
      kiv::make_guide_plan({qv::Flavor::Forever, "Brin", "Oakvale"}, kiv::send_guides()[0], "2024-05-01_18-30-07");
  const kiv::PlanSendOutcome sent = kiv::send_plan_to_game(*w.fs, install, plan, w.clock);
  ASSERT_TRUE(sent.ok) << sent.headline;
  EXPECT_EQ(sent.suite_missing, kiv::plan_suite_missing_words(qv::Flavor::Forever));
  EXPECT_EQ(sent.suite_missing,
            "Dovrane Suite is not installed in WoW Forever, so the plan waits in its plan file and shows in the game "
            "only after you install Dovrane Suite there.");
  EXPECT_EQ(sent.headline.substr(sent.headline.size() - sent.suite_missing.size()), sent.suite_missing);
  EXPECT_EQ(kiv::plans_in_game(*w.fs, install, qv::Flavor::Forever).rows.size(), 1u);
  EXPECT_EQ(state_of(w, qv::Flavor::Forever, "/_forever_"), 0);

  // The Install page offers a fresh install, and the install keeps the plan.
  kiv::Kiv kiv(w.env());
  const std::string zip = w.tmp.write("downloads/DovraneSuite-1.4.0.zip", opstest::suite_zip());
  const kiv::InstallPlan& ready = kiv.prepare_install(zip);
  ASSERT_TRUE(ready.ready);
  ASSERT_EQ(ready.targets.size(), 2u);
  EXPECT_EQ(ready.targets[1].status, "Dovrane Suite is not installed here.");
  EXPECT_EQ(ready.targets[1].action, "Install 1.4.0.");
  const std::string before = opstest::TempDir::read(plans_dir(w.root() + "/_forever_") + "/Plans.lua");
  const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::Forever}, true);
  ASSERT_TRUE(out.ok) << out.words.headline;
  EXPECT_EQ(opstest::TempDir::read(plans_dir(w.root() + "/_forever_") + "/Plans.lua"), before);
  EXPECT_EQ(state_of(w, qv::Flavor::Forever, "/_forever_"), 1);

  // Once the suite is there, a send says nothing more.
  const kiv::PlanSendOutcome again = kiv::send_plan_to_game(*w.fs, install, plan, w.clock);
  ASSERT_TRUE(again.ok) << again.headline;
  EXPECT_TRUE(again.suite_missing.empty());
  EXPECT_EQ(again.headline.find("not installed"), std::string::npos);
}
