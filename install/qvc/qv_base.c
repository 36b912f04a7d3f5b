/* Ground floor of the qv_ library: texts, lists, paths and POSIX file calls. */
#define _GNU_SOURCE
#include "install/qvc/qv_base.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* ---- texts and lists ---------------------------------------------------- */

void qv_put_err(char* err, size_t size, const char* fmt, ...) {
  if (!err || size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(err, size, fmt, ap);
  va_end(ap);
}

char* qv_strdup(const char* s) {
  if (!s) return NULL;
  size_t n = strlen(s) + 1;
  char* r = (char*)malloc(n);
  if (r) memcpy(r, s, n);
  return r;
}

char* qv_list_add(qv_list* list, const char* s) {
  if (!list || !s) return NULL;
  if (list->count >= list->capacity) {
    int cap = list->capacity > 0 ? list->capacity * 2 : 8;
    if (cap <= list->capacity) return NULL; /* overflow */
    char** items = (char**)realloc(list->items, (size_t)cap * sizeof(char*));
    if (!items) return NULL;
    list->items = items;
    list->capacity = cap;
  }
  char* copy = qv_strdup(s);
  if (!copy) return NULL;
  list->items[list->count++] = copy;
  return copy;
}

void qv_list_free(qv_list* list) {
  if (!list) return;
  for (int i = 0; i < list->count; i++) free(list->items[i]);
  free(list->items);
  list->items = NULL;
  list->count = 0;
  list->capacity = 0;
}

bool qv_list_has(const qv_list* list, const char* s) {
  if (!list || !s) return false;
  for (int i = 0; i < list->count; i++)
    if (list->items[i] && strcmp(list->items[i], s) == 0) return true;
  return false;
}

static int fold(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool qv_name_eq(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++)
    if (fold((unsigned char)*a) != fold((unsigned char)*b)) return false;
  return *a == 0 && *b == 0;
}

bool qv_name_starts(const char* s, const char* prefix) {
  if (!s || !prefix) return false;
  for (; *prefix; s++, prefix++) {
    if (!*s) return false;
    if (fold((unsigned char)*s) != fold((unsigned char)*prefix)) return false;
  }
  return true;
}

/* ---- paths -------------------------------------------------------------- */

char* qv_path(const char* first, ...) {
  if (!first) return NULL;
  size_t len = strlen(first), cap = len + 64;
  char* out = (char*)malloc(cap);
  if (!out) return NULL;
  memcpy(out, first, len + 1);
  va_list ap;
  va_start(ap, first);
  const char* part;
  while ((part = va_arg(ap, const char*)) != NULL) {
    int need_slash = len > 0 && out[len - 1] != '/';
    if (len > 0)
      while (*part == '/') part++;
    size_t plen = strlen(part);
    size_t want = len + (size_t)need_slash + plen + 1;
    if (want > cap) {
      size_t ncap = want * 2;
      char* n = (char*)realloc(out, ncap);
      if (!n) {
        free(out);
        va_end(ap);
        return NULL;
      }
      out = n;
      cap = ncap;
    }
    if (need_slash) out[len++] = '/';
    memcpy(out + len, part, plen + 1);
    len += plen;
  }
  va_end(ap);
  return out;
}

bool qv_path_eq(const char* a, const char* b) {
  if (!a || !b) return false;
  return strcmp(a, b) == 0;
}

const char* qv_leaf(const char* p) {
  if (!p) return NULL;
  size_t n = strlen(p);
  while (n > 0 && p[n - 1] == '/') n--;
  if (n == 0) return p;
  size_t i = n;
  while (i > 0 && p[i - 1] != '/') i--;
  return p + i;
}

static char* dup_n(const char* p, size_t n) {
  char* r = (char*)malloc(n + 1);
  if (!r) return NULL;
  memcpy(r, p, n);
  r[n] = 0;
  return r;
}

char* qv_parent(const char* p) {
  if (!p) return NULL;
  size_t n = strlen(p);
  while (n > 0 && p[n - 1] == '/') n--;
  if (n == 0) return qv_strdup("");
  size_t i = n;
  while (i > 0 && p[i - 1] != '/') i--;
  if (i == 0) return qv_strdup(""); /* no slash before the last component */
  size_t j = i - 1;                 /* index of the slash before the component */
  while (j > 0 && p[j - 1] == '/') j--;
  if (j == 0) return qv_strdup("/");
  if (j == 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    return dup_n(p, 3); /* C:/ keeps its slash */
  return dup_n(p, j);
}

char* qv_norm_slashes(const char* p) {
  if (!p) return NULL;
  size_t n = strlen(p);
  char* out = (char*)malloc(n + 1);
  if (!out) return NULL;
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    if (p[i] == '/' && o > 0 && out[o - 1] == '/') continue;
    out[o++] = p[i];
  }
  while (o > 1 && out[o - 1] == '/') o--;
  out[o] = 0;
  return out;
}

char* qv_canon(const char* dir) {
  if (!dir || !*dir) return NULL;
  char buf[PATH_MAX];
  if (!realpath(dir, buf)) return NULL;
  struct stat st;
  if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return NULL;
  return qv_norm_slashes(buf);
}

/* ---- files and folders -------------------------------------------------- */

bool qv_is_dir(const char* p) {
  struct stat st;
  return p && *p && stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool qv_is_file(const char* p) {
  struct stat st;
  return p && *p && stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

bool qv_exists(const char* p) {
  struct stat st;
  return p && *p && lstat(p, &st) == 0;
}

qv_result qv_mkdir_p_mode(const char* p, mode_t mode) {
  if (!p || !*p) return QV_FAILED;
  char* buf = qv_strdup(p);
  if (!buf) return QV_FAILED;
  size_t n = strlen(buf);
  for (size_t i = 1; i < n; i++) {
    if (buf[i] != '/') continue;
    buf[i] = 0;
    if (mkdir(buf, mode) != 0 && errno != EEXIST) {
      free(buf);
      return QV_FAILED;
    }
    buf[i] = '/';
  }
  int bad = mkdir(buf, mode) != 0 && errno != EEXIST;
  if (!bad) bad = !qv_is_dir(buf);
  free(buf);
  return bad ? QV_FAILED : QV_OK;
}

qv_result qv_mkdir_p(const char* p) { return qv_mkdir_p_mode(p, 0777); }

qv_result qv_rename(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return QV_FAILED;
  return rename(from, to) != 0 ? QV_FAILED : QV_OK;
}

static void sort_list(qv_list* list) {
  for (int i = 1; i < list->count; i++) {
    char* v = list->items[i];
    int j = i - 1;
    while (j >= 0 && strcmp(list->items[j], v) > 0) {
      list->items[j + 1] = list->items[j];
      j--;
    }
    list->items[j + 1] = v;
  }
}

qv_result qv_list_dir(const char* dir, qv_list* out) {
  if (!dir || !*dir || !out) return QV_FAILED;
  DIR* d = opendir(dir);
  if (!d) return QV_FAILED;
  struct dirent* e;
  int bad = 0;
  errno = 0;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!qv_list_add(out, e->d_name)) {
      bad = 1;
      break;
    }
    errno = 0;
  }
  if (!bad && errno != 0) bad = 1;
  closedir(d);
  sort_list(out);
  return bad ? QV_FAILED : QV_OK;
}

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

qv_result qv_read_text(const char* p, char** out) {
  if (!out) return QV_FAILED;
  *out = NULL;
  if (!p || !*p) return QV_FAILED;
  int fd = open(p, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return QV_FAILED;
  size_t cap = 4096, len = 0;
  char* buf = (char*)malloc(cap);
  if (!buf) {
    close(fd);
    return QV_FAILED;
  }
  for (;;) {
    if (len + 1 >= cap) {
      size_t ncap = cap * 2;
      char* n = (char*)realloc(buf, ncap);
      if (!n) {
        free(buf);
        close(fd);
        return QV_FAILED;
      }
      buf = n;
      cap = ncap;
    }
    ssize_t r = read(fd, buf + len, cap - len - 1);
    if (r < 0) {
      if (errno == EINTR) continue;
      free(buf);
      close(fd);
      return QV_FAILED;
    }
    if (r == 0) break;
    len += (size_t)r;
  }
  close(fd);
  buf[len] = 0;
  *out = buf;
  return QV_OK;
}

qv_result qv_copy_fd(int in, int out, int* read_failed) {
  char buf[65536];
  for (;;) {
    ssize_t r = read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (read_failed) *read_failed = 1;
      return QV_FAILED;
    }
    if (r == 0) return QV_OK;
    if (qv_write_all(out, buf, (size_t)r) != QV_OK) return QV_FAILED;
  }
}

qv_result qv_write_all(int fd, const void* bytes, size_t len) {
  const char* b = (const char*)bytes;
  while (len > 0) {
    ssize_t w = write(fd, b, len);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return QV_FAILED;
    if (w == 0) {
      errno = EIO;
      return QV_FAILED;
    }
    b += w;
    len -= (size_t)w;
  }
  return QV_OK;
}

void qv_sync_dir(const char* dir) {
  if (!dir) return;
  int fd = open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
}

qv_result qv_sync_fs(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return QV_FAILED;
  }
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return QV_FAILED;
  int bad = syncfs(fd) != 0;
  const int e = errno;
  close(fd);
  errno = e;
  return bad ? QV_FAILED : QV_OK;
}

