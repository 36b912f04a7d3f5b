// The real file system over POSIX calls: large files read, compared and
// written in parts, folders listed and removed without following links, and
// the syncs whose answers the durable steps keep.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/memory_room.h"
#include "core/planted_faults.h"
#include "core/platform.h"
#include "core/platform_parts.h"
#include "core/run_spread.h"

namespace qv {

using plat::huge_page_span;
using plat::open_retry;
using plat::usable;

namespace {

// A large file is read and compared in parts, one per 4 MiB up to four, on
// threads of their own: copying from the system's cache, and clearing the
// fresh room it is copied to, both go about as many times faster.
constexpr std::size_t kPartsFrom = std::size_t(8) << 20;

std::size_t parts_for(std::size_t n) {
  return n < kPartsFrom ? 1 : std::min<std::size_t>(4, n / (std::size_t(4) << 20));
}

// Where part i of n bytes from p starts: at a huge page's start, so that
// each part's room is mapped in whole by its own thread.
std::size_t part_start(const char* p, std::size_t n, std::size_t parts, std::size_t i) {
  if (i == 0) return 0;
  if (i >= parts) return n;
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) + n / parts * i;
  return std::min(n, static_cast<std::size_t>(((at + kHuge - 1) & ~(kHuge - 1)) - reinterpret_cast<std::uintptr_t>(p)));
}

// Reads n bytes of fd from `from` on into p; false on an error or where the
// file ends before.
bool pread_all(int fd, char* p, std::size_t n, std::size_t from) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = ::pread(fd, p + got, std::min(n - got, std::size_t(1) << 30), static_cast<off_t>(from + got));
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    got += static_cast<std::size_t>(k);
  }
  return true;
}

