// Names of the stamped folders under the backup root, shared by the safe
// writer's backup folders ("sv-") and snapshot folders ("snap-"): the prefix,
// the 19-byte local time stamp "%Y-%m-%d_%H-%M-%S", then nothing (number 1)
// or "_" and a number.
//
// A folder is built under its name followed by ".making" and renamed to its
// name only when every copy in it was written and read back, and a folder is
// renamed to its name followed by ".removing" before it is removed; so a crash
// never leaves a half-made or half-removed folder under a name that counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"

namespace qv {

struct StampedFolderName {
  std::string stamp;
  std::uint64_t number = 1;
};

// The stamp and number of a folder name of this prefix, or nothing when the
// name does not follow the rule.
std::optional<StampedFolderName> parse_stamped_folder_name(std::string_view name, std::string_view prefix);

// The folders of this prefix directly under root, oldest first (stamp, then
// number, then the whole name). A failed listing gives nothing.
std::vector<std::string> list_stamped_folders(const IFileSystem& fs, const std::string& root, std::string_view prefix);

// The name for a new folder of this stamp, given the existing folder names of
// the prefix: prefix + stamp, then "_" + (n + 1) when the largest number n of
// that stamp is above 0.
std::string next_stamped_folder_name(const std::vector<std::string>& existing, std::string_view prefix,
                                     const std::string& stamp);

// The temporary names of a folder being made or removed.
std::string making_folder_name(const std::string& folder);
std::string removing_folder_name(const std::string& folder);

// make_dirs, and each folder it made synced into its parent, so that the new
// folders survive a power cut. True when the folder is there and every sync
// it made succeeded (a folder made but not confirmed gives false).
bool make_dirs_durable(const IFileSystem& fs, const std::string& folder);

// Syncs every folder (sync_dir), several at once; for folders nothing can
// see yet, where the order does not count. True when all were synced.
bool sync_dirs_together(const IFileSystem& fs, const std::vector<std::string>& folders);

// Shows a folder made under its making_folder_name as `folder` so that it
// survives a power cut whole: every folder between each of `files` (paths
// inside making, already written and synced) and making is synced, then
// making is renamed to folder and folder's parent synced. False when any of
// that failed; folder is then renamed back where it can be (making stays, for
// the caller to remove).
bool show_made_folder(const IFileSystem& fs, const std::string& making, const std::vector<std::string>& files,
                      const std::string& folder);

// Removes root/name: first out of the listing by a rename, then everything in
// it, then root synced. True when it is gone and the disk confirmed that
// (false also when only the sync failed: a power cut may bring it back).
bool remove_stamped_folder(const IFileSystem& fs, const std::string& root, const std::string& name);

}  // namespace qv
