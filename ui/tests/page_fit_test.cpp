// Every page fits its view: at the window's minimum size and at its default
// size, over a filled fixture game with an install plan shown, no page and
// no list, tree, table or text box in it scrolls sideways (the auction pages
// excepted at the minimum size: they keep a width of their own).
//
// DISABLED_FitScreenshots saves every page at 960 x 600 into
// $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots) for a person to look at; run
// it under xvfb-run with QT_QPA_PLATFORM=xcb and
// --gtest_also_run_disabled_tests.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QDir>
#include <QTableWidget>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "page_fixture.h"
#include "testsupport/fixture_suite.h"
#include "ui/page_backups.h"
#include "ui/page_install.h"
#include "ui/page_restore.h"
#include "ui/page_saved.h"

namespace {

using kivtest::GameFixture;
using kivui::MainWindow;
using pagetest::PageWorld;
using pagetest::release_zip;

// The looking world with long names: an account name and a sub-zone that do
// not fit a narrow column.
void fill_world(PageWorld& w) {
  pagetest::fill_looking_world(w, "WOWRAIDERWITHAVERYLONGACCOUNTNAME",
                               "The Deadmines, deep below Moonbrook where the Defias gather");
}

// The visible scroll areas of the page now shown whose sideways bar shows.
std::vector<std::string> sideways(MainWindow& window) {
  std::vector<std::string> out;
  QWidget* page = window.stack->currentWidget();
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
    window->install_page->pick_zip = [zip](QWidget*) { return QString::fromStdString(zip); };
    window->install_page->zip_button->click();
    window->show();
  }
  void show_row(int row) {
    window->show_page(row);
    if (row == MainWindow::kRowSaved) {
      QTreeWidget* tree = window->saved_page->file_tree;
      tree->setCurrentItem(tree->topLevelItem(1)->child(0)->child(0));
    }
    pagetest::wait_until([] { return false; }, 60);
  }
};

TEST_F(PageFit, NoPageScrollsSideways) {
  for (const QSize size : {QSize(960, 600), QSize(1180, 760)}) {
    window->resize(size);
    for (int row = 0; row < MainWindow::kRowCount; ++row) {
      // The auction pages are laid out at least 916 pixels wide and scroll
      // sideways in a narrower view by their own design; at the default size
      // they fit.
      if (row == MainWindow::kRowAuctions && size.width() < 1100) continue;
      show_row(row);
      ASSERT_EQ(window->size(), size);
      const std::vector<std::string> bars = sideways(*window);
      EXPECT_TRUE(bars.empty()) << MainWindow::row_title(row) << " at " << size.width() << "x" << size.height()
                                << ": " << ::testing::PrintToString(bars);
    }
  }
}

// Pickers that may be cut short carry their whole text in the tooltip; so do
// the journal's cells.
TEST_F(PageFit, ShortenedTextsShowWholeInTheirTooltips) {
  for (QComboBox* choice : {window->restore_page->file_choice, window->backup_page->version_choice}) {
    ASSERT_FALSE(choice->currentText().isEmpty());
    QHelpEvent ask(QEvent::ToolTip, QPoint(4, 4), choice->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(choice, &ask);
    EXPECT_EQ(choice->toolTip(), choice->currentText());
  }
  QTableWidget* journal = window->backup_page->journal;
  ASSERT_GE(journal->rowCount(), 1);
  EXPECT_EQ(journal->item(0, 3)->toolTip(), journal->item(0, 3)->text());
}

TEST_F(PageFit, DISABLED_FitScreenshots) {
  window->resize(960, 600);
  const QString dir = qEnvironmentVariable("KIV_PAGE_SHOTS", QStringLiteral("/tmp/kiv-page-shots"));
  QDir().mkpath(dir);
  for (int row = 0; row < MainWindow::kRowCount; ++row) {
    show_row(row);
    pagetest::wait_until([] { return false; }, 250);
    const QString name = QStringLiteral("960-%1-%2").arg(row, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromUtf8(MainWindow::row_title(row)).toLower().replace(' ', '-'));
    EXPECT_TRUE(window->grab().save(dir + "/" + name + ".png")) << name.toStdString();
  }
}

}  // namespace
