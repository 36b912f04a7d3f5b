// "Back up now": every saved file of the add-on in one game version folder,
// copied as read into one new "snap-" + stamp folder under the backup root.
// Only reads the game's files, so it may run while the game is open. Keeps
// the newest `keep` snapshot folders (all game versions together); the safe
// writer's "sv-" folders under the same root are never touched.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"

namespace qv {

enum class SnapshotStatus : int { Ok = 0, NothingToCopy = 1, NoBackupFolder = 2, CopyFailed = 3 };

struct SnapshotResult {
  SnapshotStatus status = SnapshotStatus::Ok;
  std::string message;
  std::string folder;                // full path of the new snapshot folder; set only on success
  int copied = 0;                    // saved files copied
  std::vector<std::string> skipped;  // "<path>: <reader's message>" per file not read whole
  // Older snapshots whose removal the disk did not confirm (or that could
  // not be removed whole): a power cut may bring them back.
  int prune_unconfirmed = 0;
};

// Built on the spot; the objects are not owned. Not thread-safe.
struct SavedVarsSnapshots {
  SavedVarsSnapshots(const IFileSystem& fs, const IClock& clock, std::string backup_root, int keep = 10);

  SnapshotResult take(const WowFlavor& flavor);
  // Names of the snapshot folders under backup_root, oldest first.
  std::vector<std::string> list() const;

  const IFileSystem& fs;
  const IClock& clock;
  std::string backup_root;
  int keep;  // folders left after a snapshot, the new one included; below 1 counts as 1
};

}  // namespace qv
