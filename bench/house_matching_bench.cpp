// One full in-game scan of 300 items against 24 house tables of 100,000 rows:
// shared items set aside, both scores and both decisions, against reading
// those 24 tables from their answer text with qv::house_from_answer, in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_houses.h"
#include "compare_with.h"
#include "prices/fingerprints.h"
#include "prices/house_tables.h"
#include "prices/match_decisions.h"

namespace {

// House ids count from 1 ("1-horde" to "24-horde") while the vectors count from 0, so house h sits
// at index h - 1.
constexpr int kTables = 24;
constexpr int kRows = 100000;

// The shape is the same for every house; the house number is the only input that varies between
// the texts.
std::string table_text(int house) {
  kivbench::HouseTableShape shape;
  shape.rows = kRows;
  shape.updated = 1700000000;
  shape.hash_step = 131;
  shape.item_step = 3;
  shape.lowest_base = 100;
  shape.lowest_span = 10000000;
  shape.market_base = 120;
  shape.market_span = 10000000;
  shape.supply_shift = 32;
  shape.supply_span = 500;
  return kivbench::house_table_text(house, shape);
}

// texts[i] is the answer tables[i] was read from: read_tables parses the texts again, match_scan
// works on the parsed tables.
struct Data {
  std::vector<std::string> texts;
  std::vector<qv::PriceHouseTable> tables;
  qv::HouseFingerprint scan;
};

const Data& data() {
  static const Data d = [] {
    Data out;
    for (int h = 1; h <= kTables; ++h) {
      out.texts.push_back(table_text(h));
      // house_from_answer must accept each generated text under this id, since the result is
      // dereferenced at once.
      out.tables.push_back(*qv::house_from_answer(out.texts.back(), std::to_string(h) + "-horde"));
    }
    out.scan.key = "s";
    out.scan.faction = "Horde";
    out.scan.time = 1700000000;
    out.scan.full = true;
    // Index 6 is house 7, so the scan is a sample of "7-horde", the answer match_scan insists on.
    const auto& own = out.tables[6].items;
    // Takes every 300th row. The last index is 299 * 300 = 89,700, so kRows must stay above that.
    for (std::size_t i = 0; i < 300; ++i) {
      const auto& row = own[i * 300];
      out.scan.items.push_back({row[0], row[1], row[3]});
    }
    return out;
  }();
  return d;
}

void match_scan() {
  const Data& d = data();
  std::vector<const qv::PriceHouseTable*> tables;
  for (const auto& t : d.tables) tables.push_back(&t);
  // The shared scan is const, so a copy is narrowed; both scores and both decisions then see only
  // the items drop_shared_items left.
  qv::HouseFingerprint w = d.scan;
  w.items = qv::drop_shared_items(d.scan.items, tables);
  std::vector<qv::MatchCandidate> likeness, parts;
  for (const auto* t : tables) {
    likeness.push_back({t->id, qv::score_fingerprint(w, *t)});
    parts.push_back({t->id, qv::score_part_of(w, *t)});
  }
  auto a = qv::decide_match(w, likeness);
  auto b = qv::decide_part_of(w, parts, true, false);
  // A wrong house ends the program, so no timing is reported for a matcher that misses.
  if (a.house != "7-horde") std::abort();
  benchmark::DoNotOptimize(b);
}

void read_tables() {
  const Data& d = data();
  for (int h = 0; h < kTables; ++h) {
    auto t = qv::house_from_answer(d.texts[static_cast<std::size_t>(h)], std::to_string(h + 1) + "-horde");
    benchmark::DoNotOptimize(t);
  }
}

void BM_MatchOneScan(benchmark::State& state) {
  for (auto _ : state) match_scan();
}
BENCHMARK(BM_MatchOneScan)->Unit(benchmark::kMillisecond);

void BM_ReadTheTables(benchmark::State& state) {
  for (auto _ : state) read_tables();
}
BENCHMARK(BM_ReadTheTables)->Unit(benchmark::kMillisecond);

void print_figures() {
  const double ours = kivbench::median_seconds(match_scan, 7);
  const double reading = kivbench::median_seconds(read_tables, 5);
  kivbench::print_ratio("one 300-item scan against 24 tables of 100,000 rows", ours,
                        "reading the 24 tables with house_from_answer", reading, 0.25);
}

}  // namespace

// Calling data() first keeps the one-time building of 24 tables out of the timed runs.
KIVBENCH_MAIN({.before = [] { data(); }, .after = print_figures})
