// kivtool subcommands of the Auctions page: the whole page filled from one
// sync and the portfolio of a data folder, with a picture of each view; the
// item terminal on the kept answers; and the flexible table's column fit.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QStackedWidget>
#include <QStandardItemModel>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "kivtool/args.h"
#include "kivtool/folder_fetcher.h"
#include "kivtool/kivtool.h"
#include "market/auction_desk.h"
#include "market/page/auction_widgets.h"
#include "market/page/auctions_page.h"
#include "market/page/elided_label.h"
#include "market/page/icon_cache.h"
#include "market/page/market_model.h"
#include "market/page/overview_view.h"
#include "market/page/terminal_view.h"
#include "testsupport/qt/find_part.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

using kivui::auc::AuctionsPage;

const char* const kPageUsage =
    "auction-page OUT_DIR DATA_DIR [--game VERSION_FOLDER]... [--realm R]... [--now T] [--serve DIR] [--size WxH]";
const char* const kTerminalUsage =
    "auction-terminal DATA_DIR [--game VERSION_FOLDER]... [--now T] [--show-view N]... [--item ID] [--shot OUT.png]";
const char* const kFlexUsage = "flex-fit VIEWPORT --fixed W[,W...] --flex BASE:WEIGHT[,...] [--hidden COL]";

// Takes its argument by value because it trims it. Trailing slashes go first, though a lone "/"
// stays, and then the last path part decides: "/games/_classic_era_/" is ClassicEra with the
// folder "/games/_classic_era_". Another name, whatever it is, counts as Forever.
qv::WowFlavor flavor_of(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::size_t slash = dir.rfind('/');
  const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
  return {name == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever, dir};
}

// A widgets application on the display when there is one, else offscreen.
std::unique_ptr<QApplication> make_app() {
  // The caller must keep the returned pointer for longer than its widgets, which cannot exist
  // without the application.
  auto app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);
  return app;
}

bool save_shot(QWidget& w, const std::string& path) {
  if (w.grab().toImage().save(QString::fromStdString(path), "PNG")) return true;
  std::cerr << "kivtool: could not write " << path << "\n";
  return false;
}

// The selected item's history as the controller would hand it over.
void load_history(kiv::AuctionDesk& desk, AuctionsPage& page, qv::IPriceFetcher* fetcher, double now) {
  const auto& snap = page.snapshot();
  // Without a snapshot, a house and a selected item there is nothing to ask for, and the page is
  // left as it was. Both commands therefore set the snapshot before calling this.
  if (!snap || snap->house_id.empty() || page.selected_item() < 1) return;
  // The first summary's update time goes to the desk as the age limit for the history, or 0 when
  // the snapshot has no summary.
  const double newer_than = snap->has_summary && !snap->summaries.empty() ? snap->summaries.front().updated : 0;
  kiv::ItemHistory h = desk.history(snap->region, snap->house_id, page.selected_item(), fetcher, now, newer_than);
  std::shared_ptr<const qv::V2ItemHistory> record;
  if (h.history) record = std::make_shared<const qv::V2ItemHistory>(std::move(*h.history));
  // The message is passed even when there is no record, so the page gets the reason along with the
  // null history. Moving h.history out above leaves the id and message in h intact.
  page.set_history(h.item_id, std::move(record), QString::fromStdString(h.message));
}

// Output is one record a line with tabs between fields, so a line break or tab inside a label
// would split it. "Updated\nnow" becomes "Updated now".
std::string one_line(QString text) { return text.replace('\n', ' ').replace('\t', ' ').toStdString(); }

// The page's five views by tab, as show_view names them.
const AuctionsPage::View kTabViews[] = {AuctionsPage::View::Overview, AuctionsPage::View::Terminal,
                                        AuctionsPage::View::Screener, AuctionsPage::View::Watchlist,
                                        AuctionsPage::View::Portfolio};

// ---- auction-page -------------------------------------------------------------------

