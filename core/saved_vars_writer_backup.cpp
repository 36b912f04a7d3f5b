// The backup copy of a safe write (step 10 of SavedVarsWriter::transaction;
// invariants 1 and 2 at the top of saved_vars_writer.cpp), the listing and
// pruning of backup folders, and the put-back of an old file.
#include <exception>
#include <string>
#include <utility>

#include "core/saved_vars_folders.h"
#include "core/saved_vars_writer.h"
#include "core/saved_vars_writer_parts.h"

namespace qv {

using namespace svw;

namespace svw {

FileHandle write_ahead_copy(const IFileSystem& fs, const std::string& backup_root, std::string_view text) {
  std::string dir = backup_root;
  while (!dir.empty() && dir != "/" && dir != "." && !fs.is_dir(dir)) dir = parent_folder(dir);
  FileHandle file;
  bool same = false;
  if (dir.empty() || !fs.write_unnamed(dir, text.data(), text.size(), file, same) || !same) file.reset();
  return file;
}

}  // namespace svw

SavedVarsWriter::BackupInMaking::~BackupInMaking() {
  worker_.wait();
  if (!making_.empty()) writer_.fs_.remove_all(making_);
}

WriteResult SavedVarsWriter::BackupInMaking::finish(std::string& folder) {
  worker_.wait();
  if (error_) std::rethrow_exception(error_);
  if (refusal_) return *refusal_;
  if (!shown_) return result(WriteStatus::backup_failed, made_ ? kNoBackup : failure_);
  folder = folder_;
  return result(WriteStatus::ok, std::string());
}

void SavedVarsWriter::BackupInMaking::make() {
  try {
    if (ahead_copy_)
      ahead_ = ahead_copy_->take();
    else
      write_ahead();
    refusal_ = gate_();
    if (!refusal_) {
      make_copy();
      show();
    }
  } catch (...) {
    error_ = std::current_exception();
  }
}

void SavedVarsWriter::BackupInMaking::write_ahead() {
  ahead_ = write_ahead_copy(writer_.fs_, writer_.backup_root_, old_text_);
}

bool SavedVarsWriter::BackupInMaking::write_copy() {
  const IFileSystem& fs = writer_.fs_;
  if (ahead_ && fs.link_unnamed(ahead_, copy_)) return true;
  bool same = false;
  return fs.write(copy_, old_text_.data(), old_text_.size()) && fs.read_equals(copy_, old_text_, same) && same;
}

void SavedVarsWriter::BackupInMaking::show() {
  // show_made_folder says yes only when every sync it made said yes.
  shown_ = made_ && show_made_folder(writer_.fs_, making_, {copy_}, folder_);
  if (!shown_ && !making_.empty()) writer_.fs_.remove_all(making_);
  making_.clear();
  lock_.reset();
}

void SavedVarsWriter::BackupInMaking::make_copy() {
  const IFileSystem& fs = writer_.fs_;
  const std::string stamp = writer_.clock_.now();
  const std::string name = next_stamped_folder_name(writer_.list_backups(), kBackupPrefix, stamp);
  folder_ = join_path(writer_.backup_root_, name);
  failure_ = kNoBackup;
  // A folder the listing would not find could never be restored from.
  if (!parse_stamped_folder_name(name, kBackupPrefix)) return;
  if (fs.exists(folder_)) {
    failure_ = "the backup folder name is already taken; nothing was changed";
    return;
  }
  // A backup root made here must be on the disk before a backup in it
  // counts (invariant 2).
  if (!make_dirs_durable(fs, writer_.backup_root_)) return;
  // Held while the folder is unfinished, so the start-up sweep leaves it.
  lock_.emplace(writer_.backup_root_, true);
  making_ = making_folder_name(folder_);
  fs.remove_all(making_);  // left by an earlier run that stopped halfway
  copy_ = backup_file_in(making_, file_);
  made_ = fs.make_dirs(parent_of(copy_)) && write_copy();
}

std::vector<std::string> SavedVarsWriter::list_backups() const {
  return list_stamped_folders(fs_, backup_root_, kBackupPrefix);
}

void SavedVarsWriter::prune_backups(const std::string& keep_name) {
  const FileLock backups_lock(backup_root_, true);
  std::vector<std::string> names;
  for (auto& n : list_backups()) {
    if (!keep_name.empty() && n == keep_name) continue;
    bool protected_first = false;
    for (const auto& [path, first] : first_backups_)
      if (first == n) protected_first = true;
    if (!protected_first) names.push_back(std::move(n));
  }
  const std::size_t k = keep_ > 0 ? static_cast<std::size_t>(keep_) : 0;
  for (std::size_t i = 0; i + k < names.size(); ++i) remove_stamped_folder(fs_, backup_root_, names[i]);
}

std::string SavedVarsWriter::backup_file_in(const std::string& folder, const SavedVarsFile& file) {
  return join_path(folder, flavor_dir_name(file.flavor), file.relative_path());
}

bool SavedVarsWriter::put_back(const std::string& path, const std::optional<std::string>& old_text,
                               std::string& error) const {
  if (old_text) {
    // Made afresh (a leftover, a link included, is removed first, never
    // followed), with the mode of the file it replaces.
    const std::string tmp = path + ".qv-restore";
    fs_.remove(tmp);
    if (!fs_.create_new(tmp) || !fs_.write(tmp, old_text->data(), old_text->size()) || !fs_.copy_mode(path, tmp)) {
      fs_.remove(tmp);
      error = "the old file could not be written back";
      return false;
    }
    if (!fs_.rename(tmp, path)) {
      fs_.remove(tmp);
      error = "the old file could not be moved back";
      return false;
    }
    // Invariant 3: a put-back holds only once its folder is synced.
    if (!fs_.sync_dir(parent_folder(path))) {
      error = "the old file was moved back but the disk did not confirm it";
      return false;
    }
    bool same = false;
    if (!fs_.read_equals(path, *old_text, same) || !same) {
      error = "the old file did not read back the same";
      return false;
    }
    return true;
  }
  if (fs_.exists(path) && !fs_.remove(path)) {
    error = "the new file could not be removed";
    return false;
  }
  if (!fs_.sync_dir(parent_folder(path))) {
    error = "the new file was removed but the disk did not confirm it";
    return false;
  }
  return !fs_.exists(path);
}

}  // namespace qv
