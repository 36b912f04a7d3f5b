// SHA-256 of 512 MiB beside Debian's sha256sum on the same file, plus the
// in-memory speeds of SHA-256 (processor instructions and portable code) and
// SHA-512.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "install/sha.h"
#include "testsupport/tempdir.h"

namespace {

// 536,870,912 bytes. The size must stay a multiple of 8 for the fill loop to reach the end, and of
// 64 for the portable benchmark to cover it in whole blocks.
constexpr std::size_t kSize = std::size_t(512) << 20;

// Holds the same bytes on disk and in memory, so the file and memory benchmarks hash equal input.
struct BigFile {
  kivtest::TempDir dir;
  std::string path;
  std::string bytes;
  BigFile() {
    bytes.resize(kSize);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i + 8 <= kSize; i += 8) {
      const std::uint64_t v = rng();
      // Takes the lowest byte first by shifting, so the content does not depend on the machine's
      // byte order: 0x0102030405060708 is stored as 08, 07 and so on to 01.
      for (int k = 0; k < 8; ++k) bytes[i + std::size_t(k)] = char(v >> (8 * k));
    }
    path = dir.write("big.bin", bytes);
  }
};

// Made on the first call and then shared, so the data is generated and written once per process.
BigFile& big() {
  static BigFile b;
  return b;
}

// As `kivtool sha256` does it: the file streamed in pieces of 1 MiB.
void BM_Sha256File(benchmark::State& state) {
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    FILE* f = std::fopen(big().path.c_str(), "rb");
    if (!f) return state.SkipWithError("cannot open");
    // A new hasher for each pass, as its state builds up over the 512 pieces.
    qv::Sha256 h;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) h.update(buf.data(), n);
    std::fclose(f);
    benchmark::DoNotOptimize(h.finish());
  }
  // The total over all passes, from which the library works out bytes per second.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Sha256sum(benchmark::State& state) {
  const std::string cmd = "sha256sum '" + big().path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}
// The hashing happens in a child process, whose processor time is not counted in this one's, so
// the speed has to come from wall-clock time.
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Sha256Memory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::sha256(big().bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}
BENCHMARK(BM_Sha256Memory)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Sha256PortableMemory(benchmark::State& state) {
  for (auto _ : state) {
    // The standard SHA-256 starting state. The block function updates it in place, so it is set
    // again for each pass.
    std::uint32_t st[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Compresses 8,388,608 blocks of 64 bytes without the closing padding block, so st does not
    // end as the digest of the data; only the speed matters here.
    qv::sha_detail::sha256_blocks_portable(st, reinterpret_cast<const std::uint8_t*>(big().bytes.data()), kSize / 64);
    benchmark::DoNotOptimize(st);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}
BENCHMARK(BM_Sha256PortableMemory)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Sha512Memory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::sha512(big().bytes));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}
BENCHMARK(BM_Sha512Memory)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_Sha512sum(benchmark::State& state) {
  const std::string cmd = "sha512sum '" + big().path + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("sha512sum failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kSize));
}
BENCHMARK(BM_Sha512sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

KIVBENCH_MAIN()
