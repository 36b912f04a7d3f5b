// Every page fits its view: at the window's minimum size and at its default
// size, over a filled fixture game with an install plan shown, no page and
// no list, tree, table or text box in it scrolls sideways, every control is
// in view or in reach of a scroll bar, and no text is shortened without a
// tooltip; kivtool window-fit checks the same on a game folder.
//
// DISABLED_FitScreenshots saves every page at 960 x 600 and 1180 x 760 (and
// each page that scrolls whole) into
// $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots) for a person to look at; run
// it under xvfb-run with QT_QPA_PLATFORM=xcb and
// --gtest_also_run_disabled_tests.
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "market/page/auctions_page.h"
#include "market/page/elided_label.h"
#include "page_fixture.h"
#include "talents/page/talent_page.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/fixture_window.h"
#include "testsupport/run_tool.h"
#include "theme/theme.h"
#include "ui/page_archive.h"
#include "ui/page_backups.h"
#include "ui/page_fit.h"
#include "ui/page_game.h"
#include "ui/page_install.h"
#include "ui/page_restore.h"
#include "ui/page_saved.h"
#include "ui/page_start.h"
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
    shelltest::row_page<kivui::InstallPage>(*window, kivui::MainWindow::kRowInstall)->on_pick_zip = [zip](QWidget*) {
      return QString::fromStdString(zip);
    };
    shelltest::row_page<kivui::InstallPage>(*window, kivui::MainWindow::kRowInstall)->zip_button()->click();
    ASSERT_TRUE(pagetest::wait_until([this] { return !window->jobs().busy(); }, 10000));
    window->show();
  }
  void show_row(int row) {
    ASSERT_TRUE(kivui::show_row_settled(*window, row, 30000)) << row;
    if (row == MainWindow::kRowSaved) {
      QTreeWidget* tree = shelltest::row_page<kivui::SavedPage>(*window, kivui::MainWindow::kRowSaved)->file_tree();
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
      if (row == MainWindow::kRowMuster && size.width() < 1100) std::erase(bars, std::string("QTableWidget 'musList'"));
      // So do the auction overview's mover tables inside their cards; the
      // overview itself fits.
      if (row == MainWindow::kRowAuctions && size.width() < 1100) std::erase(bars, std::string("QTableView ''"));
      EXPECT_TRUE(bars.empty()) << MainWindow::row_title(row) << " at " << size.width() << "x" << size.height() << ": "
                                << ::testing::PrintToString(bars);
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
      EXPECT_TRUE(fit.ok()) << size.width() << "x" << size.height() << ": " << kivui::fit_line(row, fit).toStdString();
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
  EXPECT_TRUE(fit.cut.contains(QStringLiteral("farButton")))
      << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  // Its text does not fit its width either.
  wide->setGeometry(10, 10, 30, 30);
  auto* label = new QLabel(QStringLiteral("A text far wider than its label"), scroll->widget());
  label->setGeometry(10, 50, 40, 20);
  label->show();
  fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.cut.isEmpty()) << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  EXPECT_EQ(fit.elided,
            QStringList({QStringLiteral("farButton"), QStringLiteral("QLabel 'A text far wider than its label'")}));
  // Both lie over the page's title, made before them.
  EXPECT_EQ(fit.covered, QStringList({QStringLiteral("pageTitle")}));
  label->setToolTip(label->text());
  wide->setToolTip(wide->text());
  fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.elided.isEmpty());
  wide->hide();
  label->hide();
  EXPECT_TRUE(kivui::check_shown_page(*window).ok());
  EXPECT_EQ(kivui::fit_line(3, {}), QStringLiteral("row 3 Talent planner ok"));
  fit = {};
  fit.cut << QStringLiteral("a");
  fit.covered << QStringLiteral("b") << QStringLiteral("c");
  EXPECT_EQ(kivui::fit_line(1, fit), QStringLiteral("row 1 Auctions cut a covered b, c"));
}

