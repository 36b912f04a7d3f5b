/*
 * Runs the install operation of `kiv::Kiv` end to end on a throwaway game folder and checks what
 * it returns, what it journals and what is on disk afterwards. Each test builds an `InstallWorld`,
 * takes an environment from it, alters that where a failure is wanted, and only then constructs
 * `Kiv`. Except in the no-plan case and the start-up test, `prepare_install` must report ready
 * before `run_install` is called, because the run works from that plan. Two kinds of "no" are kept
 * apart: a refusal, where the installer is not reached and the journal stays empty, and an
 * installer result code, which is journaled if there is a data folder.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "install/qvc/qv_payload.h"
#include "ops_world.h"
#include "plans/plans_addon.h"

namespace {

using opstest::GameFixture;
using opstest::World;

namespace fsys = std::filesystem;

// A game with Suite 1.3.0 in both version folders and saved data, and a
// release zip of 1.4.0.
struct InstallWorld : World {
  std::string era, forever, zip;
  InstallWorld() {
    era = game.add_classic_era();
    forever = game.add_forever();
    // Both folders start out identical, so a version that differs later, or saved data that
    // changed, can only come from the run under test.
    for (const std::string& v : {era, forever}) {
      opstest::install_suite(v, "1.3.0");
      GameFixture::write_account_saved(v, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
    }
    zip = tmp.write("downloads/DovraneSuite-1.4.0.zip", opstest::suite_zip());
  }
};

// Reads the version from the add-on's own ".toc" on disk, so the tests check the installed files
// themselves and not what `Kiv` reports about them. The file must be named after its folder, as in
// DovraneSuite/DovraneSuite.toc.
std::string toc_version(const std::string& version_dir, const std::string& name) {
  return qv::toc_version_of_text(
      opstest::TempDir::read(version_dir + "/Interface/AddOns/" + name + "/" + name + ".toc"));
}

// Goes through the refusals in the order they are checked. The second `Kiv` lacks a backup folder
// from the start, yet a call without a yes gives `NoYes`, so the yes is asked for before the
// backup folder is looked at. The flavor count shows whether a scan took place: it stays 2 after
// the folder is deleted until something scans again.
TEST(InstallRun, RefusalsBeforeTheInstaller) {
  InstallWorld w;
  {  // No plan.
    // This `Kiv` has its own scope and never gets `prepare_install`, so a yes and a valid flavor
    // are still not enough.
    kiv::Kiv kiv(w.env());
    const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::Forever}, true);
    EXPECT_EQ(out.refusal, kiv::InstallRefusal::NoPlan);
    EXPECT_EQ(out.words, (kiv::Words{"Choose the Dovrane Suite zip first.", {"Nothing was changed."}}));
  }
  kiv::Env no_backup = w.env();
  // Must be emptied before `Kiv` is constructed from this environment. Preparing still works
  // without a backup folder; only the run refuses.
  no_backup.backup_root.clear();
  kiv::Kiv kiv(no_backup);
  ASSERT_TRUE(kiv.prepare_install(w.zip).ready);
  ASSERT_EQ(kiv.overview().installs.at(0).flavors.size(), 2u);
  // The Classic Era folder goes after the plan's scan: a new scan would miss it.
  fsys::remove_all(w.era);
  {  // No yes: nothing is scanned.
    const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::Forever}, false);
    EXPECT_EQ(out.refusal, kiv::InstallRefusal::NoYes);
    // A refused run still carries an installer code, and it is `NoTargets`. The code alone
    // therefore can't tell a refusal from an empty job; `refusal` has to be read as well.
    EXPECT_EQ(out.code, qv::InstallCode::NoTargets);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.words, (kiv::Words{"The install needs your yes first.", {"Nothing was changed."}}));
    EXPECT_EQ(kiv.overview().installs.at(0).flavors.size(), 2u);
  }
  {  // No backup folder.
    const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::Forever}, true);
    EXPECT_EQ(out.refusal, kiv::InstallRefusal::NoBackupFolder);
    EXPECT_EQ(out.words.headline,
              "The Documents folder could not be found, so there is nowhere to put the backup. Nothing is "
              "installed without a backup.");
    EXPECT_EQ(kiv.overview().installs.at(0).flavors.size(), 2u);
  }
  // Refusals leave no journal line, and the check for a running game isn't made for them either.
  EXPECT_TRUE(kiv.journal().empty());
  EXPECT_EQ(w.wow.calls(), 0);
  // Proves the earlier counts of 2 meant something: a scan does drop the deleted folder, so the
  // refused calls did not scan.
  kiv.refresh();
  EXPECT_EQ(kiv.overview().installs.at(0).flavors.size(), 1u) << "a scan sees the folder gone";
}

// One missing folder refuses the whole job. Classic Era is still there and was asked for too, but
// it stays at 1.3.0 instead of being installed alone.
TEST(InstallRun, AVersionFolderGoneSinceThePlan) {
  InstallWorld w;
  kiv::Kiv kiv(w.env());
  ASSERT_TRUE(kiv.prepare_install(w.zip).ready);
  fsys::remove_all(w.forever);
  const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::ClassicEra, qv::Flavor::Forever}, true);
  EXPECT_EQ(out.refusal, kiv::InstallRefusal::VersionNotFound);
  EXPECT_EQ(out.code, qv::InstallCode::NoTargets);
  EXPECT_EQ(out.words, (kiv::Words{"WoW Forever was not found in " + w.root() +
                                       ". Dovrane Kiv only installs into the Classic Era and WoW Forever folders "
                                       "it found itself.",
                                   {"Nothing was changed."}}));
  EXPECT_TRUE(out.details.empty());
  EXPECT_TRUE(kiv.journal().empty());
  EXPECT_EQ(w.wow.calls(), 0) << "the installer was not called";
  EXPECT_EQ(toc_version(w.era, "DovraneSuite"), "1.3.0");
}

// The full successful run: backup, new files in both versions, the first data files of the plans
// add-on, one journal line and a fresh scan.
TEST(InstallRun, InstallsJournalsAndRescans) {
  InstallWorld w;
  kiv::Kiv kiv(w.env());
  ASSERT_TRUE(kiv.prepare_install(w.zip).ready);
  // The root with a trailing "/" and a flavor named twice.
  const kiv::InstallOutcome out =
      kiv.run_install(w.root() + "/", {qv::Flavor::ClassicEra, qv::Flavor::Forever, qv::Flavor::ClassicEra}, true);
  // An `ASSERT`, since the checks below build on the backup folder and the new files. The words
  // are printed on failure, with a guard because `lines` may be empty.
  ASSERT_EQ(out.code, qv::InstallCode::Installed)
      << out.words.headline << " " << (out.words.lines.empty() ? "" : out.words.lines[0]);
  EXPECT_EQ(out.refusal, kiv::InstallRefusal::None);
  EXPECT_TRUE(out.ok);
  EXPECT_FALSE(out.backup_folder.empty());
  // `rfind(prefix, 0)` looks at position 0 only, so a result of 0 means the path starts with the
  // backup root.
  EXPECT_EQ(out.backup_folder.rfind(w.backups() + "/", 0), 0u);
  EXPECT_EQ(out.words, (kiv::Words{"Dovrane Suite 1.4.0 is installed.",
                                   {"A backup of what was there before is in " + out.backup_folder + "."}}));
  for (const std::string& v : {w.era, w.forever})
    for (const std::string& name : qv::suite_folder_names()) EXPECT_EQ(toc_version(v, name), "1.4.0") << v << name;
  // There were no plans, tickets or prices to carry: the plans add-on gets
  // the data files a first send makes, so none its ".toc" files list is
  // missing.
  for (const std::string& v : {w.era, w.forever})
    for (const char* name : qv_plans_data)
      EXPECT_EQ(opstest::TempDir::read(v + "/Interface/AddOns/DovraneSuite_Plans/" + name),
                qv::plans_first_data_text(name))
          << v << name;

  // The call named Classic Era twice and ended the root in "/", but the line lists each version
  // once and gives the root without the slash. Exactly one line is expected for the one run.
  EXPECT_EQ(opstest::journal_lines(kiv),
            std::vector<std::string>{"install|ok|Dovrane Suite 1.4.0 into _classic_era_ and _forever_ at " + w.root() +
                                     ": installed (backup: " + out.backup_folder + ")"});
  // The second scan shows the new state, and the plan stays ready for another run.
  EXPECT_EQ(kiv.overview().installs.at(0).flavors.at(1).suite_text.headline, "Dovrane Suite 1.4.0 is installed.");
  // The plan was worked out again after the install: its target now has 1.4.0 on disk, where it
  // had 1.3.0 before.
  ASSERT_TRUE(kiv.plan().ready);
  EXPECT_EQ(kiv.plan().targets.at(0).action, "Install 1.4.0 again (it is already installed).");
  // One folder remains for the zip, not none and not a second from the rescan, and the plan is
  // still ready beside it.
  EXPECT_EQ(opstest::zip_folders(w.temp()).size(), 1u);
}

// Makes the copy step fail for the second version. Classic Era must read 1.3.0 at the end as well,
// so the undo covers the whole job and not just the version that failed.
TEST(InstallRun, FailedStepIsPutBackAndJournaledWithItsBackup) {
  InstallWorld w;
  kiv::Env e = w.env();
  e.fail_at = "copy:_forever_";
  kiv::Kiv kiv(e);
  ASSERT_TRUE(kiv.prepare_install(w.zip).ready);
  const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::ClassicEra, qv::Flavor::Forever}, true);
  EXPECT_EQ(out.refusal, kiv::InstallRefusal::None);
  EXPECT_EQ(out.code, qv::InstallCode::FailedPutBack);
  EXPECT_FALSE(out.ok);
  EXPECT_FALSE(out.backup_folder.empty());
  EXPECT_EQ(out.words.headline, "The install did not finish. Everything was put back as it was.");
  const auto lines = opstest::journal_lines(kiv);
  ASSERT_EQ(lines.size(), 1u);
  // Only the start and the backup part of the line are compared; the installer's own message
  // stands between them. The backup is named even though the install was undone.
  EXPECT_EQ(lines[0].rfind("install|failed-put-back|Dovrane Suite 1.4.0 into _classic_era_ and _forever_ at ", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find(" (backup: " + out.backup_folder + ")"), std::string::npos) << lines[0];
  EXPECT_EQ(toc_version(w.era, "DovraneSuite"), "1.3.0");
  EXPECT_EQ(toc_version(w.forever, "DovraneSuite"), "1.3.0");
}

// Combines two troubles: the game runs, and there is no data folder for the journal. The result is
// still `WowRunning`; the failed journal write only adds a line to the words.
TEST(InstallRun, GameRunningAndNoDataFolder) {
  InstallWorld w;
  // Declared before `kiv`, so it is destroyed after it; the environment holds only a pointer to
  // it.
  kivtest::ScriptedProcess running(true);
  kiv::Env e = w.env();
  e.wow = &running;
  e.data_dir.clear();
  kiv::Kiv kiv(e);
  ASSERT_TRUE(kiv.prepare_install(w.zip).ready);
  const kiv::InstallOutcome out = kiv.run_install(w.root(), {qv::Flavor::Forever}, true);
  EXPECT_EQ(out.code, qv::InstallCode::WowRunning);
  EXPECT_EQ(out.words, (kiv::Words{"World of Warcraft is running. Close it, then install.",
                                   {"Nothing was changed.", "(Dovrane Kiv could not add this to its own journal.)"}}));
  EXPECT_TRUE(out.backup_folder.empty());
  EXPECT_EQ(toc_version(w.forever, "DovraneSuite"), "1.3.0");
}

// With no flavors there is no version folder to look for, so even a root that isn't a game passes
// the refusal checks, and the installer itself answers `NoTargets`. Unlike a refusal, this is
// journaled.
TEST(InstallRun, EmptyJobStillCallsTheInstaller) {
  InstallWorld w;
  kiv::Kiv kiv(w.env());
  ASSERT_TRUE(kiv.prepare_install(w.zip).ready);
  const kiv::InstallOutcome out = kiv.run_install("/not/a/game", {}, true);
  EXPECT_EQ(out.refusal, kiv::InstallRefusal::None);
  EXPECT_EQ(out.code, qv::InstallCode::NoTargets);
  EXPECT_EQ(out.words.headline, "No game version was chosen.");
  const auto lines = opstest::journal_lines(kiv);
  ASSERT_EQ(lines.size(), 1u);
  // The two spaces after "into" are where the empty list of versions goes.
  EXPECT_EQ(lines[0].rfind("install|no-targets|Dovrane Suite 1.4.0 into  at /not/a/game: ", 0), 0u) << lines[0];
}

// The id of a process that has ended.
std::string gone_pid() {
  const pid_t pid = fork();
  // `_exit` ends the child without running the exit handlers or flushing the output buffers it
  // copied from the test process.
  if (pid == 0) _exit(0);
  // Collecting the child matters: until then it stays as a zombie and its id still counts as an
  // existing process.
  waitpid(pid, nullptr, 0);
  return std::to_string(pid);
}

TEST(InstallRun, StartUpRemovesWhatStoppedWritesLeftOnceTheirOwnerIsGone) {
  InstallWorld w;
  const std::string dead = gone_pid(), alive = std::to_string(getpid());
  const std::string saved = w.forever + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua";
  const std::string plans = w.forever + "/Interface/AddOns/DovraneSuite_Plans/Plans.lua";
  // The first leftover has no process id in its name and is removed regardless; the other three
  // carry the id of the ended process. The order matters, as the expected journal lines refer to
  // these by index.
  const std::vector<std::string> gone = {
      GameFixture::write_file(saved + ".qv-new", "DovraneSuiteDB = {"),
      GameFixture::write_file(plans + ".kiv-new" + dead + "-0", "half"),
      GameFixture::write_file(w.data() + "/journal.log.kiv-new" + dead + "-1", "half"),
      GameFixture::write_file(w.data() + "/price-v2/eu-houses.v2.kiv-new" + dead + "-2", "half"),
  };
  const std::string making = w.backups() + "/sv-2024-05-01_18-30-07.making";
  GameFixture::write_file(making + "/_forever_/DovraneSuite.lua", "DovraneSuiteDB = {");
  // These must survive: a half-written file whose owner, this very test process, is alive, and a
  // finished backup without the ".making" ending.
  const std::vector<std::string> kept = {
      GameFixture::write_file(w.data() + "/store.lua.kiv-new" + alive + "-0", "this process still writes it"),
      GameFixture::write_file(w.backups() + "/sv-2024-05-01_18-30-06/_forever_/DovraneSuite.lua",
                              "DovraneSuiteDB = {}\n"),
  };

  kiv::Kiv kiv(w.env());
  // Four files and one unfinished backup folder make 5; the folder counts once, whatever it holds.
  EXPECT_EQ(kiv.finish_interrupted_installs(), 5);
  // `symlink_status` doesn't follow links, so even a dangling link left at the path would count as
  // still there.
  for (const std::string& p : gone) EXPECT_FALSE(fsys::exists(fsys::symlink_status(p))) << p;
  EXPECT_FALSE(fsys::exists(making));
  for (const std::string& p : kept) EXPECT_TRUE(fsys::exists(p)) << p;
  EXPECT_EQ(opstest::TempDir::read(saved), "DovraneSuiteDB = {}\n");

  std::vector<std::string> lines = opstest::journal_lines(kiv);
  // Both lists are sorted because the order of the removals is not part of what is checked.
  // Leftovers in the game folder are journaled as "install-recovery", those in the data and backup
  // folders as "recovery".
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected = {
      "install-recovery|ok|removed " + gone[0] + ", left by a write that was stopped",
      "install-recovery|ok|removed " + gone[1] + ", left by a write that was stopped",
      "recovery|ok|removed " + gone[2] + ", left by a write that was stopped",
      "recovery|ok|removed " + gone[3] + ", left by a write that was stopped",
      "recovery|ok|removed " + making + ", left unfinished by a backup that was stopped",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

}  // namespace
