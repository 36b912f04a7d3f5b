// The report pass without a poster (the dry run of the reports card) over 10
// account files of about 4 MB (2,000 reports and 200 error records each),
// and the core's reports_status over the same files and a ticket book of
// 10,000 tickets; each beside lua5.1 loading the same files in the same run.
// At the end the program prints both ratios (target: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/kiv.h"
#include "bench_compare.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_writer.h"
#include "reports/report_pass.h"
#include "reports/ticket_book.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_reports.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace {

// BM_Lua51Loads10Files and BM_Lua51Loads11Files carry this count, and this count plus one, in
// their names.
constexpr int kAccounts = 10;
constexpr int kReports = 2000;
constexpr int kErrors = 200;
constexpr std::size_t kPad = 1250;  // note padding that brings a file to about 4 MB

// Members are destroyed in reverse order, so core goes first, while the file system, process and
// clock whose addresses went into its Env still exist; tmp goes last.
struct Setup {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::ScriptedProcess wow{false};
  kivtest::FixedClock clock;
  std::string era;
  // The order matters: lua_load takes the first entries, so 10 gives the account files alone and
  // 11 adds the ticket book.
  std::vector<std::string> paths;  // the account files, then the ticket book
  std::unique_ptr<kiv::Kiv> core;

  Setup() {
    kivtest::GameFixture game(tmp.sub("Applications/World of Warcraft"));
    era = game.add_classic_era();
    std::size_t bytes = 0;
    for (int a = 0; a < kAccounts; ++a) {
      const std::string account = "ACCOUNT" + std::to_string(a);
      kivtest::ReportsDbSetup s;
      s.install_id = "inst000" + std::to_string(a);
      for (int i = 0; i < kReports; ++i)
        s.reports.push_back(kivtest::sample_report(account + "-r" + std::to_string(i), account, i, kPad));
      for (int i = 0; i < kErrors; ++i)
        s.errors.emplace_back(qv::Value("sig" + std::to_string(i)),
                              kivtest::sample_error("sig" + std::to_string(i), i));
      paths.push_back(kivtest::write_reports_saved(era, account, false, kivtest::reports_db(s)));
      bytes += kivtest::TempDir::read(paths.back()).size();
    }
    std::printf("account files: %d, %.1f MB each on average\n", kAccounts, bytes / 1e6 / kAccounts);
    kiv::Env env = kivtest::test_env(tmp, fs.get(), &wow, &clock);
    kivtest::GameFixture::make_dirs(env.temp_dir);
    kivtest::GameFixture::make_dirs(env.finder.volumes_dir);
    kivtest::GameFixture::make_dirs(env.finder.home_dir);
    qv::TicketBook book;
    // Numbers start at 1. Every third ticket from the first is "fixed" (3,334 of them) and every
    // seventh has a reply (1,429). The keys repeat the strings given to ACCOUNT1's reports, so the
    // first 2,000 match one and the other 8,000 match none.
    for (int i = 0; i < 10000; ++i) {
      qv::TicketRecord r;
      r.number = i + 1;
      r.ticket = qv::ticket_name(r.number);
      r.status = i % 3 ? "triaged" : "fixed";
      r.install = "inst0001";
      r.flavor = "era";
      r.reply = i % 7 ? "" : "Thanks for the report; it is fixed in the next update.";
      r.at = 1700000000 + i;
      book.tickets["ACCOUNT1-r" + std::to_string(i)] = r;
    }
    // The book goes into the data_dir of the same Env the core is built from below.
    const qv::KivStore store(fs.get(), env.data_dir);
    qv::save_ticket_book(store, book, false);
    paths.push_back(store.path_of("report-tickets"));
    // Built and refreshed once, after the account files and the book are on disk, so no timed call
    // pays for it.
    core = std::make_unique<kiv::Kiv>(env);
    core->refresh();
  }

  std::vector<qv::SavedVarsFile> files() const { return qv::list_saved_vars(*fs, {qv::Flavor::ClassicEra, era}); }
};

// Built on the first call and shared from then on: the benchmarks must leave its files as they
// found them, or the next one reads different input.
Setup& setup() {
  static Setup s;
  return s;
}

