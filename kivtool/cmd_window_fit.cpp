// kivtool window-fit: the main window at a given size over the scanned game,
// each row shown in turn once its data is in, and whether its page fits: no
// control cut at the page's edge out of a scroll bar's reach, no card that
// only a sideways scroll bar reaches, no text shortened without a tooltip,
// no label broken inside a word or a short name on two lines. The window is made as the background program
// makes it (the install-count notice does not come up, and no count, report
// or price pass is started); offscreen unless a display is there.
#include <QApplication>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/kiv.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "testsupport/fixture_window.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"
#include "ui/accessible_names.h"
#include "ui/main_window.h"
#include "ui/window_fit.h"

namespace {

constexpr char kUsage[] = "window-fit [--root DIR] [--size WxH] [--row N]...";

// What window-fit, tab-walk and page-text are asked: the root, the size and
// the rows (every row when none is named).
struct WindowAsk {
  std::string root;
  int width = 1180, height = 760;
  std::set<int> rows;
};

// Reads the options; on bad usage says so and returns the exit code (2).
std::optional<int> parse_window_ask(const kivtool::Args& args, const char* usage, bool sized, WindowAsk& ask) {
  std::vector<std::string> with_value = {"--root"};
  if (sized) with_value.push_back("--size");
  kivtool::Options o;
  if (!kivtool::parse_options(args, {.with_value = with_value, .repeated = {"--row"}}, o) || !o.rest.empty() ||
      (o.given("--root") && o.get("--root").empty()) || !o.read("--size", ask.width, [&](const std::string& v, int& w) {
        return kivtool::parse_size(v, 0, 99999, w, ask.height);
      }))
    return kivtool::usage_error(usage);
  ask.root = o.get("--root");
  for (const std::string& v : o.all("--row")) {
    int n = 0;
    if (!kivtool::parse_int(v, n, 0, kivui::MainWindow::kRowCount - 1)) {
      std::cerr << "kivtool: a row is a number from 0 to " << kivui::MainWindow::kRowCount - 1 << "\n";
      return 2;
    }
    ask.rows.insert(n);
  }
  if (ask.width < 960 || ask.height < 600) {
    std::cerr << "kivtool: the window is at least 960x600\n";
    return 2;
  }
  if (ask.rows.empty())
    for (int row = 0; row < kivui::MainWindow::kRowCount; ++row) ask.rows.insert(row);
  return std::nullopt;
}

// Builds the window at the asked size over the root and shows each row in
// turn once its data is in, calling `check` for it; `check` returns whether
// the row passed. Exit 0 when every row passed and the window had its size.
int over_rows(const WindowAsk& ask, const std::function<bool(kivui::MainWindow&, int)>& check) {
  const std::unique_ptr<QApplication> app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);

  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  // A folder without a game is said, and the window still shows its pages
  // over what the usual places hold.
  if (!ask.root.empty()) kivtool::use_root(kiv, ask.root);
  kivui::MainWindow window(kiv, kivui::MainWindow::Mode::Background);
  window.resize(ask.width, ask.height);
  window.show();
  QApplication::processEvents();
  if (window.width() != ask.width || window.height() != ask.height) {
    std::cerr << "kivtool: the window could not be made " << ask.width << "x" << ask.height << "; it is "
              << window.width() << "x" << window.height() << "\n";
  }
  bool all_ok = window.width() == ask.width && window.height() == ask.height;
  for (const int row : ask.rows) {
    if (!kivui::show_row_settled(window, row))
      std::cerr << "kivtool: the data of row " << row << " did not come in within a minute\n";
    all_ok = check(window, row) && all_ok;
  }
  return all_ok ? 0 : 1;
}

int window_fit(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kUsage, true, ask)) return *bad;
  return over_rows(ask, [](kivui::MainWindow& window, int row) {
    const kivui::RowFit fit = kivui::check_shown_page(window);
    std::cout << kivui::fit_line(row, fit).toStdString() << "\n";
    return fit.ok();
  });
}

constexpr char kTabUsage[] = "tab-walk [--root DIR] [--size WxH] [--row N]...";

int tab_walk(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kTabUsage, true, ask)) return *bad;
  return over_rows(ask, [](kivui::MainWindow& window, int row) {
    const kivui::TabWalk walk = kivui::walk_tabs(window);
    std::cout << kivui::tab_line(row, walk).toStdString() << "\n";
    return walk.ok();
  });
}

constexpr char kNamesUsage[] = "a11y [--root DIR] [--size WxH] [--row N]...";

int a11y(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kNamesUsage, true, ask)) return *bad;
  return over_rows(ask, [](kivui::MainWindow& window, int row) {
    const kivui::RowNames names = kivui::check_accessible_names(window);
    std::cout << kivui::names_line(row, names).toStdString() << "\n";
    return names.ok();
  });
}

constexpr char kTextUsage[] = "page-text [--root DIR] --row N";

int page_text(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kTextUsage, false, ask)) return *bad;
  if (ask.rows.size() != 1) return kivtool::usage_error(kTextUsage);
  return over_rows(ask, [](kivui::MainWindow& window, int) {
    for (const QString& text : kivui::page_texts(window)) std::cout << text.toStdString() << "\n";
    return true;
  });
}

constexpr char kFixtureUsage[] = "fixture-game DIR";

// The fixture game of the window's checks under DIR/World of Warcraft, its
// deaths and sessions read into this user's archive and both games backed up
// into this user's backup folder (run it with HOME set to a scratch folder).
int fixture_game(const kivtool::Args& args) {
  if (args.size() != 1 || args[0].empty()) return kivtool::usage_error(kFixtureUsage);
  const std::string root = args[0] + "/World of Warcraft";
  kivtest::write_window_game(root);
  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, root)) return 1;
  kiv.check_archive();
  for (const qv::Flavor flavor : {qv::Flavor::Forever, qv::Flavor::ClassicEra}) {
    const kiv::BackupOutcome backup = kiv.back_up_now(root, flavor, true);
    if (!backup.ok) {
      std::cerr << backup.words.headline << "\n";
      for (const std::string& line : backup.words.lines) std::cerr << line << "\n";
      return 1;
    }
  }
  std::cout << root << "\n";
  return 0;
}

// "rows 0 to N" with N the main window's last row.
std::string row_range() { return "rows 0 to " + std::to_string(kivui::MainWindow::kRowCount - 1); }

}  // namespace

KIVTOOL_COMMAND("window-fit", kUsage,
                "show each row of the main window at that size (" + row_range() +
                    "; default 1180x760; every view of Auctions) over the scanned game and print whether its "
                    "page fits",
                window_fit);
KIVTOOL_COMMAND("tab-walk", kTabUsage,
                "press Tab from the navigation list through each row's page (" + row_range() +
                    "; default 1180x760) until focus comes back, and print whether every control of the page "
                    "was reached and in view when it had the focus",
                tab_walk);
KIVTOOL_COMMAND("a11y", kNamesUsage,
                "show each row of the main window (" + row_range() +
                    "; default 1180x760) over the scanned game, walk Qt's accessibility tree and print every "
                    "control that takes the focus without a name, and every chart without a name or value text",
                a11y);
KIVTOOL_COMMAND("page-text", kTextUsage, "print every visible text of a row's page once its data is in, one per line",
                page_text);
KIVTOOL_COMMAND("fixture-game", kFixtureUsage,
                "write the window checks' fixture game under DIR/World of Warcraft, read its deaths and sessions "
                "and back both games up into this user's folders",
                fixture_game);
