// The core's operations the way the window drives them: UI-thread calls and
// the job starters on one runner whose completions come back through a small
// posting loop.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "app/job_starters.h"
#include "core/saved_vars_reader.h"
#include "ops_world.h"
#include "testsupport/owner_loop.h"

namespace {

using opstest::GameFixture;
using opstest::TempDir;
using opstest::World;

// Waits on the loop until the callback filled the slot.
template <class T>
T wait_for(kivtest::OwnerLoop& loop, std::optional<T>& slot) {
  // EXPECT and not ASSERT, since ASSERT needs a function returning void. If the slot stays empty
  // the test fails here but goes on with a default-made T, so T needs a default constructor.
  EXPECT_TRUE(loop.run_until([&] { return slot.has_value(); }));
  return slot ? std::move(*slot) : T{};
}

// journal.log as "kind|title" per line, oldest first.
std::vector<std::string> journal_file_kinds(const std::string& data_dir) {
  std::vector<std::string> out;
  std::istringstream in(TempDir::read(data_dir + "/journal.log"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // The fields are stamp, kind, title and text with tabs between. For a line starting
    // "2024-05-01_18-30-07", then "snapshot", then "ok", the tabs are at 19, 28 and 31, which
    // gives "snapshot|ok".
    const std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    EXPECT_NE(c, std::string::npos) << line;
    if (c == std::string::npos) continue;
    // The stamp is the one World's fixed clock gives, so every entry must have taken its time from
    // the environment's clock.
    EXPECT_EQ(line.substr(0, a), "2024-05-01_18-30-07") << line;
    out.push_back(line.substr(a + 1, b - a - 1) + "|" + line.substr(b + 1, c - b - 1));
  }
  return out;
}

// One story whose steps build on each other: the restore needs the backup's copy, the note is
// written into the restored file, and the archive then reads what both left behind. The journal at
// the end must show them in that order.
TEST(OpsFlow, ScanBackupRestoreNoteArchiveThroughTheStarters) {
  World w;
  const std::string forever = w.game.add_forever();
  const std::string live = GameFixture::write_account_saved(
      forever, "ACC", "DovraneSuite.lua",
      "\nDovraneSuiteDB = {\n\t[\"deathLog\"] = {\n\t\t[\"list\"] = {\n\t\t\t{\n\t\t\t\t[\"t\"] = 100,\n\t\t\t\t"
      "[\"level\"] = 12,\n\t\t\t},\n\t\t},\n\t},\n}\n"
      "DovraneSuiteAuctionDB = {\n\t[\"scans\"] = 1,\n}\n");
  kivtest::OwnerLoop loop;
  kiv::Kiv kiv(w.env());
  // Declared last so that it ends first, before the Kiv its starters are given and the loop it
  // posts to.
  kiv::JobRunner runner(loop.poster());

  // Scan, as the window does when it is built.
  kiv.refresh();
  ASSERT_EQ(kiv.overview().installs.size(), 1u);

  // Back up now; a second job while it runs is refused and never answers.
  std::optional<kiv::BackupOutcome> backup;
  ASSERT_TRUE(kiv::start_backup(runner, kiv, w.root(), qv::Flavor::Forever, true,
                                [&](kiv::BackupOutcome o) { backup = std::move(o); }));
  bool second_called = false;
  // No gate holds the first job back here. The refusal rests on the runner staying busy until its
  // completion is delivered, and the loop hasn't been pumped since the start.
  EXPECT_FALSE(kiv::start_backup(runner, kiv, w.root(), qv::Flavor::Forever, true,
                                 [&](kiv::BackupOutcome) { second_called = true; }));
  const kiv::BackupOutcome b = wait_for(loop, backup);
  EXPECT_TRUE(b.ok) << b.words.headline;
  // The runner must be free once the callback has answered, as the restore and the note below
  // start right after a wait.
  EXPECT_FALSE(runner.busy());
  loop.drain();
  EXPECT_FALSE(second_called);

  // The game changes the auction table; put it back from the copy.
  GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua",
                                   TempDir::read(live) + "DovraneSuiteReportsDB = {\n}\n");
  // Read again after the append, so the live file now has a third table that the backup's copy
  // lacks.
  std::string changed = TempDir::read(live);
  const std::string::size_type at = changed.find("[\"scans\"] = 1");
  // 13 is the length of the searched text. It must be there: replace throws std::out_of_range when
  // find gave npos.
  changed.replace(at, 13, "[\"scans\"] = 9");
  GameFixture::write_file(live, changed);

  const std::vector<kiv::BackupRow> rows = kiv.backups();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].entries.size(), 1u);
  const kiv::RestoreOptions options = kiv.restore_options(rows[0].folder, rows[0].entries[0].file);
  ASSERT_TRUE(options.ok);
  // The choices come from the copy and not from the live file, so DovraneSuiteReportsDB, added
  // after the backup, isn't among them.
  EXPECT_EQ(options.tables, (std::vector<std::string>{"DovraneSuiteDB", "DovraneSuiteAuctionDB"}));
  std::optional<kiv::RestoreOutcome> restore;
  // Only the auction table is asked for. Putting back the whole file would bring the old count
  // too, but would lose DovraneSuiteReportsDB, which is checked below.
  ASSERT_TRUE(kiv::start_restore(runner, kiv,
                                 kiv::RestoreRequest{rows[0].folder, rows[0].entries[0].file, "DovraneSuiteAuctionDB"},
                                 true, [&](kiv::RestoreOutcome o) { restore = std::move(o); }));
  const kiv::RestoreOutcome r = wait_for(loop, restore);
  EXPECT_TRUE(r.ok) << r.words.headline;
  const std::string restored = TempDir::read(live);
  EXPECT_NE(restored.find("[\"scans\"] = 1"), std::string::npos) << restored;
  EXPECT_NE(restored.find("DovraneSuiteReportsDB = {\n}"), std::string::npos) << "the other tables are as they are now";

  // The first-run answers and the note.
  kiv.choose_ruleset(qv::Ruleset::normal);
  ASSERT_EQ(kiv.first_run().targets.size(), 1u);
  std::optional<kiv::NoteOutcome> note;
  ASSERT_TRUE(kiv::start_note(runner, kiv, w.root(), "ACC", true, [&](kiv::NoteOutcome o) { note = std::move(o); }));
  const kiv::NoteOutcome n = wait_for(loop, note);
  EXPECT_TRUE(n.ok) << n.words.headline;
  // Parsed instead of searched as text, so the checks tell in which table a key sits, not just
  // that it is somewhere in the file.
  qv::SavedVarsReader reader(w.fs.get());
  const qv::ReadResult read = reader.read(live);
  ASSERT_TRUE(read.table("DovraneSuiteDB"));
  EXPECT_TRUE(read.table("DovraneSuiteDB")->as_table().find("kivFirstRun"));
  EXPECT_TRUE(read.table("DovraneSuiteDB")->as_table().find("deathLog")) << "the rest of the table is kept";

  // The archive looks at the saved files.
  const kiv::ArchiveCheck check = kiv.check_archive();
  // The one death is the single deathLog entry written at the start, so it has to have come
  // through the restore and the note; the file never held a session.
  EXPECT_EQ(check.words.headline, "Added 1 death and 0 sessions to the archive.");
  EXPECT_EQ(kiv.archive().deaths.size(), 1u);

  // Four lines for four operations: the refused second backup leaves none.
  EXPECT_EQ(journal_file_kinds(w.data()),
            (std::vector<std::string>{"snapshot|ok", "restore|ok", "first-run|ok", "import|ok"}));
  // Index 1 is the restore, as the oldest entry comes first. rfind with position 0 matches only at
  // the start, so the text after the folder is left open.
  EXPECT_EQ(opstest::journal_lines(kiv).at(1).rfind("restore|ok|DovraneSuiteAuctionDB from " + rows[0].folder, 0), 0u);
}

