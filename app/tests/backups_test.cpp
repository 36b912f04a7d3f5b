/*
 * Checks how backup copies are named, listed, described and made. Texts built from plain values
 * come first: stamps and labels out of folder names, and the words for a snapshot result. The rest
 * builds a World, a made-up game folder with its own backup and data folders and a clock the test
 * can set, and asks a Kiv object about it. Listing and confirming work from the last scan, so
 * those tests call refresh first, while back_up_now scans for itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/saved_vars_reader.h"
#include "ops_world.h"

namespace {

using opstest::GameFixture;
using opstest::World;

namespace fsys = std::filesystem;

// A copy's name is a prefix, a time and at times _n for a further copy with the same time. The
// stamp keeps the _n; the label shows it in brackets. "snap-" reads as "Back up now" and "sv-" as
// "Before a change".
TEST(Backups, StampsAndLabels) {
  struct Case {
    const char* name;
    // Empty when the name is not accepted. The number after the time may have up to six digits
    // here.
    const char* stamp;
    const char* label;
  } cases[] = {
      {"snap-2024-05-01_12-30-45", "2024-05-01_12-30-45", "Back up now, 2024-05-01 12:30:45"},
      {"sv-2024-05-01_12-30-45_2", "2024-05-01_12-30-45_2", "Before a change, 2024-05-01 12:30:45 (2)"},
      {"sv-2024-05-01_12-30-45_12", "2024-05-01_12-30-45_12", "Before a change, 2024-05-01 12:30:45 (12)"},
      {"sv-2024-05-01_12-30-45_123456", "2024-05-01_12-30-45_123456", "Before a change, 2024-05-01 12:30:45 (123456)"},
      // Seven digits: not a copy name, but the label still reads it.
      {"sv-2024-05-01_12-30-45_1234567", "", "Before a change, 2024-05-01 12:30:45 (1234567)"},
      {"sv-2024-05-01_12-30-45_", "", ""},
      {"sv-2024-05-01_12-30-45x", "", ""},
      {"sv-2024-05-01_12-30-45_1a", "", ""},
      {"snap-2024-5-01_12-30-45", "", ""},
      {"snap-2024-05-01 12-30-45", "", ""},
      {"bak-2024-05-01_12-30-45", "", ""},
      {"snap-", "", ""},
      {"sv", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kiv::backup_stamp(c.name), c.stamp) << c.name;
    EXPECT_EQ(kiv::backup_label(c.name), c.label) << c.name;
  }
}

TEST(Backups, SnapshotWords) {
  qv::SnapshotResult made;
  made.status = qv::SnapshotStatus::Ok;
  made.copied = 1;
  made.folder = "/b/snap-x";
  EXPECT_EQ(kiv::snapshot_words(made), (kiv::Words{"Backup made: 1 saved file copied.",
                                                   {"It is in /b/snap-x.", "Your game's files were only read."}}));
  made.copied = 3;
  EXPECT_EQ(kiv::snapshot_words(made).headline, "Backup made: 3 saved files copied.");

  // Two situations share this status: with no skipped files there was nothing to copy, while with
  // skipped ones there were files but none could be read, and the headline tells them apart.
  qv::SnapshotResult none;
  none.status = qv::SnapshotStatus::NothingToCopy;
  EXPECT_EQ(kiv::snapshot_words(none), (kiv::Words{"There are no Dovrane Suite saved files to back up here yet.",
                                                   {"Your game's files were only read."}}));
  none.skipped = {"/a.lua: the file kept changing while it was read", "/b.lua: no such file"};
  EXPECT_EQ(kiv::snapshot_words(none),
            (kiv::Words{"No saved file could be read whole, so no backup was made.",
                        {"2 files were passed over because the game was writing there or the file is not plain "
                         "saved data:",
                         none.skipped[0], none.skipped[1], "Your game's files were only read."}}));
  // Files the permissions keep are not put on the game.
  none.skipped = {"/a.lua: the file kept changing while it was read", std::string("/b.lua: ") + qv::kReadNotPermitted,
                  std::string("/c.lua: ") + qv::kReadNotPermitted};
  // The reason after the path decides the group: files that may not be read are counted apart from
  // those that are busy or not plain, and each group lists its own files under its heading.
  EXPECT_EQ(kiv::snapshot_words(none).lines,
            (std::vector<std::string>{"1 file was passed over because the game was writing there or the file is not "
                                      "plain saved data:",
                                      none.skipped[0],
                                      "2 files were passed over because Dovrane Kiv may not read them (the file "
                                      "permissions do not allow it); let your user read them, then back up again:",
                                      none.skipped[1], none.skipped[2], "Your game's files were only read."}));
  // Starts from a successful result: skipped files are reported there too, right after the line
  // with the folder.
  qv::SnapshotResult one_skipped = made;
  one_skipped.skipped = {"/c.lua: x"};
  EXPECT_EQ(kiv::snapshot_words(one_skipped).lines.at(1).rfind("1 file was passed over", 0), 0u);

  qv::SnapshotResult other;
  other.status = qv::SnapshotStatus::NoBackupFolder;
  EXPECT_EQ(kiv::snapshot_words(other).headline, "The Documents folder could not be found, so no backup was made.");
  other.status = qv::SnapshotStatus::CopyFailed;
  EXPECT_EQ(kiv::snapshot_words(other).headline, "The backup could not be made. Nothing was left half-done.");
  // A value outside the named ones gives an empty headline and the usual closing line.
  other.status = static_cast<qv::SnapshotStatus>(9);
  EXPECT_EQ(kiv::snapshot_words(other), (kiv::Words{"", {"Your game's files were only read."}}));
}

// A copy folder holding one saved file of a game version.
void copy_with(const World& w, const std::string& copy, const char* flavor_dir, const std::string& account = "ACC") {
  // The copy repeats the game's own layout under the version folder's name, so the fixture that
  // writes saved files into a game serves here too.
  GameFixture::write_account_saved(w.backups() + "/" + copy + "/" + flavor_dir, account, "DovraneSuite.lua",
                                   "DovraneSuiteDB = {}\n");
}

TEST(Backups, CopiesNewestFirstAndOnlyValidNames) {
  World w;
  w.game.add_forever();
  const std::string S = "2024-05-01_12-30-45", T = "2024-05-02_08-00-00";
  for (const std::string& name : {"sv-" + S, "sv-" + S + "_2", "sv-" + S + "_3", "snap-" + S, "snap-" + T})
    copy_with(w, name, "_forever_");
  // These folders hold a proper saved file as well, so the name alone is what keeps them out.
  for (const std::string& bad :
       {"sv-" + S + "_", "sv-" + S + "_1234567", std::string("snap-2024-5-01_12-30-45"), "bak-" + S})
    copy_with(w, bad, "_forever_");
  // Well named, and dated later than the copies expected below: if it were let in, it would head
  // the list.
  GameFixture::write_file(w.backups() + "/snap-2024-06-01_00-00-00", "a plain file");
  copy_with(w, "snap-2024-07-01_00-00-00", "_classic_era_");                        // a version not found now
  GameFixture::make_dirs(w.backups() + "/snap-2024-08-01_00-00-00/_forever_/WTF");  // no saved file

  kiv::Kiv kiv(w.env());
  EXPECT_TRUE(kiv.backups().empty()) << "no version known before a scan";
  kiv.refresh();
  std::vector<std::string> order;
  for (const auto& row : kiv.backups()) order.push_back(row.folder);
  // Sorted by stamp, latest first. Within one second _3 comes before _2, and both before no
  // number; at equal stamps the "snap-" copy precedes the "sv-" one.
  EXPECT_EQ(order, (std::vector<std::string>{"snap-" + T, "sv-" + S + "_3", "sv-" + S + "_2", "snap-" + S, "sv-" + S}));

  kiv::Env no_root = w.env();
  no_root.backup_root.clear();
  kiv::Kiv other(no_root);
  other.refresh();
  EXPECT_TRUE(other.backups().empty());
}

TEST(Backups, EntriesPointIntoTheGame) {
  World w;
  const std::string forever = w.game.add_forever();
  const std::string copy = "snap-2024-05-01_12-30-45";
  copy_with(w, copy, "_forever_");
  GameFixture::write_character_saved(w.backups() + "/" + copy + "/_forever_", "ACC", "Stormhold", "Aerin",
                                     "Thandrel.lua", "ThandrelCharDB = {}\n");
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  auto rows = kiv.backups();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "Back up now, 2024-05-01 12:30:45");
  ASSERT_EQ(rows[0].entries.size(), 2u);
  EXPECT_EQ(rows[0].entries[0].text, "WoW Forever, account ACC (shared by all characters): Dovrane Suite data");
  // The entry names the live file the copy would go back to, not the file inside the backup.
  EXPECT_EQ(rows[0].entries[0].file.path(), forever + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua");
  EXPECT_EQ(rows[0].entries[1].text, "WoW Forever, Aerin (Stormhold): Old Thandrel data");
  EXPECT_TRUE(rows[0].entries[1].file.old_name);

  // A second install of the same version: each file is offered once per root.
  GameFixture second(w.tmp.sub("other/World of Warcraft"));
  const std::string forever2 = second.add_forever();
  // The second install joins the first, so two files in two roots give four entries, and the root
  // is added to the text to tell them apart.
  kiv.use_custom_root(second.root());
  rows = kiv.backups();
  ASSERT_EQ(rows.at(0).entries.size(), 4u);
  EXPECT_EQ(rows[0].entries[0].text,
            "WoW Forever, account ACC (shared by all characters): Dovrane Suite data  (" + w.root() + ")");
  EXPECT_EQ(rows[0].entries[2].text,
            "WoW Forever, account ACC (shared by all characters): Dovrane Suite data  (" + second.root() + ")");
  // Entries run install by install, so index 2 is the first file of the second root.
  EXPECT_EQ(rows[0].entries[2].file.flavor_dir, forever2);
}

TEST(Backups, ConfirmText) {
  World w;
  const std::string era = w.game.add_classic_era();
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  // The slash at the end must not hinder the match, and the text shows the root without it. No
  // saved file exists yet, so the count is 0.
  const std::string zero = kiv.backup_confirm_text(w.root() + "/", qv::Flavor::ClassicEra);
  const std::string want =
      "Back up Dovrane Suite's saved data from Classic Era now?\n\n"
      "Game folder: " +
      w.root() +
      "\n\n"
      "What is copied: the Dovrane Suite saved files (and any old Thandrel ones) of Classic Era, for the account "
      "and for each character. Dovrane Kiv found 0 of them when it last looked. Other add-ons' files and your game "
      "settings are not copied.\n\n"
      "The copies go to Documents > Thandrel Backups:\n" +
      w.backups() +
      "\n\n"
      "Nothing in the game is changed, so World of Warcraft can stay open. Dovrane Kiv keeps the 10 newest \"Back "
      "up now\" copies in all (Classic Era and WoW Forever together) and removes older ones.";
  EXPECT_EQ(zero, want);

  GameFixture::write_account_saved(era, "ACC", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
  // The count comes from the last scan, so the new file shows up only after this call.
  kiv.refresh();
  EXPECT_NE(kiv.backup_confirm_text(w.root(), qv::Flavor::ClassicEra)
                .find("Dovrane Kiv found 1 of them when it last looked."),
            std::string::npos);
  // A file under the older name counts as well, which makes two.
  GameFixture::write_character_saved(era, "ACC", "R", "C", "Thandrel.lua", "ThandrelCharDB = {}\n");
  kiv.refresh();
  EXPECT_NE(kiv.backup_confirm_text(w.root(), qv::Flavor::ClassicEra).find("Dovrane Kiv found 2 of them"),
            std::string::npos);
  // An empty text means there is nothing to confirm: the version is not in that root or, below,
  // there is no backup folder to name.
  EXPECT_EQ(kiv.backup_confirm_text(w.root(), qv::Flavor::Forever), "");

  kiv::Env no_root = w.env();
  no_root.backup_root.clear();
  kiv::Kiv other(no_root);
  other.refresh();
  EXPECT_EQ(other.backup_confirm_text(w.root(), qv::Flavor::ClassicEra), "");
}

TEST(Backups, BackUpNow) {
  World w;
  const std::string forever = w.game.add_forever();
  GameFixture::add_saved_vars(forever);
  kiv::Kiv kiv(w.env());
  {  // No yes: no scan, nothing on disk.
    const kiv::BackupOutcome out = kiv.back_up_now(w.root(), qv::Flavor::Forever, false);
    EXPECT_EQ(out.code, kiv::BackupCode::NoYes);
    EXPECT_EQ(out.words, (kiv::Words{"The backup needs your yes first.", {"Nothing was copied."}}));
    // back_up_now scans by itself, so an empty overview shows that it stopped before the scan.
    EXPECT_TRUE(kiv.overview().installs.empty());
    EXPECT_FALSE(fsys::exists(w.backups()));
  }
  {  // Not found under that root.
    const kiv::BackupOutcome out = kiv.back_up_now(w.root(), qv::Flavor::ClassicEra, true);
    EXPECT_EQ(out.code, kiv::BackupCode::VersionNotFound);
    // No snapshot ran, so this status says nothing about the files; the code is what tells this
    // case from an empty backup.
    EXPECT_EQ(out.status, qv::SnapshotStatus::NothingToCopy);
    EXPECT_EQ(out.words, (kiv::Words{"Classic Era was not found in " + w.root() + ", so no backup was made.", {}}));
    EXPECT_TRUE(out.folder.empty());
    EXPECT_TRUE(kiv.journal().empty());
  }
  const kiv::BackupOutcome out = kiv.back_up_now(w.root() + "/", qv::Flavor::Forever, true);
  EXPECT_EQ(out.code, kiv::BackupCode::Attempted);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.status, qv::SnapshotStatus::Ok);
  EXPECT_TRUE(out.journaled);
  // The stamp comes from the World's clock, not from the real time.
  EXPECT_EQ(out.folder, w.backups() + "/snap-2024-05-01_18-30-07");
  EXPECT_EQ(out.words, (kiv::Words{"Backup made: 2 saved files copied.",
                                   {"It is in " + out.folder + ".", "Your game's files were only read."}}));
  const auto lines = opstest::journal_lines(kiv);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("snapshot|ok|", 0), 0u) << lines[0];

  // The new copy is offered on the restore page.
  const auto rows = kiv.backups();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folder, "snap-2024-05-01_18-30-07");
  EXPECT_EQ(rows[0].entries.size(), 2u);

  // No data folder: the snapshot is made all the same and says it was not journaled.
  kiv::Env no_data = w.env();
  no_data.data_dir.clear();
  // Moves the clock on so that the second copy gets a folder name of its own.
  w.clock.set("2024-05-01_18-31-00");
  kiv::Kiv other(no_data);
  const kiv::BackupOutcome second = other.back_up_now(w.root(), qv::Flavor::Forever, true);
  // A missing journal must not fail the backup, so ok and journaled are separate answers and the
  // words mention the gap last.
  EXPECT_TRUE(second.ok);
  EXPECT_FALSE(second.journaled);
  EXPECT_EQ(second.words.lines.back(), "(Dovrane Kiv could not add this to its own journal.)");
}

// A killed "Back up now" or restore leaves the journal's temporary file in
// the data folder; the next one sweeps it and says so, as the window's
// start does.
TEST(Backups, BackUpNowSweepsAStoppedJournalWrite) {
  World w;
  const std::string forever = w.game.add_forever();
  GameFixture::add_saved_vars(forever);
  const std::string stray = w.env().data_dir + "/journal.log.kiv-new999999999-0";
  GameFixture::make_dirs(w.env().data_dir);
  GameFixture::write_file(stray, "half a journal");
  kiv::Kiv kiv(w.env());
  const kiv::BackupOutcome out = kiv.back_up_now(w.root(), qv::Flavor::Forever, true);
  // The leftover must not stop the backup itself.
  ASSERT_TRUE(out.ok);
  EXPECT_FALSE(fsys::exists(stray));
  // Looks through all the lines, since the mention of the file's path counts, not its place or
  // wording.
  const bool said = std::any_of(out.words.lines.begin(), out.words.lines.end(),
                                [&](const std::string& l) { return l.find(stray) != std::string::npos; });
  EXPECT_TRUE(said) << ::testing::PrintToString(out.words.lines);
}

}  // namespace
