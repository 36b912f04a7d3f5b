// The Profession planner over a core of the test's own: characters come from
// the game folders the core's scan names, and a plan goes to the game folder
// of the chosen character's own install.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <filesystem>
#include <string>

#include "app/tests/fake_core.h"
#include "page_world.h"
#include "professions/page/professions_page.h"

namespace {

using proftest::character;
using proftest::tbl;

std::string plans_file(const std::string& forever_dir) {
  return forever_dir + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua";
}

// Two installs with WoW Forever and a character in each: a real core
// reaches this only with two game roots on disk that its finder both sees.
TEST(ProfessionsPageOverAFakeCore, APlanGoesToTheChosenCharactersOwnInstall) {
  proftest::app();
  kivtest::TempDir tmp;
  kivtest::GameFixture one(tmp.sub("one/World of Warcraft")), two(tmp.sub("two/World of Warcraft"));
  const std::string one_dir = one.add_forever(), two_dir = two.add_forever();
  proftest::write_characters(one_dir, "ONE", tbl({{"Oakvale", tbl({{"Brin", character("Horde", 60)}})}}));
  proftest::write_characters(two_dir, "TWO", tbl({{"Stormhold", tbl({{"Dara", character("Alliance", 40)}})}}));
  kivtest::FaultFs fs;
  pagetest::FakeCore core;
  core.env_set.fs = &fs;
  core.env_set.data_dir = tmp.sub("data");
  core.overview_set.installs = {pagetest::forever_install(one.root(), one_dir),
                                pagetest::forever_install(two.root(), two_dir)};

  kivui::prof::ProfessionsPage page(core);
  page.choose_character("Dara");
  page.choose_profession("Tailoring");
  auto* send = page.findChild<QPushButton*>("profSend");
  ASSERT_NE(send, nullptr);
  ASSERT_TRUE(send->isEnabled());
  send->click();
  const auto* result = page.findChild<QLabel*>("result");
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->text().startsWith("Sent to the game for Dara (Stormhold).")) << result->text().toStdString();
  EXPECT_TRUE(std::filesystem::exists(plans_file(two_dir)));
  EXPECT_FALSE(std::filesystem::exists(plans_file(one_dir)));
}

}  // namespace
