// The page's plan for the largest crafting profession of the WoW Forever
// table, 1 to 300, every item auction-priced, mining known: plan_for_kiv
// followed by every text of its step rows, shopping lines, summary and
// remarks, against plan_profession alone on the same planner input, in the
// same run (target: at most 1.25 times), for both strategies.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_compare.h"
#include "prof_bench_common.h"
#include "professions/prof_page_plan.h"
#include "professions/prof_plan.h"
#include "professions/prof_texts.h"

namespace {

struct Setup {
  kiv::ProfData data = *kiv::load_prof_data(profbench::resource_text("professions-forever.lua")).data;
  kiv::ProfPrices prices;
  std::string largest = profbench::largest_crafting(data);
  Setup() {
    for (const auto& [id, item] : data.items) prices.prices[id] = 100 + id % 5000;
    prices.source = "house";
    prices.faction = "Horde";
    prices.as_of = 1700000000;
  }
  kiv::ProfRequest request(const char* strategy) const {
    kiv::ProfRequest r;
    r.profession = largest;
    r.strategy = strategy;
    r.from = 1;
    r.goal = 300;
    r.saved.knows_mining = true;
    r.prices = &prices;
    return r;
  }
};

const Setup& setup() {
  static const Setup s;
  return s;
}

// Every text the page shows of the plan, as it shows them; returns their
// total length so that nothing is optimised away.
std::size_t plan_with_texts(const kiv::ProfRequest& request) {
  const kiv::ProfKivPlan plan = kiv::plan_for_kiv(setup().data, request);
  if (!plan.ok || plan.steps.empty()) std::abort();
  std::size_t n = 0;
  for (const kiv::ProfStepRow& row : plan.steps) {
    n += kiv::prof_step_skill(row).size();
    n += kiv::prof_step_what(row, plan.plan.profession).size();
    n += kiv::prof_step_materials(row).size();
    n += kiv::prof_step_cost(row).size();
  }
  for (const kiv::ProfShopLine& line : plan.shopping) {
    n += std::to_string(line.needed).size() + std::to_string(line.owned).size() + std::to_string(line.to_buy).size();
    n += kiv::prof_shop_each(line).size();
    n += kiv::prof_shop_cost(line).size();
    n += kiv::prof_shop_where(line).size();
  }
  const kiv::Words words = kiv::prof_summary_words(plan);
  n += words.headline.size();
  for (const std::string& l : words.lines) n += l.size();
  for (const std::string& l : kiv::prof_limits_words(plan)) n += l.size();
  return n;
}

// The planner input plan_for_kiv makes of the request.
kiv::ProfPlanInput planner_input(const kiv::ProfRequest& request) {
  return kiv::plan_for_kiv(setup().data, request).input;
}

void BM_PlanForKivWithTexts(benchmark::State& state, const char* strategy) {
  const kiv::ProfRequest r = setup().request(strategy);
  for (auto _ : state) benchmark::DoNotOptimize(plan_with_texts(r));
}
void BM_PlanProfession(benchmark::State& state, const char* strategy) {
  const kiv::ProfPlanInput in = planner_input(setup().request(strategy));
  for (auto _ : state) benchmark::DoNotOptimize(kiv::plan_profession(setup().data, in).segments.size());
}
BENCHMARK_CAPTURE(BM_PlanForKivWithTexts, cheapest, "cheapest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanProfession, cheapest, "cheapest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanForKivWithTexts, fastest, "fastest")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlanProfession, fastest, "fastest")->Unit(benchmark::kMillisecond);

void print_figures() {
  for (const char* s : {"cheapest", "fastest"}) {
    const kiv::ProfRequest r = setup().request(s);
    const kiv::ProfPlanInput in = planner_input(r);
    // Interleaved rounds, so that both sides see the same machine load.
    double ours = 1e9, theirs = 1e9;
    for (int round = 0; round < 5; ++round) {
      ours = std::min(ours, profbench::best_seconds([&] { benchmark::DoNotOptimize(plan_with_texts(r)); }, 10));
      theirs = std::min(theirs, profbench::best_seconds([&] { kiv::plan_profession(setup().data, in); }, 10));
    }
    std::printf(
        "%s %s 1-300: plan_for_kiv with every text %.3f ms, plan_profession alone %.3f ms, ratio %.3f "
        "(target at most 1.25)\n",
        setup().largest.c_str(), s, ours * 1e3, theirs * 1e3, ours / theirs);
  }
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
