/* The helper's login item as an XDG autostart entry, the pause marker and
 * the finders of leftover files. */
#define _GNU_SOURCE
#include "install/qvc/qv_login.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Reverse-domain prefix of the earlier add-on's launch agents (15 characters,
 * ending in a full stop). A build may set its own. */
#ifndef QV_OLD_AGENT_PREFIX
#define QV_OLD_AGENT_PREFIX "com.thandrel.x."
#endif

static const char kPauseText[] =
    "Dovrane Kiv is paused until the next login (the tray menu's \"Pause until next login\").\n";

static const char kAddFailed[] =
    "Dovrane Kiv could not add Dovrane Kiv Helper to your desktop's startup applications (%s).";
static const char kRemoveFailed[] =
    "Dovrane Kiv could not take Dovrane Kiv Helper out of your desktop's startup applications (%s).";

static void put_msg(char* buf, size_t size, const char* text) {
  if (buf && size) snprintf(buf, size, "%s", text ? text : "");
}

static void put_failure(char* buf, size_t size, const char* format, const char* reason) {
  if (!buf || !size) return;
  if (!reason || !*reason) reason = "no reason given";
  snprintf(buf, size, format, reason);
}

const char* qv_autostart_words(int status) {
  switch (status) {
    case 0: return "Dovrane Kiv does not start when you log in.";
    case 1: return "Dovrane Kiv starts when you log in, and waits for World of Warcraft.";
    case 2:
      return "Allow Dovrane Kiv Helper in your desktop's startup applications to finish turning "
             "this on.";
    case 3:
      return "You turned Dovrane Kiv off in your desktop's startup applications. Turn it on "
             "there; Dovrane will not do it for you.";
    case 4:
      return "Starting at login is not available on this computer or in this copy of Dovrane "
             "Kiv.";
    default: return "";
  }
}

/* ---- the entry's place and text ------------------------------------------ */

char* qv_autostart_entry_path(void) {
  const char* cfg = getenv("XDG_CONFIG_HOME");
  if (cfg && cfg[0] == '/') return qv_path(cfg, "autostart", QV_AUTOSTART_FILE, (char*)0);
  const char* home = getenv("HOME");
  if (!home || !*home) return NULL;
  return qv_path(home, ".config", "autostart", QV_AUTOSTART_FILE, (char*)0);
}

char* qv_autostart_default_program(void) {
  char self[4097];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return NULL;
  self[n] = 0;
  char* dir = qv_parent(self);
  if (!dir || !*dir) {
    free(dir);
    return NULL;
  }
  char* p = qv_path(dir, QV_HELPER_PROGRAM, (char*)0);
  free(dir);
  return p;
}

/* A growable text. */
typedef struct sbuf {
  char* s;
  size_t n, cap;
  int bad;
} sbuf;

static void sb_put(sbuf* b, char c) {
  if (b->bad) return;
  if (b->n + 2 > b->cap) {
    size_t cap = b->cap ? b->cap * 2 : 64;
    char* s = (char*)realloc(b->s, cap);
    if (!s) {
      b->bad = 1;
      return;
    }
    b->s = s;
    b->cap = cap;
  }
  b->s[b->n++] = c;
  b->s[b->n] = 0;
}

static void sb_puts(sbuf* b, const char* t) {
  for (; *t; t++) sb_put(b, *t);
}

static char* sb_take(sbuf* b) {
  if (b->bad) {
    free(b->s);
    return NULL;
  }
  if (!b->s) return qv_strdup("");
  return b->s;
}

/* The escapes of a Desktop Entry string value: backslash doubled, control
 * characters written as \n, \t and \r. */
static char* desktop_string_escape(const char* s) {
  sbuf out = {0};
  for (const char* c = s; *c; c++) {
    switch (*c) {
      case '\\': sb_puts(&out, "\\\\"); break;
      case '\n': sb_puts(&out, "\\n"); break;
      case '\t': sb_puts(&out, "\\t"); break;
      case '\r': sb_puts(&out, "\\r"); break;
      default: sb_put(&out, *c);
    }
  }
  return sb_take(&out);
}

/* Exec= quoting: "%" is doubled (field codes), the argument is put in double
 * quotes with '"', '`', '$' and '\' escaped by a backslash, and then the
 * string-value escapes apply (backslash doubled, control characters). */
