/* Game process recognition, the /proc scan and the pidfd exit watch. */
#define _GNU_SOURCE
#include "install/qvc/qv_proc.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "install/qvc/qv_base.h"
#include "install/qvc/qv_game.h"

/* Longest program path handled, without its terminator. Buffers and strnlen calls use one more, so
   a path of 4096 bytes is accepted and one of 4097 is noticed instead of being cut. */
#define QV_PATH_LIMIT 4096

static int lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
static int is_sep(char c) { return c == '/' || c == '\\'; }

/* Case-blind equality of the n bytes at p with the text t. */
static int eq_blind_n(const char* p, size_t n, const char* t) {
  /* Since p need not be terminated, lengths are compared first; the loop then stays inside both
     texts. */
  size_t tl = strlen(t);
  if (tl != n) return 0;
  for (size_t i = 0; i < n; i++)
    if (lower((unsigned char)p[i]) != lower((unsigned char)t[i])) return 0;
  return 1;
}

/* Case-blind search of needle in the first n bytes of hay; offset or -1. */
static long find_blind(const char* hay, size_t n, const char* needle) {
  size_t nl = strlen(needle);
  /* An empty needle matches at offset 0. A needle longer than n is refused here. */
  if (nl == 0 || nl > n) return nl == 0 ? 0 : -1;
  for (size_t i = 0; i + nl <= n; i++) {
    size_t k = 0;
    while (k < nl && lower((unsigned char)hay[i + k]) == lower((unsigned char)needle[k])) k++;
    if (k == nl) return (long)i;
  }
  return -1;
}

/* qv_wow_exe_name takes the count from the array itself, so a name can be added here without
   touching the loop. */
static const char* const kWowExeNames[] = {"WowClassic.exe", "WowClassicT.exe", "WowClassicB.exe", "Wow.exe",
                                           "WowT.exe",       "WowB.exe",        "WowForever.exe"};

bool qv_wow_exe_name(const char* name) {
  if (!name) return false;
  for (size_t i = 0; i < sizeof kWowExeNames / sizeof kWowExeNames[0]; i++)
    if (qv_name_eq(name, kWowExeNames[i])) return true;
  return false;
}

/* The component that ends at index end (exclusive) after skipping the
 * separators before end: sets *start and returns its length (0 = none). */
static size_t component_before(const char* p, size_t end, size_t* start, size_t* comp_end) {
  while (end > 0 && is_sep(p[end - 1])) end--;
  /* With trailing separators gone, s walks left to the previous separator or to the start of the
     path. Passing the returned *start as the next end climbs one folder, which is how
     qv_wow_program_game moves upwards. */
  size_t s = end;
  while (s > 0 && !is_sep(p[s - 1])) s--;
  *start = s;
  *comp_end = end;
  return end - s;
}

/* Reads the path from its right end: program, version folder, then game folder. For "/g/World of
   Warcraft/_classic_era_/WowClassic.exe" the version folder spans 21 to 34, so out receives the
   first 34 bytes, "/g/World of Warcraft/_classic_era_", and the answer is 1. */
