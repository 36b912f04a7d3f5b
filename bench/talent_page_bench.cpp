// The Talent planner page's page_shown on a fixture game whose account-wide
// saved file is about 20 MB with 100 characters, against lua5.1 dofile of the
// same file, in the same run; prints the ratio (target: at most 0.75).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "bench_compare.h"
#include "bench_qt.h"
#include "core/platform.h"
#include "talents/page/talent_page.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace {

// Members are built in declaration order, so tmp exists before the constructor body writes under
// it, and fs and clock exist before core and page, which receive pointers to them.
struct World {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::FixedClock clock;
  std::string saved;
  std::unique_ptr<kiv::Kiv> core;
  std::unique_ptr<kivui::TalentPage> page;

  // The saved file must be on disk before refresh(), and the page is built last, on the refreshed
  // core. 20u << 20 is 20,971,520 bytes.
  World() {
    kivtest::GameFixture game = kivtest::GameFixture::under(tmp.sub("Applications"));
    const std::string forever = game.add_forever();
    kivtest::RosterSetup setup;
    setup.characters = 100;
    setup.file_bytes = 20u << 20;
    saved = kivtest::write_roster_account(forever, "ACCOUNT1", setup);
    kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
    kivtest::GameFixture::make_dirs(tmp.sub("home"));
    kiv::Env env = kivtest::test_env(tmp, fs.get(), nullptr, &clock);
    core = std::make_unique<kiv::Kiv>(env);
    core->refresh();
    page = std::make_unique<kivui::TalentPage>(*core, &clock);
  }
};

// Built on the first call and never deleted. Both benchmarks call it ahead of their timing loop,
// so writing the fixture and the first refresh stay out of the measured time.
World& world() {
  static World* w = new World;
  return *w;
}

// Each holds the last iteration's time, not a mean, and 0 means not measured yet. BM_Ratio reads
// what the other two benchmarks left here.
double g_page_seconds = 0;
double g_lua_seconds = 0;

void BM_PageShown(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.page->page_shown();
    g_page_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["characters"] = static_cast<double>(w.page->characters().size());
}

void BM_LuaDofile(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    // Lua takes the time itself around dofile with os.clock, so starting the shell and the
    // interpreter is not counted.
    const std::string cmd =
        "lua5.1 -e 'local t = os.clock(); dofile(\"" + w.saved + "\"); print(string.format(\"%.9f\", os.clock() - t))'";
    FILE* p = popen(cmd.c_str(), "r");
    double seconds = 0;
    // A failed popen and output without a number both become 0, which the check below turns into
    // an error instead of a ratio.
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    if (p) pclose(p);
    if (seconds <= 0) {
      state.SkipWithError("lua5.1 could not read the file");
      return;
    }
    g_lua_seconds = seconds;
    state.SetIterationTime(seconds);
  }
}

void BM_Ratio(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_page_seconds);
  // With either time still 0, for example when a filter left one benchmark out, no ratio is given.
  // 300 ms against 400 ms would give 0.750.
  if (g_lua_seconds > 0 && g_page_seconds > 0) {
    state.counters["ratio"] = g_page_seconds / g_lua_seconds;
    std::printf("page_shown %.1f ms, lua5.1 dofile %.1f ms, ratio %.3f (target <= 0.75)\n", g_page_seconds * 1e3,
                g_lua_seconds * 1e3, g_page_seconds / g_lua_seconds);
  }
}

}  // namespace

// Benchmarks run in the order they are registered, so BM_Ratio has to stay last.
BENCHMARK(BM_PageShown)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaDofile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ratio)->Iterations(1);

KIVBENCH_MAIN({.start = kivbench::widgets_app(kivtest::QtScreen::OffscreenUnlessSet)})
