// kivtool auction-table: the screener, movers or item list table of a house
// summary as the Auctions page shows it (through its model and proxy), and
// optionally a picture of the table with its delegates.
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QTableView>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "kivtool/answer_files.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "market/auction_desk.h"
#include "market/page/item_delegates.h"
#include "market/page/market_model.h"
#include "market/screener.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"

namespace {

using kivui::auc::MarketCol;
using kivui::auc::MarketModel;
using kivui::auc::MarketProxy;
using kivui::auc::Preset;

const char* const kUsage =
    "auction-table screener|movers|list SUMMARY.json [--catalog C] [--other S]... [--sort COLUMN] [--desc] "
    "[--preset P] [--search T] [--category C] [--no-24h] [--png OUT.png]";

// A name's place is cast to MarketCol later, so this order has to follow that enum. The count of
// 13 is written out where the list is searched and must change with it.
const char* const kColumnNames[] = {"Item",     "Category",   "Lowest",   "Market",     "Supply",   "Deal", "Change24h",
                                    "Change7d", "Volatility", "Turnover", "VendorFlip", "HouseGap", "Trend"};
// The same holds for these names and Preset, with a count of 7.
const char* const kPresetNames[] = {"Everything", "Deals", "Gaps", "VendorFlips", "Momentum", "Volatile", "Turnover"};

// Accepts an exact name or a single digit that is a valid index: among the columns "9" is
// Turnover, while those from 10 on can be reached by name alone. Among the seven presets "7" is
// refused. The result is -1 when nothing matches.
int index_of(const std::string& name, const char* const* names, int n) {
  for (int i = 0; i < n; ++i)
    if (name == names[i]) return i;
  if (name.size() == 1 && name[0] >= '0' && name[0] - '0' < n) return name[0] - '0';
  return -1;
}

int cmd_table(const kivtool::Args& args) {
  if (args.size() < 2) return kivtool::usage_error(kUsage);
  const std::string& kind = args[0];
  if (kind != "screener" && kind != "movers" && kind != "list") return kivtool::usage_error(kUsage);
  kivtool::Options opt;
  if (!kivtool::parse_options({args.begin() + 2, args.end()},
                              {.with_value = {"--catalog", "--sort", "--preset", "--search", "--category", "--png"},
                               .lone = {"--desc", "--no-24h"},
                               .repeated = {"--other"}},
                              opt) ||
      !opt.rest.empty())
    return kivtool::usage_error(kUsage);
  const std::string catalog_path = opt.get("--catalog"), png = opt.get("--png");
  const std::string search = opt.get("--search"), category = opt.get("--category");
  const std::vector<std::string>& others = opt.all("--other");
  int sort_column = opt.given("--sort") ? index_of(opt.get("--sort"), kColumnNames, 13) : -1;
  const int preset = opt.given("--preset") ? index_of(opt.get("--preset"), kPresetNames, 7) : -1;
  // An index of -1 means either not given or not recognised, so the option's presence is checked
  // too, and just the second case is an error.
  if ((opt.given("--sort") && sort_column < 0) || (opt.given("--preset") && preset < 0))
    return kivtool::usage_error(kUsage);
  bool desc = opt.has("--desc");
  const bool no_24h = opt.has("--no-24h"), have_category = opt.given("--category");
  std::unique_ptr<qv::V2Summary> summary = kivtool::read_summary(args[1]);
  if (!summary) return 1;
  std::unique_ptr<qv::V2Catalog> catalog;
  // Without --catalog the pointer stays null and the screener runs without a catalog. A path that
  // was given but cannot be read ends the command.
  if (!catalog_path.empty() && !(catalog = kivtool::read_catalog(catalog_path))) return 1;
  std::vector<std::unique_ptr<qv::V2Summary>> other_summaries;
  // The house's own summary comes first, then the others. These are plain pointers;
  // other_summaries owns the objects. They stay valid as that vector grows, because a move of a
  // unique_ptr leaves its object in place.
  std::vector<const qv::V2Summary*> all{summary.get()};
  for (const std::string& o : others) {
    other_summaries.push_back(kivtool::read_summary(o));
    if (!other_summaries.back()) return 1;
    all.push_back(other_summaries.back().get());
  }
  // The filter here is the default one. Search, category, preset and the chosen sort are applied
  // afterwards by the proxy.
  std::vector<qv::ScreenerRow> rows =
      qv::run_screener(*summary, catalog.get(), all, qv::ScreenerFilter{}, qv::ScreenerSort::listed_value, true, 0);
  // Both groups are picked from the full rows before these are replaced, and the risers go ahead
  // of the fallers.
  if (kind == "movers") {
    std::vector<qv::ScreenerRow> risers, fallers;
    kiv::pick_movers(rows, risers, fallers);
    rows = std::move(risers);
    rows.insert(rows.end(), fallers.begin(), fallers.end());
  }

  // The table is drawn into a picture, never onto a screen.
  const auto app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::OffscreenUnlessSet);
  kivui::theme::load_fonts();
  // The kinds have different column sets, so a MarketCol has to go through column_of to become a
  // place in this table.
  MarketModel model(kind == "screener" ? MarketModel::screener_columns()
                    : kind == "movers" ? MarketModel::movers_columns()
                                       : MarketModel::list_columns());
  model.set_rows(std::move(rows));
  model.set_history(!no_24h, true);
  MarketProxy proxy;
  proxy.setSourceModel(&model);
  if (!search.empty()) proxy.set_search(QString::fromStdString(search));
  // Depends on the option being given, not on its text, so an empty category still reaches the
  // proxy. An empty search, in contrast, is skipped.
  if (have_category) proxy.set_category(QString::fromStdString(category));
  if (preset >= 0) {
    proxy.set_preset(static_cast<Preset>(preset));
    // A preset brings its own sort column, largest first, unless --sort was given; then that
    // column and --desc decide.
    if (sort_column < 0) {
      sort_column = static_cast<int>(MarketProxy::preset_column(static_cast<Preset>(preset)));
      desc = true;
    }
  }
  if (sort_column >= 0) {
    const int col = model.column_of(static_cast<MarketCol>(sort_column));
    // A column can be valid by name and still be absent from this kind of table. This catches one
    // chosen by a preset as well as one given by --sort.
    if (col < 0) {
      std::cerr << "kivtool: the " << kColumnNames[sort_column] << " column is not in the " << kind << " table\n";
      return 1;
    }
    proxy.sort(col, desc ? Qt::DescendingOrder : Qt::AscendingOrder);
  }

