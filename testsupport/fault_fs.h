// A file system that wraps a real one and misbehaves on request: the Nth call
// of an operation fails, a write stops short, a stat reports a changed file,
// or an action runs just before a chosen call (to change the disk "meanwhile").
//
// Rules are added before the object is shared with other threads; the call
// counters themselves are atomic, so the wrapped calls may come from any
// thread.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"

namespace kivtest {

enum class FsOp {
  IsDir,
  IsFile,
  Exists,
  List,
  Stat,
  Read,
  ReadLimited,
  Write,
  Rename,
  Remove,
  RemoveAll,
  MakeDirs,
  CreateNew,
  MakeDirNew,
  RenameNew,  // also counted and ruled as Rename: it is a rename too
  SyncFile,   // write_unsynced is counted and ruled as Write
  // The syncs of the durable steps. A failing SyncDir leaves the folder's
  // changes made and says the disk did not confirm them; a failing
  // WriteSync is the sync inside write: every byte is written (not synced),
  // then write fails. (A failing SyncFile: the bytes stay written, unsynced.)
  SyncDir,
  WriteSync,
};
constexpr int kFsOpCount = 18;
const char* fs_op_name(FsOp op);

class FaultFs final : public qv::IFileSystem {
 public:
  // Over a real file system of its own.
  FaultFs();
  // Over another file system, which must outlive this one.
  explicit FaultFs(const qv::IFileSystem& inner);
  ~FaultFs() override;

  // Counting starts when the rule is added. `nth` is 1-based and counts only
  // calls whose path (for rename: either path) contains `match` (empty
  // matches every path). A failing call does not reach the wrapped file
  // system, sets errno to `error` and returns false or nothing.
  FaultFs& fail(FsOp op, int nth = 1, const std::string& match = "", int error = EIO);
  // Like fail, counting only the calls on exactly that path (for rename:
  // either path).
  FaultFs& fail_at_path(FsOp op, int nth, const std::string& path, int error = EIO);
  // Like fail, but every matching call from the nth on fails.
  FaultFs& fail_from(FsOp op, int nth = 1, const std::string& match = "", int error = ENOSPC);
  // The nth matching write puts only the first `keep` bytes on disk (synced).
  // It returns false (a full disk), or true with report_success (a write that
  // lied, for read-back checks).
  FaultFs& short_write(int nth, std::size_t keep, const std::string& match = "", bool report_success = false);
  // The nth matching stat of a file reports it changed: mtime moved by
  // mtime_delta nanoseconds and size by size_delta bytes.
  FaultFs& change_stat(int nth, const std::string& match = "", std::int64_t mtime_delta = 1000000000,
                       std::int64_t size_delta = 0);
  // Runs action(path) just before the nth matching call of op reaches the
  // wrapped file system (the call itself then goes on normally).
  FaultFs& before(FsOp op, int nth, std::function<void(const std::string& path)> action, const std::string& match = "");
  // Runs action(path) before every matching call of op, from the first on
  // (to record the calls an operation makes; it may run on several threads).
  FaultFs& every(FsOp op, std::function<void(const std::string& path)> action, const std::string& match = "");
  // Drops every rule (counters of calls are kept).
  void clear_rules();

  // Calls of op made so far, whatever their outcome.
  int calls(FsOp op) const;

  const qv::IFileSystem& inner() const { return *inner_; }

  bool is_dir(const std::string& path) const override;
  bool is_file(const std::string& path) const override;
  bool exists(const std::string& path) const override;
  std::optional<std::vector<std::string>> list(const std::string& path) const override;
  std::optional<qv::FileStat> stat(const std::string& path) const override;
  bool read(const std::string& path, std::string& out) const override;
  bool read_limited(const std::string& path, std::string& out, std::size_t max) const override;
  // Counted and ruled as read and read_limited.
  bool read_equals(const std::string& path, std::string_view expected, bool& same) const override;
  bool read_limited_equals(const std::string& path, std::string_view expected, std::size_t max, std::size_t& size,
                           bool& same) const override;
  bool write(const std::string& path, const void* data, std::size_t size) const override;
  bool rename(const std::string& from, const std::string& to) const override;
  bool remove(const std::string& path) const override;
  bool remove_all(const std::string& path) const override;
  bool make_dirs(const std::string& path) const override;
  bool create_new(const std::string& path) const override;
  bool sync_dir(const std::string& path) const override;
  bool make_dir_new(const std::string& path) const override;
  bool rename_new(const std::string& from, const std::string& to) const override;
  bool write_unsynced(const std::string& path, const void* data, std::size_t size) const override;
  bool sync_file(const std::string& path) const override;

 private:
  struct Rule;
  struct Hit;
  // Runs the actions due for this call and returns what else applies to it.
  Hit enter(FsOp op, const std::string& path, const std::string& path2 = std::string()) const;
  bool write_with(FsOp op, const std::string& path, const void* data, std::size_t size, bool synced) const;

  std::unique_ptr<qv::IFileSystem> own_;
  const qv::IFileSystem* inner_;
  std::vector<std::unique_ptr<Rule>> rules_;
  mutable std::atomic<int> calls_[kFsOpCount] = {};
};

}  // namespace kivtest
