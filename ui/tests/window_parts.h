// The shell tests' way to a window's page: the row's page in the page stack
// (the page itself, or the page inside the row's scroll area), as its class.
#pragma once

#include <QScrollArea>
#include <QStackedWidget>

#include "ui/main_window.h"
#include "ui/page_game.h"

namespace shelltest {

template <class Page>
Page* row_page(const kivui::MainWindow& window, int row) {
  QWidget* w = window.pages().widget(row);
  if (auto* scroll = qobject_cast<QScrollArea*>(w)) w = scroll->widget();
  return dynamic_cast<Page*>(w);
}

// The window's "Your game" page.
inline kivui::GamePage& home_page(const kivui::MainWindow& window) {
  return *row_page<kivui::GamePage>(window, kivui::MainWindow::kRowHome);
}

}  // namespace shelltest
