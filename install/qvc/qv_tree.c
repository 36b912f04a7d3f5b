/* Whole trees of files: removing, copying and counting them, the many
 * files of a removal or a copy spread over a few threads. */
#define _GNU_SOURCE
#include "install/qvc/qv_base.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

/* ---- work spread over a few threads ------------------------------------- */

/* Removing and copying many files is mostly waiting: for the disk to discard
 * a removed file's blocks, for fresh page cache to be filled. A few threads
 * wait side by side; each item is taken by exactly one of them. */
enum { kSpreadThreads = 8, kSpreadShare = 32 };

typedef struct {
  atomic_int next;
  int count;
  void (*one)(void* ctx, int i);
  void* ctx;
} spread_work;

static void* spread_loop(void* arg) {
  spread_work* w = (spread_work*)arg;
  for (;;) {
    int i = atomic_fetch_add(&w->next, 1);
    if (i >= w->count) break;
    w->one(w->ctx, i);
  }
  return NULL;
}

/* Runs one(ctx, i) for every i in [0, count) and returns when all are done:
 * on this thread alone for a few items, else on up to kSpreadThreads threads
 * (this one among them). A thread that cannot be started leaves its share to
 * the others. */
static void spread(int count, void (*one)(void* ctx, int i), void* ctx) {
  spread_work w;
  atomic_init(&w.next, 0);
  w.count = count;
  w.one = one;
  w.ctx = ctx;
  int threads = count / kSpreadShare;
  if (threads > kSpreadThreads) threads = kSpreadThreads;
  pthread_t helpers[kSpreadThreads];
  int started = 0;
  for (int t = 1; t < threads; t++) {
    if (pthread_create(&helpers[started], NULL, spread_loop, &w) != 0) break;
    started++;
  }
  (void)spread_loop(&w);
  for (int t = 0; t < started; t++) pthread_join(helpers[t], NULL);
}

/* The items of a growing array (count of them used, room for *room) with
 * room for one more: the same array, or a moved one twice as large (256 at
 * first); NULL, the array left as it was, when there is no memory. */
static void* room_for_one(void* items, int count, int* room, size_t size) {
  if (count < *room) return items;
  const int more = *room ? *room * 2 : 256;
  void* grown = realloc(items, (size_t)more * size);
  if (grown) *room = more;
  return grown;
}

/* ---- removing a tree ---------------------------------------------------- */

/* What a removal has found and not yet removed: files, then emptied folders,
 * each named within an open folder (a duplicate of the folder's handle kept
 * here), never by a path, so that no link met on the way is followed. The
 * files go first, spread over threads; then the folders in the order they
 * were emptied, the deepest first. Flushed when its handles or files run
 * full, and at the end. */
enum { kRmHandles = 64, kRmFiles = 4096 };

typedef struct {
  int handle;
  char* name;
} rm_item;

typedef struct {
  int handles[kRmHandles];
  int handle_count;
  unsigned round; /* counts the flushes: a handle from an older round is gone */
  rm_item* files;
  int file_count, file_room;
  rm_item* dirs;
  int dir_count, dir_room;
  atomic_int bad;
} rm_batch;

/* One open folder of the walk, and its handle in the batch (if any). */
typedef struct {
  int fd;
  int handle;
  unsigned round;
} rm_folder;

static void rm_one_file(void* ctx, int i) {
  rm_batch* b = (rm_batch*)ctx;
  const rm_item* f = &b->files[i];
  if (unlinkat(b->handles[f->handle], f->name, 0) != 0 && errno != ENOENT) atomic_store(&b->bad, 1);
}

static void rm_flush(rm_batch* b) {
  spread(b->file_count, rm_one_file, b);
  for (int i = 0; i < b->dir_count; i++)
    if (unlinkat(b->handles[b->dirs[i].handle], b->dirs[i].name, AT_REMOVEDIR) != 0) atomic_store(&b->bad, 1);
  for (int i = 0; i < b->file_count; i++) free(b->files[i].name);
  for (int i = 0; i < b->dir_count; i++) free(b->dirs[i].name);
  for (int i = 0; i < b->handle_count; i++) close(b->handles[i]);
  b->file_count = b->dir_count = b->handle_count = 0;
  b->round++;
}

