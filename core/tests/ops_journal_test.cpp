/*
 * Checks the journal of operations: a text file with one line per entry, holding stamp, kind,
 * title and text with tabs between them. Each add reads the existing lines, appends one, drops the
 * oldest above the limit and puts the whole file in place anew, so the tests look both at the raw
 * bytes and at what lines() makes of them. Faults, refused folders and killed processes must leave
 * either the old journal or the complete new one. The Journal fixture wires a store, a fixed clock
 * and the journal together over a real, faulty or in-memory file system.
 */
#include "core/ops_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kill_helper.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/memory_fs.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FixedClock;
using kivtest::FsOp;
using kivtest::TempDir;

// Member order matters: the constructor passes fs.get() to store and the addresses of store and
// clock to journal, and members are built in the order declared. A file system given as over is
// not owned and must outlive the fixture.
struct Journal {
  explicit Journal(const std::string& dir, int keep = 2000, const qv::IFileSystem* over = nullptr)
      : store(over ? over : fs.get(), dir), journal(&store, &clock, keep) {}
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  FixedClock clock;
  qv::KivStore store;
  qv::OpsJournal journal;
};

TEST(OpsJournal, FirstAddMakesTheFolderAndOneLine) {
  TempDir t;
  Journal j(t.sub("new/data"));
  // The path is known and lines() is empty before the folder exists; only the add creates
  // anything.
  EXPECT_EQ(j.journal.path(), t.sub("new/data/journal.log"));
  EXPECT_TRUE(j.journal.lines().empty());
  ASSERT_TRUE(j.journal.add("install", "ok", "Dovrane Suite 1.2 into _forever_"));
  EXPECT_EQ(TempDir::read(t.sub("new/data/journal.log")),
            "2024-03-05_14-07-09\tinstall\tok\tDovrane Suite 1.2 into _forever_\n");
  auto lines = j.journal.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].stamp, "2024-03-05_14-07-09");
  EXPECT_EQ(lines[0].kind, "install");
  EXPECT_EQ(lines[0].title, "ok");
  EXPECT_EQ(lines[0].text, "Dovrane Suite 1.2 into _forever_");
}

TEST(OpsJournal, TabsAndLineBreaksBecomeBlanks) {
  TempDir t;
  Journal j(t.path());
  ASSERT_TRUE(j.journal.add("a\tb", "write\tfailed", "line one\nline two\r\nend"));
  // Each tab, carriage return and line feed is replaced by its own blank, so "\r\n" leaves two.
  // Without this a text could add fields or start a false entry.
  EXPECT_EQ(TempDir::read(j.journal.path()), "2024-03-05_14-07-09\ta b\twrite failed\tline one line two  end\n");
}

TEST(OpsJournal, KeepsTheNewestEntries) {
  // In memory: two thousand synced rewrites of a real file would only cost time.
  kivtest::MemoryFs memory;
  Journal j("/data", 2000, &memory);
  for (int i = 1; i <= 2001; ++i) {
    // A stamp that carries the number shows that the stamp and text of an entry stay together when
    // older ones are dropped.
    j.clock.set("stamp-" + std::to_string(i));
    ASSERT_TRUE(j.journal.add("k", "ok", std::to_string(i)));
  }
  auto lines = j.journal.lines();
  // 2001 adds with a limit of 2000 push out just one entry, number 1, so the journal now starts at
  // 2.
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front().text, "2");
  EXPECT_EQ(lines.front().stamp, "stamp-2");
  EXPECT_EQ(lines.back().text, "2001");

  TempDir u;
  // A limit of 0 means no limit, not an empty journal.
  Journal all(u.path(), 0);
  for (int i = 1; i <= 30; ++i) ASSERT_TRUE(all.journal.add("k", "ok", std::to_string(i)));
  EXPECT_EQ(all.journal.lines().size(), 30u);
}

