// Every page fits its view: at the window's minimum size and at its default
// size, over a filled fixture game with an install plan shown, no page and
// no list, tree, table or text box in it scrolls sideways, every control is
// in view or in reach of a scroll bar, and no text is shortened without a
// tooltip; kivtool window-fit checks the same on a game folder.
//
// DISABLED_FitScreenshots saves every page at 960 x 600 into
// $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots) for a person to look at; run
// it under xvfb-run with QT_QPA_PLATFORM=xcb and
// --gtest_also_run_disabled_tests.
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QDir>
#include <QTableWidget>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "page_fixture.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/fixture_window.h"
#include "testsupport/run_tool.h"
#include "ui/page_backups.h"
#include "ui/page_install.h"
#include "ui/page_restore.h"
#include "ui/page_saved.h"
#include "ui/window_fit.h"

namespace {

using kivtest::GameFixture;
using kivui::MainWindow;
using pagetest::PageWorld;
using pagetest::release_zip;

// The window checks' fixture game: characters with an accented name, their
// auction records, deaths and sessions, a long account name; a backup and
// an answer.
void fill_world(PageWorld& w) {
  kivtest::write_window_game(w.root);
  w.kiv->refresh();
  w.kiv->check_archive();
  w.kiv->back_up_now(w.root, qv::Flavor::Forever, true);
  w.kiv->choose_ruleset(qv::Ruleset::pvp);
}

// The visible scroll areas of the page now shown whose sideways bar shows.
std::vector<std::string> sideways(MainWindow& window) {
  std::vector<std::string> out;
  QWidget* page = window.pages().currentWidget();
  QList<QAbstractScrollArea*> areas = page->findChildren<QAbstractScrollArea*>();
  if (auto* self = qobject_cast<QAbstractScrollArea*>(page)) areas.prepend(self);
  for (QAbstractScrollArea* a : areas) {
    if (!a->isVisibleTo(&window) || !a->horizontalScrollBar()->isVisibleTo(&window)) continue;
    out.push_back(std::string(a->metaObject()->className()) + " '" + a->objectName().toStdString() + "'");
  }
  return out;
}

struct PageFit : ::testing::Test {
  PageWorld w;
  std::unique_ptr<MainWindow> window;

  void SetUp() override {
    fill_world(w);
    window = std::make_unique<MainWindow>(*w.kiv, MainWindow::Mode::Background);
    const std::string zip = release_zip(w, "suite.zip");
    shelltest::row_page<kivui::InstallPage>(*window, kivui::MainWindow::kRowInstall)->pick_zip = [zip](QWidget*) { return QString::fromStdString(zip); };
    shelltest::row_page<kivui::InstallPage>(*window, kivui::MainWindow::kRowInstall)->zip_button->click();
    window->show();
  }
  void show_row(int row) {
    ASSERT_TRUE(kivui::show_row_settled(*window, row, 30000)) << row;
    if (row == MainWindow::kRowSaved) {
      QTreeWidget* tree = shelltest::row_page<kivui::SavedPage>(*window, kivui::MainWindow::kRowSaved)->file_tree;
      tree->setCurrentItem(tree->topLevelItem(1)->child(0)->child(0));
    }
    pagetest::wait_until([] { return false; }, 60);
  }
};

TEST_F(PageFit, NoPageScrollsSideways) {
  for (const QSize size : {QSize(960, 600), QSize(1180, 760)}) {
    window->resize(size);
    for (int row = 0; row < MainWindow::kRowCount; ++row) {
      show_row(row);
      ASSERT_EQ(window->size(), size);
      std::vector<std::string> bars = sideways(*window);
      // The Muster list's nine columns keep their names whole and scroll
      // sideways at the smallest size rather than cut them.
      if (row == MainWindow::kRowMuster && size.width() < 1100)
        std::erase(bars, std::string("QTableWidget 'musList'"));
      // So do the auction overview's mover tables inside their cards; the
      // overview itself fits.
      if (row == MainWindow::kRowAuctions && size.width() < 1100) std::erase(bars, std::string("QTableView ''"));
      EXPECT_TRUE(bars.empty()) << MainWindow::row_title(row) << " at " << size.width() << "x" << size.height()
                                << ": " << ::testing::PrintToString(bars);
    }
  }
}

TEST_F(PageFit, EveryRowShowsAllItsControlsAtBothSizes) {
  for (const QSize size : {QSize(960, 600), QSize(1180, 760)}) {
    window->resize(size);
    for (int row = 0; row < MainWindow::kRowCount; ++row) {
      show_row(row);
      ASSERT_EQ(window->size(), size);
      const kivui::RowFit fit = kivui::check_shown_page(*window);
      EXPECT_TRUE(fit.ok()) << size.width() << "x" << size.height() << ": "
                            << kivui::fit_line(row, fit).toStdString();
    }
  }
}

// The check itself: a control pushed past a page without a scroll area is
// named, and so is a label whose text is cut without a tooltip; in a scroll
// area that reaches them they pass.
TEST_F(PageFit, TheCheckNamesCutControlsAndShortenedTexts) {
  window->resize(960, 600);
  ASSERT_TRUE(kivui::show_row_settled(*window, MainWindow::kRowAbout));
  QWidget* page = window->pages().currentWidget();
  auto* scroll = qobject_cast<QScrollArea*>(page);
  ASSERT_NE(scroll, nullptr);
  auto* wide = new QPushButton(QStringLiteral("Far away"), scroll->widget());
  wide->setObjectName(QStringLiteral("farButton"));
  wide->setGeometry(scroll->widget()->width() + 50, 10, 100, 30);
  wide->show();
  kivui::RowFit fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.cut.contains(QStringLiteral("farButton"))) << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  // Its text does not fit its width either.
  wide->setGeometry(10, 10, 30, 30);
  auto* label = new QLabel(QStringLiteral("A text far wider than its label"), scroll->widget());
  label->setGeometry(10, 50, 40, 20);
  label->show();
  fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.cut.isEmpty()) << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  EXPECT_EQ(fit.elided, QStringList({QStringLiteral("farButton"), QStringLiteral("QLabel 'A text far wider than its label'")}));
  label->setToolTip(label->text());
  wide->setToolTip(wide->text());
  EXPECT_TRUE(kivui::check_shown_page(*window).ok());
  EXPECT_EQ(kivui::fit_line(3, {}), QStringLiteral("row 3 Talent planner ok"));
}