void qv_sync_parent(const char* path) {
  char* parent = qv_parent(path);
  qv_sync_dir(parent);
  free(parent);
}

qv_result qv_write_bytes(const char* p, const void* bytes, size_t len) {
  if (!p || !*p || (!bytes && len > 0)) return QV_FAILED;
  int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return QV_FAILED;
  int bad = qv_write_all(fd, bytes, len) != QV_OK;
  if (close(fd) != 0) bad = 1;
  return bad ? QV_FAILED : QV_OK;
}

#ifdef QV_TEST_HOOKS
static qv_replace_step_fn g_replace_hook;
static void* g_replace_hook_ctx;

void qv_replace_set_hook(qv_replace_step_fn hook, void* hook_ctx) {
  g_replace_hook = hook;
  g_replace_hook_ctx = hook_ctx;
}

static int hook_refused(const char* op, const char* path) {
  return g_replace_hook && g_replace_hook(g_replace_hook_ctx, op, path);
}
#else
static int hook_refused(const char* op, const char* path) {
  (void)op;
  (void)path;
  return 0;
}
#endif

static int step_refused(qv_replace_step_fn step, void* ctx, const char* op, const char* path) {
  int no = hook_refused(op, path) || (step && step(ctx, op, path));
  if (no) errno = EIO;
  return no;
}