int cmd_page(const kivtool::Args& args) {
  // Options start after the two folders. Without this test, "--now 5" alone would be taken as an
  // output folder and a data folder.
  if (args.size() < 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0)
    return kivtool::usage_error(kPageUsage);
  const std::string out_dir = args[0];
  const std::string data_dir = args[1];
  kiv::AuctionInputs in;
  double now = 0;
  int width = 1280, height = 800;
  kivtool::Options o;
  if (!kivtool::parse_options({args.begin() + 2, args.end()},
                              {.with_value = {"--now", "--serve", "--size"}, .repeated = {"--game", "--realm"}}, o) ||
      !o.rest.empty() || !o.read("--now", now, kivtool::parse_finite) ||
      !o.read("--size", width,
              [&](const std::string& v, int& w) { return kivtool::parse_size(v, 200, 8000, w, height); }))
    return kivtool::usage_error(kPageUsage);
  // Whether a time was given is asked separately because 0 is a time a caller may pass, so it
  // cannot stand for "not given".
  const bool have_now = o.given("--now");
  const std::string serve = o.get("--serve");
  for (const std::string& g : o.all("--game")) in.flavors.push_back(flavor_of(g));
  in.realms = o.all("--realm");
  auto fs = qv::make_real_file_system();
  // Checked before the sync, so a wrong output folder costs no work.
  if (!fs->is_dir(out_dir)) {
    std::cerr << "kivtool: " << out_dir << " is not a folder\n";
    return 1;
  }
  if (!have_now) now = std::floor(static_cast<double>(std::time(nullptr)));
  auto app = make_app();

  kiv::AuctionDesk desk(*fs, data_dir);
  // Stays null without --serve. The sync and the history request then get a null fetcher, and the
  // sync's last argument is false.
  std::unique_ptr<kivtool::FolderFetcher> folder;
  if (!serve.empty()) folder = std::make_unique<kivtool::FolderFetcher>(*fs, serve);
  auto snap = std::make_shared<const kiv::AuctionSnapshot>(desk.sync(in, folder.get(), now, folder != nullptr));
  auto portfolio = std::make_shared<const kiv::PortfolioData>(desk.portfolio(in));

  // The callbacks are left empty, so a request from the page leads to nothing. load_history does
  // the part of the controller instead.
  AuctionsPage page{AuctionsPage::Callbacks{}};
  page.resize(width, height);
  page.set_snapshot(snap);
  page.set_portfolio(portfolio, now);
  // Comes after set_snapshot, because it reads the house and the selected item back from the page.
  load_history(desk, page, folder.get(), now);
  page.show();
  // Showing a widget only queues its layout and painting, so the events have to run before a
  // picture is taken. The same holds after each change of view below.
  kivtest::run_events_for(50);
  // Pictures are numbered by place in kTabViews: view-0.png is the Overview and view-4.png the
  // Portfolio. The first that cannot be written ends the command before the text output.
  for (int v = 0; v < 5; ++v) {
    page.show_view(kTabViews[v]);
    kivtest::run_events_for(30);
    if (!save_shot(page, out_dir + "/view-" + std::to_string(v) + ".png")) return 1;
  }

  std::cout << "house_label\t" << one_line(page.your_house_text()) << "\n";
  std::cout << "age\t" << one_line(page.age_text()) << "\n";
  std::cout << "status\t" << one_line(page.status_text()) << "\n";
  for (const char* key :
       {"items", "listedValue", "turnover", "breadth", "revenue", "spend", "realized", "sellThrough", "avgSale"})
    std::cout << "kpi\t" << key << "\t" << one_line(page.kpi_text(QString::fromLatin1(key))) << "\n";
  // Tiles print as name, change and background colour. The name is taken in full, not as shortened
  // to fit the tile.
  for (const kivui::auc::OverviewView::HeatTile& t : kivtest::part<kivui::auc::OverviewView>(page)->heat_tiles()) {
    QString colour = t.frame->styleSheet();
    // The colour is cut from the style sheet. "background: " is 12 characters long, so
    // "background: #204030; border: 0" gives "#204030". A sheet without it gives an empty field,
    // which keeps the number of columns the same.
    const int at = colour.indexOf("background: ");
    colour = at < 0 ? QString() : colour.mid(at + 12).section(';', 0, 0);
    std::cout << "heat\t" << one_line(t.name->full_text()) << "\t" << one_line(t.change->text()) << "\t"
              << colour.toStdString() << "\n";
  }
  for (const QString& alert : page.alert_texts()) std::cout << "alert\t" << one_line(alert) << "\n";
  return 0;
}