/* The batch's handle of an open folder, made on first use in this round; -1
 * when none can be made. */
static int rm_handle(rm_batch* b, rm_folder* f) {
  if (f->handle >= 0 && f->round == b->round) return f->handle;
  if (b->handle_count == kRmHandles) rm_flush(b);
  int fd = fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  b->handles[b->handle_count] = fd;
  f->handle = b->handle_count++;
  f->round = b->round;
  return f->handle;
}

/* Adds name in folder f to the files (or, with dir, the folders) to remove;
 * when the batch cannot take it, removes it at once after everything found
 * before it. 1 when that failed. */
static int rm_add(rm_batch* b, rm_folder* f, const char* name, int dir) {
  rm_item** items = dir ? &b->dirs : &b->files;
  int* count = dir ? &b->dir_count : &b->file_count;
  int* room = dir ? &b->dir_room : &b->file_room;
  int handle = rm_handle(b, f);
  char* copy = handle >= 0 ? qv_strdup(name) : NULL;
  rm_item* grown = copy ? (rm_item*)room_for_one(*items, *count, room, sizeof **items) : NULL;
  if (!grown) {
    free(copy);
    rm_flush(b);
    if (unlinkat(f->fd, name, dir ? AT_REMOVEDIR : 0) == 0 || (!dir && errno == ENOENT)) return 0;
    return 1;
  }
  *items = grown;
  (*items)[*count].handle = handle;
  (*items)[*count].name = copy;
  (*count)++;
  if (b->file_count >= kRmFiles) rm_flush(b);
  return 0;
}

/* Finds everything inside the open folder fd (never following links) for the
 * batch to remove, then closes it. Returns 1 when anything cannot be. */
static int rm_inside(rm_batch* b, int fd) {
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 1;
  }
  rm_folder here = {fd, -1, 0};
  int bad = 0;
  struct dirent* e;
  /* Collect the names first: removing while reading may skip entries. */
  qv_list names = {0};
  errno = 0;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!qv_list_add(&names, e->d_name)) {
      bad = 1;
      break;
    }
    errno = 0;
  }
  if (errno != 0) bad = 1;
  for (int i = 0; i < names.count; i++) {
    const char* name = names.items[i];
    struct stat st;
    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) bad = 1;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        /* No way in (for example no search right): try to grant it once. */
        if (fchmodat(fd, name, 0700, 0) == 0) sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (sub < 0) {
        bad = 1;
        continue;
      }
      (void)fchmod(sub, 0700);
      if (rm_inside(b, sub)) bad = 1;
      if (rm_add(b, &here, name, 1)) bad = 1;
    } else if (rm_add(b, &here, name, 0)) {
      bad = 1;
    }
  }
  qv_list_free(&names);
  closedir(d);
  return bad;
}

qv_result qv_rmtree(const char* p) {
  if (!p || !*p) return QV_FAILED;
  struct stat st;
  if (lstat(p, &st) != 0) return errno == ENOENT ? QV_OK : QV_FAILED;
  if (!S_ISDIR(st.st_mode)) return unlink(p) != 0 ? QV_FAILED : QV_OK;
  int fd = open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && chmod(p, 0700) == 0) fd = open(p, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return QV_FAILED;
  (void)fchmod(fd, 0700);
  rm_batch b;
  memset(&b, 0, sizeof b);
  atomic_init(&b.bad, 0);
  int bad = rm_inside(&b, fd);
  rm_flush(&b);
  free(b.files);
  free(b.dirs);
  if (atomic_load(&b.bad)) bad = 1;
  if (rmdir(p) != 0) bad = 1;
  return bad ? QV_FAILED : QV_OK;
}

#ifdef QV_TEST_HOOKS
static qv_copy_hook_fn g_copy_hook;
static void* g_copy_hook_ctx;

