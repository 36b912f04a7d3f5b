/* Ground floor of the qv_ library: texts, lists, paths and POSIX file calls.
 * Whole trees (removing, copying, counting) are in qv_tree.c, the add-on
 * files' readers in qv_addon_files.c. */
#define _GNU_SOURCE
#include "install/qvc/qv_base.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* ---- texts and lists ---------------------------------------------------- */

void qv_put_err(char* err, size_t size, const char* fmt, ...) {
  /* Text longer than size - 1 bytes is cut, and vsnprintf still ends it with a zero byte. */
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

/* Growing moves only the array of pointers, so a returned copy stays valid until qv_list_free.
   When the growth or the copy fails, the count and the stored texts are as before, and the list
   can still be used and freed. */
char* qv_list_add(qv_list* list, const char* s) {
  if (!list || !s) return NULL;
  if (list->count >= list->capacity) {
    /* The capacity goes 0, 8, 16, 32 and so on, so the ninth text causes the second allocation. */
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
  /* Back to the all-zero state, so the same list can be filled again or freed twice without harm. */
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

/* Does not depend on the locale, unlike tolower. Callers pass the byte as unsigned char, so bytes
   of 128 and above stay positive and compare unchanged. */
static int fold(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

bool qv_name_eq(const char* a, const char* b) {
  if (!a || !b) return false;
  for (; *a && *b; a++, b++)
    if (fold((unsigned char)*a) != fold((unsigned char)*b)) return false;
  /* The loop stops at the end of the shorter name, so both must end here: "Lode" and "Lodemark"
     match for four letters but are not equal. */
  return *a == 0 && *b == 0;
}

/* An empty prefix matches any non-null s, and an s shorter than the prefix does not match. */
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
  /* The list of parts ends at the first null, so a null part in the middle silently drops those
     after it. The terminator needs its (char*)0 cast, because a plain 0 may be passed as an int. */
  if (!first) return NULL;
  size_t len = strlen(first), cap = len + 64;
  char* out = (char*)malloc(cap);
  if (!out) return NULL;
  memcpy(out, first, len + 1);
  va_list ap;
  va_start(ap, first);
  const char* part;
  while ((part = va_arg(ap, const char*)) != NULL) {
    /* Exactly one slash joins two parts: "a/" and "/b" give "a/b". While the result is still empty
       no slash is added and the part keeps its own leading ones, so "" and "/b" give "/b". An
       empty last part leaves "a/". */
    int need_slash = len > 0 && out[len - 1] != '/';
    if (len > 0)
      while (*part == '/') part++;
    size_t plen = strlen(part);
    /* Counts the slash and the ending zero byte too, so the two writes below always fit. */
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

/* Compares the text only, so "a" and "a/" differ. Paths that may be spelled differently need
   qv_canon or qv_norm_slashes first. */
bool qv_path_eq(const char* a, const char* b) {
  if (!a || !b) return false;
  return strcmp(a, b) == 0;
}

const char* qv_leaf(const char* p) {
  if (!p) return NULL;
  size_t n = strlen(p);
  while (n > 0 && p[n - 1] == '/') n--;
  /* The path is empty or only slashes, so there is no component to point at and p itself comes
     back. */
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

/* Works from the end: skips trailing slashes, then the last component, then the run of slashes
   before it. For "/a//b/" n is 5, i is 4 and j ends at 2, which gives "/a". */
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
    /* Compares with the last byte written rather than the last one read, so a run of any length
       leaves one slash: "a//b/" becomes "a/b/", and the trimming after the loop makes it "a/b".
       That trimming stops at one character, so "/" stays "/". */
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
  /* realpath also succeeds for a file, so the folder check is made separately. */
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

/* Uses lstat, so a link counts by itself, whatever it points to. False also when the lookup fails
   for another reason, such as a parent folder that may not be searched. */
bool qv_exists(const char* p) {
  struct stat st;
  return p && *p && lstat(p, &st) == 0;
}

/* The mode is reduced by the process's umask, and folders that already exist keep theirs. */
qv_result qv_mkdir_p_mode(const char* p, mode_t mode) {
  if (!p || !*p) return QV_FAILED;
  char* buf = qv_strdup(p);
  if (!buf) return QV_FAILED;
  size_t n = strlen(buf);
  /* Cuts the path at each slash in turn and makes that much of it: "/a/b" makes "/a" here and
     "/a/b" after the loop. Starting at 1 keeps a leading slash from giving an empty path. */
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
  /* EEXIST is also the answer when a file has the name, so only this check proves that a folder is
     there. */
  if (!bad) bad = !qv_is_dir(buf);
  free(buf);
  return bad ? QV_FAILED : QV_OK;
}

qv_result qv_mkdir_p(const char* p) { return qv_mkdir_p_mode(p, 0777); }

qv_result qv_rename(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return QV_FAILED;
  /* An existing file at the target is replaced at once, but a folder that is not empty makes the
     call fail. That is why remove_backup clears an old ".removing" folder first. */
  return rename(from, to) != 0 ? QV_FAILED : QV_OK;
}

/* Insertion sort by bytes, in place. Its time grows with the square of the count when the names
   come unordered. */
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

/* Names already in out are kept and sorted together with the new ones. The caller frees out after
   a failure too. */
qv_result qv_list_dir(const char* dir, qv_list* out) {
  if (!dir || !*dir || !out) return QV_FAILED;
  DIR* d = opendir(dir);
  if (!d) return QV_FAILED;
  struct dirent* e;
  int bad = 0;
  /* readdir returns null both at the end and on an error, and only errno tells them apart. It is
     cleared again after each added name, since the allocation may have set it. */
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

/* The text is ended with a zero byte but its length is not returned, so a file that holds zero
   bytes looks cut at the first one. */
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
    /* One byte is always kept for the ending zero: the first buffer of 4096 takes at most 4095
       bytes, then doubles to 8192. */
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

/* *read_failed is only ever set to 1, so the caller clears it beforehand. Both descriptors stay
   open and belong to the caller. */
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

qv_result qv_sync_dir(const char* dir) {
  if (!dir) {
    errno = ENOENT;
    return QV_FAILED;
  }
  int fd = open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return QV_FAILED;
  const int bad = fsync(fd) != 0;
  /* close may change errno, so the value left by fsync is kept across it. */
  const int e = errno;
  close(fd);
  errno = e;
  return bad ? QV_FAILED : QV_OK;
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

/* A bare file name has the parent "", which qv_sync_dir takes as the current folder. If the parent
   text cannot be allocated, the null makes qv_sync_dir fail with ENOENT. */
qv_result qv_sync_parent(const char* path) {
  char* parent = qv_parent(path);
  const qv_result r = qv_sync_dir(parent);
  const int e = errno;
  free(parent);
  errno = e;
  return r;
}

/* Nothing is synced here. make_and_show relies on its later qv_sync_fs call to put the note on the
   disk. */
qv_result qv_write_bytes(const char* p, const void* bytes, size_t len) {
  if (!p || !*p || (!bytes && len > 0)) return QV_FAILED;
  int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return QV_FAILED;
  int bad = qv_write_all(fd, bytes, len) != QV_OK;
  /* Some file systems report a failed write only at close, so its result counts as well. */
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

/* The process-wide hook is asked first, and when it refuses, the caller's step is not asked. EIO
   is set so that a refusal reads like a system error. */
static int step_refused(qv_replace_step_fn step, void* ctx, const char* op, const char* path) {
  int no = hook_refused(op, path) || (step && step(ctx, op, path));
  if (no) errno = EIO;
  return no;
}

qv_result qv_replace_file(const char* path, const void* bytes, size_t len, mode_t mode, qv_replace_step_fn step,
                          void* step_ctx) {
  /* Shared by all threads and raised atomically, so two calls in one process get different
     temporary names. The process id in the name separates processes. */
  static unsigned long counter;
  if (!path || !*path) {
    errno = EINVAL;
    return QV_FAILED;
  }
  struct stat old;
  /* stat follows a link, so for a link the mode and owner come from its target, although the
     rename replaces the link itself. */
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
    /* Made with mode 0600, so other users cannot open the new content before it gets its final
       mode below. O_EXCL makes an existing name fail with EEXIST, and only that error leads to
       another try with the next number. */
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
  /* The bytes must be on the disk before the rename, or a power cut could leave the final name on
     an empty or partial file. */
  if (!bad && (step_refused(step, step_ctx, "sync", tmp) || fsync(fd) != 0)) bad = 1, e = errno;
  if (!bad) {
    if (had && (old.st_uid != geteuid() || old.st_gid != getegid())) {
      /* Keep the file's own owner when another user runs this. */
      if (fchown(fd, old.st_uid, old.st_gid) != 0) {}
    }
    /* Comes after fchown, because a change of owner can clear the set-user-ID and set-group-ID
       bits. */
    if (fchmod(fd, had ? (old.st_mode & 07777) : (mode & 07777)) != 0) bad = 1, e = errno;
  }
  if (close(fd) != 0 && !bad) bad = 1, e = errno;
  /* Up to here the old file is untouched. The rename swaps the files in one step, so a reader
     opens either the old or the new one whole. */
  if (!bad && (step_refused(step, step_ctx, "rename", path) || rename(tmp, path) != 0)) bad = 1, e = errno;
  int confirmed = 1;
  if (bad) {
    unlink(tmp);
  } else {
    /* The rename happened; only the folder's sync makes it hold. */
    (void)step_refused(step, step_ctx, "sync-folder", path);
    /* Too late to undo anything, so a failure here gives QV_NOT_CONFIRMED instead of QV_FAILED. */
    if (qv_sync_parent(path) != QV_OK) confirmed = 0, e = errno;
  }
  free(tmp);
  if (bad || !confirmed) errno = e ? e : EIO;
  return bad ? QV_FAILED : confirmed ? QV_OK : QV_NOT_CONFIRMED;
}

/* Really creates a file instead of reading permission bits, so a read-only file system or a full
   disk's refusal shows as well. */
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

/* Fields have a fixed width with the largest unit first, so sorting the names by bytes sorts them
   by time. prune in qv_backup.c counts on this, and stamp_shaped expects these 19 characters. */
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
  /* The rest below one second, in nanoseconds: 1500 ms gives 1 s and 500000000 ns. */
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  /* An interrupted nanosleep stores the time left in ts, so the next round sleeps only the
     remainder. */
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}
