// Records the file changes the program's own code makes through the C
// library, for crash-state tests of code that does not go through the
// file-system seam (the install library) or mixes both.
//
// A test program that links kiv_testsupport_power_cut (CMake) has
// every call of the program's own static libraries to open, write,
// ftruncate, fsync, fdatasync, syncfs, rename, renameat2, mkdir, unlink,
// unlinkat and rmdir go through this recorder first (the linker's --wrap):
// while a CallRecording lives, each change under its root is noted as a
// kivtest::FsChange, in the order made, whichever thread made it; outside a
// recording the calls go straight through. The libraries the program uses
// (Qt, the C++ library) are not seen, nor are links.
#pragma once

#include <string>
#include <vector>

#include "testsupport/power_cut/power_cut_fs.h"

namespace kivtest {

class CallRecording {
 public:
  // Starts recording the changes under root (one recording at a time).
  explicit CallRecording(std::string root);
  ~CallRecording();
  CallRecording(const CallRecording&) = delete;
  CallRecording& operator=(const CallRecording&) = delete;

  // The changes noted so far.
  std::vector<FsChange> changes() const;
};

// While one lives, the program's fsync, fdatasync and syncfs calls return
// success at once (and are still recorded): a crash-state test judges the
// order of changes and syncs, which the model of a power cut gives, so it
// need not wait for the disk.
class SyncsSkipped {
 public:
  SyncsSkipped();
  ~SyncsSkipped();
  SyncsSkipped(const SyncsSkipped&) = delete;
  SyncsSkipped& operator=(const SyncsSkipped&) = delete;
};

// While one lives, counts this thread's fsync, fdatasync and syncfs calls
// that succeeded (watches nest; each counts the calls made in its own time),
// so that a recorder of the file-system seam notes a sync only where the
// real file system made one.
class SyncWatch {
 public:
  SyncWatch();
  ~SyncWatch();
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  int file_syncs() const { return file_syncs_; }  // fsync and fdatasync
  int fs_syncs() const { return fs_syncs_; }      // syncfs

 private:
  friend void count_sync(bool whole_fs);
  SyncWatch* outer_;
  int file_syncs_ = 0;
  int fs_syncs_ = 0;
};

}  // namespace kivtest
