// The file-system seam's own defaults: the calls IFileSystem makes straight
// to the system, or answers for a file system that offers no such call,
// unless a file system overrides them; and the open-file handle.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/platform_parts.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qv {

using plat::open_retry;
using plat::usable;

bool IFileSystem::sync_dir(const std::string& path) const {
  if (!usable(path)) return false;
  int fd = open_retry(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool IFileSystem::is_link(const std::string& path) const {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string IFileSystem::write_target(const std::string& path) const {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out(real);
  std::free(real);
  return out;
}

bool IFileSystem::copy_mode(const std::string& from, const std::string& to) const {
  struct stat st;
  if (from.empty() || ::stat(from.c_str(), &st) != 0) return true;
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
    // Only a privileged user may give a file away; the mode is kept anyway.
    (void)!::chown(to.c_str(), st.st_uid, st.st_gid);
  }
  return ::chmod(to.c_str(), st.st_mode & 07777) == 0;
}

bool IFileSystem::write_unsynced(const std::string& path, const void* data, std::size_t size) const {
  return write(path, data, size);
}

bool IFileSystem::sync_file(const std::string&) const { return true; }

bool IFileSystem::read_equals(const std::string& path, std::string_view expected, bool& same) const {
  std::string bytes;
  if (!read(path, bytes)) return false;
  same = bytes == expected;
  return true;
}

bool IFileSystem::read_limited_equals(const std::string& path, std::string_view expected, std::size_t max,
                                      std::size_t& size, bool& same) const {
  std::string bytes;
  if (!read_limited(path, bytes, max)) return false;
  size = bytes.size();
  same = bytes == expected;
  return true;
}

bool IFileSystem::read_limited_equals_parts(const std::string& path, const std::vector<std::string_view>& expected,
                                            std::size_t max, std::size_t& size, bool& same) const {
  if (expected.size() == 1) return read_limited_equals(path, expected.front(), max, size, same);
  std::string joined;
  for (std::string_view p : expected) joined.append(p);
  return read_limited_equals(path, joined, max, size, same);
}

bool IFileSystem::write_unnamed(const std::string&, const void*, std::size_t, FileHandle&, bool&) const {
  return false;
}

bool IFileSystem::link_unnamed(const FileHandle&, const std::string&) const { return false; }

bool IFileSystem::start_parts(const std::string&, FileHandle&) const { return false; }

bool IFileSystem::write_part(const FileHandle&, const void*, std::size_t) const { return false; }

bool IFileSystem::sync_parts(const FileHandle&) const { return false; }

bool IFileSystem::finish_parts(FileHandle& file) const {
  file.reset();
  return false;
}

bool IFileSystem::create_new(const std::string& path) const {
  if (!usable(path)) return false;
  int fd = open_retry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool IFileSystem::make_dir_new(const std::string& path) const {
  if (!usable(path)) return false;
  int r;
  do {
    r = ::mkdir(path.c_str(), 0700);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool IFileSystem::rename_over(const std::string& from, const std::string& to, FileHandle& replaced) const {
  replaced.reset();
  return rename(from, to);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileHandle::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool IFileSystem::rename_new(const std::string& from, const std::string& to) const {
  if (!usable(from) || !usable(to)) return false;
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL: the file system does not know the flag; ENOSYS: the kernel does
  // not know the call.
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  return detail::rename_new_by_link(from, to);
}

namespace detail {

bool rename_new_by_link(const std::string& from, const std::string& to) {
  if (!usable(from) || !usable(to)) return false;
  // link() fails with EEXIST when anything is at `to`; it never replaces.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  // The file is in place under its new name; a name left under `from` (the
  // unlink failing) is the only harm, so the rename still counts as done.
  ::unlink(from.c_str());
  return true;
}

}  // namespace detail

IFileSystem::SyncAll IFileSystem::sync_all_below(const std::string&) const { return SyncAll::NotOffered; }

}  // namespace qv
