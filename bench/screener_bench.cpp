// The screener over a market of 50,000 items at six houses with a
// 50,000-item catalog and 30-point spark lines: run_screener (default filter,
// sort 5 descending, no limit) plus category_heatmap, beside sqlite3
// (spawned) answering the same join in a prepared database: each row's lowest
// price at the five other houses by item id, ordered by listed value.
// Target: at most 0.5 of sqlite3.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "market/price_series.h"
#include "market/screener.h"

namespace {

// The one data set both sides answer from: the summaries and catalog are passed to the C++
// functions in memory, and db is the path of the SQLite file holding the same prices and supplies.
struct Setup {
  std::vector<qv::V2Summary> houses;
  qv::V2Catalog catalog;
  std::string db;
};

// Built on the first call and kept until the process ends. Both benchmarks call it before their
// timed part, so its cost is not measured, and the fixed seed gives the same market on every run.
const Setup& setup() {
  static const Setup s = [] {
    Setup x;
    const std::string root = (std::filesystem::temp_directory_path() / "kiv-screener-bench").string();
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::uint32_t seed = 5;
    // Steps a 32-bit generator that wraps on overflow, then returns bits 8 to 31, so 0 to
    // 16,777,215. The lowest bits of such a generator repeat after short periods, hence the shift.
    // Each call moves the sequence on, so an added or removed call changes all later values.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    const char* categories[] = {"Herbs",           "Ore & Bars", "Consumables", "Enchants", "Trade Goods",
                                "Equipment (BoE)", "Recipes",    "Containers",  "Junk"};
    for (int id = 1; id <= 50000; ++id) {
      qv::V2CatalogItem e;
      e.item_id = id;
      e.name = "Item number " + std::to_string(id);
      e.category = categories[next() % 9];
      e.quality = static_cast<int>(next() % 6);
      e.vendor_price = next() % 2000;
      x.catalog.items.push_back(std::move(e));
    }
    const std::string sql_path = root + "/market.sql";
    std::ofstream sql(sql_path);
    // One transaction around the 300,000 inserts avoids a commit for each row. WITHOUT ROWID
    // stores the rows in (house, item) order, so the join finds each row by one key search.
    sql << "PRAGMA journal_mode=OFF;\nCREATE TABLE s(house INT, item INT, lowest INT, market INT, supply INT, "
           "PRIMARY KEY(house, item)) WITHOUT ROWID;\nBEGIN;\n";
    const char* factions[] = {"Horde", "Alliance", "Neutral", "Horde", "Alliance", "Horde"};
    for (int h = 0; h < 6; ++h) {
      qv::V2Summary s;
      s.id = std::to_string(h + 1) + (h % 2 ? "-alliance" : "-horde");
      s.faction = factions[h];
      s.updated = 1700000000;
      for (int id = 1; id <= 50000; ++id) {
        qv::V2SummaryItem r;
        r.item_id = id;
        r.lowest = 1 + next() % 100000;
        r.market = r.lowest + next() % 1000;
        r.mid_high = r.market + 10;
        r.supply = next() % 5000;
        r.listings = r.supply / 3;
        // next() is unsigned, so the cast must come before the subtraction: a draw of 5 gives
        // -995, where unsigned arithmetic would wrap to 4,294,966,301.
        r.change_24h_bps = static_cast<std::int64_t>(next() % 2000) - 1000;
        r.change_7d_bps = static_cast<std::int64_t>(next() % 2000) - 1000;
        r.avg_14d = r.market;
        r.avg_30d = r.market;
        r.volatility_bps = next() % 3000;
        r.turnover_24h = next() % 100;
        for (int k = 0; k < 30; ++k) r.spark.push_back(r.market + k);
        // The house column holds h itself, 0 to 5, while the ids above start at 1.
        sql << "INSERT INTO s VALUES(" << h << "," << id << "," << r.lowest << "," << r.market << "," << r.supply
            << ");\n";
        s.items.push_back(std::move(r));
      }
      x.houses.push_back(std::move(s));
    }
    sql << "COMMIT;\n";
    // Writes out the buffered text; the shell command below reads this file while the stream
    // object still exists.
    sql.close();
    x.db = root + "/market.db";
    if (std::system(("sqlite3 '" + x.db + "' < '" + sql_path + "'").c_str()) != 0)
      std::fprintf(stderr, "sqlite3 failed\n");
    return x;
  }();
  return s;
}

void BM_ScreenerAndHeatmap(benchmark::State& state) {
  const Setup& s = setup();
  std::vector<const qv::V2Summary*> others;
  for (const auto& h : s.houses) others.push_back(&h);
  kivbench::timed(state, "run_screener + category_heatmap", [&] {
    auto rows = qv::run_screener(s.houses[0], &s.catalog, others, {}, qv::ScreenerSort::listed_value, true, 0);
    auto heat = qv::category_heatmap(s.houses[0], &s.catalog);
    // Fewer rows would mean less work than the join does, and the ratio would no longer compare
    // like with like.
    if (rows.size() != 50000) state.SkipWithError("not every row");
    benchmark::DoNotOptimize(heat);
  });
}
BENCHMARK(BM_ScreenerAndHeatmap)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Sqlite3Join(benchmark::State& state) {
  const Setup& s = setup();
  std::string q = "SELECT a.item, a.supply * a.market AS v";
  std::string joins;
  // House 0 is the base table a, so the joins start at 1. For h = 1 this adds the column o1.lowest
  // and the join "LEFT JOIN s o1 ON o1.house = 1 AND o1.item = a.item".
  for (int h = 1; h < 6; ++h) {
    const std::string t = "o" + std::to_string(h);
    q += ", " + t + ".lowest";
    joins += " LEFT JOIN s " + t + " ON " + t + ".house = " + std::to_string(h) + " AND " + t + ".item = a.item";
  }
  // The item number breaks ties in value, which makes the order definite. The query must stay free
  // of single quotes, since the shell command wraps it in them.
  q += " FROM s a" + joins + " WHERE a.house = 0 ORDER BY v DESC, a.item;";
  kivbench::timed_command(state, "sqlite3 join", "sqlite3 '" + s.db + "' '" + q + "' > /dev/null");
}
BENCHMARK(BM_Sqlite3Join)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Runs before main. The first two texts repeat the labels given to timed and timed_command above,
// so a renamed label has to change here too.
const bool kRatios = [] {
  kivbench::ratios().push_back({"run_screener + category_heatmap", "sqlite3 join", "at most 0.5"});
  return true;
}();

}  // namespace

KIVBENCH_MAIN()
