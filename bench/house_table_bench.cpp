// Reading a version-1 house table of 100,000 rows (about 3 MB) with
// qv::house_from_answer, against Debian's python3 loading the same file with
// json.load, in the same run. The file is written to the system's temporary
// folder; its path is printed at the start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "compare_with.h"
#include "core/platform.h"
#include "prices/house_tables.h"

namespace {

// Builds the JSON text row by row from a generator with a fixed seed, so repeated runs of one
// build read the same bytes.
std::string make_table(int rows) {
  std::string out = R"({"format":1,"id":"1234-horde","faction":"Horde","updated":1700000000,)"
                    R"("realms":["Storm Reach","Thornwall"],"rulesets":[3],"items":[)";
  unsigned seed = 777;
  auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; the shift and mask
    // then give 24 bits, 0 to 16,777,215.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFFFF;
  };
  long long item = 0;
  for (int i = 0; i < rows; ++i) {
    // Steps of 1 to 90 keep item ids strictly rising with no duplicates. The first draw is
    // 10,675,257, and 10,675,257 % 90 = 87, so the first id is 88.
    item += 1 + next() % 90;
    const long long price = 1 + next() % 50000000;
    out += i ? ",[" : "[";
    // The third column is the price plus 0 to 999, so it is never below the second.
    out += std::to_string(item) + "," + std::to_string(price) + "," + std::to_string(price + next() % 1000) + "," +
           std::to_string(1 + next() % 5000) + "]";
  }
  out += "]}\n";
  return out;
}

// The file is written on the first call only; later calls just return its path, so they add no
// writing to a timed read.
const std::string& table_file() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "kiv-house-table-bench.json").string();
    const std::string text = make_table(100000);
    if (!qv::replace_file_durable(*qv::make_real_file_system(), p, text)) {
      std::fprintf(stderr, "cannot write %s\n", p.c_str());
      std::exit(1);
    }
    std::fprintf(stderr, "benchmark file: %s (%zu bytes)\n", p.c_str(), text.size());
    return p;
  }();
  return path;
}

// Read the file and its table, as json.load(open(FILE)) does.
void read_table() {
  std::string text;
  if (!qv::make_real_file_system()->read(table_file(), text)) std::abort();
  auto t = qv::house_from_answer(text, "1234-horde");
  // The row count must match the one given to make_table above, or the program aborts.
  if (!t || t->items.size() != 100000) std::abort();
  benchmark::DoNotOptimize(t);
}

void BM_HouseFromAnswer(benchmark::State& state) {
  for (auto _ : state) read_table();
}
BENCHMARK(BM_HouseFromAnswer)->Unit(benchmark::kMillisecond);

void BM_ParseOnly(benchmark::State& state) {
  std::string text;
  // Loaded before the loop, so the timing covers house_from_answer without the file read that
  // read_table includes.
  qv::make_real_file_system()->read(table_file(), text);
  for (auto _ : state) {
    auto t = qv::house_from_answer(text, "1234-horde");
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void print_figures() {
  const double ours = kivbench::median_seconds(read_table, 11);
  // Python runs as a separate process, while read_table runs inside this one.
  const double python = kivbench::median_command_seconds(
      "/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' '" + table_file() + "'", 11);
  kivbench::print_ratio("house table, 100,000 rows", ours, "python3 json.load", python, 0.5);
}

}  // namespace

// Writes the file before anything is timed.
KIVBENCH_MAIN({.before = [] { table_file(); }, .after = print_figures})
