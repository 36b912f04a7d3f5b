/* The install lock and the plans lock: exclusive flocks on folders. */
#define _GNU_SOURCE
#include "install/qvc/qv_lock.h"

#include "install/qvc/qv_base.h"
#include "install/qvc/qv_txn.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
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

/* Whether the caller asked to stop waiting. */
static int stop_asked(const qv_wait_stop* stop) { return stop && stop->asked && stop->asked(stop->ctx); }

/* Opens the folder and takes the flock (op: LOCK_EX or LOCK_SH), trying
 * again until the deadline (monotonic ms; 0: once) or until stop asks to end
 * the wait (then -1 with errno ECANCELED). -1 with errno as for
 * qv_lock_root. */
static int lock_folder_until(const char* dir, int op, long long deadline, const char* what, const qv_wait_stop* stop) {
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
    if (stop_asked(stop)) {
      close(fd);
      errno = ECANCELED;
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

static int lock_folder(const char* dir, int op, long long deadline, const char* what) {
  return lock_folder_until(dir, op, deadline, what, NULL);
}

int qv_lock_root(const char* root) { return lock_folder(root, LOCK_EX, 0, "install"); }

int qv_lock_root_wait(const char* root, int wait_ms) {
  return lock_folder(root, LOCK_EX, now_ms() + (wait_ms > 0 ? wait_ms : 0), "install");
}

void qv_unlock_root(int fd) {
  if (fd >= 0) close(fd);
}

static int lock_plans_until(const char* flavor_dir, int wait_ms, const qv_wait_stop* stop) {
  char* addons = flavor_dir ? qv_path(flavor_dir, "Interface", "AddOns", (char*)0) : NULL;
  if (!addons) {
    errno = EINVAL;
    return -1;
  }
  int fd = lock_folder_until(addons, LOCK_EX, now_ms() + (wait_ms > 0 ? wait_ms : 0), "plans", stop);
  int saved = errno;
  free(addons);
  errno = saved;
  return fd;
}

int qv_lock_plans(const char* flavor_dir, int wait_ms) { return lock_plans_until(flavor_dir, wait_ms, NULL); }

void qv_unlock_plans(int fd) {
  if (fd >= 0) close(fd);
}

bool qv_root_held_shared(const char* root) {
  int fd = lock_folder(root, LOCK_SH, 0, "install");
  if (fd < 0) return false;
  /* Shared holders only when an exclusive lock is still refused. */
  int ex = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return ex;
}

/* Whether the folder holds an entry whose name starts with one of the
 * prefixes (a null-ended list). */
static bool holds_prefixed(const char* dir, const char* const* prefixes) {
  DIR* d = dir ? opendir(dir) : NULL;
  if (!d) return false;
  bool found = false;
  for (struct dirent* e; !found && (e = readdir(d)) != NULL;)
    for (const char* const* p = prefixes; *p && !found; p++) found = strncmp(e->d_name, *p, strlen(*p)) == 0;
  closedir(d);
  return found;
}

bool qv_install_traces_in(const char* addons_dir) {
  static const char* const kAll[] = {".thandrel-log-", ".thandrel-old-", ".thandrel-new-", NULL};
  return holds_prefixed(addons_dir, kAll);
}

bool qv_install_parked_in(const char* addons_dir) {
  static const char* const kParked[] = {".thandrel-old-", NULL};
  return holds_prefixed(addons_dir, kParked);
}

/* Waits until the deadline for the game root's install lock, finishes the
 * install a stopped process left there (qv_recover_root) and says whether
 * the AddOns folder is clear of parked add-ons afterwards. QV_OK: clear;
 * QV_FAILED: an install still held the root at the deadline;
 * QV_UNFINISHED_INSTALL: the root could not be locked or a parked item could
 * not be moved back; QV_STOPPED: stop ended the wait. */
static qv_result finish_stopped_install(const char* root, const char* addons, long long deadline, const qv_ui* ui,
                                        const qv_wait_stop* stop) {
  long long left = deadline - now_ms();
  int rfd = lock_folder_until(root, LOCK_EX, now_ms() + (left > 0 ? left : 0), "install", stop);
  if (rfd < 0) return errno == EWOULDBLOCK ? QV_FAILED : errno == ECANCELED ? QV_STOPPED : QV_UNFINISHED_INSTALL;
  (void)qv_recover_root(root, ui);
  /* Under the root's lock no install runs, so what is left stays left. */
  qv_result r = qv_install_parked_in(addons) ? QV_UNFINISHED_INSTALL : QV_OK;
  close(rfd);
  return r;
}

qv_result qv_lock_plans_writer(const char* flavor_dir, int wait_ms, const qv_ui* ui, const qv_wait_stop* stop,
                               qv_plans_writer_lock* out) {
  if (!out) return QV_FAILED;
  out->plans_fd = -1;
  out->root_fd = -1;
  const long long deadline = now_ms() + (wait_ms > 0 ? wait_ms : 0);
  char* addons = flavor_dir ? qv_path(flavor_dir, "Interface", "AddOns", (char*)0) : NULL;
  char* plans = flavor_dir ? qv_path(flavor_dir, "Interface", "AddOns", "DovraneSuite_Plans", (char*)0) : NULL;
  char* root = flavor_dir ? qv_parent(flavor_dir) : NULL;
  qv_result result = QV_OK;
  int told = 0, recovered = 0;
  for (;;) {
    long long left = deadline - now_ms();
    int fd = lock_plans_until(flavor_dir, left > 0 ? (int)left : 0, stop);
    if (fd < 0 && (errno == EWOULDBLOCK || errno == ECANCELED)) {
      result = errno == ECANCELED ? QV_STOPPED : QV_FAILED;
      break;
    }
    if (fd >= 0 && addons && root && qv_install_parked_in(addons)) {
      /* An install parked add-ons here: the plans folder may be aside or
       * half replaced. A running install is waited for, a stopped one is
       * finished first, so nothing is ever written beside a parked or
       * half-placed plans folder. The plans lock is let go meanwhile: the
       * install and the recovery take the root before it. */
      close(fd);
      recovered = 1;
      result = finish_stopped_install(root, addons, deadline, ui, stop);
      if (result != QV_OK) break;
      continue;
    }
    if (fd >= 0 && !recovered && addons && root && qv_install_traces_in(addons)) {
      /* Only a staging folder or a log: a running install that has not
       * reached the plans folder (it needs this lock for that), or a stopped
       * one that parked nothing here. Its staging folder may hold a copy of
       * the data files carried before the stop, but recovery never moves
       * anything out of a staging folder (it only removes it), so the plans
       * folder in AddOns is the one every later reader finds. A stopped
       * install's leftovers are cleared now when no install holds the root,
       * and never waited for. */
      close(fd);
      recovered = 1;
      (void)finish_stopped_install(root, addons, now_ms(), ui, stop);
      continue;
    }
    struct stat st;
    if (fd >= 0 && (!plans || (lstat(plans, &st) == 0) || !root)) {
      out->plans_fd = fd;
      break;
    }
    /* The plans folder (or the AddOns folder itself) is not there and this
     * writer would make it, or refuses for want of it: only while no install
     * holds the game root, and holding the root shared until done, so no
     * install makes either folder meanwhile. */
    int rfd = root ? lock_folder(root, LOCK_SH, 0, "install") : -1;
    if (rfd >= 0 && fd < 0 && addons && qv_is_dir(addons)) {
      /* The AddOns folder came meanwhile: take its lock after all. */
      close(rfd);
      continue;
    }
    if (rfd >= 0 || errno != EWOULDBLOCK) {
      /* Held shared, or the root cannot be opened: nothing to wait for. */
      out->plans_fd = fd;
      out->root_fd = rfd;
      break;
    }
    if (fd >= 0) close(fd);
    if (now_ms() >= deadline || stop_asked(stop)) {
      result = now_ms() >= deadline ? QV_FAILED : QV_STOPPED;
      break;
    }
    if (!told) {
      told = 1;
      waiting("install", root);
    }
    qv_sleep_ms(RETRY_MS * 4);
  }
  free(addons);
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