// The checks added for the smallest window: a sibling lying over a control,
// a table cell whose text its cell does not hold (a tooltip does not count),
// and a text box with a scroll bar of its own inside the scrolling page;
// each passes once mended.
TEST_F(PageFit, TheCheckNamesCoveredControlsCutCellsAndBoxesScrollingInside) {
  window->resize(960, 600);
  ASSERT_TRUE(kivui::show_row_settled(*window, MainWindow::kRowAbout));
  auto* scroll = qobject_cast<QScrollArea*>(window->pages().currentWidget());
  ASSERT_NE(scroll, nullptr);
  QLayout* layout = scroll->widget()->layout();

  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("holder"));
  holder->setFixedSize(220, 30);
  auto* under = new QPushButton(QStringLiteral("Under"), holder);
  under->setObjectName(QStringLiteral("underButton"));
  under->setGeometry(0, 0, 120, 30);
  auto* over = new QPushButton(QStringLiteral("Over"), holder);
  over->setObjectName(QStringLiteral("overButton"));
  over->setGeometry(100, 0, 110, 30);
  layout->addWidget(holder);

  auto* cells = new QTableWidget(1, 2);
  cells->setObjectName(QStringLiteral("cellTable"));
  cells->setHorizontalHeaderLabels({QStringLiteral("Short"), QStringLiteral("Rest")});
  auto* item = new QTableWidgetItem(QStringLiteral("A text far wider than its column"));
  item->setToolTip(item->text());
  cells->setItem(0, 0, item);
  cells->setColumnWidth(0, 60);
  cells->setFixedHeight(80);
  layout->addWidget(cells);

  auto* box = new QTextBrowser;
  box->setObjectName(QStringLiteral("innerBox"));
  box->setPlainText(QStringLiteral("Line\n").repeated(30));
  box->setFixedHeight(60);
  layout->addWidget(box);
  pagetest::wait_until([] { return false; }, 100);

  kivui::RowFit fit = kivui::check_shown_page(*window);
  const std::string line = kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  EXPECT_EQ(fit.covered, QStringList({QStringLiteral("underButton")})) << line;
  EXPECT_TRUE(fit.cut.contains(QStringLiteral("cellTable column 'Short' 'A text far wider than its column'"))) << line;
  EXPECT_TRUE(fit.cut.contains(QStringLiteral("innerBox"))) << line;

  over->setGeometry(122, 0, 98, 30);
  cells->setColumnWidth(0, static_cast<QAbstractItemView*>(cells)->sizeHintForColumn(0));
  box->setMinimumHeight(0);
  box->setMaximumHeight(QWIDGETSIZE_MAX);
  kivui::grow_with_contents(*box);
  pagetest::wait_until([] { return false; }, 100);
  fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.ok()) << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  EXPECT_FALSE(box->verticalScrollBar()->isVisible());
}

// The checks added for squeezed pages: a wrapped label that breaks a word
// or puts a short name on two lines, and a card that only a sideways scroll
// bar of its page brings into view; each passes once mended.
TEST_F(PageFit, TheCheckNamesBrokenLabelsAndCardsBehindASidewaysBar) {
  window->resize(960, 600);
  ASSERT_TRUE(kivui::show_row_settled(*window, MainWindow::kRowAbout));
  auto* scroll = qobject_cast<QScrollArea*>(window->pages().currentWidget());
  ASSERT_NE(scroll, nullptr);
  QLayout* layout = scroll->widget()->layout();
  struct Case {
    const char* text;
    int width;
    bool broken;
  };
  const Case cases[] = {
      {"Saved file", 40, true},                                    // a short name on two lines
      {"Remembering", 30, true},                                   // a word broken inside
      {"Backups go to one folder of this computer.", 120, false},  // a sentence wraps at its words
      {"Saved file", 200, false},                                  // room enough
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.width));
    auto* label = new QLabel(QString::fromUtf8(c.text));
    label->setObjectName(QStringLiteral("narrowLabel"));
    label->setWordWrap(true);
    label->setFixedWidth(c.width);
    layout->addWidget(label);
    pagetest::wait_until([] { return false; }, 200);
    const kivui::RowFit fit = kivui::check_shown_page(*window);
    EXPECT_EQ(fit.broken.contains(QStringLiteral("narrowLabel")), c.broken)
        << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
    delete label;
    pagetest::wait_until([] { return false; }, 100);
  }

  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("wideCard"));
  card->setMinimumWidth(2000);
  layout->addWidget(card);
  pagetest::wait_until([] { return false; }, 60);
  kivui::RowFit fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.cut.contains(QStringLiteral("wideCard")))
      << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  card->setMinimumWidth(0);
  pagetest::wait_until([] { return false; }, 60);
  fit = kivui::check_shown_page(*window);
  EXPECT_TRUE(fit.ok()) << kivui::fit_line(MainWindow::kRowAbout, fit).toStdString();
  fit = {};
  fit.broken << QStringLiteral("a");
  EXPECT_EQ(kivui::fit_line(9, fit), QStringLiteral("row 9 Restore from a backup broken a"));
}

// Makes the window the active one, so that keys reach its focus widget.
void activate(MainWindow& window) {
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(pagetest::wait_until([&window] { return window.isActiveWindow(); }, 5000));
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* at = QApplication::focusWidget();
  ASSERT_NE(at, nullptr);
  QTest::keyClick(at, key, modifiers);
}

