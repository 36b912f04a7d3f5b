// The general pages inside the real main window: the install road from the
// window (zip, plan, question, job with the window busy, every page shown
// again), the Install button that follows the current page, "Back up now"
// from the window, and "Look again" on the Sessions and deaths page.
//
// DISABLED_Screenshots grabs each page of a window over a filled fixture
// game into $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots), for a person to
// look at; run it under xvfb-run with QT_QPA_PLATFORM=xcb and
// --gtest_also_run_disabled_tests.
#include "testsupport/qt/find_part.h"
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>

#include <filesystem>

#include "app/journal_words.h"
#include "page_fixture.h"
#include "testsupport/fixture_suite.h"
#include "ui/page_archive.h"
#include "ui/page_backups.h"
#include "ui/page_game.h"
#include "ui/page_install.h"
#include "ui/page_restore.h"
#include "ui/page_saved.h"
#include "ui/page_start.h"

namespace {

namespace fs = std::filesystem;
using kivtest::GameFixture;
using kivui::MainWindow;
using pagetest::BoxAnswers;
using pagetest::PageWorld;
using pagetest::release_zip;
using pagetest::wait_until;

std::vector<QFrame*> home_cards(const kivui::GamePage& page) {
  const QList<QFrame*> found =
      page.card_area()->widget()->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly);
  return std::vector<QFrame*>(found.begin(), found.end());
}

QString suite_label_name(QFrame* card) {
  const QList<QLabel*> labels = card->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  return labels.size() > 2 ? labels[2]->objectName() : QString();
}

struct PageWindowTest : ::testing::Test {
  PageWorld w;
  std::unique_ptr<MainWindow> window;

  void make() {
    GameFixture::add_saved_vars(w.forever_dir);
    window = std::make_unique<MainWindow>(*w.kiv, MainWindow::Mode::Background);
  }
};

TEST_F(PageWindowTest, TheWindowBuildsEveryGeneralPage) {
  make();
  kivui::GamePage* home = shelltest::row_page<kivui::GamePage>(*window, MainWindow::kRowHome);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(window->pages().widget(MainWindow::kRowHome), home->parentWidget()->parentWidget());
  // Each general row holds its page's class.
  const std::pair<int, QWidget*> rows[] = {
      {MainWindow::kRowHome, home},
      {MainWindow::kRowSaved, shelltest::row_page<kivui::SavedPage>(*window, MainWindow::kRowSaved)},
      {MainWindow::kRowInstall, shelltest::row_page<kivui::InstallPage>(*window, MainWindow::kRowInstall)},
      {MainWindow::kRowBackups, shelltest::row_page<kivui::BackupPage>(*window, MainWindow::kRowBackups)},
      {MainWindow::kRowRestore, shelltest::row_page<kivui::RestorePage>(*window, MainWindow::kRowRestore)},
      {MainWindow::kRowArchive, shelltest::row_page<kivui::ArchivePage>(*window, MainWindow::kRowArchive)},
      {MainWindow::kRowHelper, shelltest::row_page<kivui::StartPage>(*window, MainWindow::kRowHelper)}};
  for (const auto& [row, page] : rows) {
    ASSERT_NE(page, nullptr) << row;
    auto* scroll = qobject_cast<QScrollArea*>(window->pages().widget(row));
    ASSERT_NE(scroll, nullptr) << row;
    EXPECT_EQ(scroll->widget(), page) << row;
  }
  // The constructor filled them from the first scan.
  EXPECT_EQ(home_cards(*home).size(), 2u);
  EXPECT_EQ(
      shelltest::row_page<kivui::SavedPage>(*window, kivui::MainWindow::kRowSaved)->file_tree()->topLevelItemCount(),
      2);
  EXPECT_EQ(shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->version_choice()->count(),
            2);
  EXPECT_EQ(shelltest::row_page<kivui::InstallPage>(*window, kivui::MainWindow::kRowInstall)->plan_label()->text(),
            "No zip chosen yet.");
  // The passes reach the home page's cards: the window writes them again.
  kivtest::part<QLabel>(*home, "reportsWords")->clear();
  kivtest::part<QLabel>(*home, "pricesWords")->clear();
  window->show_reports();
  window->show_prices();
  EXPECT_FALSE(kivtest::part<QLabel>(*home, "reportsWords")->text().isEmpty());
  // The price card shows the core's price status from the start.
  EXPECT_TRUE(
      kivtest::part<QLabel>(*home, "pricesWords")->text().startsWith("<b>No auction prices for WoW Forever yet.</b>"))
      << kivtest::part<QLabel>(*home, "pricesWords")->text().toStdString();
}

