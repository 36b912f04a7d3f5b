/*
 * Drives ArchiveWatcher::poll over a made-up game folder and checks which saved files it hands to
 * the archive's import. A poll compares each file with what was noted earlier and passes on the
 * ones that look different. The import result then decides what is noted: a file that was read is
 * left alone next time, while one that was not read, or whose import failed, comes back. Each test
 * therefore polls the same watcher repeatedly, since the state carried between polls is what is
 * being checked.
 */
#include "core/archive_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::GameFixture;
using kivtest::TempDir;

// Members are built in declaration order, and the later ones hold pointers to the earlier ones: fs
// and clock must precede store and archive, and the folder t must precede everything placed in it.
// The constructor body runs last, so the files exist before the first poll but after the watcher
// was made.
struct WatchSetup {
  WatchSetup() : game(t.sub("World of Warcraft")) {
    flavor = qv::WowFlavor{qv::Flavor::Forever, game.add_forever()};
    account = GameFixture::write_account_saved(flavor.dir, "ACC", "DovraneSuite.lua",
                                               "\nDovraneSuiteDB = { deaths = { { id = 1 } } }\n");
    character = GameFixture::write_character_saved(flavor.dir, "ACC", "Stormhold", "Aerin", "DovraneSuite.lua",
                                                   "\nDovraneSuiteCharDB = { sessions = { { id = 2 } } }\n");
    GameFixture::write_account_saved(flavor.dir, "ACC", "Thandrel.lua", "\nThandrelDB = { deaths = { { id = 3 } } }\n");
  }
  TempDir t;
  GameFixture game;
  qv::WowFlavor flavor;
  std::string account, character;
  FaultFs fs;
  kivtest::FixedClock clock;
  qv::KivStore store{&fs, t.sub("data")};
  qv::SessionArchive archive{&store, &clock};
  qv::ArchiveWatcher watcher{&fs, &archive};
};

TEST(ArchiveWatcher, NothingToLookAt) {
  WatchSetup s;
  // With no flavors given the import still reports Ok, with the same message as a poll that found
  // only unchanged files.
  auto r = s.watcher.poll({});
  EXPECT_EQ(r.files_checked, 0);
  EXPECT_EQ(r.files_changed, 0);
  EXPECT_EQ(r.import.status, qv::ArchiveImportStatus::Ok);
  EXPECT_EQ(r.import.message, "nothing changed");
  EXPECT_EQ(r.import.files_read, 0);
}

TEST(ArchiveWatcher, OnlyChangedFilesAreImported) {
  WatchSetup s;
  auto first = s.watcher.poll({s.flavor});
  EXPECT_EQ(first.files_checked, 2);  // the earlier-name file is neither counted nor passed
  EXPECT_EQ(first.files_changed, 2);
  EXPECT_EQ(first.import.message, "done");
  EXPECT_EQ(first.import.deaths_added, 1);
  EXPECT_EQ(first.import.sessions_added, 1);

  // Both kinds of read are summed, so the later comparison shows that an unchanged poll opens no
  // file content by either call.
  const int reads = s.fs.calls(FsOp::ReadLimited) + s.fs.calls(FsOp::Read);
  auto second = s.watcher.poll({s.flavor});
  EXPECT_EQ(second.files_checked, 2);
  EXPECT_EQ(second.files_changed, 0);
  EXPECT_EQ(second.import.message, "nothing changed");
  EXPECT_EQ(s.fs.calls(FsOp::ReadLimited) + s.fs.calls(FsOp::Read), reads);

  // Record 1 is already in the archive from the first poll, so importing the whole file again adds
  // only record 5 and deaths_added is 1, not 2.
  GameFixture::write_file(s.account, "\nDovraneSuiteDB = { deaths = { { id = 1 }, { id = 5 } } }\n");
  auto third = s.watcher.poll({s.flavor});
  EXPECT_EQ(third.files_changed, 1);
  EXPECT_EQ(third.import.deaths_added, 1);
}

