// Reading the WoW Forever profession table from its zstd resource and
// loading it, against lua5.1's dofile of the same plain text (target: at most
// 0.5 times lua5.1). Prints both times and the ratio after the benchmarks, and
// the read and the load apart. A fresh text per round lets glibc trim and
// fault the heap again each time; MALLOC_TRIM_THRESHOLD_=1000000000 shows the
// warm-heap figure.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

#include "bench_compare.h"
#include "prof_bench_common.h"
#include "professions/prof_data.h"

namespace {

void read_and_load() {
  const std::string text = profbench::resource_text("professions-forever.lua");
  const kiv::ProfDataResult r = kiv::load_prof_data(text);
  benchmark::DoNotOptimize(r.data.has_value());
}

void BM_ForeverTableFromResource(benchmark::State& state) {
  for (auto _ : state) read_and_load();
}
BENCHMARK(BM_ForeverTableFromResource)->Unit(benchmark::kMillisecond);

void print_figures() {
  const double ours = profbench::best_seconds(read_and_load);
  std::string text;
  const double read = profbench::best_seconds([&] { text = profbench::resource_text("professions-forever.lua"); });
  const double load =
      profbench::best_seconds([&] { benchmark::DoNotOptimize(kiv::load_prof_data(text).data.has_value()); });
  std::printf("of which: resource read %.3f ms, load_prof_data %.3f ms\n", read * 1e3, load * 1e3);
  const double lua = profbench::lua_dofile_seconds(profbench::resource_text("professions-forever.lua"));
  std::printf("forever table: resource + load_prof_data %.3f ms, lua5.1 dofile %.3f ms, ratio %.3f (target <= 0.5)\n",
              ours * 1e3, lua * 1e3, lua > 0 ? ours / lua : -1.0);
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
