// Reader throughput on a generated SavedVariables file of about 32 MiB in the
// game's layout: once indented as the writer writes it, once with every
// line's leading tabs removed.
//
// Set KIV_BENCH_LUA_DIR to a folder to also write the two generated files there
// (saved-indented.lua, saved-flat.lua), so that other readers can be timed on
// exactly the same bytes:
//   KIV_BENCH_LUA_DIR=/tmp build/bench/bench/lua_reader_bench
//   /usr/bin/time -v lua5.1 -e 'dofile("/tmp/saved-indented.lua")'
//   /usr/bin/time -v build/bench/kivtool/kivtool lua-parse /tmp/saved-indented.lua
//
// kivtool links Qt, which adds its own resident memory. For the reader's own
// peak, run this program with KIV_BENCH_LUA_PARSE_FILE set to a file: it reads
// the file into a string of exactly its size, parses it once, prints the
// number of assignments and exits without running the benchmarks:
//   KIV_BENCH_LUA_PARSE_FILE=/tmp/saved-indented.lua /usr/bin/time -v build/bench/bench/lua_reader_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/value.h"
#include "gen_sv_input.h"

namespace {

constexpr std::size_t kTargetBytes = 32u << 20;

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& a) {
    return a[below(N)];
  }
};

const std::array<const char*, 24> kNames = {"Aelindra", "Borgrim", "Caelith", "Dravok", "Elowen", "Fenric",
                                            "Gorath",   "Hesper",  "Ilyana",  "Jorund", "Kaelis", "Lunara",
                                            "Morvek",   "Nerys",   "Orrin",   "Perrin", "Quessa", "Rhogar",
                                            "Sylvae",   "Thalmir", "Ulric",   "Vaelin", "Wrenna", "Yorrick"};
const std::array<const char*, 12> kRealms = {"Stormreaver", "Mograine",    "Firemaw",    "Gehennas",
                                             "Pyrewood",    "Earthshaker", "Whitemane",  "Nethergarde",
                                             "Skullflame",  "Thunderfury", "Ashbringer", "Shazzrah"};
const std::array<const char*, 16> kZones = {
    "Elwynn Forest", "Westfall",        "Duskwood",       "Stranglethorn Vale", "The Barrens",
    "Ashenvale",     "Tanaris",         "Un'Goro Crater", "Winterspring",       "Eastern Plaguelands",
    "Searing Gorge", "Burning Steppes", "Felwood",        "Silithus",           "Blasted Lands",
    "Orgrimmar"};
const std::array<const char*, 24> kWords = {"anyone",  "selling", "looking",   "for",     "group", "tank",
                                            "healer",  "need",    "runecloth", "stack",   "price", "thanks",
                                            "heading", "to",      "the",       "dungeon", "boss",  "loot",
                                            "rolled",  "need",    "greed",     "wipe",    "again", "\"ready\""};
const std::array<const char*, 12> kAdjectives = {"Runed",   "Glimmering",  "Ancient",  "Savage",
                                                 "Blessed", "Frostbitten", "Shadowed", "Gleaming",
                                                 "Heavy",   "Brutal",      "Arcane",   "Sturdy"};
const std::array<const char*, 12> kNouns = {"Blade", "Cloak",  "Gauntlets", "Helm",   "Bracers", "Staff",
                                            "Ring",  "Amulet", "Boots",     "Shield", "Greaves", "Wand"};
const std::array<const char*, 8> kSuffixes = {"of the Bear",  "of the Eagle", "of the Monkey", "of the Owl",
                                              "of the Tiger", "of the Whale", "of Healing",    "of Shadow Wrath"};
const std::array<const char*, 5> kColors = {"ff9d9d9d", "ffffffff", "ff1eff00", "ff0070dd", "ffa335ee"};

void put(qv::Table& t, qv::Value k, qv::Value v) { t.set(std::move(k), std::move(v)); }

std::string item_name(std::uint32_t id) {
  Rng r{0x9E3779B97F4A7C15ull ^ (id * 2654435761u + 1)};
  return std::string(r.pick(kAdjectives)) + " " + r.pick(kNouns) + " " + r.pick(kSuffixes);
}

std::string player(Rng& r) { return std::string(r.pick(kNames)) + "-" + r.pick(kRealms); }

