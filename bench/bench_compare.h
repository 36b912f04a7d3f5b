// Shared parts of the benchmarks that set one of our operations beside an
// outside tool on the same input in the same run: the best wall time of each
// side, and the ratio printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace kivbench {

// The best milliseconds seen per side.
inline std::map<std::string, double>& best_ms() {
  static std::map<std::string, double> m;
  return m;
}

inline void note_ms(const std::string& side, double ms) {
  auto& m = best_ms();
  auto it = m.find(side);
  if (it == m.end() || ms < it->second) m[side] = ms;
}

// Times a body; the time is also given to Google Benchmark as manual time.
template <class F>
void timed(benchmark::State& state, const std::string& side, F body) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    note_ms(side, s * 1000);
  }
}

// Runs a shell command under the timer; a failing command ends the run.
inline void timed_command(benchmark::State& state, const std::string& side, const std::string& command) {
  timed(state, side, [&] {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
  });
}

struct Ratio {
  std::string ours;
  std::string theirs;
  std::string target;  // e.g. "at most 0.5"
};

inline std::vector<Ratio>& ratios() {
  static std::vector<Ratio> r;
  return r;
}

inline void print_ratios() {
  for (const Ratio& r : ratios()) {
    auto a = best_ms().find(r.ours);
    auto b = best_ms().find(r.theirs);
    if (a == best_ms().end() || b == best_ms().end()) continue;
    std::printf("%s %.2f ms / %s %.2f ms = %.3f (target: %s)\n", r.ours.c_str(), a->second, r.theirs.c_str(),
                b->second, a->second / b->second, r.target.c_str());
  }
}

}  // namespace kivbench

#define KIVBENCH_MAIN()                                    \
  int main(int argc, char** argv) {                        \
    benchmark::Initialize(&argc, argv);                    \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) \
      return 1;                                            \
    benchmark::RunSpecifiedBenchmarks();                   \
    benchmark::Shutdown();                                 \
    kivbench::print_ratios();                              \
    return 0;                                              \
  }
