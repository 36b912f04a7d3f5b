// The Auctions page taking a snapshot of 30,000 items (set_snapshot: header,
// overview, item list and its fit, screener, crafts, watchlist, portfolio)
// and painting its screener, beside a QTableView over a QStandardItemModel of
// the same 30,000 rows x 10 text columns, reset and painted at the same size
// in the same run. Two snapshots of different houses alternate, so each one
// is a market change. Target: at most 2x.
#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_qt.h"
#include "market/auction_desk.h"
#include "market/money_text.h"
#include "market/page/auctions_page.h"
#include "testsupport/qt/qt_app.h"

namespace {

constexpr int kItems = 30000;
// A fixed time, so that the snapshots do not change from run to run.
constexpr double kNow = 1700000000;

// Builds one house's snapshot with the same contents on every run, as the house id alone picks the
// seed. The catalog, summary and screener are filled in one loop, so they agree on ids, names and
// prices.
std::shared_ptr<const kiv::AuctionSnapshot> make_snapshot(const std::string& house) {
  auto s = std::make_shared<kiv::AuctionSnapshot>();
  std::uint32_t seed = house == "h1" ? 11 : 29;
  // Unsigned arithmetic wraps at 32 bits, which the generator relies on. The low 8 bits are
  // dropped because they repeat after few steps. Seed 11 becomes 3548745448, and the first draw is
  // 13862286.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  static const char* const cats[] = {"Herbs",           "Ore & Bars", "Consumables", "Enchants", "Trade Goods",
                                     "Equipment (BoE)", "Recipes",    "Containers",  "Other"};
  s->now = kNow;
  s->region = "eu";
  s->house_id = house;
  qv::V2Houses hs;
  // The ids h0 to h39 include h1 and h2, the two houses the fixture asks for.
  for (int h = 0; h < 40; ++h) {
    qv::V2HouseInfo info;
    info.id = "h" + std::to_string(h);
    info.name = "House " + std::to_string(h);
    info.faction = h % 2 ? "Horde" : "Alliance";
    info.item_count = 1000 + h;
    hs.houses.push_back(info);
  }
  s->houses = hs;
  qv::V2Catalog cat;
  qv::V2Summary sum;
  sum.id = house;
  sum.updated = kNow - 900;
  for (int i = 0; i < kItems; ++i) {
    const long long id = 1000 + i;
    // One draw per item feeds all its figures through different remainders. With 13862286 the
    // first item of h1 is named "Item name 62286", has quality 0 and a lowest price of 100 +
    // 362286 = 362386.
    const std::uint32_t r = next();
    cat.items.push_back({id, "Item name " + std::to_string(r % 100000), cats[i % 9], "", static_cast<int>(r % 6), 0});
    qv::V2SummaryItem row;
    row.item_id = id;
    row.lowest = 100 + r % 900000;
    row.market = row.lowest + 10;
    row.supply = r % 5000;
    row.listings = 1 + r % 300;
    // The cast comes before the subtraction because r is unsigned and a small remainder minus 1500
    // would wrap to a huge number. The range is -1500 to 1499, which the screener row shows as -15
    // to 14.99.
    row.change_24h_bps = static_cast<long long>(r % 3000) - 1500;
    sum.items.push_back(row);
    qv::ScreenerRow sr;
    sr.item_id = id;
    sr.name = cat.items.back().name;
    sr.category = cats[i % 9];
    sr.quality = static_cast<int>(r % 6);
    sr.lowest = row.lowest;
    sr.market = row.market;
    sr.units = row.supply;
    sr.listings = row.listings;
    sr.change_24h = static_cast<double>(row.change_24h_bps) / 100;
    sr.deal_14d = static_cast<double>(r % 400) / 10 - 20;
    for (int k = 0; k < 30; ++k) sr.spark.push_back(row.lowest + k * 3);
    s->screener.push_back(std::move(sr));
  }
  // Moved only after the loop, since each screener row reads its name back from cat.items.
  s->catalog = std::move(cat);
  s->summaries = {std::move(sum)};
  s->has_summary = true;
  s->change_24h_ready = true;
  s->change_7d_ready = true;
  s->item_count = kItems;
  // The size must match the number of names in cats, which the next loop reads by the same index.
  s->heat.resize(9);
  for (int c = 0; c < 9; ++c) s->heat[c] = {cats[c], 3000, 1e9, 1e5, 1.5 * c - 4, 0.5, 1000 + c, 0, 2.0, 0};
  // Rows are picked by position, not by their change, so a riser here may well have a negative
  // one.
  for (int k = 0; k < 8; ++k) {
    s->risers.push_back(s->screener[static_cast<std::size_t>(k)]);
    s->fallers.push_back(s->screener[static_cast<std::size_t>(100 + k)]);
  }
  // Ids run from 1000 to 1343 in steps of 7, so each one is an item of the catalog.
  for (int w = 0; w < 50; ++w) s->watchlist.push_back({1000 + w * 7, house, 5000, 0, "", true});
  return s;
}