int qv_wow_program_game(const char* path, char* out, size_t out_size) {
  if (out && out_size) out[0] = 0;
  if (!path || !*path) return 0;
  size_t len = strnlen(path, QV_PATH_LIMIT + 1);
  if (len > QV_PATH_LIMIT) return 0;

  size_t end = len;
  long marker = find_blind(path, len, ".app/Contents/MacOS/");
  /* Cuts the path right after ".app" so that the bundle, not the binary inside it, counts as the
     program. In "World of Warcraft.app/Contents/MacOS/x" the marker is at 17 and end becomes 21. */
  if (marker >= 0) end = (size_t)marker + 4;
  while (end > 0 && is_sep(path[end - 1])) end--;
  if (end == 0) return 0;

  size_t ps, pe;
  size_t plen = component_before(path, end, &ps, &pe);
  /* The upper bound of 255 leaves room for the terminator in name[256] below. */
  if (plen < 1 || plen > 255) return 0;
  const char* prog = path + ps;
  /* The length test comes first because prog + plen - 4 would otherwise point before the
     component. A bundle needs only to contain the game's title, while a plain program must match
     the name table exactly apart from case. */
  if (plen > 3 && eq_blind_n(prog + plen - 4, 4, ".app")) {
    if (find_blind(prog, plen, "World of Warcraft") < 0) return 0;
  } else {
    char name[256];
    memcpy(name, prog, plen);
    name[plen] = 0;
    if (!qv_wow_exe_name(name)) return 0;
  }

  size_t vs, ve;
  size_t vlen = component_before(path, ps, &vs, &ve);
  if (vlen < 1 || vlen > 63) return 0;
  int kind;
  if (eq_blind_n(path + vs, vlen, "_classic_era_"))
    kind = 1;
  else if (eq_blind_n(path + vs, vlen, "_forever_"))
    kind = 2;
  else
    return 0;

  size_t rs, re;
  size_t rlen = component_before(path, vs, &rs, &re);
  if (rlen < 1 || rlen > 63) return 0;
  if (!eq_blind_n(path + rs, rlen, "World of Warcraft")) return 0;

  if (!out || out_size == 0) return kind;
  /* A recognised game still answers 0 when its folder does not fit, so a caller that passes a
     buffer never gets a kind with an empty folder. */
  if (ve + 1 > out_size) return 0; /* out stays empty */
  memcpy(out, path, ve);
  out[ve] = 0;
  return kind;
}

/* ---- reading /proc ------------------------------------------------------ */

/* The process table to read: the one given, else the system's. In builds
 * with the test hooks, a test names a table of its own in KIV_TEST_PROC_ROOT
 * for the programs it runs (kivtool, the helper, the window program), so that
 * they see only the processes the test owns and never a game that runs on the
 * machine. */
static const char* proc_base(const char* proc_root) {
  if (proc_root && *proc_root) return proc_root;
#ifdef QV_TEST_HOOKS
  const char* test_root = getenv("KIV_TEST_PROC_ROOT");
  if (test_root && *test_root) return test_root;
#endif
  return "/proc";
}

/* A pid that a process can have: 1 .. INT_MAX (pid_t). */
static int pid_ok(long pid) { return pid > 0 && pid <= INT_MAX; }

/* Reads a whole small file into a heap buffer (zero added); length in *len. */
static char* read_small(const char* path, size_t limit, size_t* len) {
  /* Close-on-exec keeps the descriptor out of programs started meanwhile. */
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NULL;
  /* Files under /proc do not report a usable size, so the buffer starts at 4096 and doubles until
     read returns 0. */
  size_t cap = 4096, n = 0;
  char* buf = (char*)malloc(cap);
  while (buf) {
    if (n + 1 >= cap) {
      /* Reaching the limit is no error: the part read so far is returned, cut short. A limit of
         65536 yields at most 65535 bytes plus the added zero. */
      if (cap >= limit) break;
      char* nb = (char*)realloc(buf, cap * 2);
      if (!nb) {
        free(buf);
        buf = NULL;
        break;
      }
      buf = nb;
      cap *= 2;
    }
    ssize_t r = read(fd, buf + n, cap - n - 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      free(buf);
      buf = NULL;
      break;
    }
    if (r == 0) break;
    n += (size_t)r;
  }
  close(fd);
  if (buf) {
    buf[n] = 0;
    if (len) *len = n;
  }
  return buf;
}

/* One value of a NUL-separated environment block, or null. */
static const char* env_value(const char* block, size_t n, const char* name) {
  size_t nl = strlen(name);
  size_t i = 0;
  while (i < n) {
    const char* e = block + i;
    /* The bounded length keeps a last entry without a NUL inside the block. Looking for WINEPREFIX
       in "HOME=/h" NUL "WINEPREFIX=/w", the first entry has length 7, so i moves to 8. */
    size_t el = strnlen(e, n - i);
    /* Requiring '=' right after the name stops a longer variable name from matching. The result
       points into block and must be used before block is freed. */
    if (el > nl && memcmp(e, name, nl) == 0 && e[nl] == '=') return e + nl + 1;
    i += el + 1;
  }
  return NULL;
}

