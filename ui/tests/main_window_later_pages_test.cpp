// A window start shows the first page at once and builds the other pages
// right after the first paint, one per turn of the event loop: by the time
// the event loop is idle every row holds its own page, and a row chosen
// before that still gets its page.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "shell_test_app.h"
#include "ui/main_window.h"

namespace {

using kivui::MainWindow;
using shelltest::wait_until;

// Calls then at the first paint of a widget.
class OnFirstPaint : public QObject {
 public:
  OnFirstPaint(QWidget* widget, std::function<void()> then) : then_(std::move(then)) {
    widget->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && then_) std::exchange(then_, nullptr)();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> then_;
};

struct LaterPagesTest : ::testing::Test {
  shelltest::World world;
  std::unique_ptr<MainWindow> window;

  // The stand-ins of the rows outside a scroll area, as made at first.
  std::vector<QPointer<QWidget>> first;

  void make() {
    window = std::make_unique<MainWindow>(*world.kiv, MainWindow::Mode::Window, nullptr, nullptr, true);
    for (int row = 0; row < MainWindow::kRowCount; ++row) first.emplace_back(window->pages().widget(row));
  }
  // The row's own page, or null while it is still to be built.
  QWidget* page_at(int row) {
    QWidget* w = window->pages().widget(row);
    if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll->widget();
    return row == MainWindow::kRowHome || first[static_cast<std::size_t>(row)].isNull() ? w : nullptr;
  }
  bool every_page_built() {
    for (int row = 0; row < MainWindow::kRowCount; ++row)
      if (!page_at(row)) return false;
    return true;
  }
};

TEST_F(LaterPagesTest, TheFirstPageFirstAndTheOthersRightAfterThePaint) {
  make();
  ASSERT_EQ(window->pages().count(), MainWindow::kRowCount);
  EXPECT_NE(page_at(MainWindow::kRowHome), nullptr);
  EXPECT_EQ(page_at(MainWindow::kRowSaved), nullptr);
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->currentRow(), MainWindow::kRowHome);
  EXPECT_FALSE(window->findChild<QTimer*>("archiveCheck")->isActive());
  window->show();
  ASSERT_TRUE(wait_until([this] { return every_page_built(); }));
  EXPECT_EQ(window->pages().currentIndex(), MainWindow::kRowHome);
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->currentRow(), MainWindow::kRowHome);
  EXPECT_TRUE(window->findChild<QTimer*>("archiveCheck")->isActive());
  // Only the auction page sits outside a scroll area, as before.
  for (int row = 0; row < MainWindow::kRowCount; ++row) {
    const bool scroll = qobject_cast<QScrollArea*>(window->pages().widget(row)) != nullptr;
    EXPECT_EQ(scroll, row != MainWindow::kRowAuctions) << row;
  }
}

// Between two of the later pages the window answers: a timer started at the
// first paint runs between them, and sees the pages built so far grow one by
// one.
TEST_F(LaterPagesTest, TheWindowAnswersBetweenTheLaterPages) {
  make();
  std::vector<int> seen;  // pages built, at each run of the timer
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    int built = 0;
    for (int row = 0; row < MainWindow::kRowCount; ++row) built += page_at(row) != nullptr;
    seen.push_back(built);
    if (built == MainWindow::kRowCount) tick.stop();
  });
  OnFirstPaint watch(window.get(), [&] { tick.start(0); });
  window->show();
  ASSERT_TRUE(wait_until([&] { return !seen.empty() && seen.back() == MainWindow::kRowCount; }));
  // Every count from the first page alone to all of them was seen: no two
  // pages were built without the timer running between them.
  for (int built = 1; built <= MainWindow::kRowCount; ++built)
    EXPECT_NE(std::find(seen.begin(), seen.end(), built), seen.end()) << built;
}

TEST_F(LaterPagesTest, ARowChosenBeforeThePaintGetsItsPage) {
  make();
  window->show_page(MainWindow::kRowSaved);
  EXPECT_TRUE(every_page_built());
  EXPECT_EQ(window->pages().currentIndex(), MainWindow::kRowSaved);
  EXPECT_EQ(window->findChild<QListWidget*>("nav")->currentRow(), MainWindow::kRowSaved);
  // The window's own step after its first paint is a zero-delay call queued
  // from the paint; two such calls queued in turn from the same paint run
  // after it.
  bool after_paint = false;
  OnFirstPaint watch(window.get(), [&] {
    QTimer::singleShot(0, window.get(), [&] { QTimer::singleShot(0, window.get(), [&] { after_paint = true; }); });
  });
  window->show();
  ASSERT_TRUE(wait_until([&] { return after_paint; }));
  EXPECT_EQ(window->pages().currentIndex(), MainWindow::kRowSaved);
}

TEST_F(LaterPagesTest, TabGoesFromTheNavigationListIntoThePageBeforeTheChat) {
  make();
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  // The offscreen platform can take the activation back while the later
  // pages are built; the test asks for it again until it holds.
  ASSERT_TRUE(wait_until([this] {
    if (!window->isActiveWindow()) QApplication::setActiveWindow(window.get());
    return every_page_built() && window->isActiveWindow();
  }));
  for (int row = 0; row < MainWindow::kRowCount; ++row) {
    SCOPED_TRACE(row);
    window->show_page(row);
    wait_until([] { return false; }, 20);
    window->findChild<QListWidget*>("nav")->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(wait_until([this] { return window->findChild<QListWidget*>("nav")->hasFocus(); }));
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(window->findChild<QListWidget*>("nav"), &tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    // A page with nothing to use yet (Settings, whose one box this build
    // keeps off) is passed over: its scroll area is no stop of its own.
    QWidget* page = window->pages().currentWidget();
    const QList<QWidget*> parts = page->findChildren<QWidget*>();
    const bool any_stop = std::any_of(parts.begin(), parts.end(), [page](QWidget* w) {
      return w->isVisibleTo(page) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
    });
    EXPECT_EQ(page->isAncestorOf(now), any_stop)
        << now->metaObject()->className() << " " << now->objectName().toStdString();
    EXPECT_EQ(window->findChild<QWidget*>("chat")->isAncestorOf(now), !any_stop);
    EXPECT_NE(now, page);
  }
}

}  // namespace