// ---- auction-terminal ----------------------------------------------------------------

int cmd_terminal(const kivtool::Args& args) {
  if (args.empty() || args[0].rfind("--", 0) == 0) return kivtool::usage_error(kTerminalUsage);
  kiv::AuctionInputs in;
  double now = 0;
  long long item = 0;
  kivtool::Options o;
  if (!kivtool::parse_options({args.begin() + 1, args.end()},
                              {.with_value = {"--now", "--item", "--shot"}, .repeated = {"--game", "--show-view"}},
                              o) ||
      !o.rest.empty() || !o.read("--now", now, kivtool::parse_finite) || !o.read("--item", item, kivtool::parse_whole))
    return kivtool::usage_error(kTerminalUsage);
  const bool have_now = o.given("--now");
  const std::string shot = o.get("--shot");
  for (const std::string& g : o.all("--game")) in.flavors.push_back(flavor_of(g));
  std::vector<long long> views;
  // A repeated option comes back as plain strings, so each value is parsed here. Their order is
  // kept, because the views are shown one after another in the order given.
  for (const std::string& v : o.all("--show-view")) {
    long long n = 0;
    if (!kivtool::parse_whole(v, n)) return kivtool::usage_error(kTerminalUsage);
    views.push_back(n);
  }
  auto fs = qv::make_real_file_system();
  if (!have_now) now = std::floor(static_cast<double>(std::time(nullptr)));
  auto app = make_app();

  kiv::AuctionDesk desk(*fs, args[0]);
  // A null fetcher means the snapshot is built without fetching.
  auto snap = std::make_shared<const kiv::AuctionSnapshot>(desk.sync(in, nullptr, now, false));

  // The pictures already kept in the data folder, never downloaded here.
  std::unique_ptr<kivui::auc::IconCache> icons;
  if (desk.store().data_dir_allowed()) {
    // The clock given to the cache is fixed at this run's time, so --now governs the icons too.
    icons = std::make_unique<kivui::auc::IconCache>(QString::fromStdString(args[0]) + "/icons", nullptr,
                                                    [now] { return static_cast<long long>(now); });
    icons->set_source(snap->prices.endpoint, snap->region, false);
    // This hands out a plain pointer while icons keeps ownership, so it is taken back at the end
    // of the command.
    kivui::auc::set_item_icons(icons.get());
  }

  // The lambdas share one map through copies of the pointer, so the page can own its callbacks
  // while the counts stay readable here. Names print in alphabetical order, and one that was not
  // called has no line: two history requests print "callback want_history 2".
  auto counts = std::make_shared<std::map<std::string, int>>();
  AuctionsPage::Callbacks cb;
  cb.refresh = [counts] { ++(*counts)["refresh"]; };
  cb.choose_region = [counts](std::string) { ++(*counts)["choose_region"]; };
  cb.view_house = [counts](std::string) { ++(*counts)["view_house"]; };
  cb.choose_my_house = [counts](std::string) { ++(*counts)["choose_my_house"]; };
  cb.choose_house = [counts](std::string, std::string) { ++(*counts)["choose_house"]; };
  cb.release_house = [counts](std::string) { ++(*counts)["release_house"]; };
  cb.want_history = [counts](long long) { ++(*counts)["want_history"]; };
  cb.save_watchlist = [counts](std::vector<qv::WatchItem>) { ++(*counts)["save_watchlist"]; };
  cb.want_portfolio = [counts] { ++(*counts)["want_portfolio"]; };
  cb.export_csv = [counts](qv::PortfolioFilter) { ++(*counts)["export_csv"]; };

  {
    // The inner block destroys the page before the icon pointer is cleared and before the cache
    // and the application go.
    AuctionsPage page{std::move(cb)};
    page.resize(1280, 800);
    page.set_snapshot(snap);
    for (long long v : views) page.show_view(static_cast<AuctionsPage::View>(static_cast<int>(v)));
    // Must come before load_history, which asks the page which item is selected. An item of 0, the
    // default, leaves the page's own choice alone.
    if (item != 0) page.select_item(item);
    load_history(desk, page, nullptr, now);
    // The page is shown just for a picture. The facts below are read from the widgets' contents,
    // which need no showing.
    if (!shot.empty()) {
      page.show();
      // Let the icon cache read its pictures from disk, then draw the tile again.
      kivtest::run_events_for(icons ? 400 : 50);
      page.fill_item_tile();
      // Lists may have been painted before their icons were read. update() merely queues a
      // repaint, and the event run after it carries it out.
      for (QAbstractItemView* v : page.findChildren<QAbstractItemView*>()) v->viewport()->update();
      kivtest::run_events_for(50);
      if (!save_shot(page, shot)) return 1;
    }
    std::cout << "view " << static_cast<int>(page.view()) << "\n";
    for (const auto& [name, n] : *counts) std::cout << "callback " << name << " " << n << "\n";
    // The label may show a shortened name, so its full text is printed.
    std::cout << "item: " << one_line(kivtest::part<kivui::auc::ElidedLabel>(page, "aucItemName")->full_text()) << "\n";
    std::cout << "price: " << one_line(kivtest::part<QLabel>(page, "aucPrice")->text()) << "\n";
    for (const kivui::auc::TerminalView::StatRow& r : kivtest::part<kivui::auc::TerminalView>(page)->stat_rows())
      std::cout << "stat " << r.name.toStdString() << ": " << one_line(r.value->text()) << "\n";
    std::cout << "count: " << one_line(page.screener_count_text()) << "\n";
  }
  // The page is gone and the cache is still alive at this point, so the shared pointer is dropped
  // before it could dangle.
  if (icons) kivui::auc::set_item_icons(nullptr);
  return 0;
}

