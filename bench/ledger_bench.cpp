// The auction ledger's import of a saved file of 200,000 rows over 20
// characters (about 14 MB): the first import into an empty ledger and the
// re-import of the unchanged file into the ledger it already fills, beside
// lua5.1 loading the same file with dofile.
// Targets: re-import at most 0.33 of lua5.1; first import at most 1.0. The
// re-import is also timed as kivtool ledger-import, a whole process.
#include <filesystem>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "market/auction_ledger.h"
#include "testsupport/fixture_auction.h"
#include "testsupport/fixture_game.h"

namespace {

struct Setup {
  std::string root;
  std::string version;
  std::string saved;
  std::string filled;  // a data folder holding the imported ledger
};

const Setup& setup() {
  static const Setup s = [] {
    Setup x;
    x.root = (std::filesystem::temp_directory_path() / "kiv-ledger-bench").string();
    std::filesystem::remove_all(x.root);
    kivtest::GameFixture game(x.root + "/World of Warcraft");
    x.version = game.add_forever();
    std::vector<kivtest::RecCharacter> chars;
    std::uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (int c = 0; c < 20; ++c) {
      kivtest::RecCharacter rc("Realm" + std::to_string(c % 4), "Char" + std::to_string(c));
      for (int i = 0; i < 10000; ++i) {
        const std::uint32_t r = next();
        const std::string t = std::to_string(1700000000 + c * 20000 + i);
        const std::string id = std::to_string(2000 + r % 2000);
        if (i % 10 < 6)
          rc.sold.push_back(t + "," + id + "," + std::to_string(1 + r % 20) + "," + std::to_string(r % 90000) + "," +
                            std::to_string(r % 85000) + ",Buyer" + std::to_string(r % 500) + ",m,,Item " + id);
        else if (i % 10 < 9)
          rc.bought.push_back(t + "," + id + "," + std::to_string(1 + r % 20) + "," + std::to_string(r % 90000) +
                              ",Seller" + std::to_string(r % 500) + ",,,Item " + id);
        else
          rc.unsold.push_back(t + "," + id + ",1," + std::to_string(r % 90000) + (r % 2 ? ",c," : ",,") +
                              std::to_string(r % 300) + ",,Item " + id);
      }
      rc.seen = 1800000000;
      rc.faction = c % 2 ? "Horde" : "Alliance";
      chars.push_back(std::move(rc));
    }
    x.saved = kivtest::write_suite_saved(x.version, "ACC", {{"DovraneSuiteAuctionDB", kivtest::auction_db(chars)}});
    std::fprintf(stderr, "saved file: %s (%ju bytes)\n", x.saved.c_str(),
                 static_cast<std::uintmax_t>(std::filesystem::file_size(x.saved)));
    x.filled = x.root + "/filled";
    qv::RealFileSystem fs;
    qv::KivStore store(&fs, x.filled);
    qv::AuctionLedger{&store, 20000}.import_flavor(qv::WowFlavor{qv::Flavor::Forever, x.version});
    return x;
  }();
  return s;
}

void BM_FirstImport(benchmark::State& state) {
  const Setup& s = setup();
  qv::RealFileSystem fs;
  const std::string dir = s.root + "/first";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    qv::KivStore store(&fs, dir);
    auto r = qv::AuctionLedger{&store, 20000}.import_flavor(qv::WowFlavor{qv::Flavor::Forever, s.version});
    if (!r.ok || r.sold_added != 120000) state.SkipWithError("the import did not add every row");
    kivbench::note_ms("first import",
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_FirstImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Reimport(benchmark::State& state) {
  const Setup& s = setup();
  qv::RealFileSystem fs;
  qv::KivStore store(&fs, s.filled);
  kivbench::timed(state, "re-import", [&] {
    auto r = qv::AuctionLedger{&store, 20000}.import_flavor(qv::WowFlavor{qv::Flavor::Forever, s.version});
    if (!r.ok || r.sold_added + r.rows_updated != 0) state.SkipWithError("the re-import changed the ledger");
  });
}
BENCHMARK(BM_Reimport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Lua51Dofile(benchmark::State& state) {
  const Setup& s = setup();
  kivbench::timed_command(state, "lua5.1 dofile", "lua5.1 -e 'dofile(\"" + s.saved + "\")'");
}
BENCHMARK(BM_Lua51Dofile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The same re-import as a user meets it: kivtool ledger-import run again
// over the unchanged saved file, a whole fresh process, beside lua5.1.
void BM_ProcessKivtoolReimport(benchmark::State& state) {
  const Setup& s = setup();
  const std::vector<std::string> argv = {KIV_KIVTOOL, "ledger-import", s.filled, s.version};
  kivbench::run_process(argv);  // once untimed, after the files the setup has just written
  kivbench::timed_process(state, "kivtool ledger-import again", argv);
}
BENCHMARK(BM_ProcessKivtoolReimport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_ProcessLua51Dofile(benchmark::State& state) {
  const Setup& s = setup();
  kivbench::timed_process(state, "lua5.1 dofile process", {"lua5.1", "-e", "dofile('" + s.saved + "')"});
}
BENCHMARK(BM_ProcessLua51Dofile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

const bool kRatios = [] {
  kivbench::ratios().push_back({"kivtool ledger-import again", "lua5.1 dofile process", "at most 0.33 (3x faster)"});
  kivbench::ratios().push_back({"re-import", "lua5.1 dofile", "at most 0.33 (3x faster)"});
  kivbench::ratios().push_back({"first import", "lua5.1 dofile", "at most 1.0"});
  return true;
}();

}  // namespace

KIVBENCH_MAIN()
