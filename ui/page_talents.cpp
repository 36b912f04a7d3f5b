// The "Talent planner" row of the main window: the planner page in a scroll
// area, so that at the window's smallest size its side column stays in reach.
#include <QScrollArea>
#include <QStackedWidget>

#include "talents/page/talent_page.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_talent_page() { return new TalentPage(core_, nullptr); }

void MainWindow::talent_page_shown() {
  auto* scroll = qobject_cast<QScrollArea*>(stack_->widget(kRowTalents));
  if (auto* page = scroll ? dynamic_cast<TalentPage*>(scroll->widget()) : nullptr) page->page_shown();
}

}  // namespace kivui
