// The program's way to the disk, the game process list and the clock, plus
// the path helpers and the default folders every component uses. (The Qt
// pages write their own icon list through QSaveFile.)
//
// All paths are byte strings handed to the system unchanged. No operation
// throws for a file-system error: failure is false or an empty optional.
// The real objects hold no state; one object of each may be shared by every
// thread.
//
// Made in: file_system.cpp (the seam's defaults and FileHandle),
// real_file_system.cpp, file_view.cpp, file_lock.cpp, platform_system.cpp
// (the game process check and the clock), path_helpers.cpp, paths.cpp (the
// default folders) and durable_files.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Size and last-write time of a regular file. mtime is nanoseconds since
// 1970-01-01 UTC; callers only compare two readings to notice a change.
struct FileStat {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
};

class FileHandle;

// The bytes of one file for reading through: a read-only mapping of the file
// where the real file system makes one (no copy, no new memory for the
// bytes), else a copy held here. A mapping shows the file as it is: a
// write in place while the view is held can change the bytes, so a caller
// checks the file's state before and after, as the stable saved-file read
// does. A file cut short while mapped does not end the program: the lost
// pages read as zero bytes and cut() tells so.
class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(FileView&& other) noexcept;
  FileView& operator=(FileView&& other) noexcept;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  std::string_view bytes() const { return map_ ? std::string_view(map_, size_) : std::string_view(held_); }
  // Whether the file was cut short under the mapping (its end reads as zeros).
  bool cut() const;
  // Holds a copy (for file systems that read rather than map).
  void hold(std::string text);
  // Takes a mapping of size bytes made with mmap; false (nothing taken, the
  // mapping left to the caller) when the cut guard has no room for it.
  bool adopt_mapping(char* map, std::size_t size);

 private:
  void reset() noexcept;

  char* map_ = nullptr;
  std::size_t size_ = 0;
  int guard_ = -1;  // the mapping's slot in the cut guard
  std::string held_;
};

class IFileSystem {
 public:
  virtual ~IFileSystem() = default;

  // A directory / a regular file is at the path (a link is followed).
  virtual bool is_dir(const std::string& path) const = 0;
  virtual bool is_file(const std::string& path) const = 0;
  // Anything is at the path; a link is not followed, so a dangling link
  // exists (while is_file and is_dir are false for it). Errors give false.
  virtual bool exists(const std::string& path) const = 0;
  // Entry names (not paths) without "." and "..", in ascending byte order.
  // Nothing when the directory cannot be opened or read; empty vector for an
  // empty directory. A link at the path itself is followed.
  virtual std::optional<std::vector<std::string>> list(const std::string& path) const = 0;
  // Size and mtime of a regular file (link followed); nothing otherwise.
  virtual std::optional<FileStat> stat(const std::string& path) const = 0;
  // The whole file into out; on failure out is left as it was.
  virtual bool read(const std::string& path, std::string& out) const = 0;
  // At most max + 1 bytes into out (a size above max tells the file is
  // bigger than max); on failure out is left as it was.
  virtual bool read_limited(const std::string& path, std::string& out, std::size_t max) const = 0;
  // Creates or truncates the file (a link is followed), writes every byte,
  // fsyncs and closes. True only when all of that succeeded. Nothing is
  // cleaned up on failure: write to a temporary name and rename.
  virtual bool write(const std::string& path, const void* data, std::size_t size) const = 0;
  // Renames, replacing an existing target in one step.
  virtual bool rename(const std::string& from, const std::string& to) const = 0;
  // Removes a file, a link (not its target) or an empty directory; true also
  // when nothing was there.
  virtual bool remove(const std::string& path) const = 0;
  // Removes the path and everything below it, never following links; true
  // also when nothing was there.
  virtual bool remove_all(const std::string& path) const = 0;
  // Creates the directory and its missing parents; true only when a
  // directory (link followed) is at the path afterwards.
  virtual bool make_dirs(const std::string& path) const = 0;

