// Reading the WoW Forever profession table from its zstd resource and
// loading it, against lua5.1's dofile of the same plain text (target: at most
// 0.5 times lua5.1). Prints both times and the ratio after the benchmarks, and
// the read and the load apart. The ratio sets processor time beside processor
// time, as lua5.1's os.clock() gives its side; our wall time is printed too. A fresh text per round lets glibc trim and
// fault the heap again each time; MALLOC_TRIM_THRESHOLD_=1000000000 shows the
// warm-heap figure.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "bench_compare.h"
#include "prof_bench_common.h"
#include "professions/prof_data.h"

namespace {

// The resource's bytes as Qt gives them, loaded where they lie: as the
// Profession planner page reads its tables.
QByteArray resource_bytes() {
  QFile f(QStringLiteral(":/professions/professions-forever.lua"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string_view view_of(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

void read_and_load() {
  const QByteArray bytes = resource_bytes();
  const kiv::ProfDataResult r = kiv::load_prof_data(view_of(bytes));
  benchmark::DoNotOptimize(r.data.has_value());
}

void BM_ForeverTableFromResource(benchmark::State& state) {
  for (auto _ : state) read_and_load();
}
BENCHMARK(BM_ForeverTableFromResource)->Unit(benchmark::kMillisecond);

void print_figures() {
  // The two sides in turn, three times each, so that a busy spell of the
  // machine does not fall on one side alone; the best of each is kept.
  const std::string table = profbench::resource_text("professions-forever.lua");
  double ours = 1e9, lua = 1e9;
  for (int pass = 0; pass < 3; ++pass) {
    ours = std::min(ours, profbench::best_cpu_seconds(read_and_load, 10));
    const double l = profbench::lua_dofile_seconds(table, 10);
    lua = l < 0 ? l : std::min(lua, l);
    if (l < 0) break;
  }
  const double wall = profbench::best_seconds(read_and_load);
  QByteArray bytes;
  const double read = profbench::best_seconds([&] { bytes = resource_bytes(); });
  const double load =
      profbench::best_seconds([&] { benchmark::DoNotOptimize(kiv::load_prof_data(view_of(bytes)).data.has_value()); });
  std::printf("of which: resource read %.3f ms, load_prof_data %.3f ms\n", read * 1e3, load * 1e3);
  std::printf(
      "forever table: resource + load_prof_data %.3f ms processor time (%.3f ms wall), lua5.1 dofile %.3f ms "
      "processor time, ratio %.3f (target <= 0.5)\n",
      ours * 1e3, wall * 1e3, lua * 1e3, lua > 0 ? ours / lua : -1.0);
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
