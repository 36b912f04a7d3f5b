// The "Talent planner" row of the main window: the planner page in a scroll
// area, so that at the window's smallest size its side column stays in reach.
#include "talents/page/talent_page.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_talent_page() {
  auto* page = new TalentPage(core_, nullptr);
  rows_->on_shown(kRowTalents, [page] { page->page_shown(); });
  return page;
}

}  // namespace kivui