  // Creates an empty regular file that must not exist yet (no link is
  // followed). Used by replace_file_durable to claim its temporary name. The
  // default goes straight to the system; file systems that are not backed by
  // the real disk override it.
  virtual bool create_new(const std::string& path) const;
  // Creates one directory (mode 0700) that must not exist yet; its parent
  // must. Fails when anything, a link included, is at the path already, so
  // nothing is ever created through a link. The default goes straight to the
  // system, as for create_new.
  virtual bool make_dir_new(const std::string& path) const;
  // Renames like rename, but never replaces: when anything (a link included,
  // not followed) is at `to` already, fails with errno EEXIST and leaves both
  // names as they were. Where the file system has no such rename, the file is
  // linked under `to` and then unlinked under `from`. Used by
  // create_file_durable to install a file that must never overwrite another.
  // The default goes straight to the system, as for create_new.
  virtual bool rename_new(const std::string& from, const std::string& to) const;
  // Renames like rename; when a regular file was at `to`, it is kept open in
  // `replaced`, so that the space it held is given back only when that
  // handle is closed (which takes a while for a large file, and can be left
  // to another thread). The default renames and keeps nothing open.
  virtual bool rename_over(const std::string& from, const std::string& to, FileHandle& replaced) const;

  // A symbolic link is at the path (not followed). The default goes straight
  // to the system.
  virtual bool is_link(const std::string& path) const;
  // The file a write to path should replace: when path is a symbolic link
  // (a player's synced copy, say), the real path of the file it points to,
  // so that the link stays a link; otherwise path itself (also for a link
  // that leads nowhere). The default goes straight to the system.
  virtual std::string write_target(const std::string& path) const;
  // Like write, but returns without waiting for the disk: the system is only
  // asked to start writing the bytes out. The file is durable once sync_file
  // of it succeeds; many files written this way and synced at the end reach
  // the disk together. The default is write, which syncs at once.
  virtual bool write_unsynced(const std::string& path, const void* data, std::size_t size) const;
  // Waits until a file written before (write_unsynced) is on the disk; true
  // when it is. The default has nothing left to wait for (its write_unsynced
  // synced already).
  virtual bool sync_file(const std::string& path) const;
  // Waits until every file written (write_unsynced) below the folder is on
  // the disk, all with one call, where the file system offers that: Synced
  // or Failed then. NotOffered leaves the caller to sync file by file
  // (sync_file); the default offers nothing. The real file system syncs the
  // whole file system the folder is on (syncfs) where the kernel reports
  // every write-back error to that call (Linux 5.8 and later).
  enum class SyncAll { Synced, Failed, NotOffered };
  virtual SyncAll sync_all_below(const std::string& folder) const;
  // Waits until the folder's entries are on the disk: a file or folder made,
  // renamed into or out of, or removed from it before this call survives a
  // power cut once this returns true. Until then such a change may be undone
  // by one (the later first). The default goes straight to the system.
  virtual bool sync_dir(const std::string& path) const;
  // Gives `to` the permission bits (and, where the system lets us, the owner
  // and group) of the file at `from`. True when there was nothing to copy
  // (no such file) or it was copied. The default goes straight to the system.
  virtual bool copy_mode(const std::string& from, const std::string& to) const;
  // Reads the whole file like read, but only compares it with `expected`
  // instead of handing its bytes back: `same` tells whether the file holds
  // exactly those bytes. False (same untouched) when read would fail. The
  // default reads through read; the real file system compares piece by piece.
  virtual bool read_equals(const std::string& path, std::string_view expected, bool& same) const;
  // The same for read_limited: reads at most max + 1 bytes, `size` is how
  // many were read and `same` whether they are exactly `expected`.
  virtual bool read_limited_equals(const std::string& path, std::string_view expected, std::size_t max,
                                   std::size_t& size, bool& same) const;
  // The same with the expected bytes given as parts that follow one another,
  // so that a caller need not join them. The default joins them and calls
  // read_limited_equals; the real file system compares piece by piece.
  virtual bool read_limited_equals_parts(const std::string& path, const std::vector<std::string_view>& expected,
                                         std::size_t max, std::size_t& size, bool& same) const;
  // The same bytes as read_limited, as a view (see FileView): the real file
  // system maps a regular file, the default reads through read_limited. On
  // failure out is left empty.
  virtual bool view_limited(const std::string& path, FileView& out, std::size_t max) const;
  // Writes the bytes to a new file that has no name yet, on the file system
  // of `folder`, waits until they are on the disk and reads them back:
  // `same` tells whether they read back exactly. The file is held open in
  // `out` until link_unnamed names it; a process that stops before leaves
  // nothing behind. False, with nothing made, where the file system offers
  // no such file; the default offers none.
  virtual bool write_unnamed(const std::string& folder, const void* data, std::size_t size, FileHandle& out,
                             bool& same) const;
  // Names a file made by write_unnamed at `path` (free, on the same file
  // system). Like any new name, it survives a power cut once its folder is
  // synced (sync_dir). The default has no such files to name.
  virtual bool link_unnamed(const FileHandle& file, const std::string& path) const;
  // A new file written from the front in parts while the rest of its bytes
  // are still being made. start_parts removes what is at the path (a link
  // included, never followed), creates the file as create_new does and holds
  // it open in `out`; false where the file system offers no such file (the
  // caller writes the file whole instead; the default offers none).
  // write_part adds bytes at the file's end and asks the disk to start on
  // them. sync_parts waits until the bytes written before the call are on
  // the disk; another thread may add parts meanwhile. finish_parts waits
  // until every byte is on the disk and closes the file (the handle is
  // closed either way).
  virtual bool start_parts(const std::string& path, FileHandle& out) const;
  virtual bool write_part(const FileHandle& file, const void* data, std::size_t size) const;
  virtual bool sync_parts(const FileHandle& file) const;
  virtual bool finish_parts(FileHandle& file) const;
};