static int is_wine_loader(const char* exe) {
  const char* leaf = strrchr(exe, '/');
  leaf = leaf ? leaf + 1 : exe;
  return strcmp(leaf, "wine") == 0 || strcmp(leaf, "wine64") == 0 || strcmp(leaf, "wine-preloader") == 0 ||
         strcmp(leaf, "wine64-preloader") == 0;
}

/* Maps a Windows drive path ("C:\dir\prog.exe") of a Wine process to the
 * file system through the prefix's dosdevices folder; null when it cannot. */
static char* map_wine_path(const char* proc_dir, const char* win) {
  /* The drive links in dosdevices have lower-case names such as "c:", and the Linux file system is
     usually case-sensitive. */
  char drive = (char)lower((unsigned char)win[0]);
  size_t envn = 0;
  char* envp = qv_path(proc_dir, "environ", (char*)0);
  char* env = envp ? read_small(envp, 1u << 22, &envn) : NULL;
  free(envp);
  char* prefix = NULL;
  /* The prefix comes from the watched process's own environment, since it can differ from ours. A
     WINEPREFIX that is not absolute is passed over for that process's HOME, and then for our own
     HOME. */
  const char* wp = env ? env_value(env, envn, "WINEPREFIX") : NULL;
  if (wp && wp[0] == '/') {
    prefix = qv_strdup(wp);
  } else {
    const char* home = env ? env_value(env, envn, "HOME") : NULL;
    if (!home || home[0] != '/') home = getenv("HOME");
    if (home && home[0] == '/') prefix = qv_path(home, ".wine", (char*)0);
  }
  /* Freed only after prefix is built, because wp and home may point into env. */
  free(env);
  if (!prefix) return NULL;
  char dev[4] = {drive, ':', 0, 0};
  char* link = qv_path(prefix, "dosdevices", dev, (char*)0);
  free(prefix);
  if (!link) return NULL;
  char real[PATH_MAX];
  char* base = realpath(link, real);
  free(link);
  if (!base) return NULL;
  /* Skips the drive letter and colon: "C:\g\Wow.exe" leaves "\g\Wow.exe", which becomes
     "/g/Wow.exe" below the resolved drive folder. */
  char* rest = qv_strdup(win + 2);
  if (!rest) return NULL;
  for (char* c = rest; *c; c++)
    if (*c == '\\') *c = '/';
  char* joined = qv_path(real, rest, (char*)0);
  free(rest);
  if (!joined) return NULL;
  char* norm = qv_norm_slashes(joined);
  free(joined);
  return norm;
}

/* Heap program path of one process directory, or null. */
static char* image_of(const char* proc_dir) {
  char* exe_link = qv_path(proc_dir, "exe", (char*)0);
  if (!exe_link) return NULL;
  char exe[QV_PATH_LIMIT + 1];
  /* readlink adds no terminator, so one byte is held back for it. */
  ssize_t n = readlink(exe_link, exe, sizeof exe - 1);
  free(exe_link);
  if (n <= 0) return NULL;
  exe[n] = 0;
  /* Linux appends this to the link text once the program file has been removed, for example when
     an update replaces it under a running process. Without stripping it the program name would no
     longer match. */
  static const char deleted[] = " (deleted)";
  size_t dl = sizeof deleted - 1;
  if ((size_t)n > dl && strcmp(exe + n - dl, deleted) == 0) exe[n - dl] = 0;
  if (!is_wine_loader(exe)) return qv_strdup(exe);

  /* A Wine process: its own program is argv[0]. */
  char* cmdp = qv_path(proc_dir, "cmdline", (char*)0);
  size_t cn = 0;
  char* cmd = cmdp ? read_small(cmdp, 1u << 16, &cn) : NULL;
  free(cmdp);
  /* With no usable command line, the loader's own path is the best answer left. */
  if (!cmd || cn == 0 || cmd[0] == 0) {
    free(cmd);
    return qv_strdup(exe);
  }
  char* result = NULL;
  if (isalpha((unsigned char)cmd[0]) && cmd[1] == ':' && is_sep(cmd[2])) result = map_wine_path(proc_dir, cmd);
  /* A path that is not a drive path, or that could not be mapped, is passed on as it stands.
     Backslashes in it still count as separators in the game tests. */
  if (!result) result = qv_strdup(cmd);
  free(cmd);
  return result;
}

