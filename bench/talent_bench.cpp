// Reading the shipped talent lines, then checking and coding all 59 ready
// builds, against lua5.1 splitting the same file at "|" (bench/talent_split.lua),
// in the same run. The last benchmark prints the ratio (target: at most 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "talents/talent_code.h"
#include "talents/talent_data.h"
#include "talents/talent_plan.h"

namespace {

const std::string kLines = std::string(KIV_SOURCE_DIR) + "/resources/talents/talent-lines.txt";
const std::string kScript = std::string(KIV_SOURCE_DIR) + "/bench/talent_split.lua";

double g_kiv_seconds = 0;
double g_lua_seconds = 0;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the file's text into lines, the tables from them, and checks and
// codes every build; returns the number of builds that passed.
int read_check_code(const std::string& text) {
  std::vector<std::string> lines;
  lines.reserve(2200);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  const kiv::TalentData d = kiv::read_talent_data(lines);
  int good = 0;
  for (const kiv::TalentClass& c : d.classes) {
    const kiv::TalentRules& r = d.rules_of(c.game);
    for (const kiv::TalentBuild& b : c.builds)
      if (kiv::check_talent_points(c, r, b.points).code == kiv::TalentVerdictCode::Allowed &&
          kiv::talent_import_text(c, r, b.name, b.points) == b.code)
        ++good;
  }
  return good;
}

void BM_KivReadCheckCode(benchmark::State& state) {
  const std::string text = read_all(kLines);
  int good = 0;
  for (auto _ : state) {
    good = read_check_code(text);
    benchmark::DoNotOptimize(good);
  }
  if (good != 59) state.SkipWithError("not every build passed");
  state.counters["builds"] = good;
  state.counters["seconds"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LuaSplit(benchmark::State& state) {
  for (auto _ : state) {
    const std::string cmd = "lua5.1 '" + kScript + "' '" + kLines + "' 200";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("lua5.1 could not be started");
      return;
    }
    double seconds = 0;
    long fields = 0;
    if (std::fscanf(p, "%lf %ld", &seconds, &fields) != 2) seconds = 0;
    if (pclose(p) != 0 || seconds <= 0) {
      state.SkipWithError("lua5.1 did not run the split");
      return;
    }
    g_lua_seconds = seconds;
    state.SetIterationTime(seconds);
    state.counters["fields"] = static_cast<double>(fields);
  }
}

// Times the C++ side again with the same clock source as the ratio and prints it.
void BM_Ratio(benchmark::State& state) {
  const std::string text = read_all(kLines);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kRounds = 200;
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(read_check_code(text));
    g_kiv_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRounds;
  }
  if (g_lua_seconds > 0) {
    state.counters["kiv_us"] = g_kiv_seconds * 1e6;
    state.counters["lua_us"] = g_lua_seconds * 1e6;
    state.counters["ratio"] = g_kiv_seconds / g_lua_seconds;
    std::printf("talent lines: kiv %.1f us, lua5.1 split %.1f us, ratio %.3f (target <= 0.5)\n", g_kiv_seconds * 1e6,
                g_lua_seconds * 1e6, g_kiv_seconds / g_lua_seconds);
  }
}

}  // namespace

BENCHMARK(BM_KivReadCheckCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaSplit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ratio)->Iterations(3)->Unit(benchmark::kMillisecond);
KIVBENCH_MAIN()
