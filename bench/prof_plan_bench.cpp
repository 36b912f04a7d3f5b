// plan_profession for the largest crafting profession of the WoW Forever
// table, 1 to 300, mining on, every item auction-priced, both strategies,
// against lua5.1's dofile of the table text (target: each at most 0.1 times).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

#include "bench_compare.h"
#include "prof_bench_common.h"
#include "professions/prof_plan.h"

namespace {

// The members are initialised in the order they are declared, and each needs the one above: data
// is parsed from text, and largest is picked from data. Reordering them would read a member not
// yet built.
struct Setup {
  std::string text = profbench::resource_text("professions-forever.lua");
  kiv::ProfData data = *kiv::load_prof_data(text).data;
  std::string largest = profbench::largest_crafting(data);
  kiv::ProfPlanInput input(const char* strategy) const {
    kiv::ProfPlanInput in;
    in.profession = largest;
    in.strategy = strategy;
    in.from = 1;
    in.goal = 300;
    in.mining = true;
    // Every id gets a price, never an empty optional, from 100 to 5,099: id 12345 gives 100 + 2345
    // = 2445.
    in.auction_price = [](std::int64_t id) -> std::optional<std::int64_t> { return 100 + id % 5000; };
    return in;
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

// The input is made once, outside the loop, so only planning is timed.
void BM_Plan(benchmark::State& state, const char* strategy) {
  const kiv::ProfPlanInput in = setup().input(strategy);
  for (auto _ : state) benchmark::DoNotOptimize(kiv::plan_profession(setup().data, in).segments.size());
}
BENCHMARK_CAPTURE(BM_Plan, cheapest, "cheapest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Plan, fastest, "fastest")->Unit(benchmark::kMillisecond);

void print_figures() {
  const double lua = profbench::lua_dofile_seconds(setup().text);
  for (const char* s : {"cheapest", "fastest"}) {
    const kiv::ProfPlanInput in = setup().input(s);
    const double ours = profbench::best_seconds([&] { kiv::plan_profession(setup().data, in); });
    // Each side is the best of 20 rounds. If lua5.1 can't be run its time is -1 second, which
    // prints as -1000.000 ms with a ratio of -1.000.
    std::printf("%s %s 1-300: plan_profession %.3f ms, lua5.1 dofile %.3f ms, ratio %.3f (target <= 0.1)\n",
                setup().largest.c_str(), s, ours * 1e3, lua * 1e3, lua > 0 ? ours / lua : -1.0);
  }
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
