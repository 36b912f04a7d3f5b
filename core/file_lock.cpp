// FileLock: an exclusive lock shared by every process, a flock on a lock
// file or on a folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/platform.h"
#include "core/platform_parts.h"

namespace qv {

using plat::open_retry;

FileLock::FileLock(const std::string& path, bool folder) {
  if (path.empty()) return;
  int fd = folder ? open_retry(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                  : open_retry(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return;
  }
  fd_ = fd;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv
