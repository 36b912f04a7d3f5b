// A whole `kivtool prof-plan era Blacksmithing 1 300` process beside a whole
// `kivtool sha256` process of a small file (the plain kivtool's start-up), both
// fresh processes in the same run (target: the plan at most 6 times the
// digest). After the runs, interleaved pairs give each side's min, median and
// max and the ratio of the medians; the ratio of the best times comes last.
#include <benchmark/benchmark.h>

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

void print_pairs() {
  constexpr int kPairs = 21;
  kivbench::print_interleaved(kPairs, "kivtool prof-plan", "kivtool sha256",
                              kivbench::interleaved(kPairs, kPlan, digest(), [] {}), "at most 6");
  kivbench::ratios().push_back({"kivtool prof-plan", "kivtool sha256", "at most 6"});
  std::filesystem::remove(small_file());
}

}  // namespace

KIVBENCH_MAIN({.after = print_pairs})