// By keyboard: in the Muster list, the Backups journal, the Sessions and
// deaths tables and the Saved data tree the arrows move from row to row, and
// Tab and Shift+Tab leave the view for the controls beside it.
TEST_F(PageFit, TabLeavesListsTablesAndTreesAndArrowsMoveInside) {
  window->resize(960, 600);
  activate(*window);
  struct Case {
    int row;
    std::function<QAbstractItemView*()> view;
  };
  const Case cases[] = {
      {MainWindow::kRowMuster, [this] { return window->findChild<QAbstractItemView*>(QStringLiteral("musList")); }},
      {MainWindow::kRowBackups,
       [this] { return shelltest::row_page<kivui::BackupPage>(*window, MainWindow::kRowBackups)->journal(); }},
      {MainWindow::kRowArchive,
       [this] { return shelltest::row_page<kivui::ArchivePage>(*window, MainWindow::kRowArchive)->deaths(); }},
      {MainWindow::kRowArchive,
       [this] { return shelltest::row_page<kivui::ArchivePage>(*window, MainWindow::kRowArchive)->sessions(); }},
      {MainWindow::kRowSaved,
       [this] { return shelltest::row_page<kivui::SavedPage>(*window, MainWindow::kRowSaved)->file_tree(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(MainWindow::row_title(c.row));
    show_row(c.row);
    QAbstractItemView* view = c.view();
    ASSERT_NE(view, nullptr);
    ASSERT_GE(view->model()->rowCount(), 2);
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pagetest::wait_until([view] { return view->hasFocus(); }, 2000));
    view->setCurrentIndex(view->model()->index(0, 0));
    press(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(view->currentIndex().row(), view->model()->rowCount() > 1 && qobject_cast<QTreeView*>(view) ? 0 : 1);
    press(Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, view);
    EXPECT_TRUE(next->isVisible());
    view->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pagetest::wait_until([view] { return view->hasFocus(); }, 2000));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), view);
  }
}

// By keyboard: from the navigation list Tab walks every control of every
// page and comes back, at both sizes; the first Tab lands on a control of
// the page or the chat, never on a scroll area of its own.
TEST_F(PageFit, TabWalksEveryPageAndBackWithNoStopOnAScrollArea) {
  for (const QSize size : {QSize(960, 600), QSize(1180, 760)}) {
    window->resize(size);
    activate(*window);
    for (int row = 0; row < MainWindow::kRowCount; ++row) {
      show_row(row);
      const kivui::TabWalk walk = kivui::walk_tabs(*window);
      EXPECT_TRUE(walk.ok()) << size.width() << "x" << size.height() << ": "
                             << kivui::tab_line(row, walk).toStdString();
      QWidget* page = window->pages().currentWidget();
      QList<QAbstractScrollArea*> areas = page->findChildren<QAbstractScrollArea*>();
      if (auto* self = qobject_cast<QAbstractScrollArea*>(page)) areas << self;
      for (QAbstractScrollArea* area : areas)
        if (qobject_cast<QScrollArea*>(area)) {
          EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << row;
        }
      window->findChild<QListWidget*>(QStringLiteral("nav"))->setFocus(Qt::OtherFocusReason);
      press(Qt::Key_Tab);
      QWidget* first = QApplication::focusWidget();
      ASSERT_NE(first, nullptr) << row;
      EXPECT_EQ(qobject_cast<QScrollArea*>(first), nullptr) << row;
      EXPECT_TRUE(first->isVisible()) << row;
    }
  }
}

