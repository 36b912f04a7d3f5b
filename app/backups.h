// Backups of the add-on's saved data: the records of "Back up now" and of the
// restore page's list of copies, and the texts they share. A copy is a folder
// directly under the backup root: "snap-" + stamp (Back up now) or "sv-" +
// stamp (made by the safe writer before a change), optionally followed by
// "_" and a copy number of 1 to 6 digits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/saved_vars.h"
#include "core/snapshots.h"
#include "core/words.h"

namespace kiv {

// Whether "Back up now" attempted a snapshot, or why not.
enum class BackupCode : int { Attempted = 0, NoYes = 1, VersionNotFound = 2 };

// "attempted", "no-yes" or "version-not-found".
const char* backup_code_name(BackupCode code);

struct BackupOutcome {
  BackupCode code = BackupCode::Attempted;
  bool ok = false;                                                // the snapshot's status is ok
  qv::SnapshotStatus status = qv::SnapshotStatus::NothingToCopy;  // the snapshot's status
  Words words;
  std::string folder;      // the snapshot folder; empty when none was attempted
  bool journaled = false;  // the journal entry was written
};

// One saved file held by a copy.
struct BackupEntry {
  // The live file the copy's file would be put back into (its version folder
  // is the found version's folder, not the copy's).
  qv::SavedVarsFile file;
  std::string text;  // the line shown for it
};

// One copy on the restore page.
struct BackupRow {
  std::string folder;                // the copy folder's name
  std::string label;                 // backup_label(folder)
  std::vector<BackupEntry> entries;  // never empty
};

// The words of a snapshot result.
Words snapshot_words(const qv::SnapshotResult& result);
// "Back up now, 2024-05-01 12:30:45" / "Before a change, 2024-05-01 12:30:45 (2)";
// empty when the name is not a copy name.
std::string backup_label(std::string_view name);
// The part after the prefix (stamp and copy number), or an empty view when
// the name is not a valid copy name.
std::string_view backup_stamp(std::string_view name);
// Newest first: the later stamp, then the higher copy number (none counts as 1).
bool backup_newer(std::string_view a, std::string_view b);

}  // namespace kiv
