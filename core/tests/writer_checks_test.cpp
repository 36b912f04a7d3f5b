// The invariant checks of the safe write and of Back up now run in the test
// build and can fail: the fault-injecting file system changes the disk
// between the step that made a file durable and the step that relies on it,
// and the check there stops the program, naming the invariant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/check.h"
#include "core/lua_reader.h"
#include "core/saved_vars_writer.h"
#include "core/snapshots.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::GameFixture;

constexpr const char* kStamp = "2024-03-05_14-07-09";

struct Env {
  kivtest::TempDir t;
  std::string version = GameFixture::under(t.path()).add_forever();
  std::string live = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
  std::string backups = t.sub("backups");
  qv::SavedVarsFile file;
  FaultFs fs;
  kivtest::FixedClock clock{kStamp};
  kivtest::ScriptedProcess wow{false};

  Env() {
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
  }
  qv::WriteResult write() {
    qv::SavedVarsWriter writer(fs, wow, clock, backups);
    return writer.write_table(file, "DovraneSuiteDB",
                              qv::parse_saved_variables("X = { added = 2 }").file->assignments[0].value);
  }
};

// The writer looks at its temporary file twice: right after its sync said
// yes, and at the swap. What runs before the second look changes the disk
// under the transaction.
void before_the_swap(Env& e, std::function<void(const std::string& temp)> change) {
  e.fs.before(FsOp::Stat, 2, std::move(change), ".qv-new");
}

TEST(WriterChecksDeathTest, AChangeBetweenAStepAndTheSwapThatReliesOnItStopsTheWrite) {
#if QV_CHECKS
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  {
    // Invariant 1: the file renamed into place must be the one whose sync
    // said yes; here other bytes came into it afterwards.
    Env e;
    before_the_swap(e, [](const std::string& temp) { GameFixture::write_file(temp, "DovraneSuiteDB = { 1, 2 }\n"); });
    EXPECT_DEATH(e.write(), "invariant 1 broken");
  }
  {
    // Invariant 2: the backup the disk confirmed must still be there when
    // the live file is replaced.
    Env e;
    before_the_swap(e, [&e](const std::string&) { std::filesystem::remove_all(e.backups + "/sv-" + kStamp); });
    EXPECT_DEATH(e.write(), "invariant 2 broken");
  }
  {
    // Nothing changed meanwhile: the same write goes through.
    Env e;
    EXPECT_EQ(e.write().status, qv::WriteStatus::ok);
  }
  {
    // Back up now, invariant 1: the snapshot shown must hold the copies as
    // their syncs left them; here one was cut after its sync.
    Env e;
    e.fs.before(
        FsOp::Stat, 2, [](const std::string& copy) { GameFixture::write_file(copy, "DovraneSuiteDB = {"); },
        ".making/");
    qv::SavedVarsSnapshots snapshots(e.fs, e.clock, e.backups);
    EXPECT_DEATH(snapshots.take(qv::WowFlavor{qv::Flavor::Forever, e.version}), "invariant 1 broken");
  }
#else
  GTEST_SKIP() << "the invariant checks are compiled out of this build (KIV_CHECKS off)";
#endif
}

}  // namespace
