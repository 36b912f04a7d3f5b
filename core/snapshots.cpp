// "Back up now". What holds across a kill and a power cut (a power cut also
// loses bytes not yet synced, and undoes a rename or create whose folder was
// not synced since, later ones first). Each sync's answer is kept: a step
// goes on only when the syncs it relies on said yes, and the call records
// what the disk confirmed (`Confirmed` in take), which each later step
// checks with KIV_CHECK (core/check.h) before it relies on it:
//
//   1. Bytes before names. Every copy is written with IFileSystem::write
//      (synced) and read back inside "snap-<stamp>.making", a name no listing
//      takes and the start-up sweep removes.
//   2. Whole when shown. Every folder inside ".making" is synced before it is
//      renamed to its own name, and the backup root is synced after the
//      rename (show_made_folder), before the call says "snapshot made"; a
//      backup root made here is synced into its parent (make_dirs_durable).
//      So a snapshot reported made survives whole, and one not reported is
//      either absent or a ".making" folder the sweep removes.
//   3. Pruning last. Older snapshots go only after the new one is shown and
//      confirmed, each first renamed to ".removing" (remove_stamped_folder);
//      a power cut may bring one back, never take the new one. A removal
//      the disk did not confirm is counted in the result (prune_unconfirmed).
#include "core/snapshots.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/check.h"
#include "core/planted_faults.h"
#include "core/saved_vars.h"
#include "core/saved_vars_folders.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"

namespace qv {

namespace {

constexpr std::string_view kSnapshotPrefix = "snap-";

std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

#if QV_CHECKS
// Whether every file still has the size and time it had when recorded.
bool unchanged_since(const IFileSystem& fs, const std::vector<std::string>& files,
                     const std::vector<std::optional<FileStat>>& recorded) {
  if (files.size() != recorded.size()) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::optional<FileStat> now = fs.stat(files[i]);
    if (!now || !recorded[i] || now->size != recorded[i]->size || now->mtime != recorded[i]->mtime) return false;
  }
  return true;
}
#endif

}  // namespace

SavedVarsSnapshots::SavedVarsSnapshots(const IFileSystem& fs_, const IClock& clock_, std::string backup_root_,
                                       int keep_)
    : fs(fs_), clock(clock_), backup_root(std::move(backup_root_)), keep(keep_) {}

std::vector<std::string> SavedVarsSnapshots::list() const {
  return list_stamped_folders(fs, backup_root, kSnapshotPrefix);
}

SnapshotResult SavedVarsSnapshots::take(const WowFlavor& flavor) {
  SnapshotResult r;
  auto finish = [&r](SnapshotStatus status, std::string message) {
    r.status = status;
    r.message = std::move(message);
    return r;
  };
  if (backup_root.empty()) return finish(SnapshotStatus::NoBackupFolder, "no backup folder is set");

  struct Kept {
    SavedVarsFile file;
    std::string text;
  };
  std::vector<Kept> kept;
  const SavedVarsReader reader(&fs);
  for (auto& file : list_saved_vars(fs, flavor)) {
    const std::string path = file.path();
    ReadResult read = reader.read(path);
    if (read.status == ReadStatus::ok)
      kept.push_back({std::move(file), std::move(read.text)});
    else if (read.status != ReadStatus::missing)
      r.skipped.push_back(path + ": " + read.message);
  }
  if (kept.empty())
    return finish(SnapshotStatus::NothingToCopy,
                  r.skipped.empty() ? "no saved files were found" : "no saved file could be read whole");

  const char* const kCopyFailed = "a copy could not be made; the unfinished snapshot was removed";
  const std::string name = next_stamped_folder_name(list(), kSnapshotPrefix, clock.now());
  const std::string folder = join_path(backup_root, name);
  // A folder the listing would not find could never be restored from.
  if (!parse_stamped_folder_name(name, kSnapshotPrefix)) return finish(SnapshotStatus::CopyFailed, kCopyFailed);
  if (fs.exists(folder)) return finish(SnapshotStatus::CopyFailed, "the snapshot folder name is already taken");

  // What the disk confirmed so far, in the order the steps need it.
  enum class Confirmed { Nothing, Root, Copies, Shown };
  [[maybe_unused]] Confirmed confirmed = Confirmed::Nothing;
  // Made under a name the listing does not take, renamed when whole; the
  // lock keeps the start-up sweep away from the unfinished folder.
  if (!make_dirs_durable(fs, backup_root)) return finish(SnapshotStatus::CopyFailed, kCopyFailed);
  confirmed = Confirmed::Root;
  const FileLock backups_lock(backup_root, true);
  const std::string making = making_folder_name(folder);
  fs.remove_all(making);  // left by an earlier run that stopped halfway
  std::vector<std::string> copies;
#if QV_CHECKS
  std::vector<std::optional<FileStat>> synced;  // each copy as its sync left it
#endif
  for (const auto& k : kept) {
    const std::string& copy = copies.emplace_back(SavedVarsWriter::backup_file_in(making, k.file));
    std::string back;
    if (!fs.make_dirs(parent_of(copy)) || !fs.write(copy, k.text.data(), k.text.size()) || !fs.read(copy, back) ||
        back != k.text) {
      fs.remove_all(making);
      return finish(SnapshotStatus::CopyFailed, kCopyFailed);
    }
#if QV_CHECKS
    synced.push_back(fs.stat(copy));
#endif
    ++r.copied;
  }
  confirmed = Confirmed::Copies;
  if (fault_planted(PlantedFault::PruneBeforeShow) && !list().empty())
    remove_stamped_folder(fs, backup_root, list()[0]);
  // The folder shown holds the copies whose syncs said yes, as they left them.
  KIV_CHECK(1, confirmed == Confirmed::Copies && unchanged_since(fs, copies, synced));
  // show_made_folder says yes only when every sync it made said yes.
  if (!show_made_folder(fs, making, copies, folder)) {
    fs.remove_all(making);
    return finish(SnapshotStatus::CopyFailed, kCopyFailed);
  }
  confirmed = Confirmed::Shown;
  r.folder = folder;

  std::vector<std::string> others;
  for (auto& n : list())
    if (n != name) others.push_back(std::move(n));
  const std::size_t k = keep > 1 ? static_cast<std::size_t>(keep) : 1;
  for (std::size_t i = 0; i + k <= others.size(); ++i) {
    KIV_CHECK(3, confirmed == Confirmed::Shown && fs.is_dir(folder));
    if (!remove_stamped_folder(fs, backup_root, others[i])) ++r.prune_unconfirmed;
  }
  KIV_CHECK(2, confirmed == Confirmed::Shown);
  return finish(SnapshotStatus::Ok, "snapshot made");
}

}  // namespace qv