// By keyboard, at the smallest size: every part of a page that holds
// information is a Tab stop (the game cards, the help text and "While you
// play", the talent plan's level-by-level list, the profession plan's steps
// and shopping list), and the page shows each control at once when it
// takes the focus, also the first Tab from the navigation list; a table
// taller than the page shows its header and first rows.
TEST_F(PageFit, EveryPartIsReachedByTabAndSeenAtOnce) {
  window->resize(960, 600);
  activate(*window);
  auto* start = shelltest::row_page<kivui::StartPage>(*window, MainWindow::kRowHelper);
  auto* game = shelltest::row_page<kivui::GamePage>(*window, MainWindow::kRowHome);
  struct Case {
    int row;
    std::function<QList<QWidget*>()> parts;
  };
  const Case cases[] = {
      {MainWindow::kRowHome,
       [&] {
         QList<QWidget*> cards;
         for (QWidget* w : game->findChildren<QWidget*>(QStringLiteral("card")))
           if (w->property(kivui::theme::kReadingStop).toBool()) cards << w;
         return cards;
       }},
      {MainWindow::kRowHelper,
       [&] {
         return QList<QWidget*>{start->helper_text(), start->play_card()};
       }},
      {MainWindow::kRowTalents,
       [&] {
         // The order list is a stop once it lists a talent (empty, it would
         // say nothing): one is taken first.
         auto* order = window->findChild<QWidget*>(QStringLiteral("talentOrder"));
         for (QWidget* w = order; w != nullptr; w = w->parentWidget()) {
           if (auto* talents = dynamic_cast<kivui::TalentPage*>(w)) {
             talents->click_talent(talents->plan()->talent_class()->trees[0].talents[0], false);
             break;
           }
         }
         return QList<QWidget*>{order};
       }},
      {MainWindow::kRowProfessions,
       [&] {
         return QList<QWidget*>{window->findChild<QWidget*>(QStringLiteral("profSteps")),
                                window->findChild<QWidget*>(QStringLiteral("profShopping"))};
       }},
      {MainWindow::kRowArchive,
       [&] {
         return QList<QWidget*>{shelltest::row_page<kivui::ArchivePage>(*window, MainWindow::kRowArchive)->sessions()};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(MainWindow::row_title(c.row));
    show_row(c.row);
    const QList<QWidget*> parts = c.parts();
    ASSERT_FALSE(parts.isEmpty());
    for (QWidget* part : parts) {
      ASSERT_NE(part, nullptr);
      EXPECT_TRUE(part->focusPolicy() & Qt::TabFocus) << part->objectName().toStdString();
    }
    // Tab from the navigation list through the page: every stop is seen the
    // moment it has the focus, and the parts are among the stops.
    const kivui::TabWalk walk = kivui::walk_tabs(*window);
    EXPECT_TRUE(walk.ok()) << kivui::tab_line(c.row, walk).toStdString();
  }
  // The Sessions table, taller than the page, shows its top when focused.
  show_row(MainWindow::kRowArchive);
  QTableWidget* sessions = shelltest::row_page<kivui::ArchivePage>(*window, MainWindow::kRowArchive)->sessions();
  auto* page = qobject_cast<QScrollArea*>(window->pages().currentWidget());
  ASSERT_NE(page, nullptr);
  page->verticalScrollBar()->setValue(0);
  sessions->setFocus(Qt::TabFocusReason);
  const QPoint top = sessions->viewport()->mapTo(page->viewport(), QPoint(0, 0));
  EXPECT_GE(top.y(), 0);
  EXPECT_LT(top.y() + 2 * sessions->verticalHeader()->defaultSectionSize(), page->viewport()->height());
}

// The tab walk's own check: without the window's focus rule, a control
// that takes the focus below the part of the page in view is named unseen.
TEST_F(PageFit, TabWalkNamesAControlFocusedOutOfView) {
  window->resize(960, 600);
  activate(*window);
  show_row(MainWindow::kRowHelper);
  QObject* rule = qApp->findChild<QObject*>(QStringLiteral("kivFocusInView"), Qt::FindDirectChildrenOnly);
  ASSERT_NE(rule, nullptr);
  delete rule;
  kivui::TabWalk walk = kivui::walk_tabs(*window);
  kivui::theme::keep_focus_in_view(*qApp);
  EXPECT_FALSE(walk.ok());
  EXPECT_FALSE(walk.unseen.isEmpty());
  const QString line = kivui::tab_line(MainWindow::kRowHelper, walk);
  EXPECT_TRUE(line.startsWith(QStringLiteral("row 11 Getting started unseen "))) << line.toStdString();
  qobject_cast<QScrollArea*>(window->pages().currentWidget())->verticalScrollBar()->setValue(0);
  walk = kivui::walk_tabs(*window);
  EXPECT_TRUE(walk.ok()) << kivui::tab_line(MainWindow::kRowHelper, walk).toStdString();
}

// Nothing squeezed at the smallest size: every view of the Auctions page
// fits its width with no sideways scroll bar of its own (the Item Terminal
// stacks its panes, the Watchlist puts its side cards under the list, the
// Screener has the one scroll bar of its table at most), side by side again
// at the default size; the Restore box names stay on one line.
TEST_F(PageFit, NothingIsSqueezedAtTheSmallestSize) {
  for (const QSize size : {QSize(960, 600), QSize(1180, 760)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    show_row(MainWindow::kRowAuctions);
    auto* auctions = dynamic_cast<kivui::auc::AuctionsPage*>(window->pages().currentWidget());
    ASSERT_NE(auctions, nullptr);
    using View = kivui::auc::AuctionsPage::View;
    for (const View v :
         {View::Overview, View::Terminal, View::Screener, View::Crafting, View::Watchlist, View::Portfolio}) {
      SCOPED_TRACE(static_cast<int>(v));
      auctions->show_view(v);
      pagetest::wait_until([] { return false; }, 80);
      int bars = 0;
      for (QAbstractScrollArea* a : auctions->findChildren<QAbstractScrollArea*>())
        if (a->isVisibleTo(window.get()) && a->horizontalScrollBar()->isVisibleTo(window.get()) &&
            qobject_cast<QScrollArea*>(a) != nullptr)
          ++bars;
      EXPECT_EQ(bars, 0) << "a view scrolls sideways";
    }
    auto* terminal = auctions->findChild<QSplitter*>(QStringLiteral("aucView"));
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->orientation(), size.width() < 1100 ? Qt::Vertical : Qt::Horizontal);
    auctions->show_view(View::Overview);
    const kivui::RowFit fit = kivui::check_shown_page(*window);
    EXPECT_TRUE(fit.ok()) << kivui::fit_line(MainWindow::kRowAuctions, fit).toStdString();
    // The overview's cards say their notes whole, however narrow.
    for (auto* card : auctions->findChildren<QWidget*>(QStringLiteral("aucCard")))
      for (auto* label : card->findChildren<QLabel*>()) {
        const auto* l = dynamic_cast<kivui::auc::ElidedLabel*>(label);
        if (l != nullptr && l->isVisibleTo(window.get())) {
          EXPECT_EQ(l->text().toStdString(), l->full_text().toStdString()) << l->objectName().toStdString();
        }
      }

    show_row(MainWindow::kRowRestore);
    for (QLabel* l : window->pages().currentWidget()->findChildren<QLabel*>())
      if (l->text() == QStringLiteral("Saved file")) {
        EXPECT_LE(l->height(), 2 * l->fontMetrics().height() - 2) << "on one line";
      }
  }
}

// By keyboard: on a part read by keys the arrows, Page Down, Space, Home and
// End scroll the page around it (the help text of Getting started has no
// scroll bar of its own; "While you play" comes into view under it).
TEST_F(PageFit, KeysOnAPartReadByKeysScrollThePage) {
  window->resize(960, 600);
  activate(*window);
  show_row(MainWindow::kRowHelper);
  auto* start = shelltest::row_page<kivui::StartPage>(*window, MainWindow::kRowHelper);
  auto* page = qobject_cast<QScrollArea*>(window->pages().currentWidget());
  ASSERT_NE(page, nullptr);
  QScrollBar* bar = page->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  start->helper_text()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(pagetest::wait_until([&] { return start->helper_text()->hasFocus(); }, 2000));
  bar->setValue(0);
  int before = bar->value();
  for (const Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Space}) {
    press(key);
    EXPECT_GT(bar->value(), before) << key;
    before = bar->value();
  }
  press(Qt::Key_Up);
  EXPECT_LT(bar->value(), before);
  // End shows the text's last lines, Home its first.
  QTextEdit* text = start->helper_text();
  press(Qt::Key_End);
  EXPECT_LE(text->mapTo(page->viewport(), QPoint(0, text->height())).y(), page->viewport()->height());
  press(Qt::Key_Home);
  EXPECT_GE(text->mapTo(page->viewport(), QPoint(0, 0)).y(), 0);
  EXPECT_LT(text->mapTo(page->viewport(), QPoint(0, 0)).y(), 40);
  // Space reads on to the end of the page, "While you play" in view.
  for (int i = 0; i < 20 && bar->value() < bar->maximum(); ++i) press(Qt::Key_Space);
  EXPECT_EQ(bar->value(), bar->maximum());
  const QPoint card = start->play_card()->mapTo(page->viewport(), QPoint(0, 0));
  EXPECT_LT(card.y(), page->viewport()->height()) << "While you play is in view";
  EXPECT_EQ(QApplication::focusWidget(), start->helper_text());
}

// The focus mark shows on every kind of control: a chip of the Item Terminal
// and a card read by keys draw their border in the accent colour while they
// have the focus, and not otherwise.
TEST_F(PageFit, TheFocusMarkShowsOnChipsAndCards) {
  window->resize(1180, 760);
  activate(*window);
  show_row(MainWindow::kRowHome);
  QWidget* card = nullptr;
  for (QWidget* w : window->pages().currentWidget()->findChildren<QWidget*>(QStringLiteral("card")))
    if (w->property(kivui::theme::kReadingStop).toBool()) card = w;
  show_row(MainWindow::kRowAuctions);
  QPushButton* chip = nullptr;
  for (QPushButton* b : window->pages().currentWidget()->findChildren<QPushButton*>(QStringLiteral("aucSeg")))
    if (b->text() == QStringLiteral("Candles")) chip = b;
  ASSERT_NE(card, nullptr);
  ASSERT_NE(chip, nullptr);
  for (QWidget* w : {static_cast<QWidget*>(chip), card}) {
    SCOPED_TRACE(w->objectName().toStdString());
    const auto edge = [w] {
      const QImage shot = w->grab().toImage();
      return shot.pixelColor(shot.width() / 2, 0);
    };
    w->clearFocus();
    EXPECT_NE(edge(), kivui::theme::kAccent);
    w->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pagetest::wait_until([w] { return w->hasFocus(); }, 2000));
    EXPECT_EQ(edge(), kivui::theme::kAccent);
  }
}