TEST_F(PageWindowTest, InstallRoadFromTheWindow) {
  make();
  kivui::InstallPage& page = *shelltest::row_page<kivui::InstallPage>(*window, kivui::MainWindow::kRowInstall);
  const std::string zip = release_zip(w, "DovraneSuite-2.1.0.zip");
  page.on_pick_zip = [&](QWidget* parent) {
    EXPECT_EQ(parent, window.get());
    return QString::fromStdString(zip);
  };

  // Chosen on another page: the plan shows when the page comes into view
  // (a job's end fills again only the page in view), and Install waits for
  // its page.
  page.zip_button()->click();
  ASSERT_TRUE(wait_until([&] { return !window->jobs().busy(); }, 10000));
  ASSERT_TRUE(w.kiv->plan().ready);
  EXPECT_FALSE(page.install_button()->isEnabled());

  window->show_page(MainWindow::kRowInstall);
  EXPECT_EQ(page.targets().size(), 2u);
  EXPECT_TRUE(page.install_button()->isEnabled());

  BoxAnswers answers({BoxAnswers::yes()});
  page.install_button()->click();
  ASSERT_EQ(answers.seen().size(), 1u);
  // Busy: navigation and pages disabled, the status bar tells why.
  EXPECT_FALSE(window->findChild<QListWidget*>("nav")->isEnabled());
  EXPECT_FALSE(window->pages().isEnabled());
  EXPECT_EQ(window->findChild<QLabel*>("windowStatus")->text(),
            "Installing Dovrane Suite. Please keep this window open.");
  ASSERT_TRUE(
      wait_until([&] { return !window->jobs().busy() && window->findChild<QListWidget*>("nav")->isEnabled(); }, 20000));
  // The status bar is left with the outcome said once, no longer busy.
  EXPECT_TRUE(window->findChild<QProgressBar*>("busyBar")->isHidden());
  EXPECT_EQ(window->findChild<QLabel*>("windowStatus")->text(), "");
  EXPECT_FALSE(window->findChild<QLabel*>("outcomeNote")->isHidden());

  // Every page shows the new state: the page in view at once, the others
  // as they come into view.
  EXPECT_TRUE(page.outcome()->text().startsWith("<b>Dovrane Suite 2.1.0 is installed.</b>"));
  window->show_page(MainWindow::kRowHome);
  const std::vector<QFrame*> cards =
      home_cards(*shelltest::row_page<kivui::GamePage>(*window, kivui::MainWindow::kRowHome));
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(suite_label_name(cards[0]), "good");
  EXPECT_EQ(suite_label_name(cards[1]), "good");
  window->show_page(MainWindow::kRowBackups);
  ASSERT_GE(shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->journal()->rowCount(), 1);
  EXPECT_EQ(
      shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->journal()->item(0, 1)->text(),
      "Install");
  // The boxes follow the new state: installing the same version again is
  // not ticked for the player, so Install waits for a box.
  window->show_page(MainWindow::kRowInstall);
  ASSERT_EQ(page.targets().size(), 2u);
  for (const kivui::InstallPage::Target& t : page.targets()) {
    EXPECT_TRUE(t.box->text().contains("again (it is already installed)")) << t.box->text().toStdString();
    EXPECT_FALSE(t.box->isChecked());
  }
  EXPECT_FALSE(page.install_button()->isEnabled());
  page.targets()[0].box->setChecked(true);
  EXPECT_TRUE(page.install_button()->isEnabled());
  // The plan area tells the new state too.
  EXPECT_FALSE(page.plan_label()->text().contains("Nothing has been installed yet"));
  EXPECT_TRUE(page.plan_label()->text().contains("Dovrane Suite 2.1.0 is installed in every game folder found."))
      << page.plan_label()->text().toStdString();

  // Leaving the page turns Install off; coming back turns it on at once.
  window->show_page(MainWindow::kRowHome);
  EXPECT_FALSE(page.install_button()->isEnabled());
  EXPECT_TRUE(page.attention()->text().isEmpty());
  window->show_page(MainWindow::kRowInstall);
  EXPECT_TRUE(page.install_button()->isEnabled());
}

