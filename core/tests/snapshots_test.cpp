// Snapshots of every saved file of a version folder: copies, names, skipped
// files, pruning beside the writer's backup folders, and failures.
#include "core/snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::GameFixture;
using qv::SnapshotStatus;

// The clock stands still at this stamp, so the name of a new snapshot folder is known beforehand:
// "snap-" followed by this text.
constexpr const char* kStamp = "2024-03-05_14-07-09";

// One version folder to snapshot, another version beside it, and a backup root, all under one
// temporary folder. The order of the members matters: the paths are built from t and game, which
// must be initialised before them. The backup root is only a path at first; no folder stands there
// until a snapshot or a test makes one.
struct Env {
  kivtest::TempDir t;
  GameFixture game = GameFixture::under(t.path());
  std::string forever = game.add_forever();
  std::string classic = game.add_classic_era();
  std::string backups = t.sub("backups");
  FaultFs fs;
  kivtest::FixedClock clock{kStamp};

  // Each call builds a new object over the same file system, clock and root, so what carries over
  // between snapshots is the disk and the fault rules.
  qv::SavedVarsSnapshots snapshots(int keep = 10) { return qv::SavedVarsSnapshots(fs, clock, backups, keep); }
  qv::WowFlavor flavor() const { return {qv::Flavor::Forever, forever}; }
};

TEST(Snapshots, CopiesEveryFileAsItIs) {
  Env e;
  kivtest::SavedVarsSetup setup;
  setup.accounts = {"ACC1", "ACC2"};
  setup.old_name = true;
  std::vector<std::string> written = GameFixture::add_saved_vars(e.forever, setup);
  GameFixture::add_saved_vars(e.classic);  // another version: not part of this snapshot

  qv::SnapshotResult r = e.snapshots().take(e.flavor());
  ASSERT_EQ(r.status, SnapshotStatus::Ok);
  EXPECT_EQ(r.message, "snapshot made");
  EXPECT_EQ(r.folder, e.backups + "/snap-" + kStamp);
  // The classic files would raise this count if they were taken along.
  EXPECT_EQ(r.copied, 8);
  EXPECT_TRUE(r.skipped.empty());
  // Lists the live files anew and asks the writer where each belongs, which holds snapshots to the
  // folder layout of the writer's own backups.
  for (const auto& f : qv::list_saved_vars(e.fs, e.flavor())) {
    std::string copy = qv::SavedVarsWriter::backup_file_in(r.folder, f);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(copy.rfind(r.folder + "/_forever_/WTF/Account/", 0), 0u);
    EXPECT_EQ(kivtest::TempDir::read(copy), kivtest::TempDir::read(f.path())) << copy;
  }
  EXPECT_EQ(kivtest::names_in(r.folder), std::vector<std::string>{"_forever_"});
  EXPECT_EQ(kivtest::names_in(e.backups), std::vector<std::string>{"snap-" + std::string(kStamp)});

  // Two snapshots in the same second.
  qv::SnapshotResult again = e.snapshots().take(e.flavor());
  // The clock has not moved, so the plain name is taken and the second folder gets "_2". list()
  // gives the plain name first.
  EXPECT_EQ(again.folder, e.backups + "/snap-" + kStamp + "_2");
  EXPECT_EQ(e.snapshots().list(),
            (std::vector<std::string>{"snap-" + std::string(kStamp), "snap-" + std::string(kStamp) + "_2"}));
}