// At the window's smallest size: the auction house box stops short of
// "Refresh" with its arrow in view; the saved-file list stands above the
// values when the names do not fit beside them; the journal's details keep
// room; the help text and the game cards are as tall as their contents, with
// no scroll bar of their own; the preset box shows its texts whole.
TEST_F(PageFit, TheSmallestWindowShowsEachPageWhole) {
  window->resize(960, 600);

  show_row(MainWindow::kRowAuctions);
  auto* house = window->findChild<QComboBox*>(QStringLiteral("aucHouse"));
  auto* refresh = window->findChild<QPushButton*>(QStringLiteral("aucRefresh"));
  ASSERT_TRUE(house != nullptr && refresh != nullptr);
  EXPECT_LT(house->mapTo(window.get(), QPoint(house->width(), 0)).x(), refresh->mapTo(window.get(), QPoint(0, 0)).x());
  EXPECT_EQ(house->toolTip(), house->currentText());

  show_row(MainWindow::kRowSaved);
  auto* saved = shelltest::row_page<kivui::SavedPage>(*window, MainWindow::kRowSaved);
  EXPECT_LE(saved->file_tree()->mapTo(saved, QPoint(0, saved->file_tree()->height())).y(),
            saved->value_tree()->mapTo(saved, QPoint(0, 0)).y());
  saved->show_saved_files();
  EXPECT_EQ(saved->description()->text(), QStringLiteral("Choose a saved file above."));

  show_row(MainWindow::kRowBackups);
  QTableWidget* journal = shelltest::row_page<kivui::BackupPage>(*window, MainWindow::kRowBackups)->journal();
  EXPECT_GE(journal->columnWidth(3) * 3, journal->viewport()->width());

  show_row(MainWindow::kRowHelper);
  auto* start = shelltest::row_page<kivui::StartPage>(*window, MainWindow::kRowHelper);
  EXPECT_FALSE(start->helper_text()->verticalScrollBar()->isVisible());
  EXPECT_EQ(start->helper_text()->verticalScrollBar()->maximum(), 0);
  EXPECT_GE(start->helper_text()->viewport()->height(), qRound(start->helper_text()->document()->size().height()));
  for (QComboBox* choice : {start->preset_choice(), start->ruleset_choice()}) {
    QStyleOptionComboBox opt;
    opt.initFrom(choice);
    const QRect room = choice->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, choice);
    EXPECT_GE(room.width(), choice->fontMetrics().horizontalAdvance(QStringLiteral("Not decided yet")))
        << choice->objectName().toStdString();
  }

  show_row(MainWindow::kRowHome);
  QScrollArea* cards = shelltest::row_page<kivui::GamePage>(*window, MainWindow::kRowHome)->card_area();
  EXPECT_FALSE(cards->verticalScrollBar()->isVisible());
  EXPECT_EQ(cards->verticalScrollBar()->maximum(), 0);
  EXPECT_GE(cards->widget()->findChildren<QFrame*>(QStringLiteral("card"), Qt::FindDirectChildrenOnly).size(), 2);
}

