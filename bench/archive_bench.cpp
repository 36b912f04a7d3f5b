// Importing 5,000 death records from one saved file into an archive that
// already holds 10,000 to 50,000 entries. Half the records carry an id, half
// do not; half of each are already archived and half are new. The timed part
// is the whole import: loading both documents, reading the saved file,
// merging, and saving the grown document. The document is put back as it was
// (untimed) before every run. The complexity line should read close to N.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_compare.h"
#include "core/kiv_store.h"
#include "core/lua_writer.h"
#include "core/platform.h"
#include "core/session_archive.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

constexpr int kRecords = 5000;

// Record number i; records with an even number carry an id.
qv::Value death_record(int i) {
  qv::Table t;
  if (i % 2 == 0) t.set("id", i);
  t.set("zone", "Westfall " + std::to_string(i % 97));
  t.set("level", i % 60 + 1);
  t.set("time", 1700000000 + i);
  t.set("killer", "Defias Pillager");
  return qv::table_value(std::move(t));
}

void BM_ImportIntoArchive(benchmark::State& state) {
  const int existing = static_cast<int>(state.range(0));
  kivtest::TempDir dir;
  auto fs = qv::make_real_file_system();
  kivtest::FixedClock clock("2024-05-01_10-00-00");
  qv::KivStore store(fs.get(), dir.sub("data"));
  qv::SessionArchive archive(&store, &clock);

  // The archive: records 0 .. existing-1, as an earlier import left them.
  qv::ArchiveDocument doc;
  doc.kind = qv::ArchiveKind::Deaths;
  for (int i = 0; i < existing; ++i) {
    qv::ArchiveEntry e;
    e.kind = qv::ArchiveKind::Deaths;
    e.flavor = "_forever_";
    e.account = "ACC";
    e.id = i % 2 == 0 ? std::to_string(i) : std::string();
    e.first_seen = "2024-04-01_10-00-00";
    e.record = death_record(i);
    doc.entries.push_back(std::move(e));
    doc.entry_extras.emplace_back();
  }
  if (store.save("archive-deaths", qv::SessionArchive::document_value(doc), false).status != qv::StoreStatus::ok) {
    state.SkipWithError("the archive could not be set up");
    return;
  }
  const std::string doc_path = store.path_of("archive-deaths");
  const std::string doc_text = kivtest::TempDir::read(doc_path);

  // The saved file: the newest half of the archive's records and as many new ones.
  qv::Table list;
  for (int i = existing - kRecords / 2; i < existing + kRecords / 2; ++i) list.set(list.size() + 1, death_record(i));
  qv::Table log;
  log.set("list", qv::table_value(std::move(list)));
  qv::Table db;
  db.set("deathLog", qv::table_value(std::move(log)));
  kivtest::GameFixture game(dir.sub("World of Warcraft"));
  std::string version = game.add_forever();
  kivtest::GameFixture::write_account_saved(
      version, "ACC", "DovraneSuite.lua",
      "\n" + qv::serialize_assignment("DovraneSuiteDB", qv::table_value(std::move(db))) + "\n");
  const qv::WowFlavor flavor{qv::Flavor::Forever, version};

  for (auto _ : state) {
    qv::ArchiveImportResult r = archive.import_flavor(flavor);
    if (r.status != qv::ArchiveImportStatus::Ok || r.deaths_added != kRecords / 2) {
      state.SkipWithError(("import failed: " + r.message).c_str());
      break;
    }
    state.PauseTiming();
    fs->write(doc_path, doc_text.data(), doc_text.size());
    state.ResumeTiming();
  }
  state.counters["document_MB"] = static_cast<double>(doc_text.size()) / 1e6;
  state.SetComplexityN(existing);
}

BENCHMARK(BM_ImportIntoArchive)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(30000)
    ->Arg(40000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

KIVBENCH_MAIN()
