// One install-count attempt (a durable save, the anonymous post to the local
// fake report server over HTTPS, a reload and a second durable save) beside
// curl posting the same body to the same fake in the same run. At the end the
// program prints the ratio (target: at most 2x).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_compare.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "net/qt_report_poster.h"
#include "reports/install_ping.h"
#include "testsupport/net/fake_report_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

double g_attempt = 0, g_curl = 0;
std::string g_refused;  // why an attempt was not sent; no ratio then
bool g_address_refused = false;

struct Setup {
  Setup() {
    kivtest::core_app("kiv-tests");
    kivtest::trust_test_ca();
  }
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  qv::KivStore store{fs.get(), tmp.sub("data")};
  kivtest::FakeReportServer server;
};

Setup& setup() {
  static Setup s;
  return s;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void BM_InstallCountAttempt(benchmark::State& state) {
  Setup& s = setup();
  const qv::InstallPing ping(s.store);
  kivui::QtReportPoster poster(15000);
  qv::InstallPingState fresh;
  fresh.notice_dismissed = true;
  double total = 0;
  for (auto _ : state) {
    ping.save(fresh);  // untimed: a count not sent yet
    const auto t = std::chrono::steady_clock::now();
    const qv::InstallPingOutcome o = ping.attempt(&poster, 1700000000, s.server.install_url(), "0.9.9.7", "mac");
    const double sec = seconds_since(t);
    if (o.kind != qv::InstallPingKind::Sent) {
      g_refused = o.text;
      g_address_refused = o.kind == qv::InstallPingKind::AddressRefused;
      state.SkipWithError(o.text.c_str());
      return;
    }
    total += sec;
    state.SetIterationTime(sec);
  }
  g_attempt = total / static_cast<double>(state.iterations());
}

void BM_CurlPost(benchmark::State& state) {
  Setup& s = setup();
  const std::string cmd = "curl -s -o /dev/null --cacert " + kivtest::shell_quote(kivtest::test_ca_path()) +
                          " -H 'Content-Type: application/json; charset=utf-8' -A dovrane-kiv "
                          "-H 'Accept-Language: *' --data '" +
                          qv::install_ping_body("0.9.9.7", "mac") + "' " + s.server.install_url();
  double total = 0;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    const double sec = seconds_since(t);
    total += sec;
    state.SetIterationTime(sec);
  }
  g_curl = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_InstallCountAttempt)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurlPost)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void print_figures() {
  if (!g_refused.empty()) {
    std::printf("install-count attempt not sent (%s): no ratio%s\n", g_refused.c_str(),
                g_address_refused ? "; build with -DKIV_ALLOW_LOOPBACK=ON" : "");
    return;
  }
  if (g_attempt > 0 && g_curl > 0)
    std::printf("install-count attempt %.1f ms / curl %.1f ms = %.2fx (target at most 2x)\n", g_attempt * 1e3,
                g_curl * 1e3, g_attempt / g_curl);
}

}  // namespace

KIVBENCH_MAIN({.before = [] { setup(); }, .after = print_figures})