char* qv_desktop_exec_quote(const char* arg) {
  if (!arg) return NULL;
  sbuf quoted = {0};
  sb_put(&quoted, '"');
  for (const char* c = arg; *c; c++) {
    if (*c == '%') {
      sb_puts(&quoted, "%%");
      continue;
    }
    if (*c == '"' || *c == '`' || *c == '$' || *c == '\\') sb_put(&quoted, '\\');
    sb_put(&quoted, *c);
  }
  sb_put(&quoted, '"');
  char* q = sb_take(&quoted);
  if (!q) return NULL;
  char* out = desktop_string_escape(q);
  free(q);
  return out;
}

char* qv_desktop_exec_first_arg(const char* value) {
  if (!value) return NULL;
  /* String-value escapes first. */
  sbuf un = {0};
  for (const char* c = value; *c; c++) {
    if (*c == '\\' && c[1]) {
      c++;
      switch (*c) {
        case 's': sb_put(&un, ' '); break;
        case 'n': sb_put(&un, '\n'); break;
        case 't': sb_put(&un, '\t'); break;
        case 'r': sb_put(&un, '\r'); break;
        case '\\': sb_put(&un, '\\'); break;
        default: sb_put(&un, '\\'); sb_put(&un, *c);
      }
    } else {
      sb_put(&un, *c);
    }
  }
  char* v = sb_take(&un);
  if (!v) return NULL;
  const char* c = v;
  while (*c == ' ') c++;
  sbuf arg = {0};
  if (*c == '"') {
    c++;
    int closed = 0;
    for (; *c; c++) {
      if (*c == '\\' && (c[1] == '"' || c[1] == '`' || c[1] == '$' || c[1] == '\\')) {
        c++;
        sb_put(&arg, *c);
      } else if (*c == '"') {
        closed = 1;
        break;
      } else {
        sb_put(&arg, *c);
      }
    }
    if (!closed) arg.bad = 1;
  } else {
    for (; *c && *c != ' '; c++) sb_put(&arg, *c);
  }
  free(v);
  char* a = sb_take(&arg);
  if (!a) return NULL;
  /* Field codes: "%%" is a percent sign. */
  char* w = a;
  for (const char* r = a; *r; r++) {
    *w++ = *r;
    if (r[0] == '%' && r[1] == '%') r++;
  }
  *w = 0;
  if (!*a) {
    free(a);
    return NULL;
  }
  return a;
}

/* The value of one key of the [Desktop Entry] group; heap, or null. */
static char* entry_value(const char* text, const char* key) {
  int in_group = 0;
  size_t kl = strlen(key);
  const char* line = text;
  char* found = NULL;
  while (*line) {
    const char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    size_t n = (size_t)(end - line);
    while (n > 0 && line[n - 1] == '\r') n--;
    if (n > 0 && line[0] == '[') {
      in_group = n == 15 && memcmp(line, "[Desktop Entry]", 15) == 0;
    } else if (in_group && n > kl && memcmp(line, key, kl) == 0) {
      const char* q = line + kl;
      const char* e = line + n;
      while (q < e && (*q == ' ' || *q == '\t')) q++;
      if (q < e && *q == '=') {
        q++;
        while (q < e && (*q == ' ' || *q == '\t')) q++;
        free(found);
        found = (char*)malloc((size_t)(e - q) + 1);
        if (found) {
          memcpy(found, q, (size_t)(e - q));
          found[e - q] = 0;
        }
      }
    }
    if (!*end) break;
    line = end + 1;
  }
  return found;
}

/* Reads the entry: 0 and the text, or the status it gives (0 none, 4 bad). */
static int read_entry(char** text) {
  *text = NULL;
  char* path = qv_autostart_entry_path();
  if (!path) return QV_AUTOSTART_UNAVAILABLE;
  struct stat st;
  int r;
  if (stat(path, &st) != 0)
    r = errno == ENOENT ? QV_AUTOSTART_OFF : QV_AUTOSTART_UNAVAILABLE;
  else if (!S_ISREG(st.st_mode))
    r = QV_AUTOSTART_UNAVAILABLE;
  else
    r = qv_read_text(path, text) == QV_OK ? -1 : QV_AUTOSTART_UNAVAILABLE;
  free(path);
  return r;
}

int qv_autostart_status(void) {
  char* text = NULL;
  int r = read_entry(&text);
  if (r >= 0) return r;
  char* hidden = entry_value(text, "Hidden");
  char* enabled = entry_value(text, "X-GNOME-Autostart-enabled");
  int off = (hidden && strcmp(hidden, "true") == 0) || (enabled && strcmp(enabled, "false") == 0);
  free(hidden);
  free(enabled);
  free(text);
  return off ? QV_AUTOSTART_USER_DISABLED : QV_AUTOSTART_ON;
}

