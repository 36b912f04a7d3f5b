// The "Send to game" row: the send page, built once over the core's file
// system, shown the installs of the core's current overview whenever it is
// selected and whenever every page shows itself again.
#include "plans/page/send_page.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_send_page() {
  send_page_ = new SendPage(*core_.env().fs, nullptr);
  // Both planners are rows of this window; their buttons go there.
  send_page_->set_talent_planner([this] { show_page(kRowTalents); });
  send_page_->set_profession_planner([this] { show_page(kRowProfessions); });
  rows_->on_shown(kRowSend, [this] { show_send_games(); });
  return send_page_;
}

void MainWindow::show_send_games() {
  if (send_page_ != nullptr) send_page_->show_games(SendPage::installs_of(core_.overview()));
}

}  // namespace kivui