// Reads until the end of the file or until limit bytes are in out.
bool read_fd(int fd, std::string& out, std::size_t limit) {
  constexpr std::size_t kChunk = 65536;
  // Straight into room of the file's size (one piece, no copy as it grows),
  // then in chunks for whatever comes after (a file that grew meanwhile, or
  // one whose size the system does not tell).
  std::size_t expect = 0;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    expect = std::min(static_cast<std::size_t>(st.st_size), limit);
  out.reserve(expect);
  const std::size_t parts = parts_for(expect);
  std::size_t got = 0;
  if (parts > 1) {
    // The room mapped in part by part, then filled part by part; a part that
    // meets the file's end (it shrank meanwhile) has the file read again
    // from its start below.
    char* const room = out.data();
#ifdef MADV_POPULATE_WRITE
    std::uintptr_t b = 0, e = 0;
    // Marked for huge pages as a whole first: marking a part on its thread
    // would have to wait for the other threads' mapping in.
    if (huge_page_span(room, expect, b, e)) {
      run_spread(parts, parts, [&](std::size_t i) {
        const std::uintptr_t from =
            std::max(b, reinterpret_cast<std::uintptr_t>(room + part_start(room, expect, parts, i)));
        const std::uintptr_t to =
            std::min(e, reinterpret_cast<std::uintptr_t>(room + part_start(room, expect, parts, i + 1)));
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
      });
    }
#endif
    out.resize(expect);
    std::atomic<bool> whole{true};
    run_spread(parts, parts, [&](std::size_t i) {
      const std::size_t at = part_start(room, expect, parts, i);
      if (!pread_all(fd, out.data() + at, part_start(room, expect, parts, i + 1) - at, at)) whole = false;
    });
    if (whole && ::lseek(fd, static_cast<off_t>(expect), SEEK_SET) == static_cast<off_t>(expect))
      got = expect;
    else if (::lseek(fd, 0, SEEK_SET) != 0)
      return false;
  } else {
    map_in_for_filling(out.data(), expect);
    out.resize(expect);
  }
  while (got < expect) {
    ssize_t n = ::read(fd, out.data() + got, std::min(expect - got, std::size_t(1) << 30));
    if (n < 0) {
      if (errno == EINTR) continue;
      out.resize(got);
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  if (got < expect) return true;  // the file ended early
  std::unique_ptr<char[]> chunk;
  while (out.size() < limit) {
    const std::size_t want = std::min(kChunk, limit - out.size());
    if (!chunk) chunk.reset(new char[kChunk]);
    ssize_t n = ::read(fd, chunk.get(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    out.append(chunk.get(), static_cast<std::size_t>(n));
  }
  return true;
}

bool read_path(const std::string& path, std::string& out, std::size_t limit) {
  if (!usable(path)) return false;
  int fd = open_retry(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::string buf;
  bool ok = read_fd(fd, buf, limit);
  ::close(fd);
  if (!ok) return false;
  out.swap(buf);
  return true;
}

// Bytes given as parts that follow one another, read as one run: a text
// held as the pieces it was made of is compared without joining them.
class Parts {
 public:
  explicit Parts(const std::vector<std::string_view>& parts) : parts_(parts) {
    for (std::string_view p : parts_) size_ += p.size();
  }
  std::size_t size() const { return size_; }
  // Whether bytes [at, at + n) of the parts are exactly `bytes`; false where
  // they run past the end.
  bool equal_at(std::size_t at, const char* bytes, std::size_t n) const {
    if (at > size_ || n > size_ - at) return false;
    std::size_t base = 0;
    for (std::string_view p : parts_) {
      if (n == 0) break;
      if (at < base + p.size()) {
        const std::size_t off = at - base;
        const std::size_t k = std::min(n, p.size() - off);
        if (std::memcmp(p.data() + off, bytes, k) != 0) return false;
        bytes += k;
        at += k;
        n -= k;
      }
      base += p.size();
    }
    return n == 0;
  }

 private:
  const std::vector<std::string_view>& parts_;
  std::size_t size_ = 0;
};

// Reads at most limit bytes of the open file from its start in small
// pieces, comparing them with expected as they come, so no room of the
// file's size is needed.
bool compare_fd(int fd, const Parts& expected, std::size_t limit, std::size_t& size, bool& same) {
  constexpr std::size_t kPiece = std::size_t(1) << 18;
  // A large file as long as expected: compared in parts, then looked at
  // for a byte more. A part that meets the end early (the file shrank
  // meanwhile) or a byte more has it compared from its start below.
  struct stat st;
  const std::size_t n = expected.size();
  if (n >= kPartsFrom && n <= limit && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) == n) {
    const std::size_t parts = parts_for(n);
    std::atomic<bool> whole{true};
    std::atomic<bool> equal{true};
    run_spread(parts, parts, [&](std::size_t i) {
      const std::size_t at = n / parts * i;
      const std::size_t end = i + 1 == parts ? n : n / parts * (i + 1);
      std::unique_ptr<char[]> piece(new char[kPiece]);
      for (std::size_t got = at; got < end && equal && whole;) {
        const std::size_t k = std::min(kPiece, end - got);
        if (!pread_all(fd, piece.get(), k, got)) {
          whole = false;
          return;
        }
        if (!expected.equal_at(got, piece.get(), k)) equal = false;
        got += k;
      }
    });
    char more;
    ssize_t k;
    do {
      k = ::pread(fd, &more, 1, static_cast<off_t>(n));
    } while (k < 0 && errno == EINTR);
    if (k < 0) return false;
    if (whole && k == 0) {
      size = n;
      same = equal;
      return true;
    }
  }
  std::unique_ptr<char[]> piece(new char[kPiece]);
  std::size_t got = 0;
  bool equal = true;
  while (got < limit) {
    ssize_t n = ::pread(fd, piece.get(), std::min(kPiece, limit - got), static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    const std::size_t k = static_cast<std::size_t>(n);
    if (equal && !expected.equal_at(got, piece.get(), k)) equal = false;
    got += k;
  }
  size = got;
  same = equal && got == expected.size();
  return true;
}

bool compare_path(const std::string& path, const std::vector<std::string_view>& expected, std::size_t limit,
                  std::size_t& size, bool& same) {
  if (!usable(path)) return false;
  int fd = open_retry(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool ok = compare_fd(fd, Parts(expected), limit, size, same);
  ::close(fd);
  return ok;
}

// Calls each(dir_fd, name) for every entry but "." and ".." of the open
// folder fd, and closes fd. False when the folder could not be read to its end.
template <typename Each>
bool for_each_entry(int fd, Each&& each) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) ok = false;
      break;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    each(::dirfd(d), e->d_name);
  }
  ::closedir(d);
  return ok;
}

// Removes name inside the open directory dirfd and everything below it,
// never following a link.
bool remove_tree_at(int dirfd, const char* name) {
  if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  int fd;
  do {
    fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT;
  bool all_removed = true;
  const bool read_all = for_each_entry(fd, [&all_removed](int dir, const char* entry) {
    if (!remove_tree_at(dir, entry)) all_removed = false;
  });
  if (!read_all || !all_removed) return false;
  return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

bool RealFileSystem::is_dir(const std::string& path) const {
  struct stat st;
  return usable(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RealFileSystem::is_file(const std::string& path) const {
  struct stat st;
  return usable(path) && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RealFileSystem::exists(const std::string& path) const {
  struct stat st;
  return usable(path) && ::lstat(path.c_str(), &st) == 0;
}

std::optional<std::vector<std::string>> RealFileSystem::list(const std::string& path) const {
  if (!usable(path)) return std::nullopt;
  int fd = open_retry(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  std::vector<std::string> names;
  if (!for_each_entry(fd, [&names](int, const char* entry) { names.emplace_back(entry); })) return std::nullopt;
  // std::string compares as unsigned bytes, a prefix before the longer name.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<FileStat> RealFileSystem::stat(const std::string& path) const {
  struct stat st;
  if (!usable(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStat fs;
  fs.size = static_cast<std::uint64_t>(st.st_size);
  fs.mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return fs;
}

bool RealFileSystem::read(const std::string& path, std::string& out) const {
  return read_path(path, out, static_cast<std::size_t>(-1));
}

bool RealFileSystem::read_limited(const std::string& path, std::string& out, std::size_t max) const {
  std::size_t limit = max == static_cast<std::size_t>(-1) ? max : max + 1;
  return read_path(path, out, limit);
}

bool RealFileSystem::read_equals(const std::string& path, std::string_view expected, bool& same) const {
  std::size_t size = 0;
  return compare_path(path, {expected}, static_cast<std::size_t>(-1), size, same);
}

bool RealFileSystem::read_limited_equals(const std::string& path, std::string_view expected, std::size_t max,
                                         std::size_t& size, bool& same) const {
  std::size_t limit = max == static_cast<std::size_t>(-1) ? max : max + 1;
  return compare_path(path, {expected}, limit, size, same);
}

bool RealFileSystem::read_limited_equals_parts(const std::string& path, const std::vector<std::string_view>& expected,
                                               std::size_t max, std::size_t& size, bool& same) const {
  const std::size_t limit = max == static_cast<std::size_t>(-1) ? max : max + 1;
  return compare_path(path, expected, limit, size, same);
}

namespace {

// Writes every byte at the descriptor's place. A large write goes in
// pieces, the write-back of each started (not waited for) once it is in, so
// that the disk works while the next is copied and a sync at the end finds
// little left.
bool write_fd_all(int fd, const void* data, std::size_t size) {
  constexpr std::size_t kPiece = std::size_t(4) << 20;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t end = size - done > 2 * kPiece ? done + kPiece : size;
    while (done < end) {
      ssize_t n = ::write(fd, p + done, end - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    if (done < size)
      ::sync_file_range(fd, static_cast<off_t>(done - kPiece), static_cast<off_t>(kPiece), SYNC_FILE_RANGE_WRITE);
  }
  return true;
}

// Creates or truncates the file and writes every byte; the open descriptor,
// or -1 (the file closed) when that failed.
int write_all_bytes(const std::string& path, const void* data, std::size_t size) {
  if (!usable(path)) return -1;
  int fd = open_retry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return -1;
  if (!write_fd_all(fd, data, size)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool RealFileSystem::write_unsynced(const std::string& path, const void* data, std::size_t size) const {
  const int fd = write_all_bytes(path, data, size);
  if (fd < 0) return false;
  // Start the write-back now, so that the sync at the end finds little left.
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return ::close(fd) == 0;
}

bool RealFileSystem::sync_file(const std::string& path) const {
  if (!usable(path)) return false;
  int fd = open_retry(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool RealFileSystem::write(const std::string& path, const void* data, std::size_t size) const {
  const int fd = write_all_bytes(path, data, size);
  if (fd < 0) return false;
  bool ok = fault_planted(PlantedFault::WriteUnsynced) || ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool RealFileSystem::write_unnamed(const std::string& folder, const void* data, std::size_t size, FileHandle& out,
                                   bool& same) const {
#ifdef O_TMPFILE
  if (!usable(folder)) return false;
  FileHandle file(open_retry(folder.c_str(), O_RDWR | O_TMPFILE, 0666));
  if (!file) return false;  // not offered by this file system or kernel
  if (!write_fd_all(file.fd(), data, size)) return false;
  std::size_t read = 0;
  if ((!fault_planted(PlantedFault::UnnamedUnsynced) && ::fsync(file.fd()) != 0) ||
      !compare_fd(file.fd(), Parts({std::string_view(static_cast<const char*>(data), size)}),
                  static_cast<std::size_t>(-1), read, same))
    return false;
  out = std::move(file);
  return true;
#else
  (void)folder, (void)data, (void)size, (void)out, (void)same;
  return false;
#endif
}

bool RealFileSystem::link_unnamed(const FileHandle& file, const std::string& path) const {
  if (!file || !usable(path)) return false;
  // Through /proc, which needs no special right; AT_EMPTY_PATH where /proc
  // is not mounted (it needs CAP_DAC_READ_SEARCH).
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd());
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != ENOENT) return false;
  return ::linkat(file.fd(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

bool RealFileSystem::start_parts(const std::string& path, FileHandle& out) const {
  out.reset();
  if (!usable(path) || (::unlink(path.c_str()) != 0 && errno != ENOENT)) return false;
  FileHandle file(open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (!file) return false;
  out = std::move(file);
  return true;
}

bool RealFileSystem::write_part(const FileHandle& file, const void* data, std::size_t size) const {
  if (!file || !write_fd_all(file.fd(), data, size)) return false;
  // What is not under way yet goes to the disk now, while the next part is made.
  ::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool RealFileSystem::sync_parts(const FileHandle& file) const {
  return file && (fault_planted(PlantedFault::PartsUnsynced) || ::fdatasync(file.fd()) == 0);
}

bool RealFileSystem::finish_parts(FileHandle& file) const {
  if (!file) return false;
  const bool ok = fault_planted(PlantedFault::PartsUnsynced) || ::fsync(file.fd()) == 0;
  file.reset();
  return ok;
}

namespace {

// Since Linux 5.8 syncfs reports a write-back error of any file of the file
// system that no one has been told of yet; before, it always succeeded.
bool syncfs_reports_errors() {
  static const bool reports = [] {
    struct utsname u;
    if (::uname(&u) != 0) return false;
    unsigned major = 0, minor = 0;
    if (std::sscanf(u.release, "%u.%u", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 8);
  }();
  return reports;
}

}  // namespace

IFileSystem::SyncAll RealFileSystem::sync_all_below(const std::string& folder) const {
  if (!usable(folder) || !syncfs_reports_errors()) return SyncAll::NotOffered;
  const FileHandle dir(open_retry(folder.c_str(), O_RDONLY | O_DIRECTORY));
  if (!dir) return SyncAll::NotOffered;
  return ::syncfs(dir.fd()) == 0 ? SyncAll::Synced : SyncAll::Failed;
}

bool RealFileSystem::rename(const std::string& from, const std::string& to) const {
  return usable(from) && usable(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

bool RealFileSystem::rename_over(const std::string& from, const std::string& to, FileHandle& replaced) const {
  if (!usable(from) || !usable(to)) return false;
  // Opened without following a link and without waiting on a pipe; kept only
  // when it is the regular file the rename replaces.
  FileHandle held(open_retry(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0));
  if (held) {
    struct stat st;
    if (::fstat(held.fd(), &st) != 0 || !S_ISREG(st.st_mode)) held.reset();
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  replaced = std::move(held);
  return true;
}

bool RealFileSystem::remove(const std::string& path) const {
  if (!usable(path)) return false;
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return true;
  if (errno != EISDIR && errno != EPERM) return false;
  if (::rmdir(path.c_str()) == 0) return true;
  return errno == ENOENT;
}

bool RealFileSystem::remove_all(const std::string& path) const {
  if (!usable(path)) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return remove_tree_at(AT_FDCWD, path.c_str());
}

bool RealFileSystem::make_dirs(const std::string& path) const {
  if (!usable(path)) return false;
  // Each prefix ending before a "/" is a parent; errors are judged only by
  // what stands at the path at the end.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' && path[i - 1] != '/') ::mkdir(path.substr(0, i).c_str(), 0777);
  }
  ::mkdir(path.c_str(), 0777);
  return is_dir(path);
}

std::unique_ptr<IFileSystem> make_real_file_system() { return std::make_unique<RealFileSystem>(); }

}  // namespace qv