TEST(Snapshots, NothingToCopyAndSkippedFiles) {
  Env e;
  qv::SnapshotResult none = e.snapshots().take(e.flavor());
  EXPECT_EQ(none.status, SnapshotStatus::NothingToCopy);
  EXPECT_EQ(none.message, "no saved files were found");
  EXPECT_FALSE(std::filesystem::exists(e.backups));

  qv::SavedVarsSnapshots no_root(e.fs, e.clock, "", 10);
  // There are still no saved files at this point, so this also shows that a missing backup folder
  // is reported ahead of having nothing to copy.
  EXPECT_EQ(no_root.take(e.flavor()).status, SnapshotStatus::NoBackupFolder);
  EXPECT_EQ(no_root.take(e.flavor()).message, "no backup folder is set");

  // The only file keeps changing on every attempt.
  std::string busy = GameFixture::write_account_saved(e.forever, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
  // Changes the 2nd, 4th, 6th, 8th and 10th Stat of this path, so a reader that compares a stat
  // before and after each read sees a difference on up to five tries in a row.
  for (int n = 2; n <= 10; n += 2) e.fs.change_stat(n, "ACC/SavedVariables/DovraneSuite.lua");
  qv::SnapshotResult unstable = e.snapshots().take(e.flavor());
  EXPECT_EQ(unstable.status, SnapshotStatus::NothingToCopy);
  // The status is the same as with no files at all; the message and the skipped list tell the two
  // cases apart.
  EXPECT_EQ(unstable.message, "no saved file could be read whole");
  EXPECT_EQ(unstable.skipped, std::vector<std::string>{busy + ": the file kept changing while it was read"});
  // The next part needs this file readable again: it is the one copy counted there.
  e.fs.clear_rules();

  // One file that is not plain data among readable ones; one that vanished after the listing.
  std::string bad = GameFixture::write_account_saved(e.forever, "ACC", "Thandrel.lua", "ThandrelDB = {\n");
  std::string gone = GameFixture::write_character_saved(e.forever, "ACC", "Realm", "Char", "DovraneSuite.lua", "\n");
  // The path filter keeps the account's own files from setting this off. The first Stat in the
  // character's folder deletes the file, when the listing has already named it.
  e.fs.before(
      FsOp::Stat, 1, [&](const std::string&) { std::filesystem::remove(gone); }, "Char/SavedVariables");
  qv::SnapshotResult r = e.snapshots().take(e.flavor());
  EXPECT_EQ(r.status, SnapshotStatus::Ok);
  // Of three files one is copied and one skipped; the vanished one is neither copied nor reported
  // as skipped.
  EXPECT_EQ(r.copied, 1);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].rfind(bad + ": ", 0), 0u) << r.skipped[0];
  EXPECT_NE(r.skipped[0].find("(at byte "), std::string::npos) << r.skipped[0];
}

// A file the permissions keep from being read is named as such, not as one
// that could not be read for another cause.
TEST(Snapshots, AFileThePermissionsKeepIsNamedAsSuch) {
  const struct {
    int error;
    const char* message;
  } cases[] = {{EACCES, qv::kReadNotPermitted}, {EPERM, qv::kReadNotPermitted}, {EIO, "the file could not be read"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Env e;
    GameFixture::write_account_saved(e.forever, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
    const std::string barred = GameFixture::write_account_saved(e.forever, "ACC", "Thandrel.lua", "ThandrelDB = {}\n");
    // Only the read of Thandrel.lua fails; the other file is still copied, which keeps the status
    // Ok.
    e.fs.fail(FsOp::ReadLimited, 1, "Thandrel.lua", c.error);
    const qv::SnapshotResult r = e.snapshots().take(e.flavor());
    EXPECT_EQ(r.status, SnapshotStatus::Ok);
    EXPECT_EQ(r.skipped, std::vector<std::string>{barred + ": " + c.message});
  }
}

TEST(Snapshots, KeepsTheNewestAndLeavesBackupFoldersAlone) {
  Env e;
  GameFixture::add_saved_vars(e.forever);
  // Ten snapshot folders of either version, and writer backups, under the same root.
  for (int i = 0; i < 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "snap-2024-02-%02d_09-00-00", i + 1);
    // i = 0 makes 2024-02-01 a classic folder, i = 1 makes 2024-02-02 a forever one, and so on:
    // five of each.
    GameFixture::make_dirs(e.backups + "/" + name + (i % 2 ? "/_forever_" : "/_classic_era_"));
  }
  GameFixture::make_dirs(e.backups + "/sv-2020-01-01_00-00-00");
  GameFixture::make_dirs(e.backups + "/snap-2020-01-01_00-00-0x");  // not a snapshot name

  qv::SnapshotResult r = e.snapshots(10).take(e.flavor());
  ASSERT_EQ(r.status, SnapshotStatus::Ok);
  std::vector<std::string> names = e.snapshots().list();
  // The new snapshot makes eleven, so the oldest, 2024-02-01, goes. It holds the classic version
  // while the new one holds forever: the limit counts both versions together.
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "snap-2024-02-02_09-00-00");
  EXPECT_EQ(names.back(), "snap-" + std::string(kStamp));
  // Both folders are dated 2020 and would be the first to go if pruning counted them.
  EXPECT_TRUE(std::filesystem::is_directory(e.backups + "/sv-2020-01-01_00-00-00"));
  EXPECT_TRUE(std::filesystem::is_directory(e.backups + "/snap-2020-01-01_00-00-0x"));

  // A limit of 0 acts like 1: the snapshot just made stays. The clock moves on each time so that
  // the new folder is the newest.
  for (int keep : {1, 0}) {
    e.clock.set(keep ? "2024-03-06_00-00-00" : "2024-03-07_00-00-00");
    qv::SnapshotResult only = e.snapshots(keep).take(e.flavor());
    ASSERT_EQ(only.status, SnapshotStatus::Ok);
    EXPECT_EQ(e.snapshots().list(), std::vector<std::string>{only.folder.substr(e.backups.size() + 1)});
  }
  EXPECT_TRUE(std::filesystem::is_directory(e.backups + "/sv-2020-01-01_00-00-00"));
  for (const auto& n : kivtest::names_in(e.backups)) EXPECT_EQ(n.find(".removing"), std::string::npos) << n;
}

