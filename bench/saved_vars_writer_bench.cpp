// The safe write of one table into a saved file of about 32 MiB, beside the
// plain shell copy that gives the same protection without any checks:
//   cp FILE FILE.bak && cp FILE FILE.new && sync && mv FILE.new FILE
// Both run on the same file in a temporary folder (TMPDIR, or /tmp), with the
// real file system: the writer's backup copy, temporary file and read-backs
// against the two copies, the sync and the rename of the shell line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "bench_compare.h"
#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "gen_sv_input.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;

constexpr std::size_t kTargetBytes = 32u << 20;

// An auction table in the game's layout, grown entry by entry to `bytes`.
// Every entry's "seen" time is a number of its own, which takes the whole file
// past the 262143 different constants lua5.1 loads in one file ("constant
// table overflow"): about 295,000, the limit passed about five sixths of the
// way in; with `loadable`, the times repeat after 4096 entries and the file
// stays within lua5.1's limits.
std::string auction_table_text(std::size_t bytes, bool loadable = false) {
  std::string out = "DovraneSuiteAuctionDB = {\n";
  const std::string end = "}\n";
  for (int i = 0; out.size() + end.size() + 400 < bytes; ++i) {
    std::string e = "\t[\"item:" + std::to_string(100000 + i) + "\"] = {\n";
    e += "\t\t[\"count\"] = " + std::to_string(i % 200) + ",\n";
    e += "\t\t[\"seen\"] = " + std::to_string(1700000000 + (loadable ? i % 4096 : i) * 37) + ",\n";
    e += "\t\t[\"note\"] = \"bought at " + std::to_string(i % 97) + "g " + std::to_string(i % 60) +
         "s from a seller on Stormreaver, \\\"quoted\\\", kept for the price history of the "
         "auction desk together with the stack size, the buyout and the time left on the listing\",\n";
    e += "\t\t[\"prices\"] = {\n";
    for (int k = 1; k <= 4; ++k)
      e += "\t\t\t" + std::to_string((i * 7 + k * 131) % 100000) + ", -- [" + std::to_string(k) + "]\n";
    e += "\t\t},\n\t},\n";
    out += e;
  }
  return out + end;
}

// One game version folder holding an account-wide file of just under 32 MiB:
// a small main table, a big auction table and a small reports table.
struct BigFile {
  kivtest::TempDir t;
  qv::SavedVarsFile file;
  std::string path;
  std::string backups;

  explicit BigFile(bool loadable = false) {
    std::string version = GameFixture::under(t.path()).add_forever();
    std::string head = GameFixture::saved_vars_text({{"DovraneSuiteDB", GameFixture::sample_table(1, 20)}});
    std::string tail = GameFixture::saved_vars_text({{"DovraneSuiteReportsDB", GameFixture::sample_table(3, 20)}});
    std::string text = head + auction_table_text(kTargetBytes - head.size() - tail.size(), loadable) + tail;
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
    path = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", text);
    backups = t.sub("backups");
  }
};

// The shell line a safe write is measured against, on the file at path.
std::string copy_line(const std::string& path) {
  const std::string q = "'" + path + "'";
  return "cp " + q + " " + q + ".bak && cp " + q + " " + q + ".new && sync && mv " + q + ".new " + q;
}

BigFile& big_file() {
  static BigFile big;
  return big;
}

// The same layout within lua5.1's limits, as a file the game wrote and loads.
BigFile& loadable_big_file() {
  static BigFile big(true);
  return big;
}

qv::Value main_table(int n) {
  auto p = qv::parse_saved_variables("v = { lastRun = " + std::to_string(n) + ", kivFirstRun = 1 }");
  return p.file->assignments.at(0).value;
}

void BM_SafeWriteOneTable(benchmark::State& state) {
  BigFile& big = big_file();
  qv::RealFileSystem fs;
  kivtest::ScriptedProcess wow(false);
  kivtest::FixedClock clock;
  qv::SavedVarsWriter writer(fs, wow, clock, big.backups, 5);
  int n = 0;
  for (auto _ : state) {
    qv::WriteResult r = writer.write_table(big.file, "DovraneSuiteDB", main_table(++n));
    if (r.status != qv::WriteStatus::ok) state.SkipWithError(r.message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs.stat(big.path)->size));
  state.counters["file_MiB"] = static_cast<double>(fs.stat(big.path)->size) / (1 << 20);
}

// One stable read and parse of the same file: the writer needs two parses in
// a row (the old file, then the new bytes), so twice this is its floor.
void BM_ReadAndParse(benchmark::State& state) {
  BigFile& big = big_file();
  qv::RealFileSystem fs;
  const qv::SavedVarsReader reader(&fs);
  for (auto _ : state) {
    qv::ReadResult r = reader.read(big.path);
    if (r.status != qv::ReadStatus::ok) state.SkipWithError(r.message.c_str());
    state.PauseTiming();  // freeing the tree is not part of the read
    r = qv::ReadResult();
    state.ResumeTiming();
  }
}