  // Read through the proxy and not the model, so the text has the same filtering and order as the
  // picture.
  for (int c = 0; c < proxy.columnCount(); ++c)
    std::cout << (c ? "\t" : "") << proxy.headerData(c, Qt::Horizontal).toString().toStdString();
  std::cout << "\n";
  for (int r = 0; r < proxy.rowCount(); ++r) {
    for (int c = 0; c < proxy.columnCount(); ++c)
      std::cout << (c ? "\t" : "") << proxy.data(proxy.index(r, c)).toString().toStdString();
    std::cout << "\n";
  }

  if (!png.empty()) {
    QTableView view;
    view.setModel(&proxy);
    // The view does not take ownership of delegates, so they are locals that live until the
    // picture has been taken.
    kivui::auc::ItemDelegate item_delegate;
    kivui::auc::SparkDelegate spark_delegate;
    view.setItemDelegateForColumn(model.column_of(MarketCol::Item), &item_delegate);
    // A table without a Trend column gives a negative index here and needs no delegate for it.
    if (model.column_of(MarketCol::Trend) >= 0)
      view.setItemDelegateForColumn(model.column_of(MarketCol::Trend), &spark_delegate);
    view.verticalHeader()->hide();
    view.verticalHeader()->setDefaultSectionSize(30);
    view.horizontalHeader()->setStretchLastSection(true);
    view.setStyleSheet(QString("QTableView { background: %1; color: %2; gridline-color: %3; }")
                           .arg(kivui::theme::css(kivui::theme::kCardFill), kivui::theme::css(kivui::theme::kText),
                                kivui::theme::css(kivui::theme::kHairline)));
    // The 30 has to match the row height set above. Ten rows under a 24 pixel header need 24 + 300
    // + 4 = 328 pixels. An empty table keeps room for one row, and the cap of 4000 means a long
    // table is cut off at the bottom.
    const int height = view.horizontalHeader()->sizeHint().height() + 30 * std::max(1, proxy.rowCount()) + 4;
    view.resize(1000, std::min(height, 4000));
    view.resizeColumnsToContents();
    view.show();
    // Lets the layout and the first paint that show() queued take place before the grab.
    QApplication::processEvents();
    const QImage image = view.grab().toImage();
    // The text is already on stdout by now, so a picture that fails to save shows in the exit code
    // and on stderr.
    if (!image.save(QString::fromStdString(png), "PNG")) {
      std::cerr << "kivtool: the picture could not be written to " << png << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("auction-table", kUsage, "an auction table of a house summary as the Auctions page shows it",
                cmd_table);
