// JSON reading and writing speed on a 20 MB array of objects, the shape of
// market and price answers. The document is written to a file first so that
// other readers can be timed on the very same bytes, e.g.
//   python3 -c 'import json,sys; json.load(open(sys.argv[1]))' FILE
// The file is $KIV_JSON_BENCH_FILE when set, else kiv-json-bench.json in the
// system's temporary folder; its path is printed at the start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "core/json.h"
#include "core/platform.h"

namespace {

std::string make_document(std::size_t target_bytes) {
  std::string out = "[";
  unsigned seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  for (int i = 0; out.size() < target_bytes; ++i) {
    if (i) out += ",\n";
    unsigned r = next();
    out += "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"Item of the realm " + std::to_string(r) +
           "\",\"price\":" + std::to_string(r % 100000) + "." + std::to_string(r % 97) +
           ",\"count\":" + std::to_string(r % 200) + ",\"seller\":\"Th\\u00e9rin-Silvermoon\"" +
           ",\"tags\":[\"cloth\",\"bind on equip\"," + std::to_string(r % 13) + "]" +
           ",\"stats\":{\"min\":" + std::to_string(r % 500) + ",\"max\":" + std::to_string(r % 9000) + ",\"ratio\":0." +
           std::to_string(r) + "}" + ",\"sold\":" + (r % 2 ? "true" : "false") + ",\"note\":null}";
  }
  out += "]\n";
  return out;
}

const std::string& bench_file() {
  static const std::string path = [] {
    const char* env = std::getenv("KIV_JSON_BENCH_FILE");
    std::string p = env && *env ? env : (std::filesystem::temp_directory_path() / "kiv-json-bench.json").string();
    auto fs = qv::make_real_file_system();
    std::string text = make_document(20u * 1000u * 1000u);
    if (!qv::replace_file_durable(*fs, p, text)) {
      std::fprintf(stderr, "cannot write %s\n", p.c_str());
      std::exit(1);
    }
    std::fprintf(stderr, "benchmark file: %s (%zu bytes)\n", p.c_str(), text.size());
    return p;
  }();
  return path;
}

// Read the file and parse it, as json.load(open(FILE)) does.
void BM_ReadFileAndParse(benchmark::State& state) {
  auto fs = qv::make_real_file_system();
  const std::string& path = bench_file();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text;
    if (!fs->read(path, text)) state.SkipWithError("cannot read the file");
    auto v = qv::from_json(text);
    if (!v) state.SkipWithError("not read as JSON");
    bytes = text.size();
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_ReadFileAndParse)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
  std::string text;
  qv::make_real_file_system()->read(bench_file(), text);
  for (auto _ : state) {
    auto v = qv::from_json(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Write(benchmark::State& state) {
  std::string text;
  qv::make_real_file_system()->read(bench_file(), text);
  auto v = qv::from_json(text);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = qv::to_json(*v);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);

// Whole fresh processes on one file of 200,000 objects (about 20 MiB), as a
// user meets them: kivtool json (read, and write the canonical text to
// /dev/null) beside Debian's own python3 loading it with json.load.
const std::string& objects_file() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    const std::string p = (dir && *dir ? std::string(dir) : std::string("/tmp")) + "/kiv-json-200k.json";
    const char* realms[] = {"Stormreaver", "Mograine", "Firemaw", "Gehennas"};
    std::string out = "[";
    unsigned seed = 7;
    for (int i = 0; i < 200000; ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned r = (seed >> 8) & 0xFFFFFF;
      if (i) out += ",\n";
      out += "{\"id\":" + std::to_string(100000 + i) + ",\"name\":\"Item " + std::to_string(r % 100000) +
             "\",\"price\":" + std::to_string(r % 100000) + "." + std::to_string(10 + r % 90) +
             ",\"count\":" + std::to_string(r % 200) + ",\"seller\":\"Th\\u00e9rin-" + realms[r % 4] +
             "\",\"sold\":" + (r % 2 ? "true" : "false") + "}";
    }
    out += "]\n";
    auto fs = qv::make_real_file_system();
    if (!qv::replace_file_durable(*fs, p, out)) {
      std::fprintf(stderr, "cannot write %s\n", p.c_str());
      std::exit(1);
    }
    std::fprintf(stderr, "200,000 objects: %s (%.2f MiB)\n", p.c_str(), out.size() / 1048576.0);
    return p;
  }();
  return path;
}

void BM_ProcessKivtoolJson(benchmark::State& state) {
  kivbench::timed_process(state, "kivtool json", {KIV_KIVTOOL, "json", objects_file()});
}
BENCHMARK(BM_ProcessKivtoolJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProcessPythonJsonLoad(benchmark::State& state) {
  kivbench::timed_process(state, "python3 json.load",
                          {"/usr/bin/python3", "-c", "import json,sys; json.load(open(sys.argv[1]))", objects_file()});
}
BENCHMARK(BM_ProcessPythonJsonLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void note_targets() {
  kivbench::ratios().push_back({"kivtool json", "python3 json.load", "at most 0.67 (1.5x faster)"});
}

}  // namespace

KIVBENCH_MAIN({.before = note_targets})
