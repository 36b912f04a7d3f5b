/* The add-on files the library reads: a ".toc" file's version line and the
 * stand-in folder test. */
#define _GNU_SOURCE
#include "install/qvc/qv_base.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- add-on files ------------------------------------------------------- */

static int blank(char c) { return c == ' ' || c == '\t'; }

/* The first "## Version:" line decides: if its value is empty the result is QV_FAILED, and later
   lines are not tried. The name is matched with its case. When no such line exists, buf is left
   untouched. */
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
        /* The value ends at a blank, at a carriage return or after size - 1 characters, so "##
           Version: 1.2 beta" gives "1.2". */
        size_t n = 0;
        while (q < end && !blank(*q) && *q != '\r' && n + 1 < size) buf[n++] = *q++;
        buf[n] = 0;
        result = n > 0 ? QV_OK : QV_FAILED;
        free(text);
        return result;
      }
    }
    /* On a last line without a line feed, end is the terminator; stepping past it would read
       outside the text. */
    if (!*end) break;
    line = end + 1;
  }
  free(text);
  return QV_FAILED;
}

/* Looks for a line such as "## X-Dovrane-StandIn: 1". A marker line with another value does not
   end the search; a later one may still match. */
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
            /* Only blanks and a carriage return may follow the digit, so "10" and "1 x" do not
               count. */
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
  /* The buffer holds a name of up to 123 characters with ".toc" and the terminator. A longer one
     is refused, since a cut name would point at another file. */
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

/* The marker is read from "Thandrel.toc", whatever the folder itself is called. */
bool qv_is_standin(const char* dir) { return qv_is_standin_named(dir, "Thandrel"); }
