// What a power cut can leave on the disk, for crash-state tests.
//
// PowerCutFs wraps the real file system and records every change made
// through it (writes with their bytes, renames, creates, removals, and the
// syncs of files and folders). power_cut_states then builds, for every point
// of that record, the trees a power cut at that point could leave, under this
// model: bytes written but not yet synced may be missing or cut (each such
// file whole, back to the bytes synced before, cut halfway between, or as
// long as written but with zeros where the unsynced bytes were, as ext4's
// data=writeback and xfs can leave it; bytes appended to synced ones keep
// those); a rename, create or removal not yet followed by a sync of its
// folder (for a rename: the folder it went into) may be undone, the later
// ones first; an unsynced rename may be undone alone while later changes in
// other folders stay, and while later changes that do not need it stay in
// its own folder too (until a folder is synced its changes keep no order a
// program may count on). A removal of a whole tree counts as one change.
// Files are kept with their bytes; links and modes are not.
//
// A sync counts only where the real file system made one: PowerCutFs asks
// kivtest::SyncWatch (power_cut_calls.h), which sees the program's own calls
// in a program that links kiv_testsupport_power_cut (it links them through
// the recorder).
#pragma once

#ifndef KIV_POWER_CUT_LINKED
// The recorders work only in a program linked with their wrap options.
#error "link kiv_testsupport_power_cut: kiv_tests(<name> DEPS ... kiv_testsupport_power_cut)"
#endif

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"

namespace kivtest {

// A folder tree in memory: path (below the root, no leading "/") -> bytes of
// a file; folders are entries whose `dir` is set.
struct TreeNode {
  bool dir = false;
  std::string bytes = {};
  bool operator==(const TreeNode&) const = default;
};
using Tree = std::map<std::string, TreeNode>;

// Reads the tree under root (links are skipped).
Tree read_tree(const std::string& root);
// Makes root hold exactly the tree (everything else under it removed).
void write_tree(const std::string& root, const Tree& tree);
// The same, where the caller knows that root holds `now` (read_tree): only
// what differs from it is touched, and nothing is read first.
void write_tree(const std::string& root, const Tree& tree, const Tree& now);

// The tree under a root, kept up to date without reading it all again: the
// kernel tells (inotify) which names under it changed, whoever changed them,
// and only those are read again. A crash-state test puts thousands of
// states on disk, runs the next step over each and looks at what it left.
// When the kernel's queue of changes ran over, everything is read again.
class TreeKeeper {
 public:
  explicit TreeKeeper(std::string root);
  ~TreeKeeper();
  TreeKeeper(const TreeKeeper&) = delete;
  TreeKeeper& operator=(const TreeKeeper&) = delete;

  // What is under the root now.
  const Tree& tree();
  // Makes the root hold exactly `want` (as write_tree does).
  void write(const Tree& want);

 private:
  void watch_folders_in(const std::string& rel);  // rel and every folder below it ("" the root)
  void read_again(const std::string& rel);        // rel and everything below it
  void read_all();
  void drain(bool keep);  // the queued changes, noted as names to read again when keep

  std::string root_;
  int fd_ = -1;
  Tree tree_;
  std::map<int, std::string> folders_;  // each watch -> its folder below the root ("" the root)
  std::set<std::string> dirty_;         // names changed since the tree was read
  bool overflowed_ = false;
};

struct FsChange {
  // SyncAll: everything before it is on the disk (a syncfs of the file
  // system that holds the root).
  enum class Kind { Write, Create, MakeDir, Rename, Remove, SyncFile, SyncDir, SyncAll };
  Kind kind;
  std::string path;     // below the root; for Rename the source
  std::string to = {};  // Rename: the target
  std::string bytes = {};
  bool synced = false;  // Write: its bytes synced by the call itself
  // Write: the file was emptied first, so none of its earlier bytes are sure
  // to stay (else the bytes it shares with them from the start stay once
  // they were synced).
  bool truncated = true;
  // SyncFile: only the first `upto` bytes of the file are synced (the bytes
  // written before a sync of parts began).
  std::size_t upto = std::string::npos;
};

class PowerCutFs final : public qv::IFileSystem {
 public:
  // Records changes under root (paths outside it go through unrecorded).
  explicit PowerCutFs(std::string root);

  const std::vector<FsChange>& changes() const { return changes_; }
  void clear() { changes_.clear(); }
  const std::string& root() const { return root_; }