TEST(Snapshots, FailedCopyRemovesTheUnfinishedFolder) {
  Env e;
  kivtest::SavedVarsSetup setup;
  setup.accounts = {"A", "B"};
  GameFixture::add_saved_vars(e.forever, setup);
  // An older snapshot that a successful run with a limit of 1 would prune.
  GameFixture::make_dirs(e.backups + "/snap-2024-01-01_00-00-00");

  struct Case {
    const char* what;
    std::function<void(Env&)> setup;
    std::string message;
  } cases[] = {
      {"second copy cannot be written", [](Env& x) { x.fs.fail(FsOp::Write, 2, "/backups/"); },
       "a copy could not be made; the unfinished snapshot was removed"},
      {"copy reads back short", [](Env& x) { x.fs.short_write(3, 4, "/backups/", true); },
       "a copy could not be made; the unfinished snapshot was removed"},
      // A file standing where a folder must be made.
      {"file in the way",
       [](Env& x) {
         // Cuts the path about to be made before "/WTF/" and puts a plain file named WTF there, so
         // the folders below it cannot be made.
         x.fs.before(
             FsOp::MakeDirs, 1,
             [&x](const std::string& p) {
               GameFixture::write_file(p.substr(0, p.find("/WTF/")) + "/WTF", "in the way");
             },
             "/backups/");
       },
       "a copy could not be made; the unfinished snapshot was removed"},
      {"finished folder cannot take its name", [](Env& x) { x.fs.fail(FsOp::Rename, 1, ".making"); },
       "a copy could not be made; the unfinished snapshot was removed"},
      {"name taken", [](Env& x) { GameFixture::write_file(x.backups + "/snap-" + kStamp, ""); },
       "the snapshot folder name is already taken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one Env, so the faults of the case before must not reach this one.
    e.fs.clear_rules();
    // A missing path is no error here, but a folder with files in it would throw.
    std::filesystem::remove(e.backups + "/snap-" + kStamp);
    c.setup(e);
    qv::SnapshotResult r = e.snapshots(1).take(e.flavor());
    EXPECT_EQ(r.status, SnapshotStatus::CopyFailed);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.folder, "");
    // Nothing made, nothing pruned.
    std::vector<std::string> left = kivtest::names_in(e.backups);
    // The file planted by the "name taken" case stays on disk, so that name is left out of the
    // comparison.
    left.erase(std::remove(left.begin(), left.end(), "snap-" + std::string(kStamp)), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"snap-2024-01-01_00-00-00"});
  }
}

}  // namespace
