// One Ed25519 verification (plain double-and-add) beside OpenSSL on the same
// key, message and signature: `openssl pkeyutl -verify` as a command (which
// includes starting the program and reading the key), and the bare verify
// speed that `openssl speed ed25519` reports.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "install/ed25519.h"
#include "install/sha.h"
#include "testsupport/tempdir.h"

namespace {

struct Signed {
  kivtest::TempDir dir;
  std::vector<std::uint8_t> key, sig;
  std::string message;
  bool ok = false;

  Signed() {
    message.assign(2048, 'm');  // about the size of a release list
    const std::string key_pem = dir.sub("key.pem"), pub_pem = dir.sub("pub.pem");
    const std::string msg = dir.write("message", message), sig_path = dir.sub("sig");
    std::string cmd = "openssl genpkey -algorithm ed25519 -out '" + key_pem + "' && openssl pkey -in '" + key_pem +
                      "' -pubout -out '" + pub_pem + "' && openssl pkeyutl -sign -inkey '" + key_pem +
                      "' -rawin -in '" + msg + "' -out '" + sig_path + "'";
    if (std::system(cmd.c_str()) != 0) return;
    std::string der;
    FILE* p = popen(("openssl pkey -in '" + key_pem + "' -pubout -outform DER").c_str(), "r");
    if (!p) return;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) der.append(buf, n);
    pclose(p);
    std::string s = kivtest::TempDir::read(sig_path);
    if (der.size() < 32 || s.size() != 64) return;
    key.assign(der.end() - 32, der.end());
    sig.assign(s.begin(), s.end());
    ok = qv::ed25519_verify(key.data(), message, sig.data());
  }
};

Signed& data() {
  static Signed s;
  return s;
}

void BM_Ed25519Verify(benchmark::State& state) {
  if (!data().ok) return state.SkipWithError("no OpenSSL signature to check");
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::ed25519_verify(data().key.data(), data().message, data().sig.data()));
}
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);

void BM_OpensslPkeyutlVerify(benchmark::State& state) {
  if (!data().ok) return state.SkipWithError("no OpenSSL signature to check");
  const std::string cmd = "openssl pkeyutl -verify -pubin -inkey '" + data().dir.sub("pub.pem") + "' -rawin -in '" +
                          data().dir.sub("message") + "' -sigfile '" + data().dir.sub("sig") + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("openssl did not verify");
  }
}
BENCHMARK(BM_OpensslPkeyutlVerify)->Unit(benchmark::kMicrosecond)->UseRealTime();

// `openssl speed` measures its own verify loop; its figure is reported as a
// counter (microseconds per verify).
void BM_OpensslSpeedVerify(benchmark::State& state) {
  double us = 0;
  for (auto _ : state) {
    FILE* p = popen("openssl speed -seconds 1 ed25519 2>/dev/null", "r");
    if (!p) return state.SkipWithError("openssl speed failed");
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      double sign_s, verify_s, sign_n, verify_n;
      // " 253 bits EdDSA (Ed25519)   0.0000s   0.0001s  42000.0  15000.0"
      if (std::sscanf(line, " 253 bits EdDSA (Ed25519) %lfs %lfs %lf %lf", &sign_s, &verify_s, &sign_n, &verify_n) == 4)
        us = verify_n > 0 ? 1e6 / verify_n : 0;
    }
    pclose(p);
  }
  state.counters["openssl_us_per_verify"] = us;
}
BENCHMARK(BM_OpensslSpeedVerify)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

KIVBENCH_MAIN()
