// A whole `kivtool prof-plan era Blacksmithing 1 300` process beside a whole
// `kivtool sha256` process of a small file (the plain kivtool's start-up), both
// fresh processes in the same run (target: the plan at most 6 times the
// digest). After the runs, interleaved pairs give each side's min, median and
// max and the ratio of the medians; the ratio of the best times comes last.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_compare.h"

namespace {

const std::vector<std::string> kPlan = {KIV_KIVTOOL, "prof-plan", "era", "Blacksmithing", "1", "300"};

const std::string& small_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "kiv-prof-plan-bench.txt").string();
    std::ofstream(p, std::ios::binary) << std::string(1024, 'k');
    return p;
  }();
  return path;
}

std::vector<std::string> digest() { return {KIV_KIVTOOL, "sha256", small_file()}; }

void BM_ProcessKivtoolProfPlan(benchmark::State& state) { kivbench::timed_process(state, "kivtool prof-plan", kPlan); }
void BM_ProcessKivtoolSha256(benchmark::State& state) { kivbench::timed_process(state, "kivtool sha256", digest()); }
BENCHMARK(BM_ProcessKivtoolProfPlan)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ProcessKivtoolSha256)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

struct Spread {
  double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

void print_pairs() {
  std::vector<double> plan, sha;
  for (int i = 0; i < 21; ++i) {
    const kivbench::ProcessRun a = kivbench::run_process(kPlan);
    const kivbench::ProcessRun b = kivbench::run_process(digest());
    if (!a.ok || !b.ok) {
      std::printf("interleaved pairs: a process failed\n");
      return;
    }
    plan.push_back(a.seconds * 1000);
    sha.push_back(b.seconds * 1000);
  }
  const Spread p = spread(plan), s = spread(sha);
  std::printf(
      "interleaved, 21 pairs (min-median-max): kivtool prof-plan %.2f-%.2f-%.2f ms, kivtool sha256 "
      "%.2f-%.2f-%.2f ms, ratio of medians %.3f (target: at most 6)\n",
      p.min, p.median, p.max, s.min, s.median, s.max, p.median / s.median);
  kivbench::ratios().push_back({"kivtool prof-plan", "kivtool sha256", "at most 6"});
  std::filesystem::remove(small_file());
}

}  // namespace

KIVBENCH_MAIN({.after = print_pairs})