char* qv_autostart_entry_program(void) {
  char* text = NULL;
  if (read_entry(&text) >= 0) return NULL;
  char* exec = entry_value(text, "Exec");
  free(text);
  char* prog = exec ? qv_desktop_exec_first_arg(exec) : NULL;
  free(exec);
  return prog;
}

/* Writes the entry whole (qv_replace_file: a new file beside it, flushed,
 * renamed, and the folder flushed). */
static int write_entry(const char* path, const char* content, int* err) {
  char* dir = qv_parent(path);
  if (!dir || qv_mkdir_p(dir) != QV_OK) {
    *err = errno ? errno : EIO;
    free(dir);
    return 1;
  }
  free(dir);
  if (qv_replace_file(path, content, strlen(content), 0644, NULL, NULL) != QV_OK) {
    *err = errno;
    return 1;
  }
  return 0;
}

/* The entry's whole text for a helper program at an absolute path (heap), or
 * null when out of memory. */
static char* entry_text(const char* prog) {
  char* exec = qv_desktop_exec_quote(prog);
  /* TryExec: once the helper is gone (the package removed), the desktop
   * skips the entry instead of failing to start it at every login. */
  char* try_exec = desktop_string_escape(prog);
  sbuf text = {0};
  sb_puts(&text,
          "[Desktop Entry]\n"
          "Type=Application\n"
          "Name=Dovrane Kiv Helper\n"
          "Comment=Starts Dovrane Kiv when World of Warcraft starts\n"
          "Icon=dovrane-kiv\n"
          "Exec=");
  if (exec && try_exec) {
    sb_puts(&text, exec);
    sb_puts(&text, "\nTryExec=");
    sb_puts(&text, try_exec);
  } else {
    text.bad = 1;
  }
  sb_puts(&text,
          "\n"
          "Terminal=false\n"
          "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n");
  free(exec);
  free(try_exec);
  return sb_take(&text);
}

/* An entry written by an older version has no TryExec= line, so the desktop
 * keeps trying to start a removed helper at every login. Such an entry (a
 * file of ours, turned on, whose Exec= names a program by its full path) is
 * written again with today's text for the same program; an entry the user
 * turned off is left as it is. */
qv_result qv_autostart_refresh(void) {
  char* path = qv_autostart_entry_path();
  struct stat st;
  if (!path || lstat(path, &st) != 0 || !S_ISREG(st.st_mode) || qv_autostart_status() != QV_AUTOSTART_ON) {
    free(path);
    return QV_OK;
  }
  char* text = NULL;
  char* try_exec = NULL;
  if (read_entry(&text) < 0) try_exec = entry_value(text, "TryExec");
  char* prog = text && !try_exec ? qv_autostart_entry_program() : NULL;
  qv_result r = QV_OK;
  if (prog && prog[0] == '/') {
    char* content = entry_text(prog);
    int err = 0;
    if (!content || write_entry(path, content, &err)) r = QV_FAILED;
    free(content);
  }
  free(prog);
  free(try_exec);
  free(text);
  free(path);
  return r;
}

qv_result qv_autostart_enable_program(const char* helper_path, char* buf, size_t size) {
  put_msg(buf, size, "");
  int status = qv_autostart_status();
  if (status == QV_AUTOSTART_ON) {
    /* Already on; an older version's entry gains its TryExec= line (the
     * entry still starts the helper if that write fails). */
    (void)qv_autostart_refresh();
    return QV_OK;
  }
  if (status == QV_AUTOSTART_USER_DISABLED) {
    /* The user turned it off in the desktop's own settings: leave it so. */
    put_msg(buf, size, qv_autostart_words(QV_AUTOSTART_USER_DISABLED));
    return QV_NEEDS_USER;
  }
  char* path = qv_autostart_entry_path();
  if (!path) {
    put_failure(buf, size, kAddFailed, "HOME is not set");
    return QV_FAILED;
  }
  char* prog = helper_path ? qv_strdup(helper_path) : qv_autostart_default_program();
  struct stat st;
  const char* reason = NULL;
  if (!prog || prog[0] != '/')
    reason = "the helper program's path is not known";
  else if (stat(prog, &st) != 0)
    reason = strerror(errno);
  else if (!S_ISREG(st.st_mode) || access(prog, X_OK) != 0)
    reason = "the helper is not a program file";
  if (reason) {
    put_failure(buf, size, kAddFailed, reason);
    free(prog);
    free(path);
    return QV_FAILED;
  }
  char* content = entry_text(prog);
  free(prog);
  int err = 0;
  int bad = !content || write_entry(path, content, &err);
  if (!content) err = ENOMEM;
  free(content);
  free(path);
  if (bad) {
    put_failure(buf, size, kAddFailed, err ? strerror(err) : NULL);
    return QV_FAILED;
  }
  return QV_OK;
}

