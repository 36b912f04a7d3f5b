// Reading the in-game scans of an account file that holds four houses with
// 50,000 items each in "agg" and in "realms" (about 12 MB), beside lua5.1
// loading the same file with dofile. Target: at most 0.5 of lua5.1.
#include <filesystem>
#include <string>

#include "bench_compare.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "market/local_scans.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"

namespace {

struct Setup {
  std::string version;
  std::string saved;
};

const Setup& setup() {
  static const Setup s = [] {
    Setup x;
    const std::string root = (std::filesystem::temp_directory_path() / "kiv-scans-bench").string();
    std::filesystem::remove_all(root);
    kivtest::GameFixture game(root + "/World of Warcraft");
    x.version = game.add_forever();
    std::uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    qv::Table agg, realms;
    const char* keys[] = {"Kelm-Horde", "Kelm-Alliance", "Ost-Varn-Horde", "Ost-Varn-Alliance"};
    for (const char* key : keys) {
      qv::Table rows, items;
      for (int id = 1; id <= 50000; ++id) {
        const std::uint32_t r = next();
        // Number keys, and values drawn from a few thousand texts: lua5.1
        // holds at most 262,143 constants in one chunk.
        rows.set(qv::Value(id), qv::Value(std::to_string(r % 300 * 100) + "," + std::to_string(r % 300 * 90) + "," +
                                          std::to_string(r % 50) + "," + std::to_string(r % 7)));
        items.set(qv::Value(id), qv::Value(std::to_string(1 + r % 1000 * 37) + "," +
                                           std::to_string(1700000000 + r % 500) + "," + std::to_string(r % 40)));
      }
      agg.set(qv::Value(key),
              kivtest::lua_table({{"t", qv::Value(1700002500)}, {"rows", qv::table_value(std::move(rows))}}));
      realms.set(qv::Value(key), kivtest::lua_table({{"items", qv::table_value(std::move(items))}}));
    }
    x.saved = kivtest::write_suite_saved(
        x.version, "ACC",
        {{"DovraneSuiteAuctionDB", kivtest::lua_table({{"agg", qv::table_value(std::move(agg))},
                                                       {"realms", qv::table_value(std::move(realms))}})}});
    std::fprintf(stderr, "saved file: %s (%ju bytes)\n", x.saved.c_str(),
                 static_cast<std::uintmax_t>(std::filesystem::file_size(x.saved)));
    return x;
  }();
  return s;
}

// The account file the setup wrote.
qv::SavedVarsFile account_file(const Setup& s) {
  qv::SavedVarsFile f;
  f.flavor_dir = s.version;
  f.flavor = qv::Flavor::Forever;
  f.account = "ACC";
  return f;
}

void BM_ReadLocalScans(benchmark::State& state) {
  const Setup& s = setup();
  qv::RealFileSystem fs;
  const qv::SavedVarsFile f = account_file(s);
  kivbench::timed(state, "read_local_scans", [&] {
    auto scans = qv::read_local_scans(fs, f);
    if (scans.size() != 4) state.SkipWithError("not four scans");
    benchmark::DoNotOptimize(scans);
  });
}
BENCHMARK(BM_ReadLocalScans)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The saved file's read and parse alone, to show what the scans add to it.
void BM_ReadAndParseOnly(benchmark::State& state) {
  const Setup& s = setup();
  qv::RealFileSystem fs;
  const qv::SavedVarsFile f = account_file(s);
  qv::SavedVarsReader reader(&fs);
  kivbench::timed(state, "read and parse", [&] {
    auto r = reader.read_keeping(f.path(), "DovraneSuiteAuctionDB");
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_ReadAndParseOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The scans taken from the parsed table alone (what read_local_scans adds
// to the read and parse, the parsed table's release left out).
void BM_ScansFromParsed(benchmark::State& state) {
  const Setup& s = setup();
  qv::RealFileSystem fs;
  const qv::SavedVarsFile f = account_file(s);
  qv::SavedVarsReader reader(&fs);
  auto r = reader.read_keeping(f.path(), "DovraneSuiteAuctionDB");
  const qv::Value* db = r.table("DovraneSuiteAuctionDB");
  if (!db) {
    state.SkipWithError("no scans table");
    return;
  }
  kivbench::timed(state, "scans from the parsed table", [&] {
    auto scans = qv::local_scans_from(*db);
    benchmark::DoNotOptimize(scans);
  });
}
BENCHMARK(BM_ScansFromParsed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Lua51Dofile(benchmark::State& state) {
  kivbench::timed_command(state, "lua5.1 dofile", "lua5.1 -e 'dofile(\"" + setup().saved + "\")'");
}
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const bool kRatios = [] {
  kivbench::ratios().push_back({"read_local_scans", "lua5.1 dofile", "at most 0.5"});
  return true;
}();

}  // namespace

KIVBENCH_MAIN()