struct Fixture {
  std::shared_ptr<const kiv::AuctionSnapshot> a, b;
  std::unique_ptr<kivui::auc::AuctionsPage> page;
  std::unique_ptr<QStandardItemModel> model;
  std::unique_ptr<QTableView> table;
};

// Built on the first call, not as a global, because Qt widgets can only be made once a
// QApplication exists. The page and the table get the same size, so both sides paint the same
// area.
Fixture& fixture() {
  // Left to the end of the process: the widgets must not outlive the application.
  static Fixture& f = *[] {
    auto* x = new Fixture;
    x->a = make_snapshot("h1");
    x->b = make_snapshot("h2");
    x->page = std::make_unique<kivui::auc::AuctionsPage>(kivui::auc::AuctionsPage::Callbacks{});
    x->page->resize(1280, 800);
    x->page->show_view(kivui::auc::AuctionsPage::View::Screener);
    x->page->show();
    x->model = std::make_unique<QStandardItemModel>();
    x->table = std::make_unique<QTableView>();
    x->table->setModel(x->model.get());
    x->table->resize(1280, 800);
    x->table->show();
    QApplication::processEvents();
    return x;
  }();
  return f;
}

void ours(bool first) {
  Fixture& f = fixture();
  f.page->set_snapshot(first ? f.a : f.b);
  QApplication::processEvents();  // the item list's fit, queued to the next turn
  // grab() renders the widget into a pixmap, so painting is part of the work measured.
  benchmark::DoNotOptimize(f.page->grab());
}

// Takes its rows from the same two snapshots as ours(), and includes the making of the texts and
// items in its work.
void plain(bool first) {
  Fixture& f = fixture();
  const kiv::AuctionSnapshot& s = first ? *f.a : *f.b;
  // A fresh model filled while no view watches it, then shown: a reset.
  auto m = std::make_unique<QStandardItemModel>(0, 10);
  for (int r = 0; r < kItems; ++r) {
    const qv::ScreenerRow& row = s.screener[static_cast<std::size_t>(r)];
    const QString texts[10] = {QString::fromStdString(row.name),
                               QString::fromStdString(row.category),
                               QString::fromStdString(qv::copper_text(row.lowest)),
                               QString::fromStdString(qv::copper_text(row.market)),
                               QString::fromStdString(kiv::grouped(row.units)),
                               QString::fromStdString(kiv::grouped(row.listings)),
                               QString::number(row.change_24h, 'f', 1),
                               QString::number(row.deal_14d.value_or(0), 'f', 1),
                               QString::number(row.volatility, 'f', 1),
                               QString::fromStdString(kiv::grouped(row.turnover))};
    QList<QStandardItem*> items;
    items.reserve(10);
    for (const QString& t : texts) items.append(new QStandardItem(t));
    m->appendRow(items);
  }
  // The view must switch before the move, which leaves m null. The assignment then deletes the
  // previous model, which the table no longer uses.
  f.table->setModel(m.get());
  f.model = std::move(m);
  QApplication::processEvents();
  benchmark::DoNotOptimize(f.table->grab());
}

void BM_SetSnapshot(benchmark::State& state) {
  // Called ahead of the timed part so that building the snapshots and widgets is not counted.
  fixture();
  bool first = true;
  kivbench::timed(state, "set_snapshot 30,000 items and paint", [&] {
    ours(first);
    // Flipping after each call means that no two calls in a row get the same house.
    first = !first;
  });
}
BENCHMARK(BM_SetSnapshot)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

void BM_PlainTable(benchmark::State& state) {
  fixture();
  bool first = true;
  kivbench::timed(state, "QStandardItemModel 30,000 x 10 reset and paint", [&] {
    plain(first);
    first = !first;
  });
}
BENCHMARK(BM_PlainTable)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// Runs during static initialization, before main, and touches no widget. The first two texts
// repeat the labels given to timed above word for word, so a label changed there must be changed
// here too.
const bool kRatios = [] {
  kivbench::ratios().push_back(
      {"set_snapshot 30,000 items and paint", "QStandardItemModel 30,000 x 10 reset and paint", "at most 2.0"});
  return true;
}();

}  // namespace

KIVBENCH_MAIN({.start = kivbench::widgets_app(kivtest::QtScreen::Offscreen)})
