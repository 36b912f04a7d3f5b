#include "core/archive_watcher.h"

#include "core/saved_vars.h"

namespace qv {

PollResult ArchiveWatcher::poll(const std::vector<WowFlavor>& flavors) {
  PollResult r;
  std::map<std::string, FileStamp> noted;
  std::vector<SavedVarsFile> changed;
  for (const WowFlavor& flavor : flavors) {
    for (SavedVarsFile& file : list_saved_vars(*fs, flavor)) {
      if (file.old_name) continue;
      ++r.files_checked;
      std::string path = file.path();
      std::optional<FileStat> st = fs->stat(path);
      if (!st) continue;
      auto it = seen.find(path);
      if (it != seen.end() && it->second.size == st->size && it->second.mtime == st->mtime) continue;
      noted[path] = FileStamp{st->size, st->mtime};
      changed.push_back(std::move(file));
    }
  }
  r.files_changed = static_cast<int>(changed.size());
  if (changed.empty()) {
    r.import.status = 0;
    r.import.message = "nothing changed";
    return r;
  }
  r.import = archive->import_files(changed);
  if (r.import.status == 0) {
    for (const std::string& path : r.import.files) {
      auto n = noted.find(path);
      if (n != noted.end()) seen[path] = n->second;
    }
  }
  return r;
}

}  // namespace qv