class IWowProcess {
 public:
  virtual ~IWowProcess() = default;
  // Whether the game is running.
  virtual bool running(const std::string& game_folder) const = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Local date and time as "%Y-%m-%d_%H-%M-%S", e.g. "2024-03-05_14-07-09";
  // empty when the time cannot be had.
  virtual std::string now() const = 0;
};

class RealFileSystem final : public IFileSystem {
 public:
  bool is_dir(const std::string& path) const override;
  bool is_file(const std::string& path) const override;
  bool exists(const std::string& path) const override;
  std::optional<std::vector<std::string>> list(const std::string& path) const override;
  std::optional<FileStat> stat(const std::string& path) const override;
  bool read(const std::string& path, std::string& out) const override;
  bool read_limited(const std::string& path, std::string& out, std::size_t max) const override;
  bool write(const std::string& path, const void* data, std::size_t size) const override;
  bool rename(const std::string& from, const std::string& to) const override;
  bool rename_over(const std::string& from, const std::string& to, FileHandle& replaced) const override;
  bool remove(const std::string& path) const override;
  bool remove_all(const std::string& path) const override;
  bool make_dirs(const std::string& path) const override;
  bool write_unsynced(const std::string& path, const void* data, std::size_t size) const override;
  bool sync_file(const std::string& path) const override;
  SyncAll sync_all_below(const std::string& folder) const override;
  bool read_equals(const std::string& path, std::string_view expected, bool& same) const override;
  bool read_limited_equals(const std::string& path, std::string_view expected, std::size_t max, std::size_t& size,
                           bool& same) const override;
  bool read_limited_equals_parts(const std::string& path, const std::vector<std::string_view>& expected,
                                 std::size_t max, std::size_t& size, bool& same) const override;
  bool write_unnamed(const std::string& folder, const void* data, std::size_t size, FileHandle& out,
                     bool& same) const override;
  bool link_unnamed(const FileHandle& file, const std::string& path) const override;
  bool start_parts(const std::string& path, FileHandle& out) const override;
  bool write_part(const FileHandle& file, const void* data, std::size_t size) const override;
  bool sync_parts(const FileHandle& file) const override;
  bool finish_parts(FileHandle& file) const override;
  bool view_limited(const std::string& path, FileView& out, std::size_t max) const override;
};

// running() ignores the folder: any running copy of the game counts. The
// processes are those of the process table at proc_root, empty for the
// system's own /proc; a test passes a table of its own, so that a game running
// on the machine is not seen.
class RealWowProcess final : public IWowProcess {
 public:
  explicit RealWowProcess(std::string proc_root = "") : proc_root_(std::move(proc_root)) {}
  bool running(const std::string& game_folder) const override;

 private:
  std::string proc_root_;
};

class SystemClock final : public IClock {
 public:
  std::string now() const override;
};