qv_result qv_replace_file(const char* path, const void* bytes, size_t len, mode_t mode, qv_replace_step_fn step,
                          void* step_ctx) {
  static unsigned long counter;
  if (!path || !*path) {
    errno = EINVAL;
    return QV_FAILED;
  }
  struct stat old;
  const int had = stat(path, &old) == 0 && S_ISREG(old.st_mode);
  size_t tmp_size = strlen(path) + 64;
  char* tmp = (char*)malloc(tmp_size);
  if (!tmp) {
    errno = ENOMEM;
    return QV_FAILED;
  }
  int fd = -1;
  for (int tries = 0; tries < 100; tries++) {
    unsigned long n = __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED);
    snprintf(tmp, tmp_size, "%s.kiv-new%ld-%lu", path, (long)getpid(), n);
    if (step_refused(step, step_ctx, "create", tmp)) break;
    fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) {
    int e = errno;
    free(tmp);
    errno = e;
    return QV_FAILED;
  }
  int bad = 0, e = 0;
  if (step_refused(step, step_ctx, "write", tmp)) {
    (void)qv_write_all(fd, bytes, len / 2);
    bad = 1;
  } else {
    bad = qv_write_all(fd, bytes, len) != QV_OK;
  }
  if (bad) e = errno;
  if (!bad && (step_refused(step, step_ctx, "sync", tmp) || fsync(fd) != 0)) bad = 1, e = errno;
  if (!bad) {
    if (had && (old.st_uid != geteuid() || old.st_gid != getegid())) {
      /* Keep the file's own owner when another user runs this. */
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {}
    }
    if (fchmod(fd, had ? (old.st_mode & 07777) : (mode & 07777)) != 0) bad = 1, e = errno;
  }
  if (close(fd) != 0 && !bad) bad = 1, e = errno;
  if (!bad && (step_refused(step, step_ctx, "rename", path) || rename(tmp, path) != 0)) bad = 1, e = errno;
  if (bad) {
    unlink(tmp);
  } else {
    (void)step_refused(step, step_ctx, "sync-folder", path);
    qv_sync_parent(path);
  }
  free(tmp);
  if (bad) errno = e ? e : EIO;
  return bad ? QV_FAILED : QV_OK;
}

