// Installing a 3,000-file, 40 MB Dovrane Suite into a game version folder
// that already holds a suite of the same size and whose WTF folder holds
// 200 MB, against "cp -a" of the same data (the WTF folder and the old suite,
// which the backup copies, plus the payload, which the install stages).
// The install also parks and commits (deletes) the old suite; both sides
// read from a warm page cache. Target: the install within 1.5x of cp -a.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "install/addon_installer.h"
#include "install/qvc/qv_base.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

extern char** environ;

namespace {

constexpr int kFilesPerFolder = 750;                          // four folders: 3,000 files (plus five .toc files)
constexpr std::size_t kFileBytes = 40u * 1024 * 1024 / 3000;  // 40 MB of suite
constexpr int kWtfFiles = 400;
constexpr std::size_t kWtfFileBytes = 200u * 1024 * 1024 / kWtfFiles;  // 200 MB of settings

struct World {
  kivtest::TempDir tmp;
  std::string payload = tmp.sub("payload");
  kivtest::GameFixture game{tmp.sub("World of Warcraft")};
  std::string forever;
  std::string backups = tmp.sub("backups");

  World() {
    forever = game.add_forever();
    kivtest::SuiteSpec spec;
    spec.version = "2.1.0";
    spec.files_per_folder = kFilesPerFolder;
    spec.file_bytes = kFileBytes;
    kivtest::write_suite(payload, spec);
    spec.version = "2.0.0";
    spec.seed = 3;
    kivtest::write_suite(forever + "/Interface/AddOns", spec);
    std::string chunk(kWtfFileBytes, 'w');
    for (int i = 0; i < kWtfFiles; i++) {
      std::string dir = i % 2 ? kivtest::GameFixture::add_account(forever, "ACCOUNT" + std::to_string(i % 4))
                              : kivtest::GameFixture::add_character(forever, "ACCOUNT" + std::to_string(i % 4), "Realm",
                                                                    "Char" + std::to_string(i % 10));
      chunk[i % chunk.size()] = static_cast<char>('a' + i % 26);
      kivtest::GameFixture::write_file(dir + "/Addon" + std::to_string(i) + ".lua", chunk);
    }
    std::printf("install bench data in %s\n", tmp.path().c_str());
  }
};

World& world() {
  static World w;
  return w;
}

void BM_Install(benchmark::State& state) {
  World& w = world();
  kivtest::ScriptedProcess wow(false);
  qv::AddonInstaller installer(wow);
  qv::InstallOptions opt{"2.1.0", w.payload, w.backups, ""};
  std::vector<qv::WowFlavor> targets = {{qv::Flavor::Forever, w.forever}};
  for (auto _ : state) {
    qv::InstallResult r = installer.install(w.game.root(), targets, opt);
    if (r.code != qv::InstallCode::Installed) {
      state.SkipWithError(r.message.c_str());
      break;
    }
    state.PauseTiming();
    qv_rmtree(r.backup_folder.c_str());
    state.ResumeTiming();
  }
}

// Runs argv (found on PATH) and waits for it: true when it exited with 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// cp -a of what the install copies; with `then_sync`, followed by a sync of
// the file system it went to (sync -f), which the install must do and cp -a
// does not: the I/O floor of a durable copy of the same data.
void copy_all(benchmark::State& state, bool then_sync) {
  World& w = world();
  const std::string a = w.forever + "/Interface/AddOns/";
  std::vector<std::string> args = {"cp", "-a", w.forever + "/WTF"};
  for (const char* f :
       {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData", "DovraneSuite_Plans", "Thandrel"})
    args.push_back(a + f);
  args.push_back(w.payload);
  const std::string dest = w.tmp.sub("cp-dest");
  args.push_back(dest);
  for (auto _ : state) {
    std::filesystem::create_directory(dest);
    if (!run(args) || (then_sync && !run({"sync", "-f", dest}))) {
      state.SkipWithError("cp failed");
      break;
    }
    state.PauseTiming();
    qv_rmtree(dest.c_str());
    state.ResumeTiming();
  }
}

void BM_CpA(benchmark::State& state) { copy_all(state, false); }

// Informational: no target, the floor under the install's 1.5x.
void BM_CpAThenSync(benchmark::State& state) { copy_all(state, true); }

BENCHMARK(BM_Install)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpA)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpAThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

KIVBENCH_MAIN()