TEST(OpsFlow, InstallJobsComeBackInJobOrder) {
  World w;
  const std::string era = w.game.add_classic_era();
  w.game.add_forever();
  const std::string zip = w.tmp.write("downloads/DovraneSuite-1.4.0.zip", opstest::suite_zip());
  kivtest::OwnerLoop loop;
  kiv::Kiv kiv(w.env());
  kiv::JobRunner runner(loop.poster());
  // The jobs below name a root, game versions and a yes, but no zip; what they install is what was
  // prepared here.
  ASSERT_TRUE(kiv.prepare_install(zip).ready);

  std::optional<std::vector<kiv::InstallOutcome>> outcomes;
  // The good job stands between two that are refused, one for its unknown root and one for its
  // missing yes. This shows that a refusal doesn't stop the jobs after it and still keeps its
  // place in the answer.
  std::vector<kiv::InstallJob> jobs{{"/no/such/root", {qv::Flavor::Forever}, true},
                                    {w.root(), {qv::Flavor::ClassicEra, qv::Flavor::Forever}, true},
                                    {w.root(), {qv::Flavor::Forever}, false}};
  ASSERT_TRUE(
      kiv::start_installs(runner, kiv, jobs, [&](std::vector<kiv::InstallOutcome> o) { outcomes = std::move(o); }));
  const std::vector<kiv::InstallOutcome> got = wait_for(loop, outcomes);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].refusal, kiv::InstallRefusal::VersionNotFound);
  EXPECT_TRUE(got[1].ok) << got[1].words.headline;
  EXPECT_EQ(got[2].refusal, kiv::InstallRefusal::NoYes);
  EXPECT_EQ(qv::toc_version_of_text(TempDir::read(era + "/Interface/AddOns/DovraneSuite/DovraneSuite.toc")), "1.4.0");
  // One line for three jobs: the refused ones write none, and the job that covers two game
  // versions writes a single one.
  EXPECT_EQ(journal_file_kinds(w.data()), std::vector<std::string>{"install|ok"});

  // No job at all still runs, and answers with no outcome.
  std::optional<std::vector<kiv::InstallOutcome>> none;
  ASSERT_TRUE(kiv::start_installs(runner, kiv, {}, [&](std::vector<kiv::InstallOutcome> o) { none = std::move(o); }));
  // An empty list also is what wait_for returns when nothing came, but then its own check has
  // already failed the test.
  EXPECT_TRUE(wait_for(loop, none).empty());
}

}  // namespace