bool qv_writable(const char* dir) {
  if (!dir || !*dir) return false;
  char name[64];
  snprintf(name, sizeof name, ".thandrel-write-test-%ld", (long)getpid());
  char* p = qv_path(dir, name, (char*)0);
  if (!p) return false;
  int fd = open(p, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    free(p);
    return false;
  }
  close(fd);
  unlink(p);
  free(p);
  return true;
}

char* qv_time_stamp(void) {
  time_t now = time(NULL);
  struct tm tm;
  if (!localtime_r(&now, &tm)) return NULL;
  char buf[64];
  if (strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm) == 0) return NULL;
  return qv_strdup(buf);
}

void qv_sleep_ms(int ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

/* ---- add-on files ------------------------------------------------------- */

static int blank(char c) { return c == ' ' || c == '\t'; }

qv_result qv_toc_version(const char* toc_path, char* buf, size_t size) {
  if (!toc_path || !buf || size == 0) return QV_FAILED;
  char* text = NULL;
  if (qv_read_text(toc_path, &text) != QV_OK) return QV_FAILED;
  qv_result result = QV_FAILED;
  const char* line = text;
  while (*line) {
    const char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    if (end - line >= 2 && line[0] == '#' && line[1] == '#') {
      const char* q = line + 2;
      while (q < end && blank(*q)) q++;
      if ((size_t)(end - q) >= 8 && memcmp(q, "Version:", 8) == 0) {
        q += 8;
        while (q < end && blank(*q)) q++;
        size_t n = 0;
        while (q < end && !blank(*q) && *q != '\r' && n + 1 < size) buf[n++] = *q++;
        buf[n] = 0;
        result = n > 0 ? QV_OK : QV_FAILED;
        free(text);
        return result;
      }
    }
    if (!*end) break;
    line = end + 1;
  }
  free(text);
  return QV_FAILED;
}

bool qv_standin_line(const char* text) {
  if (!text) return false;
  static const char key[] = "X-Dovrane-StandIn";
  const size_t klen = sizeof key - 1;
  const char* line = text;
  for (;;) {
    const char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    if (end - line >= 2 && line[0] == '#' && line[1] == '#') {
      const char* q = line + 2;
      while (q < end && blank(*q)) q++;
      if ((size_t)(end - q) >= klen && memcmp(q, key, klen) == 0) {
        q += klen;
        if (q < end && *q == ':') {
          q++;
          while (q < end && blank(*q)) q++;
          if (q < end && *q == '1') {
            q++;
            while (q < end && (blank(*q) || *q == '\r')) q++;
            if (q == end) return true;
          }
        }
      }
    }
    if (!*end) break;
    line = end + 1;
  }
  return false;
}

bool qv_is_standin_named(const char* dir, const char* name) {
  if (!dir || !*dir || !name || !*name) return false;
  char toc[128];
  int n = snprintf(toc, sizeof toc, "%s.toc", name);
  if (n < 0 || (size_t)n >= sizeof toc) return false;
  char* p = qv_path(dir, toc, (char*)0);
  if (!p) return false;
  char* text = NULL;
  int ok = qv_read_text(p, &text) == QV_OK;
  free(p);
  if (!ok) return false;
  int marked = qv_standin_line(text);
  free(text);
  if (!marked) return false;
  /* Compared case-blind: the game's disk on other systems does not tell
   * "core" from "Core". */
  static const char* const code[] = {"Core", "UI", "Engine"};
  qv_list names = {0};
  if (qv_list_dir(dir, &names) != QV_OK) return false;
  int clean = 1;
  for (int k = 0; k < names.count && clean; k++)
    for (int i = 0; i < 3; i++)
      if (qv_name_eq(names.items[k], code[i])) clean = 0;
  qv_list_free(&names);
  return clean;
}

bool qv_is_standin(const char* dir) { return qv_is_standin_named(dir, "Thandrel"); }
