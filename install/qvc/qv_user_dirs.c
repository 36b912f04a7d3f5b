/* The per-user folders of this system: documents, data folder and the private
 * temporary folder. One place computes each, for both programs. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/qvc/qv_base.h"

/* HOME when set and not empty, else null. */
static const char* home_dir(void) {
  const char* h = getenv("HOME");
  return (h && *h) ? h : NULL;
}

/* An XDG base variable counts only when it holds an absolute path. */
static const char* xdg_var(const char* name) {
  const char* v = getenv(name);
  return (v && v[0] == '/') ? v : NULL;
}

/* base (or HOME/fallback) joined with tail. */
static char* xdg_path(const char* var, const char* fallback, const char* tail) {
  const char* home = home_dir();
  if (!home) return NULL;
  const char* base = xdg_var(var);
  if (base) return qv_path(base, tail, (char*)0);
  return qv_path(home, fallback, tail, (char*)0);
}

/* Reads one folder of user-dirs.dirs (key: "XDG_DOCUMENTS_DIR=\"", ...): a
 * line
 *   XDG_DOCUMENTS_DIR="$HOME/Documents"
 * whose value is "$HOME/..." or an absolute path. Null when absent. */
static char* folder_from_user_dirs(const char* home, const char* key) {
  char* conf = xdg_var("XDG_CONFIG_HOME") ? qv_path(xdg_var("XDG_CONFIG_HOME"), "user-dirs.dirs", (char*)0)
                                          : qv_path(home, ".config", "user-dirs.dirs", (char*)0);
  if (!conf) return NULL;
  char* text = NULL;
  int bad = qv_read_text(conf, &text) != QV_OK;
  free(conf);
  if (bad) return NULL;
  char* found = NULL;
  const char* line = text;
  const size_t key_len = strlen(key);
  while (*line) {
    const char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    const char* q = line;
    while (q < end && (*q == ' ' || *q == '\t')) q++;
    if ((size_t)(end - q) > key_len && memcmp(q, key, key_len) == 0) {
      q += key_len;
      /* Value up to the closing quote, with shell backslash escapes. */
      size_t cap = (size_t)(end - q) + 1;
      char* raw = (char*)malloc(cap);
      if (!raw) break;
      size_t n = 0;
      int closed = 0;
      while (q < end) {
        if (*q == '\\' && q + 1 < end) {
          raw[n++] = q[1];
          q += 2;
          continue;
        }
        if (*q == '"') {
          closed = 1;
          break;
        }
        raw[n++] = *q++;
      }
      raw[n] = 0;
      free(found);
      found = NULL;
      if (closed) {
        if (strncmp(raw, "$HOME", 5) == 0 && (raw[5] == '/' || raw[5] == 0))
          found = qv_path(home, raw + 5, (char*)0);
        else if (raw[0] == '/')
          found = qv_strdup(raw);
      }
      free(raw);
    }
    if (!*end) break;
    line = end + 1;
  }
  free(text);
  if (found) {
    char* norm = qv_norm_slashes(found);
    free(found);
    found = norm;
  }
  return found;
}

char* qv_documents_dir(void) {
  const char* home = home_dir();
  if (!home) return NULL;
  char* docs = folder_from_user_dirs(home, "XDG_DOCUMENTS_DIR=\"");
  if (docs) return docs;
  return qv_path(home, "Documents", (char*)0);
}

static int is_folder(const char* p) {
  struct stat st;
  return p && stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

char* qv_downloads_dir(void) {
  const char* home = home_dir();
  if (!home) return NULL;
  char* named = folder_from_user_dirs(home, "XDG_DOWNLOAD_DIR=\"");
  if (is_folder(named)) return named;
  free(named);
  char* usual = qv_path(home, "Downloads", (char*)0);
  if (is_folder(usual)) return usual;
  free(usual);
  return qv_strdup(home);
}

char* qv_kiv_data_dir(void) { return xdg_path("XDG_DATA_HOME", ".local/share", "DovraneKiv"); }

/* The folder p (not a link) belongs to this user; with strict, group and
 * others lose every right on it. */
static int own_folder(const char* p, int strict) {
  struct stat st;
  if (lstat(p, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  if (st.st_uid != geteuid()) return 0;
  if (strict && (st.st_mode & 077) != 0 && chmod(p, 0700) != 0) return 0;
  return 1;
}

char* qv_kiv_data_dir_make(void) {
  char* p = qv_kiv_data_dir();
  if (!p) return NULL;
  if (qv_mkdir_p_mode(p, 0700) != QV_OK || !own_folder(p, 0)) {
    free(p);
    return NULL;
  }
  return p;
}

char* qv_private_temp_dir(void) {
  char* p = xdg_path("XDG_CACHE_HOME", ".cache", "DovraneKiv/tmp");
  if (!p) return NULL;
  if (qv_mkdir_p_mode(p, 0700) != QV_OK || !own_folder(p, 1)) {
    free(p);
    return NULL;
  }
  return p;
}