TEST(ArchiveWatcher, AFileRewrittenWithTheSameSizeAndTimeIsNotPassed) {
  WatchSetup s;
  s.watcher.poll({s.flavor});
  struct stat before;
  ASSERT_EQ(::stat(s.account.c_str(), &before), 0);
  // "id = 9" is as long as the "id = 1" it replaces, so the size stays equal and only the times
  // need putting back.
  GameFixture::write_file(s.account, "\nDovraneSuiteDB = { deaths = { { id = 9 } } }\n");
  // utimensat expects the access time first and the modification time second; the timespec values
  // restore the nanoseconds too.
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, s.account.c_str(), times, 0), 0);
  EXPECT_EQ(s.watcher.poll({s.flavor}).files_changed, 0);
}

TEST(ArchiveWatcher, FilesNotReadAreHandedOverAgain) {
  WatchSetup s;
  // The table breaks off after "sessions =", so this file cannot be read. The account file beside
  // it is still imported, which is why the status stays Ok with one problem, and why the second
  // poll passes one file rather than two.
  GameFixture::write_file(s.character, "\nDovraneSuiteCharDB = { sessions = \n");
  auto first = s.watcher.poll({s.flavor});
  EXPECT_EQ(first.files_changed, 2);
  EXPECT_EQ(first.import.status, qv::ArchiveImportStatus::Ok);
  EXPECT_EQ(first.import.problems.size(), 1u);
  auto second = s.watcher.poll({s.flavor});
  EXPECT_EQ(second.files_changed, 1);
  ASSERT_EQ(second.import.problems.size(), 1u);
  // rfind with start 0 can match only at the beginning, so this checks that the problem text
  // starts with the file's path.
  EXPECT_EQ(second.import.problems[0].rfind(s.character, 0), 0u);

  // A stat that fails leaves the file out of this poll only.
  WatchSetup u;
  // The first stat of a path containing "Aerin" fails, leaving just the account file as changed.
  // The character file was never noted, so the next poll sees it as changed.
  u.fs.fail(FsOp::Stat, 1, "Aerin");
  auto r = u.watcher.poll({u.flavor});
  EXPECT_EQ(r.files_checked, 2);
  EXPECT_EQ(r.files_changed, 1);
  EXPECT_EQ(u.watcher.poll({u.flavor}).files_changed, 1);
}

TEST(ArchiveWatcher, AFailedImportHandsEveryFileOverAgain) {
  // A damaged document, and a save that fails.
  for (qv::ArchiveImportStatus status : {qv::ArchiveImportStatus::NotLoaded, qv::ArchiveImportStatus::NotSaved}) {
    SCOPED_TRACE(qv::archive_import_status_name(status));
    WatchSetup s;
    const std::string doc = s.store.path_of("archive-sessions");
    if (status == qv::ArchiveImportStatus::NotLoaded) {
      GameFixture::write_file(doc, "DovraneKivData = { version = 2 }\n");
    } else {
      // The rule hits only the first matching rename, so the save of the second poll goes through
      // without clearing it.
      s.fs.fail(FsOp::Rename, 1, "archive-sessions");
    }
    auto first = s.watcher.poll({s.flavor});
    EXPECT_EQ(first.import.status, status);
    EXPECT_EQ(first.files_changed, 2);
    // The damaged document stays on disk until something replaces it, unlike the one-time rename
    // fault, so it must be mended before the retry can succeed.
    if (status == qv::ArchiveImportStatus::NotLoaded) GameFixture::write_file(doc, "DovraneKivData = {}\n");
    auto second = s.watcher.poll({s.flavor});
    EXPECT_EQ(second.files_changed, 2);
    EXPECT_EQ(second.import.status, qv::ArchiveImportStatus::Ok);
    EXPECT_EQ(s.watcher.poll({s.flavor}).files_changed, 0);
  }
}

}  // namespace
