// The journal's entries as the Backups page words them.
#include "app/journal_words.h"

#include <gtest/gtest.h>

namespace {

kiv::JournalRow row(const char* stamp, const char* kind, const char* title, const char* text) {
  return kiv::journal_row(qv::JournalEntry{stamp, kind, title, text});
}

TEST(JournalWords, EntriesReadForPlayers) {
  const kiv::JournalRow backup =
      row("2026-12-15_00-47-41", "snapshot", "ok",
          "snapshot made, 6 file(s) (/home/p/Documents/Thandrel Backups/snap-2026-12-15_00-47-41), 1 skipped");
  EXPECT_EQ(backup.when, "2026-12-15 00:47");
  EXPECT_EQ(backup.what, "Back up now");
  EXPECT_EQ(backup.result, "Done");
  // A backup's folder by the name the Restore page gives it.
  EXPECT_EQ(backup.details, "Backup made, 6 files (in the backup \"Back up now, 2026-12-15 00:47:41\"), 1 skipped");

  const kiv::JournalRow restore =
      row("2026-12-15_01-00-00", "restore", "wow-running",
          "DovraneSuiteDB from /b in _forever_/WTF/Account/A/SavedVariables/DovraneSuite.lua: the game runs");
  EXPECT_EQ(restore.what, "Restore from a backup");
  EXPECT_EQ(restore.result, "Not done: the game was open");
  EXPECT_EQ(restore.details,
            "DovraneSuiteDB from /b in WoW Forever/WTF/Account/A/SavedVariables/DovraneSuite.lua: the game runs");
  // A file written, with the copy made before the change.
  EXPECT_EQ(row("", "first-run", "ok",
                "DovraneSuiteDB in _forever_/WTF/Account/A/SavedVariables/DovraneSuite.lua: written (backup "
                "/home/p/Documents/Thandrel Backups/sv-2026-12-15_01-00-00_2/DovraneSuite.lua)")
                .details,
            "DovraneSuiteDB in WoW Forever/WTF/Account/A/SavedVariables/DovraneSuite.lua was written (the file as it "
            "was is kept in the backup \"Before a change, 2026-12-15 01:00:00 (2)\")");
  // Brackets that hold no backup stay.
  EXPECT_EQ(row("", "snapshot", "ok", "snapshot made, 0 file(s) (/home/p/elsewhere)").details,
            "Backup made, 0 files (/home/p/elsewhere)");

  const kiv::JournalRow install =
      row("x", "install", "ok", "Dovrane Suite 1.4.2 into _classic_era_ and _forever_ at /g: done");
  EXPECT_EQ(install.when, "x");  // not a stamp: shown as it is
  EXPECT_EQ(install.details, "Dovrane Suite 1.4.2 into Classic Era and WoW Forever at /g: done");

  // One and many, with words between the number and "(s)"; texts the program
  // already words are left as they are.
  const kiv::JournalRow prices = row("2026-12-15_02-00-00", "Auction prices", "2 auction houses",
                                     "1 price file(s) written for WoW Forever (Interface/AddOns/DovraneSuite_Plans).");
  EXPECT_EQ(prices.what, "Auction prices");
  EXPECT_EQ(prices.result, "2 auction houses");
  EXPECT_EQ(prices.details, "1 price file written for WoW Forever (Interface/AddOns/DovraneSuite_Plans).");
  EXPECT_EQ(
      row("", "import", "ok", "1 death(s) and 11 session(s) added, 0 brought up to date, from 3 saved file(s)").details,
      "1 death and 11 sessions added, 0 brought up to date, from 3 saved files");
  EXPECT_EQ(row("", "note", "odd-word", "").what, "note");
  EXPECT_EQ(row("", "note", "odd-word", "").result, "odd-word");
}

}  // namespace