// The navigation narrows below 960 pixels (its first width is 196): the
// pages take the room it gives up, on a row with the chat and on one
// without, there and back.
TEST_F(PageFit, ThePagesStartWhereTheNavigationEnds) {
  auto* split = qobject_cast<QSplitter*>(window->centralWidget());
  auto* nav = window->findChild<QListWidget*>(QStringLiteral("nav"));
  ASSERT_TRUE(split != nullptr && nav != nullptr);
  window->setMinimumSize(600, 400);
  for (const int width : {900, 1180, 900}) {
    window->resize(width, 600);
    for (const int row : {MainWindow::kRowAuctions, MainWindow::kRowHome}) {
      show_row(row);
      const std::string what = std::to_string(width) + " " + MainWindow::row_title(row);
      EXPECT_EQ(nav->width() < 196, width < 960) << what;
      EXPECT_EQ(window->pages().x(), nav->x() + nav->width() + split->handleWidth()) << what;
    }
  }
}

// Pickers that may be cut short carry their whole text in the tooltip; so do
// the journal's cells.
TEST_F(PageFit, ShortenedTextsShowWholeInTheirTooltips) {
  for (QComboBox* choice :
       {shelltest::row_page<kivui::RestorePage>(*window, kivui::MainWindow::kRowRestore)->file_choice(),
        shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->version_choice()}) {
    ASSERT_FALSE(choice->currentText().isEmpty());
    QHelpEvent ask(QEvent::ToolTip, QPoint(4, 4), choice->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(choice, &ask);
    EXPECT_EQ(choice->toolTip(), choice->currentText());
  }
  QTableWidget* journal = shelltest::row_page<kivui::BackupPage>(*window, kivui::MainWindow::kRowBackups)->journal();
  ASSERT_GE(journal->rowCount(), 1);
  EXPECT_EQ(journal->item(0, 3)->toolTip(), journal->item(0, 3)->text());
}

// kivtool fixture-game, then window-fit and tab-walk on that game at both
// sizes; window-fit on a folder without a game (its empty pages), and bad
// usage of the three.
TEST(WindowFitTool, ChecksEveryRowOfAGameFolderAndOfAnEmptyOne) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  pagetest::ToolGame game;
  const kivtest::ToolRun& made = game.made;
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const kivtest::TempDir& tmp = game.tmp;
  const kivtest::ToolOptions& options = game.options;
  const std::string& root = game.root;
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

  // Every visible text of a page once its data is in: the Muster list's
  // cells (the accented name whole), its headers, pickers and tabs.
  const kivtest::ToolRun texts = kivtest::run_kivtool(
      "page-text --root " + kivtest::shell_quote(root) + " --row " + std::to_string(MainWindow::kRowMuster), options);
  EXPECT_EQ(texts.status, 0) << texts.err;
  for (const std::string& want : {std::string("Muster"), std::string(kivtest::kWindowAccentedCharacter),
                                  std::string(kivtest::kWindowFirstCharacter), std::string("Last seen"),
                                  std::string("Every realm"), std::string("Pyrewood Village"), std::string("Bags")})
    EXPECT_NE(("\n" + texts.out).find("\n" + want + "\n"), std::string::npos) << want << "\n" << texts.out;

  // Send to game: the accented name whole, both planner buttons (each plan
  // kind's panel is listed as it shows when chosen), no word of a missing
  // planner; About promises no install count this build never sends.
  const kivtest::ToolRun send = kivtest::run_kivtool(
      "page-text --root " + kivtest::shell_quote(root) + " --row " + std::to_string(MainWindow::kRowSend), options);
  EXPECT_EQ(send.status, 0) << send.err;
  for (const std::string& want : {std::string(kivtest::kWindowAccentedCharacter),
                                  std::string("Open the Talent planner"), std::string("Open the Profession planner")})
    EXPECT_NE(send.out.find(want), std::string::npos) << want << "\n" << send.out;
  EXPECT_EQ(send.out.find("not part of this build"), std::string::npos) << send.out;
  const kivtest::ToolRun about = kivtest::run_kivtool(
      "page-text --root " + kivtest::shell_quote(root) + " --row " + std::to_string(MainWindow::kRowAbout), options);
  EXPECT_EQ(about.status, 0) << about.err;
  EXPECT_EQ(about.out.find("install count"), std::string::npos) << about.out;

  // A folder without a game: said, and the empty pages checked all the same.
  const std::string empty = tmp.sub("nothing");
  GameFixture::make_dirs(empty);
  kivtest::ToolRun r = kivtest::run_kivtool(
      "window-fit --root " + kivtest::shell_quote(empty) + " --size 960x600 --row 6 --row 0", options);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "row 0 Your game ok\nrow 6 Saved data ok\n");
  EXPECT_NE(r.err.find("No Classic Era or WoW Forever was found in that folder."), std::string::npos) << r.err;

  const std::string past_last = "--row " + std::to_string(MainWindow::kRowCount);
  for (const char* command : {"window-fit ", "tab-walk "})
    for (const std::string& bad :
         {std::string("--size 960"), std::string("--size 100x100"), past_last, std::string("--screen --size 960x600"),
          std::string("--row x"), std::string("--root"), std::string("--colour red")})
      EXPECT_EQ(kivtest::run_kivtool(command + bad, options).status, 2) << command << bad;
  for (const char* bad : {"page-text", "page-text --row 1 --row 2", "page-text --row 1 --size 960x600", "fixture-game"})
    EXPECT_EQ(kivtest::run_kivtool(bad, options).status, 2) << bad;
}

