#include "testsupport/power_cut/power_cut_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>

// The real calls, as the linker's --wrap names them.
extern "C" {
int __real_open(const char* path, int flags, ...);
int __real_openat(int dirfd, const char* path, int flags, ...);
int __real_close(int fd);
ssize_t __real_write(int fd, const void* buf, size_t n);
int __real_ftruncate(int fd, off_t length);
int __real_fsync(int fd);
int __real_fdatasync(int fd);
int __real_syncfs(int fd);
int __real_rename(const char* from, const char* to);
long __real_syscall(long number, ...);
int __real_mkdir(const char* path, mode_t mode);
int __real_unlink(const char* path);
int __real_unlinkat(int dirfd, const char* path, int flags);
int __real_rmdir(const char* path);
}

namespace kivtest {

namespace {

// An open descriptor under the root: its path, and for a file opened to be
// written the bytes it holds as the program wrote them.
struct OpenFile {
  std::string path;  // below the root
  bool writable = false;
  bool append = false;
  std::size_t offset = 0;
  std::string bytes;
};

struct Recorder {
  std::atomic<bool> on{false};
  std::atomic<int> syncs_skipped{0};
  std::mutex mutex;
  std::string root;
  std::string real_root;  // the root with its links resolved, as the kernel names it
  std::unordered_map<int, OpenFile> files;
  std::vector<FsChange> changes;
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

bool recording() { return recorder().on.load(std::memory_order_acquire); }
bool skip_syncs() { return recorder().syncs_skipped.load(std::memory_order_acquire) > 0; }

// The path of a descriptor as the kernel names it now; empty when unknown.
// Asked of the kernel rather than kept from the open: a descriptor may be a
// copy (F_DUPFD) or have the number of one that the C library closed unseen
// (closedir), and the folder it is open on may have been renamed since.
std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buf[4096];
  const ssize_t n = ::readlink(link, buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

// The path below a root ("." for the root itself), or empty when outside it.
std::string below_root(const std::string& clean, const std::string& root) {
  if (root.empty()) return {};
  if (clean == root) return ".";
  if (clean.size() <= root.size() + 1 || clean.compare(0, root.size(), root) != 0 || clean[root.size()] != '/')
    return {};
  std::string rel = clean.substr(root.size() + 1);
  if (rel.starts_with("./")) rel.erase(0, 2);
  return rel;
}

// The path below the root ("." for the root itself), or empty when outside
// it. dirfd is AT_FDCWD or a descriptor of a folder.
std::string below(int dirfd, const char* path) {
  Recorder& r = recorder();
  if (!path) return {};
  std::string full;
  bool resolved = false;  // named by the kernel, so with links resolved
  if (path[0] == '/') {
    full = path;
  } else if (dirfd != AT_FDCWD) {
    full = fd_path(dirfd);
    if (full.empty()) return {};
    full.append("/").append(path);
    resolved = true;
  } else {
    return {};
  }
  std::string clean;
  for (char c : full)
    if (c != '/' || clean.empty() || clean.back() != '/') clean += c;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  for (std::size_t at; (at = clean.find("/./")) != std::string::npos;) clean.erase(at, 2);
  if (clean.ends_with("/.")) clean.resize(clean.size() - 2);
  std::string rel = below_root(clean, resolved ? r.real_root : r.root);
  if (rel.empty() && !resolved) rel = below_root(clean, r.real_root);
  return rel;
}

void note(FsChange change) { recorder().changes.push_back(std::move(change)); }

std::string read_whole(const std::string& rel) {
  std::string out;
  const int fd = __real_open((recorder().root + "/" + rel).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  __real_close(fd);
  return out;
}

// After an open (fd, or -1) of path: the descriptor is followed when under
// the root, a file it made noted, a truncation noted as a write.
void opened(int dirfd, const char* path, int flags, bool existed_known, bool existed, int fd) {
  if (fd < 0) return;
  Recorder& r = recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.files.erase(fd);
  const std::string rel = below(dirfd, path);
  if (rel.empty()) return;
  OpenFile f;
  f.path = rel;
  f.writable = (flags & O_ACCMODE) != O_RDONLY;
  f.append = (flags & O_APPEND) != 0;
  if (f.writable) {
    if (existed_known && !existed) note({FsChange::Kind::Create, rel, {}, {}});
    if (flags & O_TRUNC) {
      if (existed) note({FsChange::Kind::Write, rel, {}, {}});
    } else if (existed) {
      f.bytes = read_whole(rel);
    }
  }
  r.files[fd] = std::move(f);
}

bool exists_at(int dirfd, const char* path) {
  struct stat st;
  return ::fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

// Open descriptors under a renamed path follow it.
void follow_rename(const std::string& from, const std::string& to) {
  for (auto& [fd, f] : recorder().files) {
    if (f.path == from)
      f.path = to;
    else if (f.path.starts_with(from + "/"))
      f.path = to + f.path.substr(from.size());
  }
}

void noted_rename(const char* from, const char* to) {
  Recorder& r = recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const std::string f = below(AT_FDCWD, from), t = below(AT_FDCWD, to);
  if (f.empty() || t.empty()) return;
  note({FsChange::Kind::Rename, f, t, {}});
  follow_rename(f, t);
}

void noted_path(FsChange::Kind kind, int dirfd, const char* path) {
  Recorder& r = recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const std::string rel = below(dirfd, path);
  if (!rel.empty()) note({kind, rel, {}, {}});
}

void noted_sync(int fd) {
  Recorder& r = recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  const std::string full = fd_path(fd);
  const std::string rel = below_root(full, r.real_root);
  if (rel.empty()) return;
  struct stat st;
  const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  note({dir ? FsChange::Kind::SyncDir : FsChange::Kind::SyncFile, rel, {}, {}});
}

}  // namespace

CallRecording::CallRecording(std::string root) {
  Recorder& r = recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  char* real = ::realpath(root.c_str(), nullptr);
  r.real_root = real ? real : root;
  std::free(real);
  r.root = std::move(root);
  r.files.clear();
  r.changes.clear();
  r.on.store(true, std::memory_order_release);
}

CallRecording::~CallRecording() {
  Recorder& r = recorder();
  r.on.store(false, std::memory_order_release);
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.files.clear();
}

namespace {
thread_local SyncWatch* current_watch = nullptr;
}  // namespace

SyncWatch::SyncWatch() : outer_(current_watch) { current_watch = this; }
SyncWatch::~SyncWatch() {
  current_watch = outer_;
  if (outer_) {
    outer_->file_syncs_ += file_syncs_;
    outer_->fs_syncs_ += fs_syncs_;
  }
}

void count_sync(bool whole_fs) {
  if (SyncWatch* w = current_watch) ++(whole_fs ? w->fs_syncs_ : w->file_syncs_);
}

SyncsSkipped::SyncsSkipped() { recorder().syncs_skipped.fetch_add(1); }
SyncsSkipped::~SyncsSkipped() { recorder().syncs_skipped.fetch_sub(1); }

std::vector<FsChange> CallRecording::changes() const {
  Recorder& r = recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  return r.changes;
}

}  // namespace kivtest

using kivtest::FsChange;

extern "C" {

int __wrap_open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = kivtest::mode_arg(flags, ap);
  va_end(ap);
  if (!kivtest::recording()) return __real_open(path, flags, mode);
  const bool existed = kivtest::exists_at(AT_FDCWD, path);
  const int fd = __real_open(path, flags, mode);
  const int e = errno;
  kivtest::opened(AT_FDCWD, path, flags, true, existed, fd);
  errno = e;
  return fd;
}

int __wrap_openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = kivtest::mode_arg(flags, ap);
  va_end(ap);
  if (!kivtest::recording()) return __real_openat(dirfd, path, flags, mode);
  const bool existed = kivtest::exists_at(dirfd, path);
  const int fd = __real_openat(dirfd, path, flags, mode);
  const int e = errno;
  kivtest::opened(dirfd, path, flags, true, existed, fd);
  errno = e;
  return fd;
}

int __wrap_close(int fd) {
  if (kivtest::recording()) {
    kivtest::Recorder& r = kivtest::recorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.files.erase(fd);
  }
  return __real_close(fd);
}

ssize_t __wrap_write(int fd, const void* buf, size_t n) {
  const ssize_t w = __real_write(fd, buf, n);
  if (w <= 0 || !kivtest::recording()) return w;
  const int e = errno;
  kivtest::Recorder& r = kivtest::recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (const auto it = r.files.find(fd); it != r.files.end() && it->second.writable) {
    kivtest::OpenFile& f = it->second;
    if (f.append) f.offset = f.bytes.size();
    if (f.bytes.size() < f.offset) f.bytes.resize(f.offset);
    f.bytes.replace(f.offset, std::min(f.bytes.size() - f.offset, static_cast<std::size_t>(w)),
                    static_cast<const char*>(buf), static_cast<std::size_t>(w));
    f.offset += static_cast<std::size_t>(w);
    kivtest::note({FsChange::Kind::Write, f.path, {}, f.bytes, false, false});
  }
  errno = e;
  return w;
}

int __wrap_ftruncate(int fd, off_t length) {
  const int rc = __real_ftruncate(fd, length);
  if (rc != 0 || !kivtest::recording()) return rc;
  kivtest::Recorder& r = kivtest::recorder();
  const std::lock_guard<std::mutex> lock(r.mutex);
  if (const auto it = r.files.find(fd); it != r.files.end() && it->second.writable) {
    it->second.bytes.resize(static_cast<std::size_t>(length));
    kivtest::note({FsChange::Kind::Write, it->second.path, {}, it->second.bytes, false, false});
  }
  return rc;
}

int __wrap_fsync(int fd) {
  const int rc = kivtest::skip_syncs() ? 0 : __real_fsync(fd);
  if (rc == 0) kivtest::count_sync(false);
  if (rc == 0 && kivtest::recording()) kivtest::noted_sync(fd);
  return rc;
}

int __wrap_fdatasync(int fd) {
  const int rc = kivtest::skip_syncs() ? 0 : __real_fdatasync(fd);
  if (rc == 0) kivtest::count_sync(false);
  if (rc == 0 && kivtest::recording()) kivtest::noted_sync(fd);
  return rc;
}

int __wrap_syncfs(int fd) {
  const int rc = kivtest::skip_syncs() ? 0 : __real_syncfs(fd);
  if (rc == 0) kivtest::count_sync(true);
  if (rc == 0 && kivtest::recording()) {
    kivtest::Recorder& r = kivtest::recorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    kivtest::note({FsChange::Kind::SyncAll, ".", {}, {}});
  }
  return rc;
}

int __wrap_rename(const char* from, const char* to) {
  const int rc = __real_rename(from, to);
  if (rc == 0 && kivtest::recording()) kivtest::noted_rename(from, to);
  return rc;
}

// The six argument words are plain parameters, not read with va_arg: a
// caller passes only the words its call takes (a futex wake inlined from the
// C++ library's atomic wait passes three), and reading the sixth through a
// va_list looks into the caller's frame past them. On x86-64 and arm64 Linux
// a variadic call passes these words as a plain call does, which is how the
// C library's own syscall() takes them.
long __wrap_syscall(long number, long a0, long a1, long a2, long a3, long a4, long a5) {
  const long a[6] = {a0, a1, a2, a3, a4, a5};
  const long rc = __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  // renameat2 between two absolute paths (the only way the program calls it).
  if (number == SYS_renameat2 && rc == 0 && kivtest::recording() && a[0] == AT_FDCWD && a[2] == AT_FDCWD)
    kivtest::noted_rename(reinterpret_cast<const char*>(a[1]), reinterpret_cast<const char*>(a[3]));
  return rc;
}

int __wrap_mkdir(const char* path, mode_t mode) {
  const int rc = __real_mkdir(path, mode);
  if (rc == 0 && kivtest::recording()) kivtest::noted_path(FsChange::Kind::MakeDir, AT_FDCWD, path);
  return rc;
}

int __wrap_unlink(const char* path) {
  const int rc = __real_unlink(path);
  if (rc == 0 && kivtest::recording()) kivtest::noted_path(FsChange::Kind::Remove, AT_FDCWD, path);
  return rc;
}

int __wrap_unlinkat(int dirfd, const char* path, int flags) {
  const int rc = __real_unlinkat(dirfd, path, flags);
  if (rc == 0 && kivtest::recording()) kivtest::noted_path(FsChange::Kind::Remove, dirfd, path);
  return rc;
}

int __wrap_rmdir(const char* path) {
  const int rc = __real_rmdir(path);
  if (rc == 0 && kivtest::recording()) kivtest::noted_path(FsChange::Kind::Remove, AT_FDCWD, path);
  return rc;
}

}  // extern "C"