static char* pid_dir(const char* proc_root, long pid) {
  char num[32];
  snprintf(num, sizeof num, "%ld", pid);
  return qv_path(proc_base(proc_root), num, (char*)0);
}

qv_result qv_proc_image_path_at(const char* proc_root, long pid, char* out, size_t out_size) {
  if (!pid_ok(pid) || !out || out_size == 0) return QV_FAILED;
  /* Emptied once the arguments are accepted, so later failures leave an empty string; a rejected
     argument leaves the buffer untouched. */
  out[0] = 0;
  char* dir = pid_dir(proc_root, pid);
  char* img = dir ? image_of(dir) : NULL;
  free(dir);
  if (!img) return QV_FAILED;
  size_t n = strlen(img);
  if (n > QV_PATH_LIMIT || n + 1 > out_size) {
    free(img);
    return QV_FAILED;
  }
  memcpy(out, img, n + 1);
  free(img);
  return QV_OK;
}

qv_result qv_proc_image_path(long pid, char* out, size_t out_size) {
  return qv_proc_image_path_at(NULL, pid, out, out_size);
}

/* Returns 0 on success and 1 on failure, and writes *out only on success. The scan relies on that
   to keep its start time at 0 when the file cannot be read. */
static int start_time_in(const char* dir, unsigned long long* out) {
  char* sp = qv_path(dir, "stat", (char*)0);
  char* text = sp ? read_small(sp, 1u << 16, NULL) : NULL;
  free(sp);
  if (!text) return 1;
  /* The process name stands in parentheses and may itself hold spaces or ')', as in "12 (a) b) S
     1". Counting fields from the last ')' keeps such a name from shifting them. */
  char* close_paren = strrchr(text, ')');
  int bad = 1;
  if (close_paren) {
    char* q = close_paren + 1;
    /* Fields after the name: state is field 3, start time field 22. */
    for (int field = 3; field <= 22 && *q; field++) {
      while (*q == ' ') q++;
      if (field == 22) {
        char* end = NULL;
        errno = 0;
        unsigned long long v = strtoull(q, &end, 10);
        if (end != q && errno == 0 && (*end == ' ' || *end == '\n' || *end == 0)) {
          *out = v;
          bad = 0;
        }
        break;
      }
      while (*q && *q != ' ') q++;
    }
  }
  free(text);
  return bad;
}

qv_result qv_proc_start_time_at(const char* proc_root, long pid, unsigned long long* out) {
  if (!pid_ok(pid) || !out) return QV_BAD_ARGUMENT;
  char* dir = pid_dir(proc_root, pid);
  if (!dir) return QV_FAILED;
  int bad = start_time_in(dir, out);
  free(dir);
  return bad ? QV_FAILED : QV_OK;
}

/* A /proc entry name that is a pid: digits only, 1 .. INT_MAX. */
static long entry_pid(const char* name) {
  /* INT_MAX has ten digits, so a longer name cannot be a pid. Entries such as "self" fail the
     digit test and also give 0, which the scan skips. */
  if (!*name || strlen(name) > 10) return 0;
  long v = 0;
  for (const char* c = name; *c; c++) {
    if (*c < '0' || *c > '9') return 0;
    v = v * 10 + (*c - '0');
  }
  return pid_ok(v) ? v : 0;
}

/* The scan, with each process's start time read only where the visitor
 * needs it (0 otherwise): reading it is a file open and read per process. */