// Pickers that may be cut short carry their whole text in the tooltip; so do
// the journal's cells.
TEST_F(PageFit, ShortenedTextsShowWholeInTheirTooltips) {
  for (QComboBox* choice : {shelltest::row_page<kivui::RestorePage>(*window, kivui::MainWindow::kRowRestore)->file_choice, shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->version_choice}) {
    ASSERT_FALSE(choice->currentText().isEmpty());
    QHelpEvent ask(QEvent::ToolTip, QPoint(4, 4), choice->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(choice, &ask);
    EXPECT_EQ(choice->toolTip(), choice->currentText());
  }
  QTableWidget* journal = shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->journal;
  ASSERT_GE(journal->rowCount(), 1);
  EXPECT_EQ(journal->item(0, 3)->toolTip(), journal->item(0, 3)->text());
}

// kivtool fixture-game, then window-fit and tab-walk on that game at both
// sizes; window-fit on a folder without a game (its empty pages), and bad
// usage of the three.
TEST(WindowFitTool, ChecksEveryRowOfAGameFolderAndOfAnEmptyOne) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  kivtest::TempDir tmp;
  const std::string home = tmp.sub("home");
  GameFixture::make_dirs(home);
  kivtest::ToolOptions options;
  options.env = {{"HOME", home}, {"QT_QPA_PLATFORM", "offscreen"}};
  options.unset_env = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
  const kivtest::ToolRun made = kivtest::run_kivtool("fixture-game " + kivtest::shell_quote(tmp.path()), options);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string root = tmp.sub("World of Warcraft");
  EXPECT_EQ(made.out, root + "\n");
  for (const char* size : {"960x600", "1180x760"}) {
    for (const char* command : {"window-fit", "tab-walk"}) {
      const kivtest::ToolRun r = kivtest::run_kivtool(
          std::string(command) + " --root " + kivtest::shell_quote(root) + " --size " + size, options);
      EXPECT_EQ(r.status, 0) << command << " " << size << "\n" << r.out << r.err;
      for (int row = 0; row < MainWindow::kRowCount; ++row) {
        const std::string line = "row " + std::to_string(row) + " " + MainWindow::row_title(row) + " ok\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << command << " " << size << ": " << line << r.out;
      }
    }
  }

  // A folder without a game: said, and the empty pages checked all the same.
  const std::string empty = tmp.sub("nothing");
  GameFixture::make_dirs(empty);
  kivtest::ToolRun r = kivtest::run_kivtool(
      "window-fit --root " + kivtest::shell_quote(empty) + " --size 960x600 --row 6 --row 0", options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "row 0 Your game ok\nrow 6 Saved data ok\n");
  EXPECT_NE(r.err.find("No Classic Era or WoW Forever was found in that folder."), std::string::npos) << r.err;

  for (const char* command : {"window-fit ", "tab-walk "})
    for (const char* bad : {"--size 960", "--size 100x100", "--row 14", "--row x", "--root", "--colour red"})
      EXPECT_EQ(kivtest::run_kivtool(std::string(command) + bad, options).status, 2) << command << bad;
  for (const char* bad : {"page-text", "page-text --row 1 --row 2", "page-text --row 1 --size 960x600", "fixture-game"})
    EXPECT_EQ(kivtest::run_kivtool(bad, options).status, 2) << bad;
}

TEST_F(PageFit, DISABLED_FitScreenshots) {
  const QString dir = qEnvironmentVariable("KIV_PAGE_SHOTS", QStringLiteral("/tmp/kiv-page-shots"));
  QDir().mkpath(dir);
  for (const QSize size : {QSize(960, 600), QSize(1180, 760)}) {
    window->resize(size);
    for (int row = 0; row < MainWindow::kRowCount; ++row) {
      show_row(row);
      pagetest::wait_until([] { return false; }, 250);
      const QString name = QStringLiteral("%1-%2-%3")
                               .arg(size.width())
                               .arg(row, 2, 10, QLatin1Char('0'))
                               .arg(QString::fromUtf8(MainWindow::row_title(row)).toLower().replace(' ', '-'));
      EXPECT_TRUE(window->grab().save(dir + "/" + name + ".png")) << name.toStdString();
    }
  }
}

}  // namespace
