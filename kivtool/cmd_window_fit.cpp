// kivtool window-fit: the main window at a given size over the scanned game,
// each row shown in turn once its data is in, and whether its page fits: no
// control cut at the page's edge out of a scroll bar's reach, no text
// shortened without a tooltip. The window is made as the background program
// makes it (the install-count notice does not come up, and no count, report
// or price pass is started); offscreen unless a display is there.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "app/kiv.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "testsupport/qt/qt_app.h"
#include "ui/main_window.h"
#include "ui/theme/theme.h"
#include "ui/window_fit.h"

namespace {

constexpr char kUsage[] = "window-fit [--root DIR] [--size WxH] [--row N]...";

// "WxH" as two whole numbers.
bool parse_size(const std::string& text, int& w, int& h) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > 5 || text.size() - x - 1 > 5) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != x && (text[i] < '0' || text[i] > '9')) return false;
  w = std::atoi(text.substr(0, x).c_str());
  h = std::atoi(text.substr(x + 1).c_str());
  return true;
}

int window_fit(const kivtool::Args& args) {
  std::string root;
  int width = 1180, height = 760;
  std::set<int> rows;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return kivtool::usage_error(kUsage);
    const std::string& v = args[++i];
    if (a == "--root" && !v.empty()) {
      root = v;
    } else if (a == "--size") {
      if (!parse_size(v, width, height)) return kivtool::usage_error(kUsage);
    } else if (a == "--row") {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n >= kivui::MainWindow::kRowCount) {
        std::cerr << "kivtool: a row is a number from 0 to " << kivui::MainWindow::kRowCount - 1 << "\n";
        return 2;
      }
      rows.insert(static_cast<int>(n));
    } else {
      return kivtool::usage_error(kUsage);
    }
  }
  if (width < 960 || height < 600) {
    std::cerr << "kivtool: the window is at least 960x600\n";
    return 2;
  }
  if (rows.empty())
    for (int row = 0; row < kivui::MainWindow::kRowCount; ++row) rows.insert(row);

  const std::unique_ptr<QApplication> app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);

  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  // A folder without a game is said, and the window still shows its pages
  // over what the usual places hold.
  if (!root.empty()) {
    const kiv::CustomRootResult r = kiv.use_custom_root(root);
    if (!r.ok) std::cerr << r.message << "\n";
  }
  kivui::MainWindow window(kiv, kivui::MainWindow::Mode::Background);
  window.resize(width, height);
  window.show();
  QApplication::processEvents();
  if (window.width() != width || window.height() != height) {
    std::cerr << "kivtool: the window could not be made " << width << "x" << height << "; it is " << window.width()
              << "x" << window.height() << "\n";
  }
  bool all_ok = window.width() == width && window.height() == height;
  for (const int row : rows) {
    if (!kivui::show_row_settled(window, row))
      std::cerr << "kivtool: the data of row " << row << " did not come in within a minute\n";
    const kivui::RowFit fit = kivui::check_shown_page(window);
    all_ok = all_ok && fit.ok();
    std::cout << kivui::fit_line(row, fit).toStdString() << "\n";
  }
  return all_ok ? 0 : 1;
}

}  // namespace

KIVTOOL_COMMAND("window-fit", kUsage,
                "show each row of the main window at that size (rows 0 to 13; default 1180x760) over the scanned "
                "game and print whether its page fits",
                window_fit);
