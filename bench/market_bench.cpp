// The market answer reader and the market cache's summary getter on a
// generated house summary at the 48 MiB answer limit (100,000 rows with
// 30-point spark lines), each beside Debian's python3 json module on the
// same file in the same run:
//   reader: python3 -c 'import json,sys; json.load(open(sys.argv[1]))'
//   getter: python3 -c 'import json,sys; json.dumps(json.load(open(sys.argv[1])))'
// The getter reads the kept copy without a fetcher: read, purge, normalise,
// compare with the kept text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "compare_with.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_market.h"
#include "market/market_answers.h"
#include "market/market_text.h"
#include "prices/price_config.h"

namespace {

// Builds one large generated summary and times two ways of reading it: parsing the JSON text held
// in memory, and asking the market object for the copy kept in a store. The two benchmarks and the
// closing ratio report share one fixture, which writes the text both as a plain file for python3
// and as a kept copy. All stamps hang on this fixed time instead of the clock, so the kept copy is
// 60 seconds old in each run. The report deletes the fixture's folder, so it has to run last.
constexpr double kNow = 1700000000;

qv::V2Summary make_summary() {
  qv::V2Summary s;
  s.region = "eu";
  s.id = "12-horde";
  s.faction = "Horde";
  s.name = "Frost Hollow";
  s.updated = kNow - 600;
  unsigned seed = 777;
  // The fixed seed makes each run produce the same rows, and unsigned overflow wraps by
  // definition. The result has 28 bits, 0 to 268435455, and is widened because the products below
  // outgrow 32 bits: times 53 it can reach 14227079115. Each call advances the shared seed, so
  // adding or moving one changes every value drawn after it.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<long long>((seed >> 4) & 0xFFFFFFF);
  };
  s.items.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    qv::V2SummaryItem r;
    // Steps of 97 keep the ids distinct, from 1 up to 9699904 for the last row.
    r.item_id = 1 + i * 97;
    r.lowest = next() * 37;
    r.market = next() * 41;
    r.mid_low = next() * 29;
    r.mid_high = next() * 43;
    r.supply = next() % 100000;
    r.listings = next() % 5000;
    // A remainder of 0 gives -10000 and 20000 gives 10000, so falls and rises both occur; the
    // signed result of next() is what lets this go below zero.
    r.change_24h_bps = next() % 20001 - 10000;
    r.change_7d_bps = next() % 20001 - 10000;
    r.change_30d_bps = next() % 20001 - 10000;
    r.avg_14d = next() * 39;
    r.avg_30d = next() * 38;
    r.low_30d = next() * 17;
    r.high_30d = next() * 53;
    r.volatility_bps = next() % 90000;
    r.turnover_24h = next() % 300000;
    // These 30 points are most of a row's 46 numbers, so this count largely sets the size of the
    // text.
    for (int k = 0; k < 30; ++k) r.spark.push_back(next() * 3);
    s.items.push_back(std::move(r));
  }
  return s;
}

struct Fixture {
  std::string dir;
  std::string answer_path;
  std::string answer;
  // Declared before the store, which holds a bare pointer to it, so that it is destroyed after the
  // store.
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  std::unique_ptr<qv::KivStore> store;

  Fixture() {
    dir = (std::filesystem::temp_directory_path() / "kiv-market-bench").string();
    // Clears what an interrupted run left behind, since only print_figures removes the folder at
    // the end.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    answer = qv::v2_summary_json(make_summary());
    answer_path = dir + "/summary.json";
    qv::replace_file_durable(*fs, answer_path, answer);
    store = std::make_unique<qv::KivStore>(fs.get(), dir + "/data");
    qv::AuctionMarket m(false, *fs, store.get());
    // kNow - 600 repeats the summary's own updated time, and the last stamp lies 29 days before
    // that.
    qv::AuctionMarket::Kept k{"\"bench\"", answer, kNow - 60, kNow - 600, kNow - 600 - 29 * 86400};
    // The region and id must match those the getter asks for, or it would not find this copy.
    m.write_file(qv::AuctionMarket::summary_file("eu", "12-horde"), k);
    std::printf("summary: %zu bytes (cap %zu), %s\n", answer.size(), qv::kV2SummaryMaxBytes, answer_path.c_str());
  }
};

// Built on the first call, which each caller makes before its timing starts, and then reused.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SummaryReader(benchmark::State& state) {
  const std::string& text = fixture().answer;
  for (auto _ : state) {
    auto s = qv::v2_summary_from_answer(text, "12-horde");
    if (!s || s->items.size() != 100000) state.SkipWithError("the summary did not read");
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SummaryReader)->Unit(benchmark::kMillisecond);

void BM_SummaryGetterFromKeptCopy(benchmark::State& state) {
  Fixture& f = fixture();
  qv::AuctionMarket m(true, *f.fs, f.store.get());
  qv::PriceConfigRead config;
  config.endpoint = qv::default_price_endpoint();
  for (auto _ : state) {
    // With no fetcher passed, the record can only come from the kept copy; the check below
    // confirms it.
    auto r = m.summary(config, "eu", "12-horde", nullptr, kNow, 3600);
    if (!r.record || !r.from_cache) state.SkipWithError("the kept copy did not serve");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SummaryGetterFromKeptCopy)->Unit(benchmark::kMillisecond);

void print_figures() {
  Fixture& f = fixture();
  // Quoted for the shell, so a temporary folder with spaces in its path stays one argument.
  const std::string file = "'" + f.answer_path + "'";
  const double reader = kivbench::median_seconds([&] { qv::v2_summary_from_answer(f.answer, "12-horde"); }, 5);
  // This time covers a whole command, with interpreter start and file read, while the reader above
  // parses text already in memory.
  const double python_load = kivbench::median_command_seconds(
      "/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + file, 5);
  kivbench::print_ratio("v2_summary_from_answer, 48 MiB summary", reader, "python3 json.load", python_load, 0.5);

  qv::AuctionMarket m(true, *f.fs, f.store.get());
  qv::PriceConfigRead config;
  config.endpoint = qv::default_price_endpoint();
  const double getter = kivbench::median_seconds([&] { m.summary(config, "eu", "12-horde", nullptr, kNow, 3600); }, 5);
  const double python_both = kivbench::median_command_seconds(
      "/usr/bin/python3 -c 'import json,sys; json.dumps(json.load(open(sys.argv[1])))' " + file, 5);
  kivbench::print_ratio("summary() on a kept 48 MiB copy", getter, "python3 json.load + json.dumps", python_both, 1.0);
  std::filesystem::remove_all(f.dir);
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
