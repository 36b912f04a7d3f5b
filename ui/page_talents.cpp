// The "Talent planner" row of the main window.
#include <QStackedWidget>

#include "talents/page/talent_page.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_talent_page() { return new TalentPage(core, nullptr); }

void MainWindow::talent_page_shown() {
  if (auto* page = dynamic_cast<TalentPage*>(stack->widget(kRowTalents))) page->page_shown();
}

}  // namespace kivui