// A value of the shape an auction add-on keeps: a ledger of sales, a quest log
// and a chat log. Distinct numbers and strings stay well below what lua5.1 can
// hold as constants of one chunk, so it can load the same file.
qv::Value make_db(std::size_t ledger_rows, std::size_t quests, std::size_t chat_lines) {
  Rng r{0x2545F4914F6CDD1Dull};
  qv::Table db;

  qv::Table keys;
  for (auto* n : kNames)
    for (auto* realm : kRealms) put(keys, std::string(n) + " - " + realm, "Default");
  put(db, "profileKeys", qv::table_value(std::move(keys)));

  qv::Table global;
  put(global, "version", "3.4.1");
  qv::Table minimap;
  put(minimap, "hide", false);
  put(minimap, "minimapPos", 212.53125);
  put(global, "minimap", qv::table_value(std::move(minimap)));
  put(db, "global", qv::table_value(std::move(global)));

  std::vector<std::string> chat_pool;
  for (int i = 0; i < 20000; ++i) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02u:%02u:%02u] ", r.below(24), r.below(60), r.below(60));
    std::string line = stamp + player(r) + ": ";
    for (std::uint32_t w = 0, n = 6 + r.below(18); w < n; ++w) line += std::string(w ? " " : "") + r.pick(kWords);
    chat_pool.push_back(std::move(line));
  }

  qv::Table ledger;
  for (std::size_t i = 1; i <= ledger_rows; ++i) {
    std::uint32_t id = 1000 + r.below(6000);
    qv::Table row;
    put(row, "itemId", id);
    put(row, "link",
        std::string("|c") + kColors[id % 5] + "|Hitem:" + std::to_string(id) + "::::::::60:::::::|h[" + item_name(id) +
            "]|h|r");
    put(row, "price", 25.0 * (1 + r.below(40000)));
    put(row, "quantity", 1 + r.below(20));
    put(row, "time", 1700000000.0 + 60.0 * r.below(30000));
    put(row, "buyer", player(r));
    put(row, "sold", r.below(4) != 0);
    put(row, "zone", r.pick(kZones));
    if (r.below(8) == 0) put(row, "ratio", 0.05 * (1 + r.below(40)));
    put(ledger, static_cast<double>(i), qv::table_value(std::move(row)));
  }
  put(db, "auctionLedger", qv::table_value(std::move(ledger)));

  qv::Table quests_t;
  for (std::size_t i = 0; i < quests; ++i) {
    qv::Table q;
    put(q, "title", std::string("The ") + r.pick(kAdjectives) + " " + r.pick(kNouns) + " of " + r.pick(kZones));
    put(q, "completed", r.below(3) != 0);
    put(q, "zone", r.pick(kZones));
    qv::Table steps;
    for (std::uint32_t s = 0, n = 1 + r.below(4); s < n; ++s)
      put(steps, static_cast<double>(s + 1), std::to_string(r.below(20)) + "/20 " + r.pick(kNouns) + " collected");
    put(q, "objectives", qv::table_value(std::move(steps)));
    put(quests_t, static_cast<double>(100 + i * 3), qv::table_value(std::move(q)));
  }
  put(db, "questLog", qv::table_value(std::move(quests_t)));

  qv::Table chat;
  for (std::size_t i = 1; i <= chat_lines; ++i)
    put(chat, static_cast<double>(i), chat_pool[r.below(static_cast<std::uint32_t>(chat_pool.size()))]);
  put(db, "chatLog", qv::table_value(std::move(chat)));
  return qv::table_value(std::move(db));
}

std::string render(std::size_t scale, bool indented) {
  qv::Value db = make_db(scale * 16, scale * 4, scale * 10);
  std::string text = "\n" + qv::serialize_assignment("DovraneSuiteDB", db) + "\n";
  qv::Table chr;
  put(chr, "lastLogin", 1700000000);
  put(chr, "gold", 123456789);
  text += qv::serialize_assignment("DovraneSuiteCharDB", qv::table_value(std::move(chr))) + "\n";
  if (indented) return text;
  std::string flat;
  flat.reserve(text.size());
  bool line_start = true;
  for (char c : text) {
    if (line_start && c == '\t') continue;
    line_start = c == '\n';
    flat += c;
  }
  return flat;
}

// Scales the generated data until the text is about kTargetBytes long.
std::string generate(bool indented) {
  const std::size_t probe = 1000;
  std::size_t size = render(probe, indented).size();
  std::size_t scale = probe * kTargetBytes / size;
  return render(scale, indented);
}

const std::string& text_for(bool indented) {
  static std::string texts[2];
  std::string& t = texts[indented];
  if (t.empty()) {
    t = generate(indented);
    if (const char* dir = std::getenv("KIV_BENCH_LUA_DIR"); dir && *dir) {
      std::string path = std::string(dir) + (indented ? "/saved-indented.lua" : "/saved-flat.lua");
      std::ofstream(path, std::ios::binary) << t;
    }
  }
  return t;
}

