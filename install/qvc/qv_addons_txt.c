/* "AddOns.txt" rewriting and the migration of a game version folder. */
#define _GNU_SOURCE
#include "install/qvc/qv_addons_txt.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/qvc/qv_backup.h"

/* kOld and kNew are parallel: the same index in both pairs an old add-on with its successor, and
   the rewrite relies on that. */
static const char* const kOld[3] = {"Thandrel", "Thandrel_QuestData", "Thandrel_RouteData"};
static const char* const kNew[3] = {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData"};

/* ---- the test hook ------------------------------------------------------- */

#ifdef QV_TEST_HOOKS
static qv_addons_hook_fn g_hook;
static void* g_hook_ctx;

/* The hook and its context are shared by the whole process; a null hook lets every operation
   through. */
void qv_addons_set_hook(qv_addons_hook_fn hook, void* hook_ctx) {
  g_hook = hook;
  g_hook_ctx = hook_ctx;
}

/* Sets errno as a failed disk operation would, so callers see a refusal the way they see a real
   input or output error. */
static int refused(const char* op, const char* path) {
  if (g_hook && g_hook(g_hook_ctx, op, path)) {
    errno = EIO;
    return 1;
  }
  return 0;
}
#else
static int refused(const char* op, const char* path) {
  (void)op;
  (void)path;
  return 0;
}
#endif

/* ---- rewriting ------------------------------------------------------------ */

typedef struct line_span {
  /* Points into the caller's text and has no terminator, so the text must outlive the span and
     each use needs len. */
  const char* s;
  size_t len; /* without the line feed and a carriage return before it */
  int lf;     /* the line ended in a line feed */
} line_span;

static int blank(char c) { return c == ' ' || c == '\t'; }

/* Folds ASCII letters only, whatever the locale. */
static char fold(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

/* Case-blind comparison of a span with a whole name. */
static int span_is(const char* s, size_t n, const char* name) {
  if (strlen(name) != n) return 0;
  for (size_t i = 0; i < n; i++)
    if (fold(s[i]) != fold(name[i])) return 0;
  return 1;
}

/* Moves the start and shortens the length without touching the text; a span of blanks ends with
   length 0. */
static void trim(const char** s, size_t* n) {
  while (*n > 0 && blank(**s)) (*s)++, (*n)--;
  while (*n > 0 && blank((*s)[*n - 1])) (*n)--;
}

/* Splits a line at its first ":" into a trimmed name and value; 0 when the
 * line has no ":" or an empty name. */
static int split_line(const line_span* l, const char** name, size_t* name_len, const char** value, size_t* value_len) {
  /* Only the first colon splits, so a value may hold more of them. " Thandrel : enabled " gives
     "Thandrel" and "enabled". */
  const char* colon = memchr(l->s, ':', l->len);
  if (!colon) return 0;
  *name = l->s;
  *name_len = (size_t)(colon - l->s);
  trim(name, name_len);
  if (*name_len == 0) return 0;
  *value = colon + 1;
  *value_len = l->len - (size_t)(colon + 1 - l->s);
  trim(value, value_len);
  return 1;
}

/* Any value other than "enabled" counts as off, an empty one included. */
static int value_on(const char* v, size_t n) { return span_is(v, n, "enabled"); }

typedef struct out_buf {
  char* p;
  size_t len, cap;
} out_buf;

static void put(out_buf* o, const char* s, size_t n) {
  /* The buffer is sized for the worst case up front. */
  if (o->len + n > o->cap) n = o->cap - o->len;
  memcpy(o->p + o->len, s, n);
  o->len += n;
}

static void puts0(out_buf* o, const char* s) { put(o, s, strlen(s)); }

/* The rewrite over bytes of a known length; *out_len gets the length. */
static int rewrite_bytes(const char* text, size_t len, char** out, size_t* out_len) {
  *out = NULL;
  *out_len = 0;
  /* Returns 1 when an add-on entry was changed or added, 0 when none was, and -1 when memory ran
     out. Handling empty input here also keeps text[len - 1] below within bounds. */
  if (len == 0) {
    *out = qv_strdup("");
    return *out ? 0 : -1;
  }
  /* One CR LF anywhere makes CR LF the line end of the whole output, so a file with mixed line
     ends comes out uniform. */
  const char* eol = memmem(text, len, "\r\n", 2) ? "\r\n" : "\n";
  size_t eol_len = strlen(eol);

  /* Every line ends at a line feed; text after the last one is a line of
   * its own when there is any. */
  size_t n_lines = 0;
  for (size_t i = 0; i < len; i++)
    if (text[i] == '\n') n_lines++;
  /* "a\nb" counts as two lines and "a\n" as one, so no empty line is made up after a final line
     feed. */
  if (text[len - 1] != '\n') n_lines++;
  line_span* lines = (line_span*)calloc(n_lines, sizeof *lines);
  if (!lines) return -1;
  size_t k = 0;
  for (size_t i = 0; i < len && k < n_lines;) {
    const char* nl = memchr(text + i, '\n', len - i);
    size_t end = nl ? (size_t)(nl - text) : len;
    line_span* l = &lines[k++];
    l->s = text + i;
    l->len = end - i;
    l->lf = nl != NULL;
    if (l->len > 0 && l->s[l->len - 1] == '\r') l->len--;
    i = nl ? end + 1 : len;
  }

  /* Line numbers of the first entry for each name, -1 when there is none. Later duplicates neither
     decide anything nor get changed. This pass must finish before any output, because an old entry
     may stand above or below its new one. */
  long old_at[3] = {-1, -1, -1}, new_at[3] = {-1, -1, -1};
  int old_on[3] = {0, 0, 0};
  for (size_t i = 0; i < n_lines; i++) {
    const char *name, *value;
    size_t name_len, value_len;
    if (!split_line(&lines[i], &name, &name_len, &value, &value_len)) continue;
    for (int p = 0; p < 3; p++) {
      if (old_at[p] < 0 && span_is(name, name_len, kOld[p])) {
        old_at[p] = (long)i;
        old_on[p] = value_on(value, value_len);
      }
      if (new_at[p] < 0 && span_is(name, name_len, kNew[p])) new_at[p] = (long)i;
    }
  }

  /* Worst case: every line gains a carriage return, plus three added lines. */
  out_buf o = {NULL, 0, len + n_lines + 3 * (32 + 2 * eol_len) + 1};
  /* The 32 covers the longest added entry: 22 characters of "DovraneSuite_QuestData" and 10 of ":
     disabled". The two line ends are one before it, when the old line had none, and one after.
     Rewriting an existing entry adds at most the 9 characters of ": enabled", and its pair then
     adds no line. The byte beyond cap is for the terminator. */
  o.p = (char*)malloc(o.cap + 1);
  if (!o.p) {
    free(lines);
    return -1;
  }
  int changed = 0;
  for (size_t i = 0; i < n_lines; i++) {
    const line_span* l = &lines[i];
    int rewritten = 0;
    for (int p = 0; p < 3 && !rewritten; p++) {
      /* An existing new entry is only ever switched on, and only when the old add-on was on.
         "Thandrel: enabled" with "DovraneSuite: disabled" turns the second into "DovraneSuite:
         enabled"; an old entry that is off leaves it alone. */
      if (new_at[p] != (long)i || old_at[p] < 0 || !old_on[p]) continue;
      const char *name = NULL, *value = NULL;
      size_t name_len = 0, value_len = 0;
      if (!split_line(l, &name, &name_len, &value, &value_len) || value_on(value, value_len)) continue;
      put(&o, name, name_len);
      puts0(&o, ": enabled");
      rewritten = 1;
      changed = 1;
    }
    if (!rewritten) put(&o, l->s, l->len);
    if (l->lf) put(&o, eol, eol_len);
    for (int p = 0; p < 3; p++) {
      /* Without a new entry, one is added right below the old line, which stays, and takes over
         its state: "Thandrel: disabled" is followed by "DovraneSuite: disabled". On a second run
         the new entry is found, so nothing is added twice. */
      if (old_at[p] != (long)i || new_at[p] >= 0) continue;
      if (!l->lf) put(&o, eol, eol_len);
      puts0(&o, kNew[p]);
      puts0(&o, old_on[p] ? ": enabled" : ": disabled");
      put(&o, eol, eol_len);
      changed = 1;
    }
  }
  o.p[o.len] = 0;
  free(lines);
  *out = o.p;
  *out_len = o.len;
  return changed;
}

qv_result qv_addons_rewrite(const char* text, char** out) {
  if (!out) return QV_FAILED;
  *out = NULL;
  if (!text) return QV_FAILED;
  size_t n;
  const int changed = rewrite_bytes(text, strlen(text), out, &n);
  /* QV_UNCHANGED still hands out a text, which the caller must free like the changed one. */
  return changed < 0 ? QV_FAILED : changed ? QV_OK : QV_UNCHANGED;
}

/* ---- reading and replacing one file -------------------------------------- */

/* Reads the whole file with its length (the text may hold zero bytes). */
static int read_all(const char* path, char** out, size_t* out_len) {
  *out = NULL;
  *out_len = 0;
  if (refused("read", path)) return 1;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  size_t cap = 4096, len = 0;
  char* buf = (char*)malloc(cap);
  int bad = buf == NULL;
  while (!bad) {
    /* Growing at this point keeps the read size below at one byte or more; a read of zero bytes
       would return 0 and pass for the end of the file. The spare byte takes the terminator. */
    if (len + 1 >= cap) {
      char* n = (char*)realloc(buf, cap * 2);
      if (!n) {
        bad = 1;
        break;
      }
      buf = n;
      cap *= 2;
    }
    ssize_t r = read(fd, buf + len, cap - len - 1);
    /* A read interrupted by a signal is tried again, not taken as a failure. */
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) bad = 1;
    if (r <= 0) break;
    len += (size_t)r;
  }
  close(fd);
  if (bad) {
    free(buf);
    return 1;
  }
  buf[len] = 0;
  *out = buf;
  *out_len = len;
  return 0;
}

static int step_refused(void* ctx, const char* op, const char* path) {
  (void)ctx;
  /* The test hook is not asked about this step, so it cannot make a replacement fail there. */
  if (strcmp(op, "sync-folder") == 0) return 0;
  return refused(op, path);
}

/* Replaces the file whole (qv_replace_file). A link is followed, so the
 * file it points at is the one replaced, with its permissions and owner. */
static int replace_whole(const char* path, const char* bytes, size_t len) {
  struct stat st;
  char* target = NULL;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
    target = realpath(path, NULL);
  else
    target = qv_strdup(path);
  /* The second stat overwrites what lstat found, so the mode handed on is that of the real file
     and not of the link. */
  if (!target || stat(target, &st) != 0) {
    free(target);
    return 1;
  }
  int bad = qv_replace_file(target, bytes, len, st.st_mode, step_refused, NULL) != QV_OK;
  free(target);
  return bad;
}

qv_result qv_migrate_addons_file(const char* path, const char* display, const qv_ui* ui, int* counter) {
  /* A character or account without the file is normal, so it succeeds without a message. */
  if (!path || !qv_is_file(path)) return QV_OK;
  char* text = NULL;
  size_t len = 0;
  if (read_all(path, &text, &len) != 0) {
    qv_sayf(ui, "  WARNING: could not read %s; the new add-on names were not switched on there.", display);
    return QV_FAILED;
  }
  char* out = NULL;
  size_t out_len = 0;
  int changed = rewrite_bytes(text, len, &out, &out_len);
  free(text);
  if (changed < 0) {
    /* Out of memory: nothing was changed in the file. */
    qv_sayf(ui, "  WARNING: could not read %s; the new add-on names were not switched on there.", display);
    return QV_FAILED;
  }
  qv_result result = QV_OK;
  /* A file with no add-on entry to change is not written at all, even if its line ends are mixed,
     and does not count. */
  if (changed == 1) {
    if (replace_whole(path, out, out_len) != 0) {
      qv_sayf(ui, "  WARNING: could not write %s; put the text of the backup copy back if the file looks damaged.",
              display);
      result = QV_FAILED;
    } else if (counter) {
      (*counter)++;
    }
  }
  free(out);
  return result;
}

/* ---- a game version folder ------------------------------------------------ */

qv_result qv_migrate_addons_txt(const char* flavor_dir, const qv_ui* ui, int* counter) {
  int count = 0;
  /* Cleared before the early returns, so the caller reads 0 when the folder is not one to migrate. */
  if (counter) *counter = 0;
  if (!flavor_dir || !*flavor_dir) return QV_NOT_APPLICABLE;
  char leaf[256];
  qv_leaf_name(flavor_dir, leaf, sizeof leaf);
  if (strcmp(leaf, "_forever_") != 0) return QV_NOT_APPLICABLE;

  char* accounts_dir = qv_path(flavor_dir, "WTF", "Account", (char*)0);
  qv_list accounts = {0};
  /* A version folder without saved accounts has nothing to migrate, which is success. */
  if (!accounts_dir || !qv_is_dir(accounts_dir) || qv_list_dir(accounts_dir, &accounts) != QV_OK) {
    qv_list_free(&accounts);
    free(accounts_dir);
    return QV_OK;
  }
  int any_bad = 0;
  char display[1024];
  for (int a = 0; a < accounts.count; a++) {
    const char* account = accounts.items[a];
    char* account_dir = qv_path(accounts_dir, account, (char*)0);
    if (!account_dir || !qv_is_dir(account_dir)) {
      free(account_dir);
      continue;
    }
    char* file = qv_path(account_dir, "AddOns.txt", (char*)0);
    snprintf(display, sizeof display, "%s/WTF/Account/%s/AddOns.txt", leaf, account);
    /* A failed file is remembered but does not stop the walk, so the remaining accounts and
       characters are still migrated. */
    if (file && qv_migrate_addons_file(file, display, ui, &count) != QV_OK) any_bad = 1;
    free(file);

    qv_list realms = {0};
    qv_list_dir(account_dir, &realms);
    for (int r = 0; r < realms.count; r++) {
      const char* realm = realms.items[r];
      /* This folder sits beside the realm folders but holds no characters. */
      if (qv_name_eq(realm, "SavedVariables")) continue;
      char* realm_dir = qv_path(account_dir, realm, (char*)0);
      qv_list chars = {0};
      if (realm_dir && qv_is_dir(realm_dir) && qv_list_dir(realm_dir, &chars) == QV_OK) {
        for (int c = 0; c < chars.count; c++) {
          char* char_dir = qv_path(realm_dir, chars.items[c], (char*)0);
          if (char_dir && qv_is_dir(char_dir)) {
            char* f = qv_path(char_dir, "AddOns.txt", (char*)0);
            snprintf(display, sizeof display, "%s/WTF/Account/%s/%s/%s/AddOns.txt", leaf, account, realm,
                     chars.items[c]);
            if (f && qv_migrate_addons_file(f, display, ui, &count) != QV_OK) any_bad = 1;
            free(f);
          }
          free(char_dir);
        }
      }
      qv_list_free(&chars);
      free(realm_dir);
    }
    qv_list_free(&realms);
    free(account_dir);
  }
  qv_list_free(&accounts);
  free(accounts_dir);
  /* Set even when some files failed, so the count tells how many were really rewritten. */
  if (counter) *counter = count;
  return any_bad ? QV_FAILED : QV_OK;
}