// Large fonts (a font resolution of 144) on a 1280x800 screen, at a real
// window on a display of that size, with Qt's own scaling off as a desktop's
// font dpi has it: the theme's text is half as large again (a theme that
// kept its sizes would fit without trying), the window takes the whole screen
// and every row fits, the navigation's titles whole, and is walked by Tab
// there. The theme's sizes themselves
// are checked in theme_tests.
TEST(WindowFitTool, LargeFontsFitA1280x800Screen) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  kivtest::ToolOptions options = game.options;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR",
                           "QT_SCREEN_SCALE_FACTORS", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
    options.unset_env.push_back(name);
  // Larger text alone, and as a player meets it with Qt's own scaling on: the
  // window is then scaled 1.5 times and has 853x533 of its own pixels.
  for (const char* scaling : {"QT_ENABLE_HIGHDPI_SCALING=0 ", ""}) {
    for (const char* command : {"window-fit", "tab-walk"}) {
      const std::string what = std::string(command) + (*scaling != '\0' ? " without scaling" : " with scaling");
      const kivtest::ToolRun r = kivtest::run_shell(
          "xvfb-run -a -s '-screen 0 1280x800x24 -nolisten tcp' env QT_QPA_PLATFORM=xcb QT_FONT_DPI=144 " +
              std::string(scaling) + kivtest::shell_quote(kivtest::kivtool_path()) + " " + command + " --root " +
              kivtest::shell_quote(game.root) + " --size 1280x800",
          options);
      EXPECT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
      for (int row = 0; row < MainWindow::kRowCount; ++row) {
        const std::string line = "row " + std::to_string(row) + " " + MainWindow::row_title(row) + " ok\n";
        EXPECT_NE(r.out.find(line), std::string::npos) << what << ": " << line << r.out << r.err;
      }
    }
  }
}

