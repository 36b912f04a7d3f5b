/* The install lock and the plans lock: exclusive flocks on folders. */
#define _GNU_SOURCE
#include "install/qvc/qv_lock.h"

#include "install/qvc/qv_base.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

/* How often a waiting lock is tried again. */
#define RETRY_MS 5

static int g_wait_ms = 60000;
#ifdef QV_TEST_HOOKS
static qv_lock_wait_hook_fn g_wait_hook;
static void* g_wait_hook_ctx;
#endif

int qv_plans_lock_wait_ms(void) { return __atomic_load_n(&g_wait_ms, __ATOMIC_RELAXED); }
void qv_set_plans_lock_wait_ms(int ms) { __atomic_store_n(&g_wait_ms, ms < 0 ? 0 : ms, __ATOMIC_RELAXED); }

#ifdef QV_TEST_HOOKS
void qv_lock_set_wait_hook(qv_lock_wait_hook_fn hook, void* hook_ctx) {
  g_wait_hook = hook;
  g_wait_hook_ctx = hook_ctx;
}
#endif

static void waiting(const char* what, const char* path) {
#ifdef QV_TEST_HOOKS
  if (g_wait_hook) g_wait_hook(g_wait_hook_ctx, what, path);
#else
  (void)what;
  (void)path;
#endif
}

static long long now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

/* Opens the folder and takes the flock (op: LOCK_EX or LOCK_SH), trying
 * again until the deadline (monotonic ms; 0: once). -1 with errno as for
 * qv_lock_root. */
static int lock_folder(const char* dir, int op, long long deadline, const char* what) {
  if (!dir || !*dir) {
    errno = EINVAL;
    return -1;
  }
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int told = 0;
  while (flock(fd, op | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    if (saved != EWOULDBLOCK || now_ms() >= deadline) {
      close(fd);
      errno = saved;
      return -1;
    }
    if (!told) {
      told = 1;
      waiting(what, dir);
    }
    qv_sleep_ms(RETRY_MS);
  }
  return fd;
}

int qv_lock_root(const char* root) { return lock_folder(root, LOCK_EX, 0, "install"); }

int qv_lock_root_wait(const char* root, int wait_ms) {
  return lock_folder(root, LOCK_EX, now_ms() + (wait_ms > 0 ? wait_ms : 0), "install");
}

void qv_unlock_root(int fd) {
  if (fd >= 0) close(fd);
}

int qv_lock_plans(const char* flavor_dir, int wait_ms) {
  char* addons = flavor_dir ? qv_path(flavor_dir, "Interface", "AddOns", (char*)0) : NULL;
  if (!addons) {
    errno = EINVAL;
    return -1;
  }
  int fd = lock_folder(addons, LOCK_EX, now_ms() + (wait_ms > 0 ? wait_ms : 0), "plans");
  int saved = errno;
  free(addons);
  errno = saved;
  return fd;
}

void qv_unlock_plans(int fd) {
  if (fd >= 0) close(fd);
}

qv_result qv_lock_plans_writer(const char* flavor_dir, int wait_ms, qv_plans_writer_lock* out) {
  if (!out) return QV_FAILED;
  out->plans_fd = -1;
  out->root_fd = -1;
  const long long deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
  char* plans = flavor_dir ? qv_path(flavor_dir, "Interface", "AddOns", "DovraneSuite_Plans", (char*)0) : NULL;
  char* root = flavor_dir ? qv_parent(flavor_dir) : NULL;
  qv_result result = QV_OK;
  int told = 0;
  for (;;) {
    long long left = deadline - now_ms();
    int fd = qv_lock_plans(flavor_dir, left > 0 ? (int)left : 0);
    if (fd < 0) {
      /* No AddOns folder: nothing to hold; the writer refuses by itself. */
      result = errno == EWOULDBLOCK ? QV_FAILED : QV_OK;
      break;
    }
    struct stat st;
    if (!plans || (lstat(plans, &st) == 0) || !root) {
      out->plans_fd = fd;
      break;
    }
    /* The plans folder is not there and this writer would make it: only
     * while no install holds the game root. */
    int rfd = lock_folder(root, LOCK_SH, 0, "install");
    if (rfd >= 0 || errno != EWOULDBLOCK) {
      /* Held shared, or the root cannot be opened: nothing to wait for. */
      out->plans_fd = fd;
      out->root_fd = rfd;
      break;
    }
    close(fd);
    if (now_ms() >= deadline) {
      result = QV_FAILED;
      break;
    }
    if (!told) {
      told = 1;
      waiting("install", root);
    }
    qv_sleep_ms(RETRY_MS * 4);
  }
  free(plans);
  free(root);
  return result;
}

void qv_unlock_plans_writer(qv_plans_writer_lock* lock) {
  if (!lock) return;
  if (lock->root_fd >= 0) close(lock->root_fd);
  if (lock->plans_fd >= 0) close(lock->plans_fd);
  lock->root_fd = -1;
  lock->plans_fd = -1;
}
