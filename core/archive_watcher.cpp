/*
 * Finds saved files whose size or modification time differs from the remembered stamp and hands
 * them to the archive in one call. New stamps wait in noted until the import succeeds, so after a
 * failure the same files are offered again.
 */
#include "core/archive_watcher.h"

#include "core/saved_vars.h"

namespace qv {

PollResult ArchiveWatcher::poll(const std::vector<WowFlavor>& flavors) {
  PollResult r;
  std::map<std::string, FileStamp> noted;
  std::vector<SavedVarsFile> changed;
  for (const WowFlavor& flavor : flavors) {
    for (SavedVarsFile& file : list_saved_vars(*fs_, flavor)) {
      if (file.old_name) continue;
      ++r.files_checked;
      std::string path = file.path();
      std::optional<FileStat> st = fs_->stat(path);
      if (!st) continue;
      auto it = seen_.find(path);
      if (it != seen_.end() && it->second.size == st->size && it->second.mtime == st->mtime) continue;
      // Taken before the import reads the file, so a later write that alters the stamp is noticed
      // by the next poll.
      noted[path] = FileStamp{st->size, st->mtime};
      changed.push_back(std::move(file));
    }
  }
  r.files_changed = static_cast<int>(changed.size());
  if (changed.empty()) {
    r.import.status = ArchiveImportStatus::Ok;
    r.import.message = "nothing changed";
    return r;
  }
  r.import = archive_->import_files(changed);
  if (r.import.status == ArchiveImportStatus::Ok) {
    for (const std::string& path : r.import.files) {
      auto n = noted.find(path);
      if (n != noted.end()) seen_[path] = n->second;
    }
  }
  return r;
}

}  // namespace qv
