// The Profession planner page's page_shown with a character and a crafting
// profession chosen, on a fixture game whose account-wide saved file is
// about 20 MB (100 characters, the player's own auction scans, filler
// tables), against lua5.1 running dofile of the same file, in the same run
// (target: at most 1.5 times). page_shown reads that file three times: the
// characters, the scans for the prices and the character's saved state.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "bench_compare.h"
#include "bench_qt.h"
#include "compare_with.h"
#include "core/platform.h"
#include "prof_bench_common.h"
#include "professions/page/fit_table.h"
#include "professions/page/professions_page.h"
#include "professions/prof_state.h"
#include "roster/characters.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_roster.h"
#include "testsupport/qt/qt_app.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_env.h"

namespace {

// 20 shifted left by 20 bits is 20,971,520 bytes, the size aimed at for roster text and scans
// together.
constexpr std::size_t kFileBytes = 20u << 20;
constexpr const char* kProfession = "Blacksmithing";

// The player's own scans ("agg") of every realm of the roster, both sides,
// pricing every item of the carried table.
std::string scans_text(const kiv::ProfData& data, const std::vector<std::string>& realms) {
  // n runs on across realms and sides, so the same item gets a different row in each scan. With id
  // 10 and n = 1 the row is "471,121,2,2": 100 + 371, 120 + 1, 1 + 1 and 1 + 1. The four numbers
  // stay within 100 to 90,099, 120 to 70,119, 1 to 40 and 1 to 400.
  qv::Table agg;
  long long n = 0;
  for (const std::string& realm : realms)
    for (const char* side : {"Alliance", "Horde"}) {
      qv::Table rows;
      for (const auto& [id, item] : data.items) {
        ++n;
        rows.set(qv::Value(static_cast<double>(id)),
                 qv::Value(std::to_string(100 + (id * 37 + n) % 90000) + "," + std::to_string(120 + n % 70000) + "," +
                           std::to_string(1 + n % 40) + "," + std::to_string(1 + n % 400)));
      }
      qv::Table scan;
      // The scan time is set from the same kRosterNow that the page's clock returns, so the scan
      // is 3,600 old on whatever day the benchmark runs.
      scan.set("t", qv::Value(kivtest::kRosterNow - 3600));
      scan.set("rows", qv::table_value(std::move(rows)));
      agg.set(qv::Value(realm + "-" + side), qv::table_value(std::move(scan)));
    }
  qv::Table db;
  db.set("agg", qv::table_value(std::move(agg)));
  return kivtest::GameFixture::saved_vars_text({{"DovraneSuiteAuctionDB", qv::table_value(std::move(db))}});
}

// Declaration order matters: the page is built on the core, and the core's environment is given
// pointers to fs and clock. Destruction runs backwards, so page goes first, then core, then clock
// and fs, and the temporary folder last.
struct World {
  kivtest::TempDir tmp;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  kivtest::FixedClock clock;
  std::string saved;
  std::string name;
  std::unique_ptr<kiv::Kiv> core;
  std::unique_ptr<kivui::prof::ProfessionsPage> page;