// Mean seconds per iteration of each side, for the ratios.
double g_dry = 0, g_lua10 = 0, g_status = 0, g_lua11 = 0;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// One lua5.1 process loads the first `count` paths in turn, so the time includes starting the
// shell and lua5.1. Paths stand in single quotes for Lua inside double quotes for the shell:
// spaces are fine, but quotes, $ or backslashes would break the command.
void lua_load(benchmark::State& state, std::size_t count, double& mean) {
  std::string script;
  for (std::size_t i = 0; i < count; ++i) script += "dofile('" + setup().paths[i] + "') ";
  const std::string cmd = "lua5.1 -e \"" + script + "\"";
  double total = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("lua5.1 failed (is it installed?)");
    const double s = seconds_since(t);
    total += s;
    state.SetIterationTime(s);
  }
  mean = total / static_cast<double>(state.iterations());
}

// The file list, writer and store are made before the clock starts; the sender is made anew in
// each timed round, so nothing it holds carries over. The null argument is the absent poster.
void BM_ReportDryRun(benchmark::State& state) {
  Setup& s = setup();
  const std::vector<qv::SavedVarsFile> files = s.files();
  qv::SavedVarsWriter writer(*s.fs, s.wow, s.clock, s.tmp.sub("backups"));
  const qv::KivStore store(s.fs.get(), s.tmp.sub("data"));
  double total = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    qv::ReportSender sender(*s.fs, s.wow, writer, store);
    const qv::ReportPass pass = sender.run(files, qv::ReportConfig{}, nullptr, 1700000000);
    benchmark::DoNotOptimize(pass.waiting);
    // 10 x 2,000 = 20,000: the error records are not part of this count, and a file left unread
    // would make it fall short.
    if (pass.waiting != kAccounts * kReports) state.SkipWithError("unexpected count");
    const double sec = seconds_since(t);
    total += sec;
    state.SetIterationTime(sec);
  }
  g_dry = total / static_cast<double>(state.iterations());
}

void BM_Lua51Loads10Files(benchmark::State& state) { lua_load(state, kAccounts, g_lua10); }

void BM_ReportsStatus(benchmark::State& state) {
  Setup& s = setup();
  double total = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    const kiv::ReportsView v = s.core->reports_status(1700000000);
    benchmark::DoNotOptimize(v.waiting);
    // Of 10,000 tickets, 9,995 must be counted in `more`. All 20,000 reports must still be
    // waiting, although the book has tickets under 2,000 of their keys.
    if (v.tickets.more != 10000 - 5 || v.waiting != kAccounts * kReports)
      state.SkipWithError("not everything was read");
    const double sec = seconds_since(t);
    total += sec;
    state.SetIterationTime(sec);
  }
  g_status = total / static_cast<double>(state.iterations());
}

void BM_Lua51Loads11Files(benchmark::State& state) { lua_load(state, kAccounts + 1, g_lua11); }

// Manual time, because lua5.1 works in a child process whose processor time the library would not
// count; both sides are thus compared by wall clock.
BENCHMARK(BM_ReportDryRun)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Lua51Loads10Files)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReportsStatus)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Lua51Loads11Files)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A pair is printed only when both its sides ran, which also keeps the division from a zero. For
// example, 150 ms beside 100 ms prints 1.50x.
void print_figures() {
  if (g_dry > 0 && g_lua10 > 0)
    std::printf("report dry run %.1f ms / lua5.1 %.1f ms = %.2fx (target at most 1.5x)\n", g_dry * 1e3, g_lua10 * 1e3,
                g_dry / g_lua10);
  if (g_status > 0 && g_lua11 > 0)
    std::printf("reports_status %.1f ms / lua5.1 %.1f ms = %.2fx (target at most 1.5x)\n", g_status * 1e3,
                g_lua11 * 1e3, g_status / g_lua11);
}

}  // namespace

// Building the setup in the before hook keeps its file-size line ahead of the benchmarks' results.
KIVBENCH_MAIN({.before = [] { setup(); }, .after = print_figures})