qv_result qv_autostart_enable(char* buf, size_t size) { return qv_autostart_enable_program(NULL, buf, size); }

qv_result qv_autostart_disable(char* buf, size_t size) {
  put_msg(buf, size, "");
  char* path = qv_autostart_entry_path();
  if (!path) return QV_OK;
  struct stat st;
  if (lstat(path, &st) != 0 || S_ISDIR(st.st_mode)) {
    /* Nothing registered (a folder of that name is none of ours). */
    free(path);
    return QV_OK;
  }
  int bad = unlink(path) != 0 && errno != ENOENT;
  int err = errno;
  free(path);
  if (bad) {
    put_failure(buf, size, kRemoveFailed, strerror(err));
    return QV_FAILED;
  }
  return QV_OK;
}

qv_result qv_autostart_remove_all(char* buf, size_t size) { return qv_autostart_disable(buf, size); }

void qv_app_set_background(int flag) { (void)flag; }

/* ---- pause marker ---------------------------------------------------------- */

char* qv_pause_marker(const char* folder) {
  if (!folder || !*folder) return NULL;
  return qv_path(folder, QV_PAUSE_MARKER, (char*)0);
}

bool qv_is_paused(const char* folder) {
  char* m = qv_pause_marker(folder);
  if (!m) return false;
  int r = qv_is_file(m);
  free(m);
  return r;
}

qv_result qv_pause_until_next_login(const char* folder) {
  if (!folder || !*folder) return QV_FAILED;
  if (qv_mkdir_p(folder) != QV_OK) return QV_FAILED;
  char* m = qv_pause_marker(folder);
  if (!m) return QV_FAILED;
  int bad = qv_write_bytes(m, kPauseText, sizeof kPauseText - 1) != QV_OK;
  free(m);
  return bad ? QV_FAILED : QV_OK;
}

qv_result qv_clear_pause(const char* folder) {
  char* m = qv_pause_marker(folder);
  if (!m) return QV_OK;
  qv_result r = QV_OK;
  if (qv_exists(m) && qv_rmtree(m) != QV_OK) r = QV_FAILED;
  free(m);
  return r;
}

/* ---- leftover finders ------------------------------------------------------ */

static int contains_blind(const char* hay, const char* needle) {
  size_t hl = strlen(hay), nl = strlen(needle);
  for (size_t i = 0; i + nl <= hl; i++) {
    size_t k = 0;
    while (k < nl) {
      char a = hay[i + k], b = needle[k];
      if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
      if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
      if (a != b) break;
      k++;
    }
    if (k == nl) return 1;
  }
  return 0;
}

bool qv_is_ours(const char* name) {
  if (!name) return false;
  size_t n = strlen(name);
  if (n <= 6) return false;
  if (contains_blind(name, "dovrane")) return true;
  return n > strlen(QV_OLD_AGENT_PREFIX) && contains_blind(name, QV_OLD_AGENT_PREFIX);
}

bool qv_is_old_agent(const char* file_name) {
  if (!file_name) return false;
  size_t n = strlen(file_name), pl = strlen(QV_OLD_AGENT_PREFIX);
  if (n < 22 || strncmp(file_name, QV_OLD_AGENT_PREFIX, pl) != 0) return false;
  return qv_name_eq(file_name + n - 6, ".plist");
}

int qv_leftovers(const char* const* folders, int count, qv_list* out) {
  if (!folders || !out || count <= 0) return 0;
  int added = 0;
  for (int i = 0; i < count; i++) {
    if (!folders[i]) continue;
    qv_list names = {0};
    if (qv_list_dir(folders[i], &names) == QV_OK) {
      for (int k = 0; k < names.count; k++) {
        if (!qv_is_ours(names.items[k])) continue;
        char* p = qv_path(folders[i], names.items[k], (char*)0);
        if (p && qv_list_add(out, p)) added++;
        free(p);
      }
    }
    qv_list_free(&names);
  }
  return added;
}
