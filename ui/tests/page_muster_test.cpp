// The Muster row of the main window holds the roster page, refreshed by a
// timer in window mode only.
#include <gtest/gtest.h>

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

#include "roster/muster_texts.h"
#include "roster/page/muster_page.h"
#include "shell_test_app.h"
#include "testsupport/qt/find_part.h"
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

TEST(MusterRow, TheRosterPageWithATimerInWindowModeOnly) {
  shelltest::World world;
  for (auto mode : {kivui::MainWindow::Mode::Window, kivui::MainWindow::Mode::Background}) {
    auto window = std::make_unique<kivui::MainWindow>(*world.kiv, mode);
    auto* page = shelltest::row_page<kivui::mus::MusterPage>(*window, kivui::MainWindow::kRowMuster);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->options().auto_refresh, mode == kivui::MainWindow::Mode::Window);
    EXPECT_EQ(page->findChild<QTimer*>("musRefreshTimer") != nullptr, mode == kivui::MainWindow::Mode::Window);
    EXPECT_FALSE(page->options().clock);
    // Showing the row loads the roster of the scanned game (no characters there).
    window->show();
    window->show_page(kivui::MainWindow::kRowMuster);
    ASSERT_TRUE(shelltest::wait_until([&] { return page->loaded() && !page->loading(); }));
    EXPECT_EQ(page->data()->folder_count, 2u);
    EXPECT_EQ(kivtest::part<QLabel>(*page, "musNothing")->text().toStdString(), kiv::muster_empty_no_characters());
  }
}