void BM_ShellCopyBaseline(benchmark::State& state) {
  BigFile& big = big_file();
  const std::string cmd = copy_line(big.path);
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("the shell copy failed");
  }
  qv::RealFileSystem fs;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs.stat(big.path)->size));
}

// Whole fresh processes, as a user meets them: one safe write of a small
// table into the big file (this program again, in a child mode that makes
// one write and ends; the game is taken as closed, as in the runs above,
// since a test elsewhere on the machine may run a stand-in game) beside the
// shell copy line.
int write_one(const std::string& version_dir, const std::string& backups) {
  qv::SavedVarsFile file;
  file.flavor_dir = version_dir;
  file.flavor = qv::Flavor::Forever;
  file.account = "ACC";
  qv::RealFileSystem fs;
  kivtest::ScriptedProcess wow(false);
  auto clock = qv::make_system_clock();
  qv::SavedVarsWriter writer(fs, wow, *clock, backups, 5);
  const qv::WriteResult r = writer.write_table(file, "DovraneSuiteDB", main_table(7));
  if (r.status != qv::WriteStatus::ok) {
    std::fprintf(stderr, "%s\n", r.message.c_str());
    return 1;
  }
  return 0;
}

void BM_ProcessSafeWrite(benchmark::State& state) {
  BigFile& big = big_file();
  kivbench::timed_process(
      state, "safe write",
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--write-one", big.file.flavor_dir, big.backups});
}

void BM_ProcessShellCopyLine(benchmark::State& state) {
  BigFile& big = big_file();
  kivbench::timed_process(state, "cp, cp, sync, mv", {"sh", "-c", copy_line(big.path)});
}

// The same two on the file lua5.1 loads: the file above is past lua5.1's
// constants already, which a write must only not make worse, so the two
// differ in what the check of the new file has to follow.
void BM_ProcessSafeWriteLoadable(benchmark::State& state) {
  BigFile& big = loadable_big_file();
  kivbench::timed_process(
      state, "safe write (loadable)",
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--write-one", big.file.flavor_dir, big.backups});
}

void BM_ProcessShellCopyLineLoadable(benchmark::State& state) {
  BigFile& big = loadable_big_file();
  kivbench::timed_process(state, "cp, cp, sync, mv (loadable)", {"sh", "-c", copy_line(big.path)});
}

// The outside check's case: kivtool write-table of { ["n"] = 1 } into
// DovraneSuiteDB of the generator's indented file (gen_sv.py indented 8700 5,
// 30 MB), where that table is half the file, beside the same shell copy line
// on that file. Before each run, untimed, the file is put back as the game
// wrote it (so each write meets the game's layout, as the first write after a
// game session does), the backups are cleared and the disk is synced.
struct GenSvFile {
  kivtest::TempDir t;
  std::string original;  // the generator's bytes
  std::string path;
  std::string backups;
  std::string value_file;

  GenSvFile() {
    const std::string made = kivbench::gen_sv_file("indented", 8700, 5);
    if (made.empty()) return;
    std::ifstream in(made, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string version = GameFixture::under(t.path()).add_forever();
    path = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", original);
    backups = t.sub("gen-sv-backups");
    value_file = t.path() + "/V.lua";
    std::ofstream(value_file) << "{ [\"n\"] = 1 }";
  }
  void reset() const {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
    std::filesystem::remove_all(backups);
    std::filesystem::create_directories(backups);
    ::sync();
  }
};

const GenSvFile& gen_sv() {
  static const GenSvFile f;
  return f;
}

void BM_ProcessKivtoolWriteTableGenSv(benchmark::State& state) {
  const GenSvFile& g = gen_sv();
  if (g.path.empty()) return state.SkipWithError("gen_sv.py could not be run");
  kivbench::timed_process(
      state, "kivtool write-table (gen_sv indented)",
      {KIV_KIVTOOL, "write-table", "--backup-root", g.backups, g.path, "DovraneSuiteDB", g.value_file},
      [&g] { g.reset(); });
}

void BM_ProcessShellCopyLineGenSv(benchmark::State& state) {
  const GenSvFile& g = gen_sv();
  if (g.path.empty()) return state.SkipWithError("gen_sv.py could not be run");
  kivbench::timed_process(state, "cp, cp, sync, mv (gen_sv indented)", {"sh", "-c", copy_line(g.path)},
                          [&g] { g.reset(); });
}

// The I/O alone of a safe write, as a whole process with no parse and no
// check: the file read, its backup copy and the new file (the same bytes)
// each written and synced on a thread of their own, the new file renamed
// over the old one and the folder synced. No safe write can take less; the
// ratio of this line to the copy line is the floor of the writer's ratio.
// Through the writer's own file calls: one read, and writes that sync.
int io_floor(const std::string& path) {
  const qv::RealFileSystem fs;
  std::string bytes;
  if (!fs.read(path, bytes)) return 1;
  bool backup_ok = false;
  std::thread backup([&] { backup_ok = fs.write(path + ".floor-bak", bytes.data(), bytes.size()); });
  const bool new_ok = fs.write(path + ".floor-new", bytes.data(), bytes.size());
  backup.join();
  if (!backup_ok || !new_ok || !fs.rename(path + ".floor-new", path)) return 1;
  const bool synced = fs.sync_dir(qv::parent_folder(path));
  fs.remove(path + ".floor-bak");
  return synced ? 0 : 1;
}

void BM_ProcessIoFloorGenSv(benchmark::State& state) {
  const GenSvFile& g = gen_sv();
  if (g.path.empty()) return state.SkipWithError("gen_sv.py could not be run");
  kivbench::timed_process(state, "I/O alone (gen_sv indented)",
                          {std::filesystem::read_symlink("/proc/self/exe").string(), "--io-floor", g.path},
                          [&g] { g.reset(); });
}

}  // namespace

BENCHMARK(BM_SafeWriteOneTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(3);
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(3);
BENCHMARK(BM_ShellCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8)->Repetitions(3);
BENCHMARK(BM_ProcessSafeWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessShellCopyLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessSafeWriteLoadable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessShellCopyLineLoadable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessKivtoolWriteTableGenSv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessShellCopyLineGenSv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ProcessIoFloorGenSv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// Started again as "--write-one VERSION_DIR BACKUPS" to time one whole write.
std::optional<int> write_one_mode(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--write-one") return write_one(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "--io-floor") return io_floor(argv[2]);
  return std::nullopt;
}

// After the runs, each whole write that ran beside its copy line again, in
// interleaved pairs: min, median and max of each side and the ratio of the
// medians (on a shared disk the best of five runs moves with a lucky run).
void print_pairs() {
  constexpr int kPairs = 21;
  const auto ran = [](const std::string& side) { return kivbench::best_ms().count(side) > 0; };
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const bool loadable : {false, true}) {
    const std::string ours = loadable ? "safe write (loadable)" : "safe write";
    const std::string theirs = loadable ? "cp, cp, sync, mv (loadable)" : "cp, cp, sync, mv";
    if (!ran(ours) || !ran(theirs)) continue;
    const BigFile& big = loadable ? loadable_big_file() : big_file();
    kivbench::print_interleaved(kPairs, ours, theirs,
                                kivbench::interleaved(kPairs, {self, "--write-one", big.file.flavor_dir, big.backups},
                                                      {"sh", "-c", copy_line(big.path)}, [] {}),
                                "at most 1.2");
  }
  const std::string ours = "kivtool write-table (gen_sv indented)";
  const std::string theirs = "cp, cp, sync, mv (gen_sv indented)";
  if (!ran(ours) || !ran(theirs)) return;
  const GenSvFile& g = gen_sv();
  kivbench::print_interleaved(
      kPairs, ours, theirs,
      kivbench::interleaved(
          kPairs, {KIV_KIVTOOL, "write-table", "--backup-root", g.backups, g.path, "DovraneSuiteDB", g.value_file},
          {"sh", "-c", copy_line(g.path)}, [&g] { g.reset(); }),
      "at most 1.2");
}

// Each whole write's peak memory beside the size of the file it wrote,
// against the target of at most twice the file.
void print_memory_targets() {
  const auto peak = [](const std::string& side) -> std::optional<double> {
    auto it = kivbench::peak_kib().find(side);
    if (it == kivbench::peak_kib().end() || it->second <= 0) return std::nullopt;
    return static_cast<double>(it->second) / 1024.0;
  };
  const auto file_mib = [](const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    return ec ? 0.0 : static_cast<double>(bytes) / (1 << 20);
  };
  const auto print = [](const std::string& side, double peak_mib, double file) {
    if (file <= 0) return;
    std::printf("peak memory: %s %.1f MiB for a %.1f MiB file = %.2f times the file (target: at most 2)\n",
                side.c_str(), peak_mib, file, peak_mib / file);
  };
  if (const auto p = peak("safe write")) print("safe write", *p, file_mib(big_file().path));
  if (const auto p = peak("safe write (loadable)"))
    print("safe write (loadable)", *p, file_mib(loadable_big_file().path));
  if (const auto p = peak("kivtool write-table (gen_sv indented)")) {
    const GenSvFile& g = gen_sv();
    print("kivtool write-table (gen_sv indented)", *p, static_cast<double>(g.original.size()) / (1 << 20));
  }
}

void after_runs() {
  print_pairs();
  print_memory_targets();
}

void note_targets() {
  kivbench::ratios().push_back({"safe write", "cp, cp, sync, mv", "at most 1.2"});
  kivbench::ratios().push_back({"safe write (loadable)", "cp, cp, sync, mv (loadable)", "at most 1.2"});
  kivbench::ratios().push_back(
      {"kivtool write-table (gen_sv indented)", "cp, cp, sync, mv (gen_sv indented)", "at most 1.2"});
  kivbench::ratios().push_back({"I/O alone (gen_sv indented)", "cp, cp, sync, mv (gen_sv indented)",
                                "none: the floor of any safe write's ratio"});
}

}  // namespace

KIVBENCH_MAIN({.own_mode = write_one_mode, .before = note_targets, .after = after_runs})
