// A plans folder that an install parked, met by a plans folder made in its
// place since (a writer of an earlier build did not wait for the install):
// the two are merged before the parked one goes back, so neither what the
// player had nor what was written since is lost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/platform.h"

namespace qv {

// What merging the two folders did.
struct PlansMergeResult {
  bool ok = false;                          // the parked folder holds what both held; the live one may go
  std::vector<std::string> lines;           // what was done (ok) or why nothing was (not ok), for the person
  std::string kept_in;                      // the backup folder holding what the live folder held
  std::size_t plans_kept = 0;               // plans of the parked folder in the merged file
  std::size_t plans_added = 0;              // plans only the live folder had
  std::size_t plans_newer = 0;              // plans of both, taken from the live folder's newer file
  std::vector<std::string> plans_left_out;  // ids of parked plans past the file's limit of plans
};

// The backup folder name prefix of a live folder's copy ("plans-" and a
// stamp, under the backup root).
inline constexpr char kPlansMergeBackupPrefix[] = "plans-";

// Merges the live plans folder into the parked one. First the live folder's
// files are copied whole into a new folder under backup_root
// ("plans-<stamp>/<version folder>/AddOns/DovraneSuite_Plans"); nothing is
// changed unless that copy is whole. Then, in the parked folder:
// "Plans.lua" holds the parked plans in their order, a plan of the same id
// taken from the file with the newer stamp (the live one on equal stamps),
// and the live folder's other plans after them, at most kMaxPlansInFile
// (the oldest parked plans are left out first); "Tickets.lua" and
// "Prices.lua" are those of the newer stamp (a file that cannot be read
// loses); the parked folder's ".toc" files stay; any other file only the
// live folder has is copied in. A file the live folder cannot give is left
// as the parked folder has it. Each write replaces one whole file, so a merge
// stopped halfway can be run again and ends the same. Runs under the plans
// lock; never removes the live folder itself.
PlansMergeResult merge_parked_plans(const IFileSystem& fs, const IClock& clock, const std::string& parked,
                                    const std::string& live, const std::string& backup_root);

// Has the install library's recovery and undo merge this way wherever a
// parked plans folder meets one made since, keeping the live folder's copy
// under backup_root (empty: default_backup_root() when it merges).
// Process-wide; the last call counts. Call it before any recovery or plans
// write runs.
void set_parked_plans_merge(const std::string& backup_root);

}  // namespace qv
