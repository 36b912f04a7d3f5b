// The durable whole-file steps over the file-system seam: a file replaced
// whole, or made only where nothing is, through a temporary name that is
// synced before the rename and a folder synced after it.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/planted_faults.h"
#include "core/platform.h"

namespace qv {

namespace {

// Claims a temporary name for a write to path ("<path>.kiv-new" followed by
// the process id and a counter, created exclusively) into tmp. A name that is
// already taken (a leftover of an earlier process with the same id) moves on
// to the next number; any other failure (a missing folder) ends the attempt.
bool claim_temporary(const IFileSystem& fs, const std::string& path, std::string& tmp) {
  static std::atomic<unsigned long long> counter{0};
  const std::string base = path + ".kiv-new" + std::to_string(static_cast<long long>(::getpid())) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = base + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    if (fs.create_new(tmp)) return true;
    if (!fs.exists(tmp)) return false;
  }
  return false;
}

}  // namespace

bool replace_file_durable(const IFileSystem& fs, const std::string& path, const std::string& text,
                          ReplaceFailure* failed) {
  auto fail = [&](ReplaceFailure step) {
    if (failed) *failed = step;
    return false;
  };
  if (failed) *failed = ReplaceFailure::None;
  std::string tmp;
  if (!claim_temporary(fs, path, tmp)) return fail(ReplaceFailure::NotWritten);
  if (!fs.write(tmp, text.data(), text.size())) {
    fs.remove(tmp);
    return fail(ReplaceFailure::NotWritten);
  }
  if (!fs.rename(tmp, path)) {
    fs.remove(tmp);
    return fail(ReplaceFailure::NotMoved);
  }
  // The rename happened; only the folder's sync makes it hold.
  if (!fault_planted(PlantedFault::ReplaceFolderUnsynced) && !fs.sync_dir(parent_folder(path)))
    return fail(ReplaceFailure::NotConfirmed);
  return true;
}

CreateFileResult create_file_durable(const IFileSystem& fs, const std::string& path, const std::string& text) {
  std::string tmp;
  if (!claim_temporary(fs, path, tmp)) return CreateFileResult::Failed;
  if (!fs.write(tmp, text.data(), text.size())) {
    fs.remove(tmp);
    return CreateFileResult::Failed;
  }
  if (fs.rename_new(tmp, path))
    return fs.sync_dir(parent_folder(path)) ? CreateFileResult::Created : CreateFileResult::NotConfirmed;
  const bool taken = errno == EEXIST;
  fs.remove(tmp);
  return taken ? CreateFileResult::AlreadyThere : CreateFileResult::Failed;
}

}  // namespace qv
