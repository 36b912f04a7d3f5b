// kivtool muster-shot: the Muster page over the scanned game, loaded, with a
// character chosen, a tab opened or a search typed, saved as a PNG (offscreen,
// or on the display under xvfb-run), and what it shows printed.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "roster/page/muster_page.h"
#include "testsupport/qt/find_part.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

// Drives the real page widget as a user would and then records it. The options are checked first,
// then the application object, the environment and the page are built in that order, and the page
// is given up to a minute to load. Only after that are the row, the tab and the search text
// applied, since they act on loaded content. The picture is saved before the state is printed, and
// both come from the same page.
int muster_shot(const kivtool::Args& args) {
  const char* usage = "muster-shot [--root DIR] [--now T] [--select NAME] [--tab N] [--search TEXT] OUT.png";
  double now = 0;
  // -1 means that no tab was asked for; from 0 on, the number is passed to the page.
  int tab = -1;
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--root", "--now", "--select", "--tab", "--search"}, {}, o) ||
      o.rest.size() != 1 || o.rest[0].empty() || !o.read("--now", now, kivtool::parse_number) ||
      !o.read("--tab", tab, kivtool::int_within()))
    return kivtool::usage_error(usage);
  const std::string root = o.get("--root"), select = o.get("--select"), search = o.get("--search"), out = o.rest[0];
  // Presence is kept apart from the text, so an empty --search still sets the field, while leaving
  // it out does not touch the field.
  const bool has_now = o.given("--now"), has_select = o.given("--select"), has_search = o.given("--search");

  // Qt needs the application object before any widget exists. As it is declared before the page,
  // it is also destroyed after it.
  const auto app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);

  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  // The root is set before the page is built, so the page loads from the chosen place.
  if (!kivtool::use_root(kiv, root)) return 1;
  kivui::mus::MusterPage::Options options;
  // A fixed clock makes texts that depend on the page's time repeatable. Without --now the page
  // keeps its default clock.
  if (has_now) options.clock = [now] { return now; };
  auto page = std::make_unique<kivui::mus::MusterPage>(kiv, options);
  page->resize(1200, 800);
  page->show();
  // The wait needs both conditions, so it does not end while a load is still running. The check
  // below tests only loaded(), so a page that has loaded but is busy again at the time limit is
  // still used.
  kivtest::wait_until([&page] { return page->loaded() && !page->loading(); }, 60000, 20);
  if (!page->loaded()) {
    std::cerr << "kivtool: the roster did not load within a minute\n";
    return 1;
  }
  auto* list = kivtest::part<QTableWidget>(*page, "musList");
  if (has_select) {
    // The name must equal the text of the first column exactly, and the first such row wins. When
    // no row matches, the page keeps its own selection.
    for (int row = 0; row < list->rowCount(); ++row)
      if (list->item(row, 0)->text() == QString::fromStdString(select)) {
        list->selectRow(row);
        break;
      }
  }
  if (tab >= 0) page->show_tab(tab);
  if (has_search) kivtest::part<QLineEdit>(*page, "musSearch")->setText(QString::fromStdString(search));
  // Lets Qt handle the events still queued by the changes above before the picture is taken.
  QApplication::processEvents();
  const QImage image = page->grab().toImage();
  if (!image.save(QString::fromStdString(out), "PNG")) {
    std::cerr << "kivtool: could not write " << out << "\n";
    return 1;
  }
  std::cout << "status: " << kivtest::part<QLabel>(*page, "musStatus")->text().toStdString() << "\n";
  std::cout << "rows: " << list->rowCount() << "\n";
  std::cout << "selected: " << page->detail().title << "\n";
  std::cout << "tab: " << page->current_tab() << "\n";
  // Page 1 of the side stack is the search; any other index is printed as "character".
  std::cout << "side: "
            << (kivtest::part<QStackedWidget>(*page, "musSideStack")->currentIndex() == 1 ? "search" : "character")
            << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("muster-shot", "muster-shot [--root DIR] [--now T] [--select NAME] [--tab N] [--search TEXT] OUT.png",
                "show the Muster page over the scanned game, load it and save it as a PNG", muster_shot);
