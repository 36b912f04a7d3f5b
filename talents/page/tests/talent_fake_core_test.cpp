// The Talent planner over a core of the test's own: characters come from the
// game folders the core's scan names, and a plan goes to the game folder of
// the chosen character's own install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/fake_core.h"
#include "page_world.h"
#include "plans/plans_addon.h"
#include "plans/send_plans.h"
#include "talents/page/talent_page.h"
#include "talents/talent_texts.h"
#include "testsupport/fault_fs.h"

namespace {

using kivui::TalentPage;
using talentpage::SavedCharacter;

std::size_t plans_in(const std::string& forever_dir) {
  const qv::PlansFileRead read = qv::read_plans_addon(kivtest::FaultFs(), {qv::Flavor::Forever, forever_dir});
  return read.ok ? qv::plans_of_checked_file(read.file).size() : 0;
}

// Two installs with WoW Forever, a Druid in each: a real core reaches this
// only with two game roots on disk that its finder both sees.
TEST(TalentPageOverAFakeCore, APlanGoesToTheChosenCharactersOwnInstall) {
  talentpage::app();
  kivtest::TempDir tmp;
  kivtest::GameFixture one(tmp.sub("one/World of Warcraft")), two(tmp.sub("two/World of Warcraft"));
  const std::string one_dir = one.add_forever(), two_dir = two.add_forever();
  kivtest::GameFixture::write_account_saved(one_dir, "ONE", "DovraneSuite.lua",
                                            talentpage::suite_text({{"Stormhold", "Cato", "Druid", "DRUID", 60}}));
  kivtest::GameFixture::write_account_saved(two_dir, "TWO", "DovraneSuite.lua",
                                            talentpage::suite_text({{"Oakvale", "Dara", "Druid", "DRUID", 40}}));
  kivtest::FaultFs fs;
  kivtest::FixedClock clock{"2024-05-01_18-30-05"};
  pagetest::FakeCore core;
  core.env_set.fs = &fs;
  core.overview_set.installs = {pagetest::forever_install(one.root(), one_dir),
                                pagetest::forever_install(two.root(), two_dir)};

  TalentPage page(core, &clock);
  ASSERT_EQ(page.characters().size(), 2u);
  int dara = 0;
  for (std::size_t i = 0; i < page.characters().size(); ++i)
    if (page.characters()[i].name == "Dara") dara = static_cast<int>(i) + 1;
  ASSERT_GT(dara, 0);
  EXPECT_EQ(page.characters()[static_cast<std::size_t>(dara - 1)].root, two.root());
  ASSERT_TRUE(page.pick_character(dara));
  page.click_talent(page.plan()->talent_class()->trees[0].talents[0], false);
  page.send_plan();
  ASSERT_TRUE(kivtest::wait_until([&page] { return !page.send_running(); }));
  EXPECT_EQ(plans_in(two_dir), 1u) << page.message().toStdString();
  EXPECT_EQ(plans_in(one_dir), 0u);
}

// A core that found no game has no file system to read: no character, and a
// send says that no character is known yet.
TEST(TalentPageOverAFakeCore, NoGameFoundSaysSo) {
  talentpage::app();
  kivtest::FixedClock clock{"2024-05-01_18-30-05"};
  pagetest::FakeCore core;
  TalentPage page(core, &clock);
  EXPECT_TRUE(page.characters().empty());
  page.click_talent(page.plan()->talent_class()->trees[0].talents[0], false);
  page.send_plan();
  EXPECT_FALSE(page.send_running());
  EXPECT_EQ(page.message(), QString::fromStdString(kiv::talent_no_character_words(kiv::TalentGame::Forever)));
}

}  // namespace
