// A price pass between hourly tries (nothing downloaded) over 6 kept house
// tables of 100,000 rows with "Prices.lua" already up to date, against
// Debian's python3 loading the 6 kept copies with json.load, in the same run.
// The files are made in a temporary folder that is removed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_houses.h"
#include "compare_with.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/price_keeper.h"
#include "prices/price_config.h"

namespace {

constexpr double kNow = 1700000000;
constexpr int kTables = 6;
constexpr int kRows = 100000;

// The members are destroyed in reverse order, so fs and clock outlive the store, which is given a
// raw pointer to fs. A new member that uses fs belongs below it.
struct Setup {
  std::string root;
  std::string data;
  qv::WowFlavor flavor;
  std::vector<std::string> realms;
  std::vector<std::string> copies;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  std::unique_ptr<qv::IClock> clock = qv::make_system_clock();
  std::unique_ptr<qv::KivStore> store;
  qv::PriceConfigRead config;

  Setup() {
    root = (std::filesystem::temp_directory_path() / ("kiv-price-pass-bench-" + std::to_string(::getpid()))).string();
    data = root + "/data";
    flavor = {qv::Flavor::Forever, root + "/World of Warcraft/_forever_"};
    fs->make_dirs(flavor.dir + "/Interface/AddOns");
    fs->make_dirs(data + "/price-houses");
    store = std::make_unique<qv::KivStore>(fs.get(), data);
    // House h is paired with realm "Realm h" and kept file us-h-horde.json, so h = 3 gives "Realm
    // 3" and us-3-horde.json. All six tables share one shape, whose updated time lies 1,000 below
    // kNow.
    for (int h = 1; h <= kTables; ++h) {
      const std::string realm = "Realm " + std::to_string(h);
      realms.push_back(realm);
      kivbench::HouseTableShape shape;
      shape.rows = kRows;
      shape.updated = 1699999000;
      shape.hash_step = 977;
      shape.item_step = 7;
      shape.lowest_base = 1;
      shape.lowest_span = 50000000;
      shape.market_base = 2;
      shape.market_span = 60000000;
      shape.supply_shift = 40;
      shape.supply_span = 5000;
      const std::string body = kivbench::house_table_text(h, shape, realm);
      const std::string path = data + "/price-houses/us-" + std::to_string(h) + "-horde.json";
      qv::replace_file_durable(*fs, path, body);
      copies.push_back(path);
    }
    // The .invalid ending is reserved and belongs to no real host, so this endpoint can never name
    // a live price service.
    config.endpoint = "https://prices.invalid";
    // The first pass writes the file; later ones find it up to date.
    const qv::PricePass first = pass();
    std::fprintf(stderr, "setup: %d houses, %d file written, folder %s\n", first.houses, first.files_written,
                 root.c_str());
  }
  ~Setup() { fs->remove_all(root); }

  // The keeper is built anew for each pass, so nothing held in the keeper object itself carries
  // over; what links one pass to the next is the store, the files and the fixed kNow.
  qv::PricePass pass() const {
    const qv::PriceKeeper keeper(*fs, *store, *clock);
    return keeper.run(flavor, realms, config, nullptr, kNow, false);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The timed case is the one where all 6 houses are found and nothing is written. A pass that wrote
// a file or failed on one would measure other work, so it ends the run instead of giving a figure.
void one_pass() {
  const qv::PricePass p = setup().pass();
  if (p.houses != kTables || p.files_written != 0 || p.files_failed != 0) std::abort();
  benchmark::DoNotOptimize(p);
}

void BM_PricePassBetweenTries(benchmark::State& state) {
  for (auto _ : state) one_pass();
}
BENCHMARK(BM_PricePassBetweenTries)->Unit(benchmark::kMillisecond);

// Both sides are medians of 7 runs over the same six files. The single quotes keep each path one
// shell argument even if the temporary folder's name holds a space.
void print_figures() {
  std::string files;
  for (const auto& c : setup().copies) files += " '" + c + "'";
  const double ours = kivbench::median_seconds(one_pass, 7);
  const double python = kivbench::median_command_seconds(
      "/usr/bin/python3 -c 'import json,sys; [json.load(open(f)) for f in sys.argv[1:]]'" + files, 7);
  kivbench::print_ratio("price pass between tries, 6 kept tables of 100,000 rows", ours,
                        "python3 json.load of the 6 copies", python, 0.75);
}

}  // namespace

// Calling setup() first keeps the writing of the six tables and the first pass out of the timed
// loop, as the function-local static would otherwise be built inside the first timed pass.
KIVBENCH_MAIN({.before = [] { setup(); }, .after = print_figures})