// keep_none: the check-only reading the safe writer uses (places, no values).
void parse(benchmark::State& state, bool indented, bool keep_none = false) {
  const std::string& text = text_for(indented);
  std::size_t values = 0;
  for (auto _ : state) {
    auto o = std::make_unique<qv::ParseOutcome>(keep_none ? qv::parse_saved_variables_keeping(text, "")
                                                          : qv::parse_saved_variables(text));
    if (!o->file) {
      state.SkipWithError(("the generated file was refused: " + o->error->message).c_str());
      return;
    }
    values = o->file->assignments.size();
    benchmark::DoNotOptimize(values);
    // Like lua5.1's dofile, the time covers reading, not freeing what was read.
    state.PauseTiming();
    o.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}

void BM_ParseIndented(benchmark::State& state) { parse(state, true); }
void BM_ParseFlat(benchmark::State& state) { parse(state, false); }
void BM_CheckOnlyIndented(benchmark::State& state) { parse(state, true, true); }

BENCHMARK(BM_ParseIndented)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseFlat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckOnlyIndented)->Unit(benchmark::kMillisecond)->UseRealTime();

// Whole fresh processes on the same file, as a user meets them: kivtool
// lua-parse beside lua5.1 loading the file, and this program reading the
// file alone (the reader's own peak memory, without the libraries kivtool
// links).
const std::string& saved_file() {
  static const std::string path = [] {
    const char* dir = std::getenv("KIV_BENCH_LUA_DIR");
    const std::string folder = dir && *dir ? std::string(dir) : std::filesystem::temp_directory_path().string();
    const std::string p = folder + "/kiv-bench-saved-indented.lua";
    std::ofstream(p, std::ios::binary) << text_for(true);
    return p;
  }();
  return path;
}

void BM_ProcessKivtoolLuaParse(benchmark::State& state) {
  kivbench::timed_process(state, "kivtool lua-parse", {KIV_KIVTOOL, "lua-parse", saved_file()});
}
void BM_ProcessLua51Dofile(benchmark::State& state) {
  kivbench::timed_process(state, "lua5.1 dofile", {"lua5.1", "-e", "dofile('" + saved_file() + "')"});
}
void BM_ProcessReaderAlone(benchmark::State& state) {
  ::setenv("KIV_BENCH_LUA_PARSE_FILE", saved_file().c_str(), 1);
  kivbench::timed_process(state, "reader alone", {std::filesystem::read_symlink("/proc/self/exe").string()});
  ::unsetenv("KIV_BENCH_LUA_PARSE_FILE");
}
// The same two on the generator's flat file (gen_sv.py flat 10500 7, 32 MB),
// the file the outside check uses.
const std::string& gen_sv_flat() {
  static const std::string path = kivbench::gen_sv_file("flat", 10500, 7);
  return path;
}
void BM_ProcessKivtoolLuaParseGenSv(benchmark::State& state) {
  if (gen_sv_flat().empty()) return state.SkipWithError("gen_sv.py could not be run");
  kivbench::timed_process(state, "kivtool lua-parse (gen_sv flat)", {KIV_KIVTOOL, "lua-parse", gen_sv_flat()});
}
void BM_ProcessLua51DofileGenSv(benchmark::State& state) {
  if (gen_sv_flat().empty()) return state.SkipWithError("gen_sv.py could not be run");
  kivbench::timed_process(state, "lua5.1 dofile (gen_sv flat)", {"lua5.1", "-e", "dofile('" + gen_sv_flat() + "')"});
}
BENCHMARK(BM_ProcessKivtoolLuaParse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessLua51Dofile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessReaderAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessKivtoolLuaParseGenSv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessLua51DofileGenSv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Reads and parses one file; 0 when it reads as plain data.
int parse_one_file(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  std::string text(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  qv::ParseOutcome o = qv::parse_saved_variables(text);
  if (!o.file) {
    std::fprintf(stderr, "%s (at byte %llu)\n", o.error->message.c_str(),
                 static_cast<unsigned long long>(o.error->offset));
    return 1;
  }
  std::printf("%zu assignments\n", o.file->assignments.size());
  return 0;
}

// Started again by the peak-memory benchmark with the file to read alone.
std::optional<int> parse_one_file_mode(int, char**) {
  if (const char* file = std::getenv("KIV_BENCH_LUA_PARSE_FILE"); file && *file) return parse_one_file(file);
  return std::nullopt;
}

void note_targets() {
  kivbench::ratios().push_back(
      {"kivtool lua-parse", "lua5.1 dofile", "at most 0.167 (6x faster), peak memory at most 1"});
  kivbench::ratios().push_back(
      {"reader alone", "lua5.1 dofile", "peak memory of the reader without kivtool's libraries"});
  kivbench::ratios().push_back({"kivtool lua-parse (gen_sv flat)", "lua5.1 dofile (gen_sv flat)",
                                "at most 0.167 (6x faster), peak memory at most 1"});
}

}  // namespace

KIVBENCH_MAIN({.own_mode = parse_one_file_mode, .before = note_targets})