  World() {
    kivtest::GameFixture game = kivtest::GameFixture::under(tmp.sub("Applications"));
    const std::string forever_dir = game.add_forever();
    const kiv::ProfData data = *kiv::load_prof_data(profbench::resource_text("professions-forever.lua")).data;
    kivtest::RosterSetup setup;
    setup.characters = 100;
    const std::string scans = scans_text(data, setup.realms);
    // The scans are appended to the roster text, so their length is taken off its size first:
    // scans of 5 MiB leave 15 MiB, or 15,728,640 bytes. The subtraction is unsigned, so the scans
    // must stay shorter than kFileBytes.
    setup.file_bytes = kFileBytes - scans.size();
    saved = kivtest::GameFixture::write_account_saved(forever_dir, "ACCOUNT1", "DovraneSuite.lua",
                                                      kivtest::roster_saved_text(setup) + scans);
    kivtest::GameFixture::make_dirs(tmp.sub("Volumes"));
    kivtest::GameFixture::make_dirs(tmp.sub("home"));

    // A character that has the profession, with its own saved file.
    for (const qv::CharacterRecord& c :
         qv::read_flavor_characters(*fs, qv::WowFlavor{qv::Flavor::Forever, forever_dir}, nullptr)) {
      const auto skill = kiv::prof_skill_of(c, kProfession);
      // The first character with a rank from 1 to 249 is taken; one at 250 is passed over. Its
      // name is what choose_character gets below, and a roster without such a character ends the
      // run.
      if (skill && skill->rank >= 1 && skill->rank < 250) {
        name = c.name;
        // This file goes under the same account, realm and name as the chosen record, so that it
        // belongs to the character the page will show. It lists one known recipe.
        kivtest::GameFixture::write_character_saved(forever_dir, c.account, c.realm, c.name, "DovraneSuite.lua",
                                                    std::string("DovraneSuiteCharDB = { knownRecipes = { ") +
                                                        kProfession +
                                                        " = { [\"Rough Sharpening Stone\"] = true } } }\n");
        break;
      }
    }
    if (name.empty()) std::abort();

    // The fixture files are all written before the core is made and refreshed, and the page comes
    // after the refresh, so neither starts from a half-built game folder.
    kiv::Env env = kivtest::test_env(tmp, fs.get(), nullptr, &clock);
    core = std::make_unique<kiv::Kiv>(env);
    core->refresh();
    page = std::make_unique<kivui::prof::ProfessionsPage>(*core);
    page->on_clock = [] { return kivtest::kRosterNow; };
    // The choices run from left to right and stop at the first that fails: game, then character,
    // then profession. The next check makes sure they led to a character and at least one step
    // row, so an empty page is never timed.
    if (!page->choose_game("forever") || !page->choose_character(name) || !page->choose_profession(kProfession))
      std::abort();
    if (!page->who() || page->steps_table()->rowCount() == 0) std::abort();
    std::fprintf(stderr, "account-wide file: %s, character %s, %d step rows\n", saved.c_str(), name.c_str(),
                 page->steps_table()->rowCount());
  }
};

// The world is built on the first call and kept on the heap so that print_figures can delete it at
// a set point. Qt widgets must be gone before the application object is, which destruction at exit
// would not ensure. Nothing may call world() after that delete.
World& world() {
  static World* w = new World;
  return *w;
}

// The checks are repeated after every run because page_shown could come back without a character
// or with no rows, and such a quick run would look like a good time.
void shown() {
  World& w = world();
  w.page->page_shown();
  if (!w.page->who() || w.page->steps_table()->rowCount() == 0) std::abort();
}

void BM_PageShown(benchmark::State& state) {
  for (auto _ : state) shown();
}
BENCHMARK(BM_PageShown)->Iterations(5)->Unit(benchmark::kMillisecond);

void print_figures() {
  const double ours = kivbench::median_seconds(shown, 5);
  // The path sits in double quotes for Lua, inside single quotes for the shell. This must run
  // while the world still exists, since both the path and the file belong to it.
  const double lua = kivbench::median_command_seconds("lua5.1 -e 'dofile(\"" + world().saved + "\")'", 5);
  kivbench::print_ratio("page_shown, 20 MB account-wide file read three times", ours, "lua5.1 dofile of the file", lua,
                        1.5);
  delete &world();
}

}  // namespace

// The application is started before the world is built because Qt widgets can't be created without
// a QApplication. Building the world ahead of the runs also keeps the fixture's cost out of the
// first timed iteration.
KIVBENCH_MAIN({.start = kivbench::widgets_app(kivtest::QtScreen::OffscreenUnlessSet),
               .before = [] { world(); },
               .after = print_figures})
