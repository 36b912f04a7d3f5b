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
#include "market/auction_desk.h"
#include "market/page/auctions_page.h"

namespace {

struct Setup {
  std::shared_ptr<const kiv::PortfolioData> portfolio;
  std::string db;
};

const Setup& setup() {
  static const Setup s = [] {
    Setup x;
    const std::string root = (std::filesystem::temp_directory_path() / "kiv-auctions-page-bench").string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    const std::string sql_path = root + "/rows.sql";
    std::ofstream sql(sql_path);
    sql << "PRAGMA journal_mode=OFF;\nCREATE TABLE r(kind INT, item INT, price INT, received INT, deposit INT);\n"
           "BEGIN;\n";
    auto data = std::make_shared<kiv::PortfolioData>();
    for (int c = 0; c < 20; ++c) {
      qv::LedgerCharacter ch;
      ch.flavor = "_forever_";
      ch.account = "ACC";
      ch.realm = "Realm" + std::to_string(c % 4);
      ch.character = "Char" + std::to_string(c);
      ch.faction = c % 2 ? "Horde" : "Alliance";
      for (int i = 0; i < 10000; ++i) {
        const std::uint32_t r = next();
        qv::LedgerRow row;
        row.time = 1700000000 + static_cast<double>(r % (365 * 86400));
        row.item_id = 2000 + r % 2000;
        row.quantity = 1 + r % 20;
        row.price = r % 90000;
        row.item_name = "Item " + std::to_string(row.item_id);
        if (i % 10 < 5) {
          row.kind = qv::LedgerKind::sold;
          row.received = r % 3 ? row.price * 95 / 100 : 0;
          row.counterparty = "Buyer" + std::to_string(r % 500);
          ch.sold.push_back(row);
        } else if (i % 10 < 9) {
          row.kind = qv::LedgerKind::bought;
          row.counterparty = "Seller" + std::to_string(r % 500);
          ch.bought.push_back(row);
        } else {
          row.kind = qv::LedgerKind::unsold;
          row.deposit = r % 300;
          row.reason = r % 2 ? "c" : "";
          ch.unsold.push_back(row);
        }
        sql << "INSERT INTO r VALUES(" << static_cast<int>(row.kind) << "," << row.item_id << "," << row.price << ","
            << row.received << "," << row.deposit << ");\n";
      }
      data->characters.push_back(std::move(ch));
    }
    sql << "COMMIT;\n";
    sql.close();
    x.db = root + "/rows.db";
    if (std::system(("sqlite3 '" + x.db + "' < '" + sql_path + "'").c_str()) != 0)
      std::fprintf(stderr, "sqlite3 failed\n");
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
    p.set_pnl_window(qv::PnlWindow::last_7_days);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    p.set_pnl_window(qv::PnlWindow::all_time);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    kivbench::note_ms("fill_portfolio (all time)", s * 1000);
  }
}
BENCHMARK(BM_SwitchPnlWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Sqlite3GroupBy(benchmark::State& state) {
  const Setup& s = setup();
  kivbench::timed_command(state, "sqlite3 group by",
                          "sqlite3 '" + s.db +
                              "' 'SELECT item, SUM(CASE WHEN kind=0 AND received>0 THEN received ELSE 0 END), "
                              "SUM(CASE WHEN kind=1 THEN price ELSE 0 END), SUM(CASE WHEN kind=2 THEN deposit ELSE 0 "
                              "END) FROM r GROUP BY item;' > /dev/null");
}
BENCHMARK(BM_Sqlite3GroupBy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const bool kRatios = [] {
  kivbench::ratios().push_back({"fill_portfolio (all time)", "sqlite3 group by", "at most 1.0"});
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kivbench::print_ratios();
  return 0;
}
