// The roster against the common tools on the same input, in the same run:
// - reading the characters of one version folder (3 accounts, files of 5, 12
//   and 30 MB, 60 full characters each) against lua5.1 running the files;
// - the roster fingerprint over 2 version folders x 3 accounts x 60 character
//   folders against GNU find printing path, size and time of the same files;
// - the item search for a three-letter fragment over about 100,000 item
//   entries against grep -c -i -F over a file of the same link texts (and,
//   beside it, the search index the roster's load gathers for it once).
// - kivtool characters --file on one account file of 26 MiB (200 full
//   characters, then other add-on tables) against lua5.1 running the file,
//   each side a whole fresh process (target: at least 4x faster).
// After the runs each pair's ratio is printed.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "roster/characters.h"
#include "roster/muster_data.h"
#include "roster/muster_search.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/tempdir.h"

extern char** environ;

namespace {

using kivtest::GameFixture;

// Seconds per iteration of each benchmark, for the ratios.
std::map<std::string, double>& timings() {
  static std::map<std::string, double> t;
  return t;
}

struct Timer {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

void note(const char* name, benchmark::State& state, const Timer& t) {
  if (state.iterations() > 0) timings()[name] = t.seconds() / static_cast<double>(state.iterations());
}

// Runs a program with its output thrown away; false when it did not exit 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

kivtest::RosterSetup full_setup(unsigned seed) {
  kivtest::RosterSetup s;
  s.seed = seed;
  s.characters = 60;
  s.fill = 1;
  s.guide_only = 0;
  return s;
}

// One version folder with three accounts of 5, 12 and 30 MB.
struct ReadWorld {
  kivtest::TempDir tmp;
  std::string dir;
  std::vector<std::string> files;
  ReadWorld() {
    GameFixture game = GameFixture::under(tmp.path());
    dir = game.add_forever();
    const std::size_t sizes[3] = {5u << 20, 12u << 20, 30u << 20};
    for (int a = 0; a < 3; ++a) {
      kivtest::RosterSetup s = full_setup(10 + a);
      s.file_bytes = sizes[a];
      files.push_back(kivtest::write_roster_account(dir, "ACCOUNT" + std::to_string(a + 1), s));
    }
  }
};

ReadWorld& read_world() {
  static ReadWorld w;
  return w;
}

void BM_ReadFlavorCharacters(benchmark::State& state) {
  ReadWorld& w = read_world();
  const auto fs = qv::make_real_file_system();
  const qv::WowFlavor flavor{qv::Flavor::Forever, w.dir};
  Timer t;
  for (auto _ : state) {
    std::vector<std::string> problems;
    auto records = qv::read_flavor_characters(*fs, flavor, &problems);
    if (records.size() != 180 || !problems.empty()) state.SkipWithError("the fixture did not read back");
    benchmark::DoNotOptimize(records);
  }
  note("read", state, t);
}

void BM_Lua51Dofile(benchmark::State& state) {
  ReadWorld& w = read_world();
  std::string code;
  for (const auto& f : w.files) code += "dofile('" + f + "') ";
  Timer t;
  for (auto _ : state)
    if (!run({"lua5.1", "-e", code})) state.SkipWithError("lua5.1 failed");
  note("lua", state, t);
}

// One account file of 26 MiB for the whole-process reads.
struct ProcessWorld {
  std::string root = (std::filesystem::temp_directory_path() / "kiv-characters-bench").string();
  std::string file;
  ProcessWorld() {
    std::filesystem::remove_all(root);
    GameFixture game = GameFixture::under(root);
    kivtest::RosterSetup s = full_setup(21);
    s.characters = 200;
    s.file_bytes = 26u << 20;
    file = kivtest::write_roster_account(game.add_forever(), "ACCOUNT1", s);
    std::printf("character file: %s (%ju bytes)\n", file.c_str(),
                static_cast<std::uintmax_t>(std::filesystem::file_size(file)));
  }
};

ProcessWorld& process_world() {
  static ProcessWorld w;
  return w;
}

void BM_ProcessKivtoolCharacters(benchmark::State& state) {
  kivbench::timed_process(state, "kivtool characters", {KIV_KIVTOOL, "characters", "--file", process_world().file});
}

void BM_ProcessLua51Dofile(benchmark::State& state) {
  kivbench::timed_process(state, "lua5.1 dofile", {"lua5.1", "-e", "dofile('" + process_world().file + "')"});
}

// 2 version folders x 3 accounts x 60 character folders, each character with
// its own saved file beside the account's.
struct TreeWorld {
  kivtest::TempDir tmp;
  std::vector<qv::WowFlavor> folders;
  TreeWorld() {
    GameFixture game = GameFixture::under(tmp.path());
    for (const auto& [flavor, dir] : {std::make_pair(qv::Flavor::Forever, game.add_forever()),
                                      std::make_pair(qv::Flavor::ClassicEra, game.add_classic_era())}) {
      folders.push_back({flavor, dir});
      for (int a = 1; a <= 3; ++a) {
        const std::string account = "ACCOUNT" + std::to_string(a);
        GameFixture::write_account_saved(dir, account, "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
        for (int c = 0; c < 60; ++c)
          GameFixture::write_character_saved(dir, account, c % 2 ? "Stormreach" : "Far", "Char" + std::to_string(c),
                                             "DovraneSuite.lua", "DovraneSuiteCharDB = {}\n");
      }
    }
  }
};

TreeWorld& tree_world() {
  static TreeWorld w;
  return w;
}

void BM_MusterFingerprint(benchmark::State& state) {
  TreeWorld& w = tree_world();
  const auto fs = qv::make_real_file_system();
  Timer t;
  for (auto _ : state) benchmark::DoNotOptimize(kiv::muster_fingerprint(*fs, w.folders));
  note("fingerprint", state, t);
}

void BM_FindPrintf(benchmark::State& state) {
  TreeWorld& w = tree_world();
  Timer t;
  for (auto _ : state)
    if (!run({"find", w.folders[0].dir + "/WTF", w.folders[1].dir + "/WTF", "-name", "DovraneSuite.lua", "-printf",
              "%p|%s|%T@\\n"}))
      state.SkipWithError("find failed");
  note("find", state, t);
}

// 2 games x 3 accounts x 60 characters with about 280 filled slots each.
struct SearchWorld {
  kivtest::TempDir tmp;
  kiv::MusterData data;
  std::string links;
  std::size_t entries = 0;
  SearchWorld() {
    for (int g = 0; g < 2; ++g)
      for (int a = 0; a < 3; ++a) {
        kivtest::RosterSetup s = full_setup(100 + g * 3 + a);
        s.bank_containers = 7;
        s.bank_size = 26;
        const kivtest::RosterTables t = kivtest::roster_tables(s);
        for (auto& r : qv::characters_from_saved(&t.suite, &t.guide, g ? "_classic_era_" : "_forever_",
                                                 "ACCOUNT" + std::to_string(a)))
          data.characters.push_back(std::move(r));
      }
    std::string text;
    for (const auto& c : data.characters) {
      for (const auto* list : {&c.bags, &c.bank})
        for (const auto& bag : *list)
          for (const auto& slot : bag.slots) {
            kiv::note_item(data.items, slot.item_id, slot.link, slot.quality);
            text += slot.link + "\n";
            ++entries;
          }
      for (const auto& [slot, link] : c.gear) {
        text += link + "\n";
        ++entries;
      }
    }
    links = tmp.write("links.txt", text);
    kiv::index_muster(data);  // as loading the roster does, once
  }
};

SearchWorld& search_world() {
  static SearchWorld w;
  return w;
}

void BM_MusterSearch(benchmark::State& state) {
  SearchWorld& w = search_world();
  Timer t;
  for (auto _ : state) {
    auto found = kiv::muster_search(w.data, "ore");
    if (found.rows.empty()) state.SkipWithError("nothing found");
    benchmark::DoNotOptimize(found);
  }
  state.counters["entries"] = static_cast<double>(w.entries);
  note("search", state, t);
}

// What the roster's load pays once so that each keystroke's search is quick.
void BM_MusterSearchIndex(benchmark::State& state) {
  SearchWorld& w = search_world();
  for (auto _ : state) {
    qv::WhoHasIndex index(w.data.characters);
    benchmark::DoNotOptimize(index);
  }
  state.counters["entries"] = static_cast<double>(w.entries);
}

void BM_GrepCount(benchmark::State& state) {
  SearchWorld& w = search_world();
  Timer t;
  for (auto _ : state)
    if (!run({"grep", "-c", "-i", "-F", "ore", w.links})) state.SkipWithError("grep failed");
  note("grep", state, t);
}

BENCHMARK(BM_ReadFlavorCharacters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ProcessKivtoolCharacters)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_ProcessLua51Dofile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_MusterFingerprint)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_FindPrintf)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MusterSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MusterSearchIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void print_ratio(const char* what, const char* ours, const char* theirs) {
  const auto& t = timings();
  if (!t.count(ours) || !t.count(theirs) || t.at(ours) <= 0) return;
  std::printf("%s: ours %.3f ms, theirs %.3f ms, theirs/ours %.2fx\n", what, t.at(ours) * 1e3, t.at(theirs) * 1e3,
              t.at(theirs) / t.at(ours));
}

void print_figures() {
  print_ratio("read characters vs lua5.1 dofile (target >= 1.5x)", "read", "lua");
  print_ratio("fingerprint vs find -printf (target >= 1x)", "fingerprint", "find");
  print_ratio("search vs grep -c -i -F (target >= 1x)", "search", "grep");
  kivbench::ratios().push_back({"kivtool characters", "lua5.1 dofile", "at most 0.25 (4x faster)"});
}

}  // namespace

KIVBENCH_MAIN({.after = print_figures})
