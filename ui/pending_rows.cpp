// Placeholders of the rows whose pages come from other parts of the program:
// the auction pages. Each build_*
// gives an empty page and the other operations do nothing. A page replaces
// its placeholders here with its own source file.
#include "ui/main_window.h"
#include "ui/placeholder_page.h"

namespace kivui {

// Later: makes the auction page controller (mode 1 in window mode, cadence
// seed -1, the icon fetcher in window mode only, price fetcher
// auction_prices), sets its idle test to "jobs is idle" and its price-pass
// hook to hourly_price_pass(10), and returns its page.
QWidget* MainWindow::build_auctions_page() { return placeholder_page(kRowAuctions); }
void MainWindow::auctions_page_shown() {}


}  // namespace kivui
