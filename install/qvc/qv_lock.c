/* The install lock: an exclusive flock on a folder. */
#define _GNU_SOURCE
#include "install/qvc/qv_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int qv_lock_root(const char* root) {
  if (!root || !*root) {
    errno = EINVAL;
    return -1;
  }
  int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

void qv_unlock_root(int fd) {
  if (fd >= 0) close(fd);
}