// Large fonts (144 dpi) on 1280x800 and 1024x768 screens, Qt's own scaling
// off and on, with a window manager framing the window (Debian's openbox,
// which the test set-up installs): the window as the program sizes it keeps
// its frame, title bar included, within the screen, and no page reaches past
// the window's right edge (a page wider than its room scrolls).
TEST(WindowFitTool, LargeFontsKeepTheFrameAndThePagesOnSmallScreens) {
  if (!kivtest::kivtool_built()) GTEST_SKIP() << "kivtool not built";
  if (access("/usr/bin/xvfb-run", X_OK) != 0) GTEST_SKIP() << "xvfb-run is not installed";
  if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed (make setup installs it)";
  pagetest::ToolGame game;
  ASSERT_EQ(game.made.status, 0) << game.made.out << game.made.err;
  kivtest::ToolOptions options = game.options;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR",
                           "QT_SCREEN_SCALE_FACTORS", "QT_SCALE_FACTOR_ROUNDING_POLICY"})
    options.unset_env.push_back(name);
  for (const char* screen : {"1280x800", "1024x768"}) {
    for (const char* scaling : {"0", "1"}) {
      const std::string what = std::string(screen) + " with scaling " + scaling;
      // The window manager starts beside the window; window-fit waits for
      // its frame (and finds none, and fails, without one).
      const kivtest::ToolRun r =
          kivtest::run_shell("xvfb-run -a -s '-screen 0 " + std::string(screen) +
                                 "x24 -nolisten tcp' sh -c 'openbox --sm-disable >/dev/null 2>&1 & "
                                 "env QT_QPA_PLATFORM=xcb QT_FONT_DPI=144 QT_ENABLE_HIGHDPI_SCALING=" +
                                 scaling + " \"$0\" window-fit --screen --root \"$1\"; s=$?; kill $!; exit $s' " +
                                 kivtest::shell_quote(kivtest::kivtool_path()) + " " + kivtest::shell_quote(game.root),
                             options);
      ASSERT_EQ(r.out.rfind("frame ", 0), 0u) << what << "\n" << r.out << r.err;
      const std::string frame = r.out.substr(0, r.out.find('\n'));
      EXPECT_NE(frame.find(" ok"), std::string::npos) << what << ": " << frame;
      EXPECT_EQ(r.out.find("past the window's right edge"), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(r.err.find("no window manager framed the window"), std::string::npos) << what << r.err;
    }
  }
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
      // A page that scrolls, whole.
      if (auto* scroll = qobject_cast<QScrollArea*>(window->pages().currentWidget())) {
        EXPECT_TRUE(scroll->widget()->grab().save(dir + "/" + name + "-whole.png")) << name.toStdString();
      }
    }
  }
}

}  // namespace
