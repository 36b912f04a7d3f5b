// Timing the program's own work against an outside tool on the same input,
// in the same run: the median wall time of a few runs of each and their
// ratio, printed after the Google Benchmark results.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kivbench {

// The median wall time in seconds of `runs` calls of fn.
inline double median_seconds(const std::function<void()>& fn, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The median wall time of a shell command (its exit status must be 0), or a
// negative number when it fails.
inline double median_command_seconds(const std::string& command, int runs) {
  bool failed = false;
  const double t = median_seconds([&] { failed = failed || std::system(command.c_str()) != 0; }, runs);
  return failed ? -1 : t;
}

// Prints "<what>: ours X ms, <tool> Y ms, ratio R (target at most T)".
inline void print_ratio(const std::string& what, double ours, const std::string& tool, double theirs, double target) {
  if (theirs <= 0) {
    std::printf("%s: ours %.1f ms; %s could not be run\n", what.c_str(), ours * 1000, tool.c_str());
    return;
  }
  std::printf("%s: ours %.1f ms, %s %.1f ms, ratio %.3f (target at most %.2f)\n", what.c_str(), ours * 1000,
              tool.c_str(), theirs * 1000, ours / theirs, target);
}

}  // namespace kivbench
