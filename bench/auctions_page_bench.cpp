// The Auctions page switching its P&L window (fill_portfolio: profit and loss
// first-in-first-out over a 200,000-row ledger of 20 characters, tiles,
// chart and winner and loser tables), beside sqlite3 (spawned in the same
// run) answering the per-item GROUP BY of revenue, spent and deposits over
// the same rows in a prepared database. Target: no slower than sqlite3.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_ledger.h"
#include "bench_qt.h"
#include "market/auction_desk.h"
#include "market/page/auctions_page.h"
#include "testsupport/qt/qt_app.h"

namespace {

struct Setup {
  std::shared_ptr<const kiv::PortfolioData> portfolio;
  std::string db;
};

const Setup& setup() {
  static const Setup s = [] {
    Setup x;
    const std::string root = (std::filesystem::temp_directory_path() / "kiv-auctions-page-bench").string();
    kivbench::BenchLedger ledger = kivbench::make_bench_ledger(root);
    auto data = std::make_shared<kiv::PortfolioData>();
    data->characters = std::move(ledger.chars);
    x.db = ledger.db;
    x.portfolio = std::move(data);
    return x;
  }();
  return s;
}

kivui::auc::AuctionsPage& page() {
  static kivui::auc::AuctionsPage* p = [] {
    auto* pg = new kivui::auc::AuctionsPage(kivui::auc::AuctionsPage::Callbacks{});
    pg->resize(1280, 800);
    pg->set_portfolio(setup().portfolio, 1800000000);
    return pg;
  }();
  return *p;
}

void BM_SwitchPnlWindow(benchmark::State& state) {
  kivui::auc::AuctionsPage& p = page();
  for (auto _ : state) {
    state.PauseTiming();
    p.set_pnl_window(qv::PnlWindow::Last7Days);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    p.set_pnl_window(qv::PnlWindow::AllTime);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    kivbench::note_ms("fill_portfolio (all time)", s * 1000);
  }
}
BENCHMARK(BM_SwitchPnlWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Sqlite3GroupBy(benchmark::State& state) { kivbench::sqlite3_group_by(state, setup().db); }
BENCHMARK(BM_Sqlite3GroupBy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const bool kRatios = [] {
  kivbench::ratios().push_back({"fill_portfolio (all time)", "sqlite3 group by", "at most 1.0"});
  return true;
}();

}  // namespace

KIVBENCH_MAIN({.start = kivbench::widgets_app(kivtest::QtScreen::Offscreen)})