static qv_result scan_processes(const char* proc_root, qv_proc_visit visit, void* ctx, int with_start) {
  if (!visit) return QV_BAD_ARGUMENT;
  qv_list names = {0};
  if (qv_list_dir(proc_base(proc_root), &names) != QV_OK) {
    qv_list_free(&names);
    return QV_FAILED;
  }
  uid_t me = geteuid();
  for (int i = 0; i < names.count; i++) {
    long pid = entry_pid(names.items[i]);
    if (!pid) continue;
    char* dir = qv_path(proc_base(proc_root), names.items[i], (char*)0);
    if (!dir) continue;
    struct stat st;
    /* A process may have ended since the listing; lstat then fails and the entry is skipped.
       Processes of other users are left out here, before their files are read. */
    if (lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me) {
      free(dir);
      continue;
    }
    unsigned long long start = 0;
    if (with_start) (void)start_time_in(dir, &start);
    char* img = image_of(dir);
    free(dir);
    /* The scan owns img and frees it after the call, so a visitor that wants to keep the path must
       copy it. img is null when the path is unknown. */
    int stop = visit(ctx, pid, start, img);
    free(img);
    if (stop) break;
  }
  qv_list_free(&names);
  return QV_OK;
}

qv_result qv_proc_scan(const char* proc_root, qv_proc_visit visit, void* ctx) {
  return scan_processes(proc_root, visit, ctx, 1);
}

/* Looser than qv_wow_program_game: no version folder is needed, but the title is matched with
   exact case. */
bool qv_is_game_image(const char* image_path) {
  if (!image_path) return false;
  size_t len = strnlen(image_path, QV_PATH_LIMIT + 1);
  if (len > QV_PATH_LIMIT) return false;
  const char* wow = strstr(image_path, "World of Warcraft");
  if (!wow) return false;
  /* The application bundle's program of the macOS build. */
  if (strstr(wow, ".app/Contents/MacOS/")) return true;
  /* One of the Windows program names, run through Wine. */
  const char* leaf = image_path + len;
  while (leaf > image_path && !is_sep(leaf[-1])) leaf--;
  /* Requiring leaf after wow means the title must stand in a folder above the program, not in the
     program's own name. */
  return leaf > wow && qv_wow_exe_name(leaf);
}

static int game_visit(void* ctx, long pid, unsigned long long start, const char* img) {
  (void)pid;
  (void)start;
  if (qv_is_game_image(img)) {
    *(int*)ctx = 1;
    return 1;
  }
  return 0;
}

bool qv_wow_running_at(const char* proc_root) {
  int found = 0;
  /* Start times are not needed here, which saves opening a stat file per process. */
  if (scan_processes(proc_root, game_visit, &found, 0) != QV_OK) return false;
  return found;
}

bool qv_wow_running(const char* root) {
  (void)root; /* any copy of the game counts, wherever it runs from */
  return qv_wow_running_at(NULL);
}

/* ---- exit watch ---------------------------------------------------------- */

int qv_proc_exit_watch_open(long pid) {
  if (!pid_ok(pid)) return -2;
#ifdef SYS_pidfd_open
  /* The descriptor stands for the process itself, not its number, so a later reuse of the pid
     cannot confuse the watch. */
  long fd = syscall(SYS_pidfd_open, (pid_t)pid, 0);
  if (fd < 0) return errno == ESRCH ? -2 : -1;
  (void)fcntl((int)fd, F_SETFD, FD_CLOEXEC);
  return (int)fd;
#else
  return -1;
#endif
}

qv_result qv_proc_exit_watch_ended(int fd) {
  if (fd < 0) return QV_FAILED;
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    /* A timeout of 0 makes this a check that returns at once; no event yet gives r = 0 and
       QV_NOT_YET. */
    r = poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (p.revents & POLLNVAL)) return QV_FAILED;
  return (r > 0 && (p.revents & (POLLIN | POLLHUP))) ? QV_OK : QV_NOT_YET;
}

qv_result qv_proc_exit_watch_wait(int fd) {
  if (fd < 0) return QV_FAILED;
  struct pollfd p = {fd, POLLIN, 0};
  int r;
  do {
    /* The timeout of -1 blocks the calling thread without limit; a signal only restarts the wait. */
    r = poll(&p, 1, -1);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || (p.revents & POLLNVAL)) return QV_FAILED;
  return QV_OK;
}

void qv_proc_exit_watch_close(int fd) {
  /* Negative values are ignored, so a failed open's result can be passed here. */
  if (fd >= 0) close(fd);
}