void qv_copy_set_hook(qv_copy_hook_fn hook, void* hook_ctx) {
  g_copy_hook = hook;
  g_copy_hook_ctx = hook_ctx;
}
#endif

/* Opens a file to copy from; in test builds the test hook may answer in the
 * system's place with an errno. */
static int open_source(const char* src) {
#ifdef QV_TEST_HOOKS
  int e = g_copy_hook ? g_copy_hook(g_copy_hook_ctx, src) : 0;
  if (e != 0) {
    errno = e;
    return -1;
  }
#endif
  return open(src, O_RDONLY | O_CLOEXEC);
}

/* 0 copied; 1 failed; 2 the source is gone (it vanished after the listing);
 * 3 the source could not be read. */
static int copy_file(const char* src, const char* dst, const struct stat* src_status) {
  if (!src || !dst || !*src || !*dst) return 1;
  int in = open_source(src);
  if (in < 0) return errno == ENOENT ? 2 : 3;
  struct stat own;
  if (!src_status) {
    if (fstat(in, &own) != 0) {
      close(in);
      return 1;
    }
    src_status = &own;
  }
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    close(in);
    return 1;
  }
  int read_failed = 0;
  int bad = qv_copy_fd(in, out, &read_failed) != QV_OK;
  if (bad && read_failed) bad = 3;
#ifdef SYNC_FILE_RANGE_WRITE
  /* The disk starts on the copy now, while the next files are copied; the
   * sync before the commit line then has little left to wait for. */
  if (!bad) (void)sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  (void)fchmod(out, src_status->st_mode & 07777);
  close(in);
  if (close(out) != 0 && !bad) bad = 1;
  struct timespec times[2];
  times[0].tv_sec = src_status->st_mtime;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  (void)utimensat(AT_FDCWD, dst, times, 0);
  return bad;
}

/* A copy in two steps: a walk of the source makes the folders and the links
 * and lists the files; then the files are copied, spread over threads, and
 * last each folder gets its mode, the deepest first (so that a folder without
 * write right is complete before it is closed). */
typedef struct {
  char* src;
  char* dst;
  struct stat st;
} copy_item;

typedef struct {
  copy_item* files;
  int file_count, file_room;
  copy_item* dirs;
  int dir_count, dir_room;
  char* failed;
  size_t failed_size;
  atomic_int stop; /* something failed: no more copies are started */
} copy_batch;

/* Marks the copy failed; the first failure names its path. */
static void copy_fails(copy_batch* b, const char* what, const char* path) {
  if (atomic_exchange(&b->stop, 1) == 0 && b->failed && b->failed_size && !b->failed[0])
    snprintf(b->failed, b->failed_size, "%s %s", what, path);
}

/* Keeps src and dst (taking them over) in items; 1 when there is no room. */
static int copy_keep(copy_item** items, int* count, int* room, char* src, char* dst, const struct stat* st) {
  copy_item* grown = (copy_item*)room_for_one(*items, *count, room, sizeof **items);
  if (!grown) return 1;
  *items = grown;
  (*items)[*count].src = src;
  (*items)[*count].dst = dst;
  (*items)[*count].st = *st;
  (*count)++;
  return 0;
}