// Lines written by hand or by an older program: every non-empty line is an
// entry, and each is written back with its fields exactly as read.
TEST(OpsJournal, OddLinesSurvive) {
  TempDir t;
  Journal j(t.path());
  t.write("journal.log",
          "no tabs at all\n"
          "\n"
          "s\tk\tt\tx\ty\tz\n"
          "s2\tonly kind\n"
          "cr\tk\tt\ttext\r\n"
          "\n"
          "last without line feed");
  auto lines = j.journal.lines();
  // Seven lines in the file, two of them empty, leave five entries.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].stamp, "no tabs at all");
  EXPECT_EQ(lines[0].kind, "");
  EXPECT_EQ(lines[0].title, "");
  EXPECT_EQ(lines[0].text, "");
  // Only the first three tabs separate fields; later ones belong to the text. Fields a line does
  // not have come back empty.
  EXPECT_EQ(lines[1].text, "x\ty\tz");
  EXPECT_EQ(lines[2].stamp, "s2");
  EXPECT_EQ(lines[2].kind, "only kind");
  EXPECT_EQ(lines[2].title, "");
  // Only the line feed ends a line, so a carriage return before it stays in the text.
  EXPECT_EQ(lines[3].text, "text\r");
  EXPECT_EQ(lines[4].stamp, "last without line feed");

  ASSERT_TRUE(j.journal.add("k", "ok", "new"));
  // The rewrite fills up missing tabs, so "s2" with one tab gets two more. Empty lines go, and the
  // last old line gains the line feed without which the new entry would run into it.
  EXPECT_EQ(TempDir::read(j.journal.path()),
            "no tabs at all\t\t\t\n"
            "s\tk\tt\tx\ty\tz\n"
            "s2\tonly kind\t\t\n"
            "cr\tk\tt\ttext\r\n"
            "last without line feed\t\t\t\n"
            "2024-03-05_14-07-09\tk\tok\tnew\n");
}

