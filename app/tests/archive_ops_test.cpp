/*
 * Checks the words the archive page shows and the way deaths and sessions reach it. The first
 * tests feed hand-made records, field lists and poll results to the text functions and compare
 * whole sentences. The later ones run a Kiv object over a made-up game folder: a saved file is
 * written, check_archive takes in what is new, and archive lists it. Each step there builds on the
 * archive left by the step before, so their order matters. Expected times hold for UTC, which a
 * guard sets where dates are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/lua_reader.h"
#include "ops_world.h"
#include "tz_guard.h"

namespace {

using opstest::GameFixture;
using opstest::World;

// The value of a Lua table constructor text.
qv::Value lua(const std::string& text) {
  // The parser takes assignments, not bare values, so the constructor is wrapped as one. Text it
  // cannot read gives a default Value, so the caller's comparison fails instead of the test
  // crashing.
  qv::ParseOutcome p = qv::parse_saved_variables("X = " + text + "\n");
  if (!p.file) return qv::Value();
  return p.file->assignments.at(0).value;
}

qv::ArchiveEntry entry(qv::ArchiveKind kind, const std::string& record) {
  qv::ArchiveEntry e;
  e.kind = kind;
  e.flavor = "_forever_";
  e.account = "ACC";
  e.realm = "Stormhold";
  e.character = "Aerin";
  e.first_seen = "2024-05-01_13-45-07";
  e.record = lua(record);
  return e;
}

TEST(ArchiveOps, RowTexts) {
  // Rows show local time: 1714571107 reads 2024-05-01 13:45 in UTC, and the hour would shift with
  // the machine's zone.
  kivtest::TzGuard tz("UTC");
  using K = qv::ArchiveKind;
  // A time of 0 or below shows as none, yet start = 0 still serves for the length: 3540 seconds
  // give 59 min. An end before the start drops the length. hc = 1 is not the boolean true, so no
  // "Hardcore" follows. A death with neither level nor a filled zone falls back to its plain
  // fields in written order.
  struct Case {
    K kind;
    const char* record;
    const char* when;
    // A session's length is at minus start: 1714578607 - 1714571107 is 7500 seconds, or 2 h 5 min.
    const char* what;
  } cases[] = {
      {K::Deaths, R"({ t = 1714571107, level = 23, zone = "Greywater", sub = "Old Mill", inst = true, hc = true })",
       "2024-05-01 13:45", "Died at level 23 in Greywater (Old Mill), inside a dungeon. Hardcore."},
      {K::Deaths, R"({ zone = "Greywater", sub = "Old Mill" })", "", "Died in Greywater (Old Mill)."},
      {K::Deaths, R"({ level = 7, inst = false, hc = 1 })", "", "Died at level 7."},
      {K::Deaths, R"({ sub = "Old Mill", zone = "" })", "", "sub Old Mill, zone "},
      {K::Deaths, R"({ t = -5, level = 1 })", "", "Died at level 1."},
      {K::Sessions, R"({ start = 0, at = 3540 })", "", "Played 59 min."},
      {K::Sessions, R"({ start = 1714571107, at = 1714578607 })", "2024-05-01 13:45", "Played 2 h 5 min."},
      {K::Sessions, R"({ start = 100, at = 4000, xp = 900, levels = 2, runs = 1 })", "1970-01-01 00:01",
       "Played 1 h 5 min. 900 XP, 2 levels gained, 1 dungeon run."},
      {K::Sessions, R"({ xp = 10, deaths = 1, levels = 1, runs = 0 })", "",
       "10 XP, 1 level gained, 0 dungeon runs, 1 death."},
      {K::Sessions, R"({ at = 500 })", "", ""},
      {K::Sessions, R"({ start = 900, at = 500, deaths = 2 })", "1970-01-01 00:15", "2 deaths."},
      {K::Sessions, R"({ start = 100, note = "quiet" })", "1970-01-01 00:01", "start 100, note quiet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    // Starts at -1 so that a time left unset would be caught by the rows that must give 0.
    double t = -1;
    const kiv::ArchiveRow row = kiv::archive_row(entry(c.kind, c.record), &t);
    EXPECT_EQ(row.when, c.when);
    EXPECT_EQ(row.what, c.what);
    EXPECT_EQ(row.who, "Aerin (Stormhold)");
    EXPECT_EQ(row.game, "WoW Forever");
    EXPECT_EQ(row.since, "2024-05-01 13:45:07");
    // The returned time must be 0 for just those rows that show no time; the one with t = -5 is
    // among them.
    EXPECT_EQ(t == 0, row.when.empty());
  }

  qv::ArchiveEntry e = entry(K::Deaths, "{}");
  e.record = qv::Value("not a table");
  e.character.clear();
  e.realm.clear();
  e.flavor = "_classic_era_";
  e.first_seen = "2024-05-01-13-45-07";
  double t = -1;
  kiv::ArchiveRow row = kiv::archive_row(e, &t);
  EXPECT_EQ(row.who, "Whole account");
  EXPECT_EQ(row.game, "Classic Era");
  EXPECT_EQ(row.since, "2024-05-01-13-45-07");
  EXPECT_EQ(row.what, "");
  EXPECT_EQ(t, 0);
  e.flavor = "_ptr_";
  // An unknown version folder is shown by its own name, and a null pointer is accepted when the
  // caller does not want the time.
  EXPECT_EQ(kiv::archive_row(e, nullptr).game, "_ptr_");
}

TEST(ArchiveOps, FieldListAndSmallTexts) {
  // Eight fields are shown; a ninth that could be shown becomes "...".
  EXPECT_EQ(kiv::record_fields_text(lua("{ a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9 }")),
            "a 1, b 2, c 3, d 4, e 5, f 6, g 7, h 8, ...");
  // The ninth field is a table, which the list leaves out anyway, so nothing was cut and no "..."
  // follows.
  EXPECT_EQ(kiv::record_fields_text(lua("{ a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, t = {} }")),
            "a 1, b 2, c 3, d 4, e 5, f 6, g 7, h 8");
  EXPECT_EQ(kiv::record_fields_text(lua("{ x = {}, y = { 1 }, 5, [3] = 4 }")), "(no details saved)");
  EXPECT_EQ(kiv::record_fields_text(qv::Value(3)), "(no details saved)");
  EXPECT_EQ(kiv::record_fields_text(lua("{ ok = true, off = false, half = 1.5, neg = -0.25 }")),
            "ok yes, off no, half 1.500000, neg -0.250000");
  EXPECT_EQ(kiv::record_fields_text(lua("{ s = \"" + std::string(70, 'z') + "\" }")), "s " + std::string(60, 'z'));
  auto big = std::make_shared<qv::Table>();
  big->set("inf", std::numeric_limits<double>::infinity());
  // 1e20 is beyond a 64-bit integer (about 1.8e19 at most), so it must not go through one on its
  // way to text.
  big->set("huge", 1e20);
  EXPECT_EQ(kiv::record_fields_text(qv::Value(big)), "inf inf, huge 100000000000000000000");

  EXPECT_EQ(kiv::count_text(1, "death", "deaths"), "1 death");
  EXPECT_EQ(kiv::count_text(0, "death", "deaths"), "0 deaths");
  EXPECT_EQ(kiv::count_text(2.6, "death", "deaths"), "3 deaths");
  std::string list;
  kiv::append_item(list, "a");
  kiv::append_item(list, "b");
  EXPECT_EQ(list, "a, b");
}

TEST(ArchiveOps, CheckWords) {
  // One result is changed step by step, so each expectation includes what earlier lines set.
  qv::PollResult p;
  EXPECT_EQ(kiv::archive_check_words(p),
            (kiv::Words{"Nothing new since the last look.", {"Your game's files were only read."}}));
  p.files_changed = 2;
  EXPECT_EQ(kiv::archive_check_words(p).headline, "Looked at the saved files. Nothing new to archive.");
  p.import.deaths_added = 1;
  EXPECT_EQ(kiv::archive_check_words(p).headline, "Added 1 death and 0 sessions to the archive.");
  p.import.updated = 1;
  // Two entries make one line with their number; their own texts are not repeated in it.
  p.import.problems = {"/a: x", "/b: y"};
  EXPECT_EQ(kiv::archive_check_words(p),
            (kiv::Words{"Added 1 death and 0 sessions to the archive.",
                        {"1 record that went on was brought up to date. The earlier copy is kept too.",
                         "2 saved files were passed over because the game was writing there or the file is not plain "
                         "saved data. Dovrane Kiv tries again at the next look.",
                         "Your game's files were only read."}}));
  // A failed import outranks the counts: deaths_added and updated are still 1 here, yet neither is
  // mentioned.
  p.import.status = qv::ArchiveImportStatus::NotLoaded;
  p.import.problems.clear();
  EXPECT_EQ(kiv::archive_check_words(p),
            (kiv::Words{"Dovrane Kiv's own archive file could not be read, so nothing was added.",
                        {"The archive file was left alone.", "Your game's files were only read."}}));
  p.import.status = qv::ArchiveImportStatus::NotOurFile;
  EXPECT_EQ(kiv::archive_check_words(p).headline,
            "A file that is not one of Dovrane Suite's saved files was passed over. Nothing was added.");
  p.import.status = qv::ArchiveImportStatus::NotSaved;
  EXPECT_EQ(kiv::archive_check_words(p).headline,
            "The archive could not be saved. What was archived before is still there.");
}

std::string account_db(const std::string& db) { return "\nDovraneSuiteDB = " + db + "\n"; }

TEST(ArchiveOps, CheckAndViewTheArchive) {
  kivtest::TzGuard tz("UTC");
  World w;
  const std::string forever = w.game.add_forever();
  const std::string path = GameFixture::write_account_saved(
      forever, "ACC", "DovraneSuite.lua",
      account_db(R"({ deathLog = { list = { { t = 200, level = 3, zone = "Vale" } } } })"));
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  kiv::ArchiveView view = kiv.archive();
  EXPECT_TRUE(view.ok);
  EXPECT_EQ(view.words,
            (kiv::Words{"Nothing is archived yet.",
                        {"Dovrane Suite saves your Death Log and your Session Summary when you log out. "
                         "Dovrane Kiv copies them here while its window is open.",
                         "This is Dovrane Kiv's own copy. It only grows, and the game's files are only read."}}));

  kiv::ArchiveCheck check = kiv.check_archive();
  EXPECT_TRUE(check.ok);
  EXPECT_EQ(check.files_changed, 1);
  EXPECT_EQ(check.deaths_added, 1);
  EXPECT_EQ(check.words.headline, "Added 1 death and 0 sessions to the archive.");
  EXPECT_EQ(opstest::journal_lines(kiv),
            std::vector<std::string>{
                "import|ok|1 death(s) and 0 session(s) added, 0 brought up to date, from 1 saved file(s)"});

  check = kiv.check_archive();
  EXPECT_EQ(check.words.headline, "Nothing new since the last look.");
  EXPECT_EQ(check.files_changed, 0);

  // The file changes but holds the same record: looked at, nothing new, no entry.
  GameFixture::write_account_saved(
      forever, "ACC", "DovraneSuite.lua",
      account_db(R"({ deathLog = { list = { { t = 200, level = 3, zone = "Vale" } } }, x = 1 })"));
  // Moves the file time on by hand, so the rewrite is seen as a change even where file times are
  // coarse.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  check = kiv.check_archive();
  EXPECT_EQ(check.words.headline, "Looked at the saved files. Nothing new to archive.");
  // A look that adds nothing writes no journal entry; the one line is from the first check.
  EXPECT_EQ(kiv.journal().size(), 1u);

  // A session and two more deaths, one of them without a time.
  GameFixture::write_account_saved(
      forever, "ACC", "DovraneSuite.lua",
      account_db(
          R"({ deathLog = { list = { { t = 200, level = 3, zone = "Vale" }, { zone = "Fen" }, { t = 900, level = 4 } } },
                      sessionLog = { { start = 60, at = 3660, xp = 5 } } })"));
  // Ten seconds keeps this time clear of the one set above, which already lies five seconds ahead
  // of its write.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
  check = kiv.check_archive();
  // The death at t = 200 is in the archive already, so of the three in the file just two are new.
  EXPECT_EQ(check.words.headline, "Added 2 deaths and 1 session to the archive.");
  view = kiv.archive();
  EXPECT_TRUE(view.ok);
  EXPECT_EQ(view.words.headline, "3 deaths and 1 session are kept in Dovrane Kiv's archive.");
  ASSERT_EQ(view.deaths.size(), 3u);
  EXPECT_EQ(view.deaths[0].what, "Died at level 4.");
  EXPECT_EQ(view.deaths[1].what, "Died at level 3 in Vale.");
  EXPECT_EQ(view.deaths[2].what, "Died in Fen.") << "no time: last";
  EXPECT_EQ(view.deaths[2].when, "");
  ASSERT_EQ(view.sessions.size(), 1u);
  EXPECT_EQ(view.sessions[0].what, "Played 1 h 0 min. 5 XP.");
  EXPECT_EQ(view.sessions[0].who, "Whole account");
}

TEST(ArchiveOps, NoDataFolderAndUnreadableArchive) {
  World w;
  kiv::Env e = w.env();
  e.data_dir.clear();
  kiv::Kiv none(e);
  const kiv::ArchiveCheck check = none.check_archive();
  EXPECT_FALSE(check.ok);
  EXPECT_EQ(check.words,
            (kiv::Words{"Dovrane Kiv's own folder could not be found, so the archive cannot be kept.", {}}));
  const kiv::ArchiveView view = none.archive();
  EXPECT_FALSE(view.ok);
  EXPECT_EQ(view.words,
            (kiv::Words{"Dovrane Kiv's own folder could not be found, so there is no archive to show.", {}}));

  // The unparsable text must be in place before the archive is first read. One bad file is enough
  // to fail the view.
  GameFixture::write_file(w.data() + "/archive-sessions.lua", "DovraneKivData = nonsense(");
  kiv::Kiv kiv(w.env());
  const kiv::ArchiveView bad = kiv.archive();
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.words, (kiv::Words{"Dovrane Kiv's own archive could not be read.",
                                   {"The archive file was left alone. Nothing in the game was changed."}}));
}

}  // namespace
