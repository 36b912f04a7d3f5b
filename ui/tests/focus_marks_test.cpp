// Keyboard focus is visible in the main window: the navigation list's current
// row and a focused button take a mark in the theme's accent colour, painted
// into images and compared with and without focus.
#include "testsupport/qt/find_part.h"
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include <cstdlib>

#include "page_fixture.h"
#include "theme/theme.h"
#include "ui/page_game.h"

namespace {

using kivui::MainWindow;
using pagetest::PageWorld;
using pagetest::wait_until;

int near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 12;
}

int count_near(const QImage& img, const QColor& c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += near(img.pixelColor(x, y), c);
  return n;
}

TEST(FocusMarks, AButtonAndTheNavigationListShowKeyboardFocus) {
  PageWorld w;
  MainWindow window(*w.kiv, MainWindow::Mode::Background);
  window.show();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(wait_until([&] { return window.isActiveWindow(); }, 3000));

  QPushButton* button = kivtest::part<QPushButton>(shelltest::home_page(window), "homeAgain");
  QListWidget* nav = window.findChild<QListWidget*>("nav");
  auto focus_on = [&](QWidget* target) {
    target->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(wait_until([&] { return target->hasFocus(); }, 2000));
    wait_until([] { return false; }, 50);
  };

  focus_on(nav);
  const QImage nav_focused = nav->grab().toImage();
  const QImage button_plain = button->grab().toImage();
  focus_on(button);
  const QImage nav_plain = nav->grab().toImage();
  const QImage button_focused = button->grab().toImage();

  EXPECT_NE(nav_focused, nav_plain);
  EXPECT_NE(button_focused, button_plain);
  // The mark is drawn in the accent colour, which neither shows without focus.
  EXPECT_GT(count_near(nav_focused, kivui::theme::kAccent), 40);
  EXPECT_EQ(count_near(nav_plain, kivui::theme::kAccent), 0);
  EXPECT_GT(count_near(button_focused, kivui::theme::kAccent), 40);
  EXPECT_EQ(count_near(button_plain, kivui::theme::kAccent), 0);
}

}  // namespace
