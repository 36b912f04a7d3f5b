// Decides which of the add-on's saved files are worth importing into the
// session and death archive: it remembers the size and modification time of
// every file it handed to a successful import and passes on only files whose
// stamp changed, so a look at unchanged files costs one stat each.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "core/session_archive.h"

namespace qv {

struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

struct PollResult {
  int files_checked = 0;       // saved files looked at (earlier-name files not counted)
  int files_changed = 0;       // files passed to the import
  ArchiveImportResult import;  // status Ok, "nothing changed", when no file changed
};

class ArchiveWatcher {
 public:
  // fs and archive are not owned.
  ArchiveWatcher(const IFileSystem* fs, const SessionArchive* archive) : fs_(fs), archive_(archive) {}

  // Looks at every saved file of the given game version folders and imports
  // the changed ones in one go.
  PollResult poll(const std::vector<WowFlavor>& flavors);

 private:
  const IFileSystem* fs_;
  const SessionArchive* archive_;
  // Path -> stamp as of the last successful import that read the file. Kept
  // in memory only; it only grows.
  std::map<std::string, FileStamp> seen_;
};

}  // namespace qv