  bool is_dir(const std::string& path) const override { return real_.is_dir(path); }
  bool is_file(const std::string& path) const override { return real_.is_file(path); }
  bool exists(const std::string& path) const override { return real_.exists(path); }
  std::optional<std::vector<std::string>> list(const std::string& path) const override { return real_.list(path); }
  std::optional<qv::FileStat> stat(const std::string& path) const override { return real_.stat(path); }
  bool read(const std::string& path, std::string& out) const override { return real_.read(path, out); }
  bool read_limited(const std::string& path, std::string& out, std::size_t max) const override {
    return real_.read_limited(path, out, max);
  }
  bool write(const std::string& path, const void* data, std::size_t size) const override;
  bool write_unsynced(const std::string& path, const void* data, std::size_t size) const override;
  bool sync_file(const std::string& path) const override;
  bool sync_dir(const std::string& path) const override;
  bool rename(const std::string& from, const std::string& to) const override;
  bool rename_new(const std::string& from, const std::string& to) const override;
  bool rename_over(const std::string& from, const std::string& to, qv::FileHandle& replaced) const override;
  bool remove(const std::string& path) const override;
  bool remove_all(const std::string& path) const override;
  bool make_dirs(const std::string& path) const override;
  bool create_new(const std::string& path) const override;
  bool make_dir_new(const std::string& path) const override;
  // An unnamed file is no change until it is named: then it counts as a
  // write of its bytes under that name, synced where write_unnamed synced it.
  bool write_unnamed(const std::string& folder, const void* data, std::size_t size, qv::FileHandle& out,
                     bool& same) const override;
  bool link_unnamed(const qv::FileHandle& file, const std::string& path) const override;
  // A file written in parts: made at start_parts (a removal of what was
  // there first), its bytes unsynced until sync_parts (those written before
  // it) or finish_parts.
  bool start_parts(const std::string& path, qv::FileHandle& out) const override;
  bool write_part(const qv::FileHandle& file, const void* data, std::size_t size) const override;
  bool sync_parts(const qv::FileHandle& file) const override;
  bool finish_parts(qv::FileHandle& file) const override;
  // Noted as a sync of everything (SyncAll) when the real one synced.
  SyncAll sync_all_below(const std::string& folder) const override;

 private:
  // The path below the root, or empty when outside it.
  std::string below(const std::string& path) const;
  void note(FsChange change) const;
  bool write_with(const std::string& path, const void* data, std::size_t size, bool synced) const;

  std::string root_;
  qv::RealFileSystem real_;
  mutable std::mutex mutex_;
  mutable std::vector<FsChange> changes_;
  struct Held {
    std::string path;  // below the root (parts only)
    std::string bytes;
    bool synced = false;  // unnamed only
  };
  mutable std::map<int, Held> unnamed_;  // each unnamed file, by its descriptor
  mutable std::map<int, Held> parts_;    // each file being written in parts, by its descriptor
};

// A hash of the tree, paths and bytes: equal trees hash alike.
std::size_t tree_hash(const Tree& tree);

// One tree a power cut could leave.
struct PowerCutState {
  std::size_t point = 0;   // changes made before the cut (0 .. changes.size()), the first that leaves this tree
  bool after_all = false;  // a cut after the last change (the operation had returned) can leave it too
  std::string how;         // which changes were undone and how unsynced bytes were left
  Tree tree;
};

// Every different tree a power cut at each point could leave, starting from
// `before` (the tree when the recording started), each once. The last point
// (all changes made) is included; a tree it can leave is marked after_all
// whichever point found it first.
std::vector<PowerCutState> power_cut_states(const Tree& before, const std::vector<FsChange>& changes);

// A power cut is a reboot: no process of before runs any more, so the
// temporary names that carry this process's id get one that runs nowhere.
Tree as_after_reboot(const Tree& tree);

// Names a stopped write or install leaves, none of which may outlast the
// next run.
bool leftover_name(const std::string& path);

// The folder a crash-state test makes its temporary folders in (for
// kivtest::TempDir): a memory-backed one (/dev/shm) when it can be written
// and has room, else empty (the system's temporary folder). Its states are
// put on disk and read back thousands of times, and on a disk that other
// work shares each rename and removal may wait for the journal; what a
// power cut keeps comes from the model, not from that disk.
std::string power_cut_work_base();

}  // namespace kivtest
