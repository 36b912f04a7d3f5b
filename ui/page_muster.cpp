// The "Muster" row of the main window: the roster page, built once. It reads
// the core on the UI thread at the start of each refresh and drops refreshes
// while the window is busy (the window disables its pages then).
#include "roster/page/muster_page.h"
#include "ui/main_window.h"

namespace kivui {

QWidget* MainWindow::build_muster_page() {
  mus::MusterPage::Options options;
  options.auto_refresh = mode_ == Mode::Window;
  return new mus::MusterPage(core_, options, nullptr);
}

}  // namespace kivui
