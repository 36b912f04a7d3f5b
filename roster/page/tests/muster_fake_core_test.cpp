// The Muster page over a core of the test's own: it reads exactly the game
// folders the core's last scan names, through the core's file system.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTableWidget>

#include <string>

#include "app/tests/fake_core.h"
#include "roster/page/muster_page.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/qt/find_part.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"
#include "theme/theme.h"

namespace {

using kivtest::GameFixture;
using kivui::mus::MusterPage;

QApplication& app() {
  return *kivtest::widgets_app("roster_page_tests", kivtest::QtScreen::OffscreenUnlessSet, kivui::theme::apply);
}

int rows(const MusterPage& page) { return kivtest::part<QTableWidget>(page, "musList")->rowCount(); }

// Two game roots with WoW Forever each, one of them left out of the scan:
// a real core reaches this only with two installs on disk and a finder that
// sees one.
TEST(MusterOverAFakeCore, ReadsTheFoldersTheScanNamesAndNoOthers) {
  app();
  kivtest::TempDir tmp;
  GameFixture one(tmp.sub("one/World of Warcraft")), two(tmp.sub("two/World of Warcraft"));
  const std::string one_dir = one.add_forever(), two_dir = two.add_forever();
  kivtest::RosterSetup setup;
  setup.characters = 2;
  setup.guide_only = 0;
  setup.dash_names = false;
  setup.realms = {"Stormreach"};
  kivtest::write_roster_account(one_dir, "ONE", setup);
  setup.seed = 2;
  setup.realms = {"Oakvale"};
  kivtest::write_roster_account(two_dir, "TWO", setup);

  kivtest::FaultFs fs;
  pagetest::FakeCore core;
  core.env_set.fs = &fs;
  core.overview_set.installs = {pagetest::forever_install(one.root(), one_dir)};
  MusterPage::Options options;
  options.clock = [] { return 1700000000.0; };
  MusterPage page(core, options);
  page.resize(1200, 800);
  page.show();
  ASSERT_TRUE(kivtest::wait_until([&] { return page.loaded() && !page.loading(); }));
  ASSERT_NE(page.data(), nullptr);
  EXPECT_EQ(page.data()->folder_count, 1u);
  EXPECT_EQ(page.data()->characters.size(), 2u);
  for (const qv::CharacterRecord& c : page.data()->characters) EXPECT_EQ(c.realm, "Stormreach");

  // The next scan names both: the page reads both when it looks again.
  core.overview_set.installs.push_back(pagetest::forever_install(two.root(), two_dir));
  page.refresh(true);
  ASSERT_TRUE(kivtest::wait_until([&] { return page.data()->folder_count == 2 && !page.loading(); }));
  EXPECT_EQ(page.data()->characters.size(), 4u);
  EXPECT_EQ(rows(page), 4);
}

// A core without a file system (nothing found to read) gives an empty page,
// not a crash.
TEST(MusterOverAFakeCore, ACoreWithoutAFileSystemGivesAnEmptyList) {
  app();
  pagetest::FakeCore core;
  MusterPage page(core, MusterPage::Options{});
  page.show();
  ASSERT_TRUE(kivtest::wait_until([&] { return page.loaded() && !page.loading(); }));
  ASSERT_NE(page.data(), nullptr);
  EXPECT_TRUE(page.data()->characters.empty());
  EXPECT_EQ(rows(page), 0);
}

}  // namespace
