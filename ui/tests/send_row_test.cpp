// The "Send to game" row of the main window: the send page in its row, fed
// with the core's games, a plan sent from it, and the installed suite still
// one version afterwards.
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <string>

#include "page_fixture.h"
#include "plans/page/send_page.h"
#include "plans/plans_addon.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/run_tool.h"
#include "theme/theme.h"

namespace {

using kivtest::GameFixture;
using kivui::MainWindow;
using pagetest::PageWorld;

// Dovrane Suite as it comes, in a game version folder: the plans add-on's
// ".toc" files carry the plans text with the suite's own version.
void install_suite(const std::string& version_dir, const std::string& version) {
  const std::string addons = version_dir + "/Interface/AddOns";
  kivtest::SuiteSpec spec;
  spec.version = version;
  kivtest::write_suite(addons, spec);
  for (const qv::PlansAddonToc& toc : qv::plans_addon_tocs()) {
    std::string text = toc.text;
    const std::size_t at = text.find("## Version: ") + 12;
    text.replace(at, text.find("\r\n", at) - at, version);
    GameFixture::write_file(addons + "/DovraneSuite_Plans/" + toc.name, text);
  }
}

TEST(SendRow, SendsAPlanFromTheWindowAndLeavesTheSuiteOneVersion) {
  PageWorld w;
  install_suite(w.forever_dir, "2.1.0");
  GameFixture::add_saved_vars(w.forever_dir);
  const auto status = [&] { return kivtest::run_kivtool("suite-status " + kivtest::shell_quote(w.forever_dir)).out; };
  const bool tool = kivtest::kivtool_built();
  if (tool) {
    ASSERT_EQ(status().rfind("state 1 ", 0), 0u) << status();
  }

  MainWindow window(*w.kiv, MainWindow::Mode::Background);
  auto* scroll = qobject_cast<QScrollArea*>(window.pages().widget(MainWindow::kRowSend));
  ASSERT_NE(scroll, nullptr);
  auto* page = dynamic_cast<kivui::SendPage*>(scroll->widget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page, shelltest::row_page<kivui::SendPage>(window, kivui::MainWindow::kRowSend));

  // Its headings wear the theme, next to the page's own style sheet.
  auto* title = page->findChild<QLabel*>(QStringLiteral("pageTitle"));
  ASSERT_NE(title, nullptr);
  title->ensurePolished();
  EXPECT_EQ(title->palette().color(QPalette::WindowText), kivui::theme::kHeading);

  // The constructor's refresh already gave it the games; showing the row
  // gives them again.
  ASSERT_NE(page->chosen_game(), nullptr);
  window.show_page(MainWindow::kRowSend);
  auto* game = page->findChild<QComboBox*>(QStringLiteral("sendGame"));
  ASSERT_EQ(game->count(), 2);
  EXPECT_EQ(game->itemText(0), "Classic Era");
  EXPECT_EQ(game->currentText(), "WoW Forever");
  auto* character = page->findChild<QComboBox*>(QStringLiteral("sendCharacter"));
  character->setEditText(QStringLiteral("Brin"));
  auto* send = page->findChild<QPushButton*>(QStringLiteral("sendButton"));
  ASSERT_TRUE(send->isEnabled());
  send->click();
  ASSERT_TRUE(kivtest::wait_until([page] { return !page->write_running(); }));
  EXPECT_TRUE(page->listed_text(0).contains(QStringLiteral("Brin"))) << page->listed_text(0).toStdString();
  EXPECT_TRUE(page->listed_text(1).isEmpty());

  // The suite is still complete at one version.
  if (tool) {
    EXPECT_EQ(status().rfind("state 1 ", 0), 0u) << status();
  }
  w.kiv->refresh();
  window.refresh_all();
  EXPECT_EQ(w.kiv->overview().installs.at(0).flavors.at(1).suite.state, 1);
  EXPECT_TRUE(page->listed_text(0).contains(QStringLiteral("Brin")));
}

}  // namespace

namespace {

// Both planners are rows of the window: the send page offers them, and its
// buttons open them.
TEST(SendRow, OpensBothPlannersOfTheWindow) {
  PageWorld w;
  MainWindow window(*w.kiv, MainWindow::Mode::Background);
  window.show_page(MainWindow::kRowSend);
  auto* page = shelltest::row_page<kivui::SendPage>(window, MainWindow::kRowSend);
  ASSERT_NE(page, nullptr);
  for (QLabel* l : page->findChildren<QLabel*>())
    EXPECT_FALSE(l->text().contains(QStringLiteral("not part of this build"))) << l->text().toStdString();

  auto* type = page->findChild<QComboBox*>(QStringLiteral("sendType"));
  auto* talents = page->findChild<QPushButton*>(QStringLiteral("sendOpenTalents"));
  ASSERT_NE(talents, nullptr);
  type->setCurrentIndex(1);
  EXPECT_FALSE(talents->isHidden());
  talents->click();
  EXPECT_EQ(window.pages().currentIndex(), MainWindow::kRowTalents);

  window.show_page(MainWindow::kRowSend);
  type->setCurrentIndex(2);
  QPushButton* professions = nullptr;
  for (QPushButton* b : page->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("Open the Profession planner")) professions = b;
  ASSERT_NE(professions, nullptr);
  EXPECT_FALSE(professions->isHidden());
  professions->click();
  EXPECT_EQ(window.pages().currentIndex(), MainWindow::kRowProfessions);
}

}  // namespace