TEST(OpsJournal, RefusalsLeaveTheJournalAsItWas) {
  TempDir t;
  const std::string old_text = "s\tk\tt\told\n";
  t.write("journal.log", old_text);
  auto real = qv::make_real_file_system();

  struct Case {
    const char* what;
    std::function<void(FaultFs&)> rig;
  };
  // An existing journal that cannot be read has to stop the add: treating it as empty would
  // replace all old entries with the new one. The other cases break the steps of putting the new
  // file in place.
  const Case cases[] = {
      {"unreadable journal", [](FaultFs& f) { f.fail_from(FsOp::Read, 1, "journal.log"); }},
      {"make_dirs", [](FaultFs& f) { f.fail(FsOp::MakeDirs); }},
      {"write", [](FaultFs& f) { f.fail(FsOp::Write); }},
      {"short write", [](FaultFs& f) { f.short_write(1, 3); }},
      {"rename", [](FaultFs& f) { f.fail(FsOp::Rename); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fault layer for each case, so that one case's fault cannot reach the next.
    FaultFs faulty(*real);
    c.rig(faulty);
    Journal j(t.path(), 2000, &faulty);
    EXPECT_FALSE(j.journal.add("k", "ok", "new"));
    // Read past the fault layer, so this is what the disk really holds.
    EXPECT_EQ(TempDir::read(t.sub("journal.log")), old_text);
    auto names = real->list(t.path());
    ASSERT_TRUE(names);
    // No temporary file left (beside the journal's lock file).
    std::vector<std::string> left;
    for (const auto& n : *names)
      if (n != ".journal.log.lock") left.push_back(n);
    EXPECT_EQ(left, std::vector<std::string>{"journal.log"});
  }

  // A folder named "journal.log" is never replaced; nothing reads from it.
  TempDir u;
  // Writing a file below it makes "journal.log" a folder.
  u.write("journal.log/x", "");
  Journal over_folder(u.path());
  EXPECT_TRUE(over_folder.journal.lines().empty());
  EXPECT_FALSE(over_folder.journal.add("k", "ok", "new"));
  EXPECT_TRUE(real->is_dir(u.sub("journal.log")));

  // The journal is missing but the folder cannot be listed to be sure.
  TempDir v;
  FaultFs no_list(*real);
  no_list.fail_from(FsOp::List);
  Journal blind(v.path(), 2000, &no_list);
  // The refusal is needed because an unseen journal might be there, and writing would replace it.
  EXPECT_FALSE(blind.journal.add("k", "ok", "new"));
  EXPECT_FALSE(real->exists(v.sub("journal.log")));

  // A refused data folder: nothing read, nothing written.
  Journal refused(t.sub("WTF"));
  EXPECT_FALSE(refused.journal.add("k", "ok", "new"));
  EXPECT_TRUE(refused.journal.lines().empty());
  // An add normally makes a missing data folder, as the first test shows, so its absence here
  // means that the refusal came before anything was created.
  EXPECT_FALSE(real->exists(t.sub("WTF")));
}

TEST(OpsJournal, WriteAndSnapshotEntries) {
  TempDir t;
  Journal j(t.path());
  qv::SavedVarsFile file;
  file.flavor_dir = "/g/World of Warcraft/_forever_";
  file.flavor = qv::Flavor::Forever;
  file.account = "ACC";
  qv::WriteResult restored{qv::WriteStatus::ok, "written", "/b/sv-2024-03-05_14-07-09", false};
  ASSERT_TRUE(j.journal.add("restore", restored, file, "DovraneSuiteDB"));
  qv::WriteResult running{qv::WriteStatus::wow_running, "World of Warcraft is running; nothing was changed", "", true};
  // Only flavor changes here while flavor_dir still ends in _forever_. The expected text says
  // _classic_era_, so the folder name in an entry is taken from flavor and not from flavor_dir.
  file.flavor = qv::Flavor::ClassicEra;
  // A character's file has the realm and character folders in its path, an account's file has
  // neither.
  file.kind = qv::SavedVarsKind::Character;
  file.realm = "Realm";
  file.character = "Char";
  ASSERT_TRUE(j.journal.add("first-run", running, file, "DovraneSuiteCharDB"));

  qv::SnapshotResult none;
  none.status = qv::SnapshotStatus::NothingToCopy;
  none.message = "no saved files were found";
  ASSERT_TRUE(j.journal.add(none));
  qv::SnapshotResult made;
  // The status is left at its default, which the "ok" title below shows to be Ok.
  made.message = "snapshot made";
  made.folder = "/b/snap-x";
  made.copied = 3;
  made.skipped = {"a: x", "b: y"};
  ASSERT_TRUE(j.journal.add(made));

  auto lines = j.journal.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, "restore");
  EXPECT_EQ(lines[0].title, "ok");
  // The backup part is added only when the result names a backup; the next entry has none and ends
  // with the message.
  EXPECT_EQ(lines[0].text,
            "DovraneSuiteDB in _forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua: written "
            "(backup /b/sv-2024-03-05_14-07-09)");
  EXPECT_EQ(lines[1].kind, "first-run");
  EXPECT_EQ(lines[1].title, "wow-running");
  EXPECT_EQ(lines[1].text,
            "DovraneSuiteCharDB in _classic_era_/WTF/Account/ACC/Realm/Char/SavedVariables/DovraneSuite.lua: World of "
            "Warcraft is running; nothing was changed");
  EXPECT_EQ(lines[2].kind, "snapshot");
  EXPECT_EQ(lines[2].title, "nothing-to-copy");
  EXPECT_EQ(lines[2].text, "no saved files were found, 0 file(s)");
  EXPECT_EQ(lines[3].title, "ok");
  // Skipped files are given only as a count, and the folder only when there is one.
  EXPECT_EQ(lines[3].text, "snapshot made, 3 file(s) (/b/snap-x), 2 skipped");
}

TEST(OpsJournal, Words) {
  // The position in this array is the numeric value of the status, so inserting or reordering
  // WriteStatus values must be matched here. The words end up in journals on disk, where changing
  // one would leave old and new entries differing.
  const char* const words[] = {"ok",
                               "not-our-file",
                               "table-not-allowed",
                               "bad-value",
                               "wow-running",
                               "file-not-readable",
                               "backup-failed",
                               "write-failed",
                               "wow-started",
                               "file-changed",
                               "swap-failed",
                               "verify-failed",
                               "wow-started-put-back",
                               "put-back-failed",
                               "not-confirmed"};
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(qv::status_word(static_cast<qv::WriteStatus>(i)), words[i]);
  // Numbers just outside the range on both sides must give a word instead of reading past the
  // known ones. A snapshot status out of range falls back to "copy-failed", not "unknown".
  EXPECT_STREQ(qv::status_word(static_cast<qv::WriteStatus>(15)), "unknown");
  EXPECT_STREQ(qv::status_word(static_cast<qv::WriteStatus>(-1)), "unknown");
  EXPECT_STREQ(qv::snapshot_word(qv::SnapshotStatus::Ok), "ok");
  EXPECT_STREQ(qv::snapshot_word(qv::SnapshotStatus::NothingToCopy), "nothing-to-copy");
  EXPECT_STREQ(qv::snapshot_word(qv::SnapshotStatus::NoBackupFolder), "no-backup-folder");
  EXPECT_STREQ(qv::snapshot_word(qv::SnapshotStatus::CopyFailed), "copy-failed");
  EXPECT_STREQ(qv::snapshot_word(static_cast<qv::SnapshotStatus>(7)), "copy-failed");
}

// An add killed at any moment leaves the old or the new journal, whole.
TEST(OpsJournal, KilledAddLeavesOldOrNewWholeJournal) {
  TempDir t;
  // At most 31 entries are ever made here, so the limit of 300 drops none and the numbering has to
  // start at 0 throughout.
  Journal j(t.path(), 300);
  const std::string pad(200, 'p');
  // The seed is fixed, but the delays drawn still depend on the measured time of one add.
  std::mt19937 rng(12);
  // Kills land within a few adds' time however slow this build or disk is
  // (a sanitizer build, a busy machine): one add is timed first, and the
  // time given doubles while no killed child got an add through (a busy
  // machine can take longer to start the child than the timed add took).
  const auto t0 = std::chrono::steady_clock::now();
  // Entry 0 is both the timed add and the base: as long as the last number is 0, no child has got
  // an add through.
  ASSERT_TRUE(j.journal.add("k", "ok", "0 " + pad));
  const auto one = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  // In microseconds. An add of 4 ms keeps the floor of 30000, one of 20 ms gives 60000.
  unsigned most = std::max<unsigned>(30000, 3 * static_cast<unsigned>(one.count()));
  int last = 0;
  for (int round = 0; round < 30; ++round) {
    std::uniform_int_distribution<unsigned> delay(0, most);
    // The child goes on numbering from the journal's last entry.
    ASSERT_TRUE(kivtest::run_then_kill(
        [&] {
          auto lines = j.journal.lines();
          // The number is taken from the file because a child that is killed hands nothing back. A
          // text "12 ppp..." gives 12, so the next entry is 13.
          int next = lines.empty() ? 1 : std::stoi(lines.back().text.substr(0, lines.back().text.find(' '))) + 1;
          j.journal.add("k", "ok", std::to_string(next) + " " + pad);
        },
        delay(rng)));
    std::string text = TempDir::read(j.journal.path());
    if (text.empty()) continue;  // killed before the first add finished
    // A file cut off in the middle of a line would not end in a line feed.
    ASSERT_EQ(text.back(), '\n') << "round " << round;
    auto lines = j.journal.lines();
    ASSERT_LE(lines.size(), 300u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Numbers must rise by one from the first line with the padding complete, so a lost, doubled
      // or torn entry fails here.
      ASSERT_EQ(lines[i].text, std::to_string(std::stoi(lines[0].text) + static_cast<int>(i)) + " " + pad)
          << "round " << round;
      ASSERT_EQ(lines[i].stamp, "2024-03-05_14-07-09");
    }
    int now_last = std::stoi(lines.back().text);
    // A killed add may leave the last number as it was, but must not take back an earlier entry.
    ASSERT_GE(now_last, last);
    // Doubling stops once the limit reaches 2000000: from 30000 it ends at 3840000, a little under
    // four seconds.
    if (now_last == 0 && most < 2000000) most *= 2;
    last = now_last;
  }
  // Had every kill come too early, the checks above would have seen only the first journal, so at
  // least one child must have succeeded.
  EXPECT_GT(last, 0);
}

}  // namespace