std::unique_ptr<IFileSystem> make_real_file_system();
std::unique_ptr<IWowProcess> make_real_wow_process(const std::string& proc_root = "");
std::unique_ptr<IClock> make_system_clock();

// a without its trailing "/", one "/", b without its leading "/". The "/" is
// always put ("" + "x" gives "/x", "a" + "" gives "a/"); nothing else is
// normalised.
std::string join_path(std::string_view a, std::string_view b);
std::string join_path(std::string_view a, std::string_view b, std::string_view c);
// What comes before the last "/" of path: "." when there is none, "/" for
// a path right below the root.
std::string parent_folder(std::string_view path);
// What follows the last "/" of path (all of it when there is none).
std::string last_component(std::string_view path);

// Whether s can be one file or folder name: not empty, not "." or "..", no
// byte below 0x20, no "/", ":" or backslash.
bool valid_path_component(std::string_view s);

// The program's default folders; an empty result means "unknown".
// Backups: the documents folder joined with "Thandrel Backups".
std::string default_backup_root();
// The program's data folder (empty when HOME is unset or empty).
std::string default_kiv_data_dir();
// The private per-user temporary folder, without trailing "/" (a lone "/"
// stays); empty when it cannot be had or is not a directory.
std::string default_temp_dir();
// Where the user's downloads land (the folder a release zip is looked for
// in): the XDG download folder, else ~/Downloads, else the home folder;
// empty when HOME is unset or empty.
std::string default_downloads_dir();

// Replaces the file at path with text as one whole file: the text is written
// and synced under a temporary name unique to this write ("<path>.kiv-new"
// followed by the process id and a counter, created exclusively), then
// renamed over path, and the folder is synced. The file at path is touched
// only by the rename, so it always holds either the old or the whole new
// text. On failure the temporary file is removed and false is returned; when
// failed is given it tells which step it was. A folder sync that fails after
// the rename also gives false (NotConfirmed): the new text is at path, but
// the disk did not confirm the rename, so a power cut may bring back the old
// file. The first failed sync is the only warning there is (the system may
// drop the unwritten pages and report the next sync as a success), so it is
// never taken for a success.
enum class ReplaceFailure {
  None,
  NotWritten,    // no temporary name could be claimed, or the text not written to it
  NotMoved,      // the written temporary file could not be renamed over path
  NotConfirmed,  // renamed over path, but the folder's sync failed
};
bool replace_file_durable(const IFileSystem& fs, const std::string& path, const std::string& text,
                          ReplaceFailure* failed = nullptr);

// What create_file_durable did.
enum class CreateFileResult {
  Created,       // path now holds text
  AlreadyThere,  // something was at path (or came there meanwhile); it is untouched
  Failed,        // nothing was made; the temporary file is removed
  NotConfirmed,  // path holds text, but the folder's sync failed: a power cut may take it away
};

// Makes the file at path with text unless something is there, without ever
// replacing what another writer puts there meanwhile: the text is written and
// synced under a temporary name as for replace_file_durable, installed with
// rename_new, and the folder is synced. When path is taken, the temporary
// file is removed and AlreadyThere is returned.
CreateFileResult create_file_durable(const IFileSystem& fs, const std::string& path, const std::string& text);

// An exclusive lock shared by every process: a flock on the lock file at
// path (made with mode 0600 when missing, never through a link), taken when
// the object is made (waiting for another holder) and given up when it goes.
// Two objects of one process exclude each other as well, so a thread must
// not take the same lock twice. When the lock file cannot be opened (a folder
// that is not on this disk, or not there yet) nothing is held and held() is
// false; callers then go on as they would without the lock.
// An open file, closed when the handle goes or is reset.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  void reset();
  explicit operator bool() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

class FileLock {
 public:
  // With folder set, the lock is a flock on the folder at path itself (which
  // must exist; nothing is made), so no lock file is left in it.
  explicit FileLock(const std::string& path, bool folder = false);
  ~FileLock();
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

namespace detail {
// The link-then-unlink way of rename_new, for file systems that have no
// no-replace rename; open to tests, which cannot pick the file system.
bool rename_new_by_link(const std::string& from, const std::string& to);
}  // namespace detail

}  // namespace qv
