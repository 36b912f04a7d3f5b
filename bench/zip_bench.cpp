// Unpacking a release-sized zip (about 40 MB, about 3,000 files, made with
// Debian's zip) with qv::unzip_to beside Debian's `unzip -q` on the same zip
// and the same disk. Every iteration unpacks into a fresh folder, which is
// removed outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench_compare.h"
#include "core/platform.h"
#include "install/zip.h"
#include "testsupport/tempdir.h"

namespace {

// Holds the source tree, the zip made from it and the folders the benchmarks unpack into, all
// under one temporary folder. ok is true only when the zip command exited with 0, and the
// benchmarks test it before using the zip.
struct ReleaseZip {
  kivtest::TempDir dir;
  std::string zip;
  bool ok = false;

  ReleaseZip() {
    // The fixed seed gives the same sizes and contents on each run, so results can be compared
    // between runs.
    std::mt19937 rng(42);
    const char* tops[] = {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData", "DovraneSuite_Plans",
                          "Thandrel"};
    // Lua-like text that compresses about as well as real add-on code.
    const char* words[] = {"local ",
                           "function ",
                           "end\n",
                           "return ",
                           "if ",
                           "then ",
                           "self.",
                           "quest",
                           "route",
                           "= ",
                           "{ ",
                           "}, ",
                           "\"DovraneSuite\"",
                           "nil",
                           "true",
                           "for i = 1, #list do\n",
                           "  "};
    // The number i at the end keeps paths unique while the remainders spread the files over
    // folders. For i = 42 the path is src/DovraneSuite_RouteData/Part5/Sub9/file42.lua.
    for (int i = 0; i < 3000; ++i) {
      std::string path = dir.sub(std::string("src/") + tops[i % 5] + "/Part" + std::to_string(i % 37) + "/Sub" +
                                 std::to_string(i % 11) + "/file" + std::to_string(i));
      std::string body;
      // One file in ten, 300 in all, gets 60,000 to 79,999 random bytes. These make up much of the
      // zip's size, because they hardly shrink.
      if (i % 10 == 0) {  // a texture or sound: does not compress
        body.resize(60000 + rng() % 20000);
        for (auto& c : body) c = char(rng());
        path += ".blp";
      } else {
        const std::size_t size = 20000 + rng() % 20000;
        while (body.size() < size) {
          // 17 is the number of entries in words and must change with it. The body ends with the
          // first piece that reaches size, so it can run slightly over.
          body += words[rng() % 17];
          if (rng() % 7 == 0) body += std::to_string(rng() % 100000);
        }
        path += ".lua";
      }
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      // write is given the path relative to dir, so the folder's own path and the slash after it
      // are cut off.
      dir.write(path.substr(dir.path().size() + 1), body);
    }
    zip = dir.sub("release.zip");
    // Running zip inside src makes entry names begin with the add-on folders, as allowed_top in
    // BM_UnzipTo expects. The zip lands beside src, so it does not pack itself.
    std::string cmd = "cd '" + dir.sub("src") + "' && zip -q -r ../release.zip .";
    ok = std::system(cmd.c_str()) == 0;
  }
};

// The first call builds the tree and the zip. The benchmarks make that call in their ok test,
// before any timing starts.
ReleaseZip& release() {
  static ReleaseZip r;
  return r;
}

// Throughput is counted in bytes of the compressed zip, not of the unpacked files.
void report_size(benchmark::State& state) {
  const auto bytes = std::filesystem::file_size(release().zip);
  state.counters["zip_MB"] = double(bytes) / 1e6;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

void BM_UnzipTo(benchmark::State& state) {
  if (!release().ok) return state.SkipWithError("zip could not make the release zip");
  auto fs = qv::make_real_file_system();
  qv::UnzipOptions options;
  // These must match tops in ReleaseZip, the top folders found in the zip.
  options.allowed_top = {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData", "DovraneSuite_Plans",
                         "Thandrel"};
  int n = 0;
  for (auto _ : state) {
    const std::string dest = release().dir.sub("ours" + std::to_string(n++));
    qv::UnzipResult r = qv::unzip_to(*fs, release().zip, dest, options);
    // Checking the result and deleting about 3,000 files happen with the clock stopped. The 3000
    // below must equal the loop count in ReleaseZip, so that an incomplete unpack is reported as
    // an error.
    state.PauseTiming();
    if (r.code != qv::UnzipCode::Ok || r.files != 3000) state.SkipWithError(r.message.c_str());
    std::filesystem::remove_all(dest);
    state.ResumeTiming();
  }
  report_size(state);
}
BENCHMARK(BM_UnzipTo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void BM_DebianUnzip(benchmark::State& state) {
  if (!release().ok) return state.SkipWithError("zip could not make the release zip");
  int n = 0;
  for (auto _ : state) {
    const std::string dest = release().dir.sub("theirs" + std::to_string(n++));
    const std::string cmd = "unzip -q '" + release().zip + "' -d '" + dest + "'";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
    state.PauseTiming();
    std::filesystem::remove_all(dest);
    state.ResumeTiming();
  }
  report_size(state);
}
// Wall time is needed here because unzip runs in a child process, whose work does not show in this
// process's own CPU time.
BENCHMARK(BM_DebianUnzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

// Whole fresh processes, as a user meets them: kivtool unzip (every file
// durable before it reports success) beside unzip -q (no sync at all).
void BM_ProcessKivtoolUnzip(benchmark::State& state) {
  if (!release().ok) return state.SkipWithError("zip could not make the release zip");
  const std::string dest = release().dir.sub("kivtool-out");
  // The destination has one fixed name, unlike the numbered folders above, so the callback that
  // removes it is passed along. The label is the same text as in note_targets.
  kivbench::timed_process(state, "kivtool unzip", {KIV_KIVTOOL, "unzip", release().zip, dest},
                          [&] { std::filesystem::remove_all(dest); });
  std::filesystem::remove_all(dest);
}
BENCHMARK(BM_ProcessKivtoolUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProcessUnzipQ(benchmark::State& state) {
  if (!release().ok) return state.SkipWithError("zip could not make the release zip");
  const std::string dest = release().dir.sub("unzip-out");
  kivbench::timed_process(state, "unzip -q", {"unzip", "-q", release().zip, "-d", dest},
                          [&] { std::filesystem::remove_all(dest); });
  std::filesystem::remove_all(dest);
}
BENCHMARK(BM_ProcessUnzipQ)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Pairs the labels used by the two process benchmarks, so renaming one there means renaming it
// here.
void note_targets() {
  kivbench::ratios().push_back({"kivtool unzip", "unzip -q", "at most 0.5 (files durable before success)"});
}

}  // namespace

KIVBENCH_MAIN({.before = note_targets})