TEST_F(PageWindowTest, BackUpNowFromTheWindowPutsTheRecordOnTop) {
  make();
  window->show_page(MainWindow::kRowBackups);
  kivui::BackupPage& page = *shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups);
  page.version_choice()->setCurrentIndex(1);
  BoxAnswers answers({BoxAnswers::yes()});
  page.back_up_button()->click();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_FALSE(window->findChild<QListWidget*>("nav")->isEnabled());
  ASSERT_TRUE(
      wait_until([&] { return !window->jobs().busy() && window->findChild<QListWidget*>("nav")->isEnabled(); }));
  ASSERT_EQ(page.journal()->rowCount(), 1);
  // The time on one line: a no-break space between date and time.
  EXPECT_EQ(page.journal()->item(0, 0)->text(),
            QString::fromStdString(kiv::journal_row(w.kiv->journal().back()).when).replace(' ', QChar(0x00A0)));
  EXPECT_EQ(page.journal()->item(0, 1)->text(), "Back up now");
  // The game that was backed up is still the chosen one.
  EXPECT_EQ(page.version_choice()->currentIndex(), 1);
  // The new copy is on the Restore page too, which is filled again as it
  // comes into view (only the page in view is, as the job ends).
  auto* restore = shelltest::row_page<kivui::RestorePage>(*window, kivui::MainWindow::kRowRestore);
  EXPECT_EQ(restore->backup_choice()->count(), 0);
  window->show_page(MainWindow::kRowRestore);
  EXPECT_EQ(restore->backup_choice()->count(), 1);
}

TEST_F(PageWindowTest, LookAgainOnTheArchivePageImportsAndShowsTheLastLook) {
  GameFixture::write_account_saved(
      w.forever_dir, "ACC", "DovraneSuite.lua",
      "\nDovraneSuiteDB = {\n  deathLog = { list = { { t = 1714550400, zone = \"Westfall\", "
      "level = 12 } } },\n}\n");
  make();
  window->show_page(MainWindow::kRowArchive);
  shelltest::row_page<kivui::ArchivePage>(*window, kivui::MainWindow::kRowArchive)->look_again()->click();
  EXPECT_EQ(shelltest::row_page<kivui::ArchivePage>(*window, kivui::MainWindow::kRowArchive)->deaths()->rowCount(), 1);
  EXPECT_FALSE(window->archive_words().headline.empty());
  EXPECT_TRUE(shelltest::row_page<kivui::ArchivePage>(*window, kivui::MainWindow::kRowArchive)
                  ->status()
                  ->text()
                  .contains("Last look: "));
}

// ---- screenshots ------------------------------------------------------------

TEST(PageWindowShots, DISABLED_Screenshots) {
  PageWorld w;
  pagetest::fill_looking_world(w, "WOWRAIDER", "The Deadmines");
  w.kiv->choose_preset(qv::ExperiencePreset::classic);

  MainWindow window(*w.kiv, MainWindow::Mode::Background);
  shelltest::row_page<kivui::InstallPage>(window, kivui::MainWindow::kRowInstall)->on_pick_zip = [&](QWidget*) {
    return QString::fromStdString(release_zip(w, "suite.zip"));
  };
  shelltest::row_page<kivui::InstallPage>(window, kivui::MainWindow::kRowInstall)->zip_button()->click();
  ASSERT_TRUE(wait_until([&] { return !window.jobs().busy(); }, 10000));
  window.show();
  const QString dir = qEnvironmentVariable("KIV_PAGE_SHOTS", QStringLiteral("/tmp/kiv-page-shots"));
  QDir().mkpath(dir);
  const std::pair<int, const char*> rows[] = {
      {MainWindow::kRowHome, "1-your-game"},        {MainWindow::kRowSaved, "2-saved-data"},
      {MainWindow::kRowInstall, "3-install"},       {MainWindow::kRowBackups, "4-backups"},
      {MainWindow::kRowRestore, "5-restore"},       {MainWindow::kRowArchive, "6-sessions-and-deaths"},
      {MainWindow::kRowHelper, "7-getting-started"}};
  for (const auto& [row, name] : rows) {
    window.show_page(row);
    if (row == MainWindow::kRowSaved) {
      QTreeWidget* tree = shelltest::row_page<kivui::SavedPage>(window, kivui::MainWindow::kRowSaved)->file_tree();
      tree->setCurrentItem(tree->topLevelItem(1)->child(0)->child(0));
    }
    pagetest::wait_until([] { return false; }, 300);
    EXPECT_TRUE(window.grab().save(dir + "/" + name + ".png")) << name;
  }
}

}  // namespace