static void copy_walk(copy_batch* b, const char* src, const char* dst) {
  struct stat sst;
  if (stat(src, &sst) != 0 || !S_ISDIR(sst.st_mode)) {
    copy_fails(b, "could not read", src);
    return;
  }
  if (mkdir(dst, 0700) != 0 && (errno != EEXIST || !qv_is_dir(dst))) {
    copy_fails(b, "could not make", dst);
    return;
  }
  char* s_dir = qv_strdup(src);
  char* d_dir = qv_strdup(dst);
  if (!s_dir || !d_dir || copy_keep(&b->dirs, &b->dir_count, &b->dir_room, s_dir, d_dir, &sst)) {
    free(s_dir);
    free(d_dir);
    copy_fails(b, "could not copy", src);
    return;
  }
  qv_list names = {0};
  if (qv_list_dir(src, &names) != QV_OK) {
    qv_list_free(&names);
    copy_fails(b, "could not read", src);
    return;
  }
  for (int i = 0; i < names.count && !atomic_load(&b->stop); i++) {
    char* s = qv_path(src, names.items[i], (char*)0);
    char* d = qv_path(dst, names.items[i], (char*)0);
    struct stat st;
    int bad = 0;
    /* A name gone since the listing (a writer's temporary file renamed or
     * removed meanwhile) is not an error: there is nothing to copy. */
    if (!s || !d) {
      bad = 1;
    } else if (lstat(s, &st) != 0) {
      bad = errno != ENOENT;
    } else if (S_ISDIR(st.st_mode)) {
      if (qv_is_dir(s)) copy_walk(b, s, d); /* gone meanwhile: skipped */
    } else if (S_ISLNK(st.st_mode)) {
      char target[1024];
      ssize_t n = readlink(s, target, sizeof target - 1);
      if (n < 0) {
        bad = errno != ENOENT && errno != EINVAL;
      } else {
        target[n] = 0;
        bad = symlink(target, d) != 0;
      }
    } else if (S_ISREG(st.st_mode)) {
      if (copy_keep(&b->files, &b->file_count, &b->file_room, s, d, &st)) {
        bad = 1;
      } else {
        s = d = NULL; /* kept */
      }
    }
    if (bad) copy_fails(b, "could not copy", s ? s : src);
    free(s);
    free(d);
  }
  qv_list_free(&names);
}

static void copy_one(void* ctx, int i) {
  copy_batch* b = (copy_batch*)ctx;
  if (atomic_load(&b->stop)) return;
  const copy_item* f = &b->files[i];
  int r = copy_file(f->src, f->dst, &f->st);
  if (r == 3) copy_fails(b, "could not read", f->src);
  if (r == 1) copy_fails(b, "could not copy", f->src);
}

qv_result qv_copy_tree_named(const char* src, const char* dst, char* failed, size_t failed_size) {
  if (!src || !dst || !*src || !*dst) return QV_FAILED;
  copy_batch b;
  memset(&b, 0, sizeof b);
  atomic_init(&b.stop, 0);
  b.failed = failed;
  b.failed_size = failed_size;
  if (failed && failed_size) failed[0] = 0;
  copy_walk(&b, src, dst);
  if (!atomic_load(&b.stop)) spread(b.file_count, copy_one, &b);
  for (int i = b.dir_count - 1; i >= 0 && !atomic_load(&b.stop); i--)
    if (chmod(b.dirs[i].dst, b.dirs[i].st.st_mode & 07777) != 0) copy_fails(&b, "could not copy", b.dirs[i].src);
  for (int i = 0; i < b.file_count; i++) {
    free(b.files[i].src);
    free(b.files[i].dst);
  }
  for (int i = 0; i < b.dir_count; i++) {
    free(b.dirs[i].src);
    free(b.dirs[i].dst);
  }
  free(b.files);
  free(b.dirs);
  return atomic_load(&b.stop) ? QV_FAILED : QV_OK;
}

qv_result qv_copy_tree(const char* src, const char* dst) { return qv_copy_tree_named(src, dst, NULL, 0); }

static int64_t count_in(const char* dir) {
  qv_list names = {0};
  if (qv_list_dir(dir, &names) != QV_OK) {
    qv_list_free(&names);
    return -1;
  }
  int64_t total = 0;
  for (int i = 0; i < names.count; i++) {
    char* p = qv_path(dir, names.items[i], (char*)0);
    struct stat st;
    if (!p) {
      total = -1;
      break;
    }
    if (lstat(p, &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        total++;
      } else if (S_ISDIR(st.st_mode)) {
        int64_t sub = count_in(p);
        if (sub < 0) {
          free(p);
          total = -1;
          break;
        }
        total += sub;
      }
    }
    free(p);
  }
  qv_list_free(&names);
  return total;
}

int64_t qv_count_files(const char* dir) {
  if (!dir || !*dir) return -1;
  return count_in(dir);
}
