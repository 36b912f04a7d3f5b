/*
 * Wraps a file system and, on chosen calls, makes an operation fail, write too little, report a
 * changed stat or run an action first. The setup methods append rules; an operation then goes
 * through enter, which counts the call, finds the rules that are due and hands back a Hit. The
 * operation acts on that Hit, either returning failure with errno set or passing the call to the
 * inner file system. The rule list is read without a lock, so add or clear rules only while no
 * call is running, which also bars an action from doing so.
 */
#include "testsupport/fault_fs.h"

#include <algorithm>

namespace kivtest {

const char* fs_op_name(FsOp op) {
  // Indexed by the value of the op, so the order must follow FsOp. A name left out at the end
  // would be a null pointer, not a compile error.
  static const char* const names[kFsOpCount] = {
      "is_dir",       "is_file",      "exists",     "list",      "stat",       "read",
      "read_limited", "write",        "rename",     "remove",    "remove_all", "make_dirs",
      "create_new",   "make_dir_new", "rename_new", "sync_file", "sync_dir",   "write_sync"};
  return names[static_cast<int>(op)];
}

// One planned fault. The atomic counter makes a rule impossible to copy or move, so rules are held
// by pointer.
struct FaultFs::Rule {
  enum class Kind { Fail, ShortWrite, ChangeStat, Action };
  Kind kind = Kind::Fail;
  FsOp op = FsOp::Read;
  // Counts from 1, and only calls that match this rule's op and path.
  int nth = 1;
  bool and_after = false;
  bool exact = false;  // match is the whole path
  std::string match;
  int error = EIO;
  std::size_t keep = 0;
  bool report_success = false;
  std::int64_t mtime_delta = 0;
  std::int64_t size_delta = 0;
  std::function<void(const std::string&)> action;
  // Atomic, so that calls from several threads each get their own number.
  mutable std::atomic<int> seen{0};
};

// What enter found for one call. The pointers lead into the rule list and hold only until
// clear_rules.
struct FaultFs::Hit {
  bool fail = false;
  int error = 0;
  const Rule* short_write = nullptr;
  const Rule* change_stat = nullptr;
};

// inner_ is set from own_, so own_ must be declared first in the class.
FaultFs::FaultFs() : own_(qv::make_real_file_system()), inner_(own_.get()) {}
// The given file system is only borrowed and must outlive this object.
FaultFs::FaultFs(const qv::IFileSystem& inner) : inner_(&inner) {}
// Defined here because destroying the rules needs the complete Rule type.
FaultFs::~FaultFs() = default;

// match is a part of the path, and an empty one fits any path. error is what the caller finds in
// errno.
FaultFs& FaultFs::fail(FsOp op, int nth, const std::string& match, int error) {
  auto r = std::make_unique<Rule>();
  r->kind = Rule::Kind::Fail;
  r->op = op;
  r->nth = nth;
  r->match = match;
  r->error = error;
  rules_.push_back(std::move(r));
  return *this;
}

FaultFs& FaultFs::fail_at_path(FsOp op, int nth, const std::string& path, int error) {
  fail(op, nth, path, error);
  // fail has just appended its rule, so back() is that rule.
  rules_.back()->exact = true;
  return *this;
}

FaultFs& FaultFs::fail_from(FsOp op, int nth, const std::string& match, int error) {
  fail(op, nth, match, error);
  rules_.back()->and_after = true;
  return *this;
}

// With report_success the caller is told that all went well although only keep bytes were written;
// otherwise the write fails with ENOSPC.
FaultFs& FaultFs::short_write(int nth, std::size_t keep, const std::string& match, bool report_success) {
  auto r = std::make_unique<Rule>();
  r->kind = Rule::Kind::ShortWrite;
  r->op = FsOp::Write;
  r->nth = nth;
  r->match = match;
  r->keep = keep;
  r->report_success = report_success;
  r->error = ENOSPC;
  rules_.push_back(std::move(r));
  return *this;
}

// The deltas change only the reported stat; the file itself stays as it is.
FaultFs& FaultFs::change_stat(int nth, const std::string& match, std::int64_t mtime_delta, std::int64_t size_delta) {
  auto r = std::make_unique<Rule>();
  r->kind = Rule::Kind::ChangeStat;
  r->op = FsOp::Stat;
  r->nth = nth;
  r->match = match;
  r->mtime_delta = mtime_delta;
  r->size_delta = size_delta;
  rules_.push_back(std::move(r));
  return *this;
}

// The action runs before the call is passed on, so a test can change files between two steps of
// the code it tries.
FaultFs& FaultFs::before(FsOp op, int nth, std::function<void(const std::string&)> action, const std::string& match) {
  auto r = std::make_unique<Rule>();
  r->kind = Rule::Kind::Action;
  r->op = op;
  r->nth = nth;
  r->match = match;
  r->action = std::move(action);
  rules_.push_back(std::move(r));
  return *this;
}

FaultFs& FaultFs::every(FsOp op, std::function<void(const std::string&)> action, const std::string& match) {
  before(op, 1, std::move(action), match);
  rules_.back()->and_after = true;
  return *this;
}

// The call counts stay as they are.
void FaultFs::clear_rules() { rules_.clear(); }

int FaultFs::calls(FsOp op) const { return calls_[static_cast<int>(op)].load(); }

// With fail(FsOp::Read, 2, "a.txt"), reads of b.txt do not count; the first read of a.txt passes,
// the second fails and the third passes again. With fail_from the third fails too.
FaultFs::Hit FaultFs::enter(FsOp op, const std::string& path, const std::string& path2) const {
  calls_[static_cast<int>(op)].fetch_add(1);
  Hit hit;
  for (const auto& r : rules_) {
    if (r->op != op) continue;
    // An exact rule needs one of the two paths to equal match; other rules need match to occur in
    // either path.
    if (r->exact ? path != r->match && path2 != r->match
                 : !r->match.empty() && path.find(r->match) == std::string::npos &&
                       path2.find(r->match) == std::string::npos)
      continue;
    // Counted even when an earlier rule already fails this call, so rules do not shift each
    // other's numbers.
    int n = r->seen.fetch_add(1) + 1;
    bool due = n == r->nth || (r->and_after && n > r->nth);
    if (!due) continue;
    switch (r->kind) {
      case Rule::Kind::Action: r->action(path); break;
      case Rule::Kind::Fail:
        // The first due failure in the order of setup gives the error; later rules still run their
        // actions.
        if (!hit.fail) {
          hit.fail = true;
          hit.error = r->error;
        }
        break;
      case Rule::Kind::ShortWrite:
        if (!hit.short_write) hit.short_write = r.get();
        break;
      case Rule::Kind::ChangeStat:
        if (!hit.change_stat) hit.change_stat = r.get();
        break;
    }
  }
  // Set after the loop, because an action may change errno.
  if (hit.fail) errno = hit.error;
  return hit;
}

bool FaultFs::is_dir(const std::string& path) const {
  if (enter(FsOp::IsDir, path).fail) return false;
  return inner_->is_dir(path);
}

bool FaultFs::is_file(const std::string& path) const {
  if (enter(FsOp::IsFile, path).fail) return false;
  return inner_->is_file(path);
}

bool FaultFs::exists(const std::string& path) const {
  if (enter(FsOp::Exists, path).fail) return false;
  return inner_->exists(path);
}

std::optional<std::vector<std::string>> FaultFs::list(const std::string& path) const {
  if (enter(FsOp::List, path).fail) return std::nullopt;
  return inner_->list(path);
}

std::optional<qv::FileStat> FaultFs::stat(const std::string& path) const {
  Hit hit = enter(FsOp::Stat, path);
  if (hit.fail) return std::nullopt;
  auto st = inner_->stat(path);
  if (st && hit.change_stat) {
    st->mtime += hit.change_stat->mtime_delta;
    // Added as signed numbers so that a delta can shrink the size: 10 with -3 gives 7. A sum below
    // zero would wrap to a huge size.
    st->size = static_cast<std::uint64_t>(static_cast<std::int64_t>(st->size) + hit.change_stat->size_delta);
  }
  return st;
}

bool FaultFs::read(const std::string& path, std::string& out) const {
  if (enter(FsOp::Read, path).fail) return false;
  return inner_->read(path, out);
}

bool FaultFs::read_limited(const std::string& path, std::string& out, std::size_t max) const {
  if (enter(FsOp::ReadLimited, path).fail) return false;
  return inner_->read_limited(path, out, max);
}

bool FaultFs::read_equals(const std::string& path, std::string_view expected, bool& same) const {
  // Counts as a Read, so a rule for reads also covers comparing.
  if (enter(FsOp::Read, path).fail) return false;
  return inner_->read_equals(path, expected, same);
}

bool FaultFs::read_limited_equals(const std::string& path, std::string_view expected, std::size_t max,
                                  std::size_t& size, bool& same) const {
  if (enter(FsOp::ReadLimited, path).fail) return false;
  return inner_->read_limited_equals(path, expected, max, size, same);
}

bool FaultFs::write(const std::string& path, const void* data, std::size_t size) const {
  // A failing WriteSync still lets the data through unsynced and then returns false, so the bytes
  // are there but the caller learns that the sync failed.
  if (enter(FsOp::WriteSync, path).fail) {
    const int error = errno;
    // The inner write may change errno, so the sync error is put back; if the write fails too, its
    // own error stays.
    if (write_with(FsOp::Write, path, data, size, false)) errno = error;
    return false;
  }
  return write_with(FsOp::Write, path, data, size, true);
}

bool FaultFs::write_unsynced(const std::string& path, const void* data, std::size_t size) const {
  return write_with(FsOp::Write, path, data, size, false);
}

bool FaultFs::write_with(FsOp op, const std::string& path, const void* data, std::size_t size, bool synced) const {
  Hit hit = enter(op, path);
  if (hit.fail) return false;
  auto put = [&](std::size_t n) {
    return synced ? inner_->write(path, data, n) : inner_->write_unsynced(path, data, n);
  };
  if (hit.short_write) {
    // A keep beyond the size writes the whole data: 10 bytes with keep 4 leave 4, with keep 50 all
    // 10.
    std::size_t keep = std::min(size, hit.short_write->keep);
    bool wrote = put(keep);
    if (!wrote) return false;
    if (hit.short_write->report_success) return true;
    errno = hit.short_write->error;
    return false;
  }
  return put(size);
}

bool FaultFs::sync_file(const std::string& path) const {
  if (enter(FsOp::SyncFile, path).fail) return false;
  return inner_->sync_file(path);
}

bool FaultFs::rename(const std::string& from, const std::string& to) const {
  // Both paths are given, so a rule can name the source or the target.
  if (enter(FsOp::Rename, from, to).fail) return false;
  return inner_->rename(from, to);
}

bool FaultFs::remove(const std::string& path) const {
  if (enter(FsOp::Remove, path).fail) return false;
  return inner_->remove(path);
}

bool FaultFs::remove_all(const std::string& path) const {
  if (enter(FsOp::RemoveAll, path).fail) return false;
  return inner_->remove_all(path);
}

bool FaultFs::make_dirs(const std::string& path) const {
  if (enter(FsOp::MakeDirs, path).fail) return false;
  return inner_->make_dirs(path);
}

bool FaultFs::create_new(const std::string& path) const {
  if (enter(FsOp::CreateNew, path).fail) return false;
  return inner_->create_new(path);
}

bool FaultFs::make_dir_new(const std::string& path) const {
  if (enter(FsOp::MakeDirNew, path).fail) return false;
  return inner_->make_dir_new(path);
}

bool FaultFs::rename_new(const std::string& from, const std::string& to) const {
  // Rules for either op reach it, so a failing Rename covers every rename.
  const Hit own = enter(FsOp::RenameNew, from, to);
  const Hit any = enter(FsOp::Rename, from, to);
  if (own.fail || any.fail) {
    // The second enter may have overwritten errno, so it is set again, with the RenameNew error
    // first.
    errno = own.fail ? own.error : any.error;
    return false;
  }
  return inner_->rename_new(from, to);
}

bool FaultFs::sync_dir(const std::string& path) const {
  // Separate from SyncFile, so a test can let a file's sync pass and fail that of its folder.
  if (enter(FsOp::SyncDir, path).fail) return false;
  return inner_->sync_dir(path);
}
}  // namespace kivtest