// ---- flex-fit -------------------------------------------------------------------------

bool int_list(const std::string& text, std::vector<std::string>& out) {
  // Splits at commas and leaves the checking of numbers to the caller. getline yields no empty
  // part after a last comma, so "10," would pass as "10"; the test of the last character refuses
  // it. An empty part in the middle, as in "1,,2", is kept as an empty string.
  out.clear();
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ',')) out.push_back(part);
  return !out.empty() && !text.empty() && text.back() != ',';
}

int cmd_flex(const kivtool::Args& args) {
  long long viewport = 0;
  // The upper bound also keeps the doubled width in the later resize well within an int.
  if (args.empty() || !kivtool::parse_whole(args[0], viewport) || viewport < 0 || viewport > 100000)
    return kivtool::usage_error(kFlexUsage);
  std::vector<int> fixed;
  std::vector<kivui::auc::FlexTable::FlexColumn> flex;
  // Runs parallel to flex: the weight at an index belongs to the flexible column at the same
  // index.
  std::vector<int> weights;
  std::vector<long long> hidden;
  kivtool::Options o;
  if (!kivtool::parse_options({args.begin() + 1, args.end()}, {.repeated = {"--fixed", "--flex", "--hidden"}}, o) ||
      !o.rest.empty() || o.all("--flex").empty())
    return kivtool::usage_error(kFlexUsage);
  for (const std::string& list : o.all("--fixed")) {
    std::vector<std::string> parts;
    if (!int_list(list, parts)) return kivtool::usage_error(kFlexUsage);
    for (const std::string& p : parts) {
      long long w = 0;
      // The range is checked while the value is still a long long, so the cast to int cannot
      // change it.
      if (!kivtool::parse_whole(p, w) || w < 0 || w > 100000) return kivtool::usage_error(kFlexUsage);
      fixed.push_back(static_cast<int>(w));
    }
  }
  for (const std::string& list : o.all("--flex")) {
    std::vector<std::string> parts;
    if (!int_list(list, parts)) return kivtool::usage_error(kFlexUsage);
    for (const std::string& p : parts) {
      const std::size_t colon = p.find(':');
      long long base = 0, weight = 0;
      // The test for a missing colon has to come first, because colon + 1 would otherwise wrap to
      // 0 and read the whole text as the weight. "120:3" gives base 120 and weight 3; negative
      // weights down to -1000 are let through.
      if (colon == std::string::npos || !kivtool::parse_whole(p.substr(0, colon), base) ||
          !kivtool::parse_whole(p.substr(colon + 1), weight) || base < 0 || base > 100000 || weight < -1000 ||
          weight > 1000)
        return kivtool::usage_error(kFlexUsage);
      // The column is 0 for now. Its real number is filled in once the table is set up, after the
      // fixed columns.
      flex.push_back({0, static_cast<int>(base)});
      weights.push_back(static_cast<int>(weight));
    }
  }
  for (const std::string& v : o.all("--hidden")) {
    long long col = 0;
    if (!kivtool::parse_whole(v, col) || col < 0) return kivtool::usage_error(kFlexUsage);
    hidden.push_back(col);
  }
  // Fixed columns come first and flexible ones after them, whatever the order of the options. With
  // two fixed and three flexible the numbers run from 0 to 4, so hiding column 5 is refused.
  const int columns = static_cast<int>(fixed.size() + flex.size());
  for (long long h : hidden) {
    if (h >= columns) {
      std::cerr << "kivtool: there is no column " << h << "\n";
      return 1;
    }
  }
  auto app = make_app();
  // Declared before the table, which does not own its model, so the model outlives it.
  QStandardItemModel model(1, columns);
  kivui::auc::FlexTable table;
  table.setModel(&model);
  table.setFrameShape(QFrame::NoFrame);
  table.verticalHeader()->hide();
  // Frame, row header and scroll bars would each take width from the viewport, and the fit is
  // asked for an exact viewport width.
  table.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QHeaderView* header = table.horizontalHeader();
  // Qt's own minimum width and stretched last column would alter the result, so both are switched
  // off and the sections are set to Fixed.
  header->setMinimumSectionSize(0);
  header->setStretchLastSection(false);
  for (int c = 0; c < columns; ++c) header->setSectionResizeMode(c, QHeaderView::Fixed);
  for (std::size_t c = 0; c < fixed.size(); ++c) header->resizeSection(static_cast<int>(c), fixed[c]);
  // With two fixed columns the flexible ones become columns 2, 3 and so on.
  for (std::size_t f = 0; f < flex.size(); ++f) flex[f].column = static_cast<int>(fixed.size() + f);
  for (long long h : hidden) table.setColumnHidden(static_cast<int>(h), true);
  table.resize(static_cast<int>(viewport), 100);
  table.show();
  kivtest::run_events_for(10);
  // If the viewport still differs from the width asked for, the table is resized by the
  // difference: for 500 asked and 497 found it becomes 2 * 500 - 497 = 503 wide.
  if (table.viewport()->width() != viewport)
    table.resize(2 * static_cast<int>(viewport) - table.viewport()->width(), 100);
  // Called last, so the fit has the final viewport width, the fixed widths and the hidden columns
  // to work with.
  table.set_flex_columns(flex, weights);
  for (int c = 0; c < columns; ++c) std::cout << (c ? " " : "") << header->sectionSize(c);
  std::cout << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("auction-page", kPageUsage,
                "sync a data folder, fill the Auctions page with it and its portfolio, save each view as a PNG",
                cmd_page);
KIVTOOL_COMMAND("auction-terminal", kTerminalUsage,
                "fill the Auctions page from the kept answers and print what its item terminal shows", cmd_terminal);
KIVTOOL_COMMAND("flex-fit", kFlexUsage, "fit a flexible table's columns to a viewport and print every width", cmd_flex);
