// Shared parts of the benchmarks that set one of our operations beside an
// outside tool on the same input in the same run: the best wall time of each
// side, and the ratio printed after the runs.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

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

// The peak resident memory seen per side, in KiB (whole processes only).
inline std::map<std::string, long>& peak_kib() {
  static std::map<std::string, long> m;
  return m;
}

struct ProcessRun {
  double seconds = 0;
  long peak_kib = 0;  // the process's maximum resident set
  bool ok = false;    // started and exited with 0
};

// Runs argv[0] (found on PATH when it has no "/") with argv, without a shell,
// its output thrown away: the wall time from start to end, and its peak
// memory. The peak is taken by GNU time between us and the process where it
// is installed: a process started straight from here would be charged with
// this program's own memory (the system counts the starter's memory in a
// spawned child's peak).
inline ProcessRun run_process(const std::vector<std::string>& argv_in) {
  ProcessRun run;
  std::vector<std::string> argv = argv_in;
  const bool timed = ::access("/usr/bin/time", X_OK) == 0;
  char peak_file[] = "/tmp/kivbench-peak-XXXXXX";
  if (timed) {
    const int fd = ::mkstemp(peak_file);
    if (fd >= 0) {
      ::close(fd);
      argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", peak_file});
    }
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (argv.size() > argv_in.size()) {
    if (std::FILE* f = std::fopen(peak_file, "r")) {
      long kib = 0;
      if (std::fscanf(f, "%ld", &kib) == 1) run.peak_kib = kib;
      std::fclose(f);
    }
    ::unlink(peak_file);
  }
  return run;
}

// Times one fresh process of argv per iteration (set UseManualTime); the
// best time and the largest peak memory are kept for the side. `before`
// runs untimed ahead of each process (to clear what the last one made).
template <class F>
void timed_process(benchmark::State& state, const std::string& side, const std::vector<std::string>& argv, F before) {
  for (auto _ : state) {
    before();
    const ProcessRun r = run_process(argv);
    if (!r.ok) {
      state.SkipWithError(("failed: " + argv[0]).c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    note_ms(side, r.seconds * 1000);
    long& peak = peak_kib()[side];
    if (r.peak_kib > peak) peak = r.peak_kib;
  }
  state.counters["peak_MiB"] = static_cast<double>(peak_kib()[side]) / 1024.0;
}

inline void timed_process(benchmark::State& state, const std::string& side, const std::vector<std::string>& argv) {
  timed_process(state, side, argv, [] {});
}

// The least, the middle and the greatest of a set of times.
struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spread(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2], ms.back()};
}

// Two whole processes started in turn `pairs` times (which goes first
// alternates), `before` run untimed ahead of each: the spread of each side's
// milliseconds, or nothing when a process failed. On a shared machine the
// medians of such pairs hold steadier than the best of a few runs.
template <class F>
std::optional<std::pair<Spread, Spread>> interleaved(int pairs, const std::vector<std::string>& a,
                                                     const std::vector<std::string>& b, F before) {
  std::vector<double> ms_a, ms_b;
  for (int i = 0; i < pairs; ++i) {
    for (const bool first : {true, false}) {
      const bool is_a = first == (i % 2 == 0);
      before();
      const ProcessRun r = run_process(is_a ? a : b);
      if (!r.ok) return std::nullopt;
      (is_a ? ms_a : ms_b).push_back(r.seconds * 1000);
    }
  }
  return std::make_pair(spread(ms_a), spread(ms_b));
}

// Prints what interleaved() gave, with the ratio of the medians.
inline void print_interleaved(int pairs, const std::string& ours, const std::string& theirs,
                              const std::optional<std::pair<Spread, Spread>>& got, const std::string& target) {
  if (!got) {
    std::printf("interleaved pairs of %s and %s: a process failed\n", ours.c_str(), theirs.c_str());
    return;
  }
  const Spread& a = got->first;
  const Spread& b = got->second;
  std::printf(
      "interleaved, %d pairs (min-median-max): %s %.2f-%.2f-%.2f ms, %s %.2f-%.2f-%.2f ms, ratio of medians %.3f "
      "(target: %s)\n",
      pairs, ours.c_str(), a.min, a.median, a.max, theirs.c_str(), b.min, b.median, b.max, a.median / b.median,
      target.c_str());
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
    std::printf("%s %.2f ms / %s %.2f ms = %.3f (target: %s)\n", r.ours.c_str(), a->second, r.theirs.c_str(), b->second,
                a->second / b->second, r.target.c_str());
    auto ma = peak_kib().find(r.ours);
    auto mb = peak_kib().find(r.theirs);
    if (ma != peak_kib().end() && mb != peak_kib().end() && mb->second > 0)
      std::printf("  peak memory: %s %.1f MiB / %s %.1f MiB = %.3f\n", r.ours.c_str(), ma->second / 1024.0,
                  r.theirs.c_str(), mb->second / 1024.0, double(ma->second) / double(mb->second));
  }
}

// What one benchmark program does beside the common steps of its main().
struct MainSteps {
  // A mode of the program that stands in for the benchmarks (a child process
  // a benchmark starts): its exit code, or none to run the benchmarks.
  std::function<std::optional<int>(int argc, char** argv)> own_mode{};
  // Made before the flags are read and kept to the end (the Qt application).
  std::function<std::shared_ptr<void>(int& argc, char** argv)> start{};
  std::function<void()> before{};  // after the flags are read, ahead of the runs
  std::function<void()> after{};   // after the runs, ahead of the ratios
};

// Reads Google Benchmark's flags (refusing unknown ones), runs the asked
// benchmarks, then prints the ratios noted in ratios().
inline int run_main(int argc, char** argv, const MainSteps& steps = {}) {
  if (steps.own_mode)
    if (const std::optional<int> code = steps.own_mode(argc, argv)) return *code;
  const std::shared_ptr<void> kept = steps.start ? steps.start(argc, argv) : nullptr;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (steps.before) steps.before();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (steps.after) steps.after();
  print_ratios();
  return 0;
}

}  // namespace kivbench

// The benchmark program's main(); a MainSteps may follow, e.g.
// KIVBENCH_MAIN({.before = make_input, .after = print_targets}).
#define KIVBENCH_MAIN(...) \
  int main(int argc, char** argv) { return ::kivbench::run_main(argc, argv __VA_OPT__(, ) __VA_ARGS__); }
