// The "Auctions" row of the main window: one auctions controller for the
// window's life. It syncs on its own in window mode (manual in background
// mode) and reads the core only while the main runner is idle. The window's
// hourly price pass runs from the window's own timer, not this one's.
#include "market/page/auctions_controller.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_auctions_page() {
  const bool window_mode = mode_ == Mode::Window;
  auc::AuctionsController::Options options;
  options.mode = window_mode ? auc::AuctionsController::Mode::Automatic : auc::AuctionsController::Mode::Manual;
  options.cadence_offset = -1;
  options.icon_fetcher = window_mode ? &icon_fetcher_ : nullptr;
  auctions_ = std::make_unique<auc::AuctionsController>(core_, *auction_prices_, std::move(options));
  auctions_->set_core_free([this] { return !jobs_.busy(); });
  rows_->on_shown(kRowAuctions, [this] { auctions_page_shown(); });
  return auctions_->page_widget();
}

void MainWindow::auctions_page_shown() {
  if (auctions_) auctions_->page_shown();
}

}  // namespace kivui
