// The screener table's model: set_rows of 50,000 rows followed by proxy sorts
// on Item and on Deal, beside a plain QStandardItemModel holding the same
// rows' display texts and sort values, sorted on the same columns by a plain
// QSortFilterProxyModel, built in the same run. Target: at most 1.5x.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_qt.h"
#include "compare_with.h"
#include "market/page/market_model.h"
#include "testsupport/qt/qt_app.h"

namespace {

using kivui::auc::MarketCol;
using kivui::auc::MarketModel;
using kivui::auc::SortProxy;

std::vector<qv::ScreenerRow> make_rows() {
  std::vector<qv::ScreenerRow> rows;
  std::uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int id = 1; id <= 50000; ++id) {
    qv::ScreenerRow r;
    r.item_id = id;
    r.name = (next() % 2 ? "Item " : "item ") + std::to_string(next() % 100000);
    r.lowest = 100 + next() % 100000;
    r.market = r.lowest;
    r.units = next() % 500;
    if (next() % 4) r.deal_14d = (static_cast<double>(next() % 2000) - 1000) / 10;
    r.change_24h = (static_cast<double>(next() % 2000) - 1000) / 10;
    for (int k = 0; k < 30; ++k) r.spark.push_back(r.lowest + k);
    rows.push_back(std::move(r));
  }
  return rows;
}

const std::vector<qv::ScreenerRow>& rows() {
  static const std::vector<qv::ScreenerRow> r = make_rows();
  return r;
}

void ours() {
  MarketModel model(MarketModel::screener_columns());
  SortProxy proxy;
  proxy.setSourceModel(&model);
  model.set_rows(rows());
  proxy.sort(model.column_of(MarketCol::Item), Qt::AscendingOrder);
  proxy.sort(model.column_of(MarketCol::Deal), Qt::DescendingOrder);
  benchmark::DoNotOptimize(proxy.rowCount());
}

// The same rows' item and deal cells as texts with their sort values.
void plain() {
  QStandardItemModel model(0, 2);
  QSortFilterProxyModel proxy;
  proxy.setSortRole(Qt::UserRole + 1);
  proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
  proxy.setSourceModel(&model);
  QList<QStandardItem*> items;
  for (const qv::ScreenerRow& r : rows()) {
    auto* name = new QStandardItem(QString::fromStdString(r.name));
    name->setData(QString::fromStdString(r.name).toLower(), Qt::UserRole + 1);
    auto* deal = new QStandardItem(r.deal_14d ? kivui::auc::deal_text(*r.deal_14d) : kivui::auc::kNoValue);
    if (r.deal_14d) deal->setData(*r.deal_14d, Qt::UserRole + 1);
    model.appendRow({name, deal});
  }
  proxy.sort(0, Qt::AscendingOrder);
  proxy.sort(1, Qt::DescendingOrder);
  benchmark::DoNotOptimize(proxy.rowCount());
}

void BM_MarketModel(benchmark::State& state) {
  rows();
  for (auto _ : state) ours();
}
BENCHMARK(BM_MarketModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainModel(benchmark::State& state) {
  rows();
  for (auto _ : state) plain();
}
BENCHMARK(BM_PlainModel)->Unit(benchmark::kMillisecond)->Iterations(3);

void print_figures() {
  rows();
  const double a = kivbench::median_seconds(ours, 3);
  const double b = kivbench::median_seconds(plain, 3);
  kivbench::print_ratio("set_rows of 50,000 rows and sorts on Item and Deal", a, "QStandardItemModel", b, 1.5);
}

}  // namespace

KIVBENCH_MAIN({.start = kivbench::widgets_app(kivtest::QtScreen::Offscreen), .after = print_figures})
