// Profit and loss and the CSV export of a ledger of 200,000 rows (20
// characters, 2,000 items, a year of days), first-in-first-out, all time.
// compute_portfolio beside sqlite3 (spawned) answering a per-item GROUP BY of
// revenue, spent and deposits over the same rows in a prepared database;
// export_portfolio_csv beside python3's csv.writer writing the same cells.
// Targets: portfolio at most 1.0 of sqlite3; CSV at most 0.33 of python3.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_ledger.h"
#include "market/ledger_csv.h"
#include "market/portfolio.h"

namespace {

struct Setup {
  std::vector<qv::LedgerCharacter> chars;
  std::string db;
  std::string csv;
  std::string script;
};

const Setup& setup() {
  static const Setup s = [] {
    Setup x;
    const std::string root = (std::filesystem::temp_directory_path() / "kiv-portfolio-bench").string();
    kivbench::BenchLedger ledger = kivbench::make_bench_ledger(root);
    x.chars = std::move(ledger.chars);
    x.db = ledger.db;
    qv::PortfolioFilter all;
    all.window = qv::PnlWindow::AllTime;
    x.csv = root + "/ledger.csv";
    std::ofstream(x.csv, std::ios::binary) << qv::export_portfolio_csv(x.chars, all, 1800000000, nullptr, false);
    // Python reads the cells untimed, then times only the writing.
    x.script = root + "/write.py";
    std::ofstream(x.script) << "import csv,io,sys,time\n"
                               "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                               "t=time.perf_counter()\n"
                               "out=io.StringIO()\n"
                               "csv.writer(out,lineterminator='\\r\\n').writerows(rows)\n"
                               "print((time.perf_counter()-t)*1000)\n";
    return x;
  }();
  return s;
}

void BM_ComputePortfolio(benchmark::State& state) {
  const Setup& s = setup();
  qv::PortfolioFilter all;
  all.window = qv::PnlWindow::AllTime;
  kivbench::timed(state, "compute_portfolio", [&] {
    auto r = qv::compute_portfolio(s.chars, all, 1800000000, qv::CostBasis::Fifo, 10);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ComputePortfolio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Sqlite3GroupBy(benchmark::State& state) { kivbench::sqlite3_group_by(state, setup().db); }
BENCHMARK(BM_Sqlite3GroupBy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_ExportCsv(benchmark::State& state) {
  const Setup& s = setup();
  qv::PortfolioFilter all;
  all.window = qv::PnlWindow::AllTime;
  kivbench::timed(state, "export_portfolio_csv", [&] {
    auto text = qv::export_portfolio_csv(s.chars, all, 1800000000, nullptr, false);
    benchmark::DoNotOptimize(text);
  });
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_PythonCsvWriter(benchmark::State& state) {
  const Setup& s = setup();
  for (auto _ : state) {
    FILE* p = popen(("/usr/bin/python3 '" + s.script + "' '" + s.csv + "'").c_str(), "r");
    double ms = -1;
    if (!p || std::fscanf(p, "%lf", &ms) != 1) state.SkipWithError("python3 failed");
    if (p) pclose(p);
    state.SetIterationTime(ms / 1000);
    kivbench::note_ms("python3 csv.writer", ms);
  }
}
BENCHMARK(BM_PythonCsvWriter)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

const bool kRatios = [] {
  kivbench::ratios().push_back({"compute_portfolio", "sqlite3 group by", "at most 1.0"});
  kivbench::ratios().push_back({"export_portfolio_csv", "python3 csv.writer", "at most 0.33"});
  return true;
}();

}  // namespace

KIVBENCH_MAIN()