/* ---- the helper's watch record ------------------------------------------ */

void qv_watch_init(qv_watch* w, int paused, int dry_run) {
  if (!w) return;
  memset(w, 0, sizeof *w);
  w->paused = paused ? 1 : 0;
  w->dry_run = dry_run ? 1 : 0;
}

/* Follows one game at a time. Unpaused and not a dry run, pid 50 of kind 1 gives START; 50 again,
   or 60 of kind 2, gives NOTHING. After 50 exits, reporting 60 gives START and starts is 2. */
qv_watch_step qv_watch_wow_started(qv_watch* w, long pid, int kind) {
  if (!w || pid <= 0 || pid == w->game_pid || pid == w->other_pid) return QV_WATCH_NOTHING;
  if (kind == 0) {
    /* Only the latest such process is remembered; a new one replaces it. */
    w->other_pid = pid;
    return QV_WATCH_NOTHING;
  }
  if (w->game_pid != 0) return QV_WATCH_NOTHING;
  /* Recorded before the paused test, so a game first seen while paused counts as followed and does
     not trigger a start if it is reported again later. */
  w->game_pid = pid;
  if (w->paused) return QV_WATCH_NOTHING;
  if (w->dry_run) return QV_WATCH_REPORT;
  w->starts++;
  return QV_WATCH_START;
}

void qv_watch_wow_exited(qv_watch* w, long pid) {
  if (!w || pid <= 0) return;
  /* Clearing the slot lets the next game be followed and lets a reused pid be treated as new. */
  if (w->game_pid == pid) w->game_pid = 0;
  if (w->other_pid == pid) w->other_pid = 0;
}

qv_result qv_kiv_pid_arg(long pid, char* out, size_t size) {
  if (pid <= 0 || !out || size == 0) return QV_FAILED;
  int n = snprintf(out, size, "%ld", pid);
  /* snprintf returns the length it needed, so n >= size means the digits were cut. Pid 1234 needs
     a size of 5; a shortened number would name another process. */
  if (n < 0 || (size_t)n >= size) {
    out[0] = 0;
    return QV_FAILED;
  }
  return QV_OK;
}

/* ---- functions of the Windows build ------------------------------------- */

qv_result qv_run_value_command(const char* helper_path, const char* local_app_data, char* out, size_t size,
                               int* portable) {
  if (portable) *portable = 0;
  /* A quote inside the path would end the quoted part of the command early. */
  if (!helper_path || !*helper_path || strchr(helper_path, '"') || !out || size == 0) return QV_FAILED;
  out[0] = 0;
  const char* shown = helper_path;
  int is_default = 0;
  if (local_app_data) {
    char def[4096];
    int n = snprintf(def, sizeof def, "%s\\Programs\\Dovrane Kiv\\%s", local_app_data, "Dovrane Kiv Helper.exe");
    /* The default path is compared only if it was written whole. On a match the command names the
       variable instead of the user's folder, so its text does not depend on where that folder
       lies. */
    if (n > 0 && (size_t)n < sizeof def && qv_name_eq(def, helper_path)) {
      shown = "%LOCALAPPDATA%\\Programs\\Dovrane Kiv\\Dovrane Kiv Helper.exe";
      is_default = 1;
    }
  }
  int n = snprintf(out, size, "\"%s\" --background", shown);
  if (n < 0 || (size_t)n >= size) {
    out[0] = 0;
    return QV_FAILED;
  }
  /* Set only after the command fitted, so portable stays 0 on each failure. */
  if (is_default && portable) *portable = 1;
  return QV_OK;
}

bool qv_startup_approved_allows(const unsigned char* flags, size_t len) {
  if (!flags || len == 0) return true;
  /* Only the lowest bit of the first byte decides: 2 allows the entry, 3 does not. */
  return (flags[0] & 1) == 0;
}

char* qv_user_programs_dir(void) { return NULL; }
char* qv_start_menu_dir(void) { return NULL; }
char* qv_local_app_data(void) { return NULL; }
bool qv_program_running(const char* program_path) {
  (void)program_path;
  return false;
}
