// One poll cycle of Dovrane Kiv Helper (scan this machine's processes of the
// user and compare with the last scan) against one run of
// pgrep -u UID -f "World of Warcraft" (procps), in the same run; prints the
// ratio (target: at most 1.0) and the helper's idle CPU seconds per hour at
// one cycle every 2 s. Also the safe writer's game check alone (a walk that
// reads only each process's program path; a safe write makes three).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_compare.h"
#include "helper/helper_watch.h"
#include "install/qvc/qv_proc.h"

namespace {

double g_cycle_seconds = 0;
double g_cycle_cpu = 0;
double g_pgrep_seconds = 0;

double cpu_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct NoStart : kivhelper::Starter {
  bool available() const override { return false; }
  bool start(long) override { return false; }
};

void BM_HelperCycle(benchmark::State& state) {
  NoStart none;
  kivhelper::WatchConfig c;
  c.scan = kivhelper::proc_scanner();
  c.starter = &none;
  c.dry_run = true;
  kivhelper::Watcher w(c);
  w.begin();
  long n = 0;
  const double cpu0 = cpu_now();
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    w.scan_now();
    ++n;
  }
  g_cycle_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
  g_cycle_cpu = (cpu_now() - cpu0) / n;
}

void BM_Pgrep(benchmark::State& state) {
  const std::string cmd = "pgrep -u " + std::to_string(geteuid()) + " -f 'World of Warcraft' > /dev/null";
  long n = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int rc = std::system(cmd.c_str());
    benchmark::DoNotOptimize(rc);
    ++n;
  }
  g_pgrep_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_GameCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv_wow_running_at(nullptr));
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_cycle_seconds);
  if (g_pgrep_seconds > 0) {
    state.counters["ratio"] = g_cycle_seconds / g_pgrep_seconds;
    std::printf("helper cycle %.3f ms, pgrep %.3f ms, ratio %.3f (target <= 1.0); idle CPU %.2f s per hour\n",
                g_cycle_seconds * 1e3, g_pgrep_seconds * 1e3, g_cycle_seconds / g_pgrep_seconds, g_cycle_cpu * 1800);
  }
}

}  // namespace

BENCHMARK(BM_HelperCycle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pgrep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Iterations(1);
KIVBENCH_MAIN()
