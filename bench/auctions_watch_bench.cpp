// Saving a watchlist entry by name: resolving a typed fragment over a
// 100,000-entry item catalog, beside `grep -c -i -F` over the same names
// (one name a line), spawned in the same run. Target: at least as fast.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_compare.h"
#include "bench_qt.h"
#include "market/page/item_resolve.h"
#include "testsupport/tempdir.h"

namespace {

// Both sides search the same names: resolve_item gets the snapshot's catalog in process, and grep
// reads the identical text from a file written once. The catalog is built on first use, before
// either timer starts. Each side's best time is kept under its label, and note_targets pairs the
// two labels so that the ratio can be printed after the runs.
const char* const kWords[] = {"Copper",  "Silver", "Golden", "Linen",   "Wool",  "Silk",   "Mageweave", "Runecloth",
                              "Ore",     "Bar",    "Dust",   "Essence", "Shard", "Potion", "Elixir",    "Flask",
                              "Leather", "Hide",   "Scale",  "Herb",    "Bloom", "Root",   "Leaf",      "Stone"};

struct Catalog {
  kivtest::TempDir tmp;
  kiv::AuctionSnapshot snapshot;
  std::string names_file;

  Catalog() {
    snapshot.catalog.emplace();
    auto& items = snapshot.catalog->items;
    items.reserve(100000);
    std::string all;
    unsigned seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7fff;
    };
    for (long long id = 1; id <= 100000; ++id) {
      qv::V2CatalogItem c;
      c.item_id = id;
      // The trailing number differs between ids, since 1000003 is prime and larger than the ids
      // here: id 1 gives 7919, id 127 gives 1005713 % 1000003 = 5710.
      c.name = std::string(kWords[next() % 24]) + " " + kWords[next() % 24] + " of the " + kWords[next() % 24] + " " +
               std::to_string(id * 7919 % 1000003);
      // No word in kWords contains the fragment, so this is the only match. The random words are
      // still drawn above, which leaves the later names unchanged.
      if (id == 77777) c.name = "Heart of the Wild Quillfeather";  // the one the fragment names
      all += c.name;
      all += '\n';
      items.push_back(std::move(c));
    }
    names_file = tmp.write("names.txt", all);
  }
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

const QString kFragment = QStringLiteral("QUILLFEATHER");

void BM_ResolveItem(benchmark::State& state) {
  Catalog& c = catalog();
  kivbench::timed(state, "resolve_item", [&] {
    const long long id = kivui::auc::resolve_item(&c.snapshot, kFragment);
    if (id != 77777) state.SkipWithError("the fragment did not resolve");
    benchmark::DoNotOptimize(id);
  });
}
BENCHMARK(BM_ResolveItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// grep exits with 1 when it counts no line, so a names file without the fragment fails the run
// instead of yielding a time.
void BM_GrepCount(benchmark::State& state) {
  Catalog& c = catalog();
  kivbench::timed_command(state, "grep -c -i -F",
                          "grep -c -i -F '" + kFragment.toStdString() + "' '" + c.names_file + "' > /dev/null");
}
BENCHMARK(BM_GrepCount)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Both labels must equal those given to the timers, or print_ratios passes over the pair.
void note_targets() { kivbench::ratios().push_back({"resolve_item", "grep -c -i -F", "at most 1"}); }

}  // namespace

KIVBENCH_MAIN({.start = kivbench::core_app, .before = note_targets})
