// The "Auctions" row of the main window: one auctions controller for the
// window's life. It syncs on its own in window mode (manual in background
// mode), reads the core only while the main runner is idle, and runs the
// window's price pass on each of its cadence ticks.
#include "market/page/auctions_controller.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_auctions_page() {
  const bool window_mode = mode == Mode::Window;
  auc::AuctionsController::Options options;
  options.mode = window_mode ? auc::AuctionsController::Mode::automatic : auc::AuctionsController::Mode::manual;
  options.cadence_offset = -1;
  options.icon_fetcher = window_mode ? &icon_fetcher : nullptr;
  auctions = std::make_unique<auc::AuctionsController>(core, *auction_prices, std::move(options));
  auctions->core_free = [this] { return !jobs.busy; };
  auctions->on_tick = [this] { hourly_price_pass(10); };
  return auctions->page_widget();
}

void MainWindow::auctions_page_shown() {
  if (auctions) auctions->page_shown();
}

}  // namespace kivui
