/* Leftovers of stopped writes: which are whose, and their removal. */
#define _GNU_SOURCE
#include "install/qvc/qv_leftovers.h"

#include "install/qvc/qv_backup.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_lock.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n > m && strcmp(s + n - m, tail) == 0;
}

/* Whether a temporary file name that carries its maker's process id
 * belongs to a process that is gone: a whole-file write's
 * "<name>.kiv-new<pid>-<n>", or the installer's writability probe
 * ".thandrel-write-test-<pid>". */
static int temp_owner(const char* name, long* owner) {
  static const char kProbe[] = ".thandrel-write-test-";
  const char* p = strstr(name, ".kiv-new");
  char tail = '-';
  if (p) {
    p += 8;
  } else if (strncmp(name, kProbe, sizeof kProbe - 1) == 0) {
    p = name + sizeof kProbe - 1;
    tail = 0;
  } else {
    return 0;
  }
  char* end = NULL;
  long pid = strtol(p, &end, 10);
  if (end == p || !end || *end != tail || pid <= 0) return 0;
  *owner = pid;
  return 1;
}

/* Whether the temporary file's maker is gone. Seen by process id only: a
 * process of another process namespace is not seen, so folders whose writers
 * hold a lock are swept under that lock instead (qv_sweep_locked_write_leftovers). */
static int dead_writer(const char* name) {
  long pid = 0;
  if (!temp_owner(name, &pid)) return 0;
  if ((pid_t)pid == getpid()) return 0;
  return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

int qv_sweep_locked_write_leftovers(const char* dir, const qv_ui* ui) {
  int said = 0;
  qv_list names = {0};
  if (!dir || qv_list_dir(dir, &names) != QV_OK) {
    qv_list_free(&names);
    return 0;
  }
  for (int i = 0; i < names.count; i++) {
    const char* name = names.items[i];
    long pid = 0;
    /* This process's own writers are spared as everywhere. */
    if (!temp_owner(name, &pid) || (pid_t)pid == getpid()) continue;
    char* p = qv_path(dir, name, (char*)0);
    struct stat st;
    if (p && lstat(p, &st) == 0 && S_ISREG(st.st_mode) && unlink(p) == 0) {
      qv_sayf(ui, "removed %s, left by a write that was stopped", p);
      said++;
    }
    free(p);
  }
  qv_list_free(&names);
  return said;
}

static int saved_vars_temp(const char* name) { return ends_with(name, ".qv-new") || ends_with(name, ".qv-restore"); }

int qv_sweep_write_leftovers(const char* dir, int depth, const qv_ui* ui) {
  int said = 0;
  qv_list names = {0};
  if (!dir || qv_list_dir(dir, &names) != QV_OK) {
    qv_list_free(&names);
    return 0;
  }
  /* The saved-variables writer's lock on this folder, taken only when there
   * is something of its kind to remove. */
  int folder_lock = -1, lock_tried = 0;
  for (int i = 0; i < names.count; i++) {
    const char* name = names.items[i];
    char* p = qv_path(dir, name, (char*)0);
    struct stat st;
    if (p && lstat(p, &st) == 0) {
      if (S_ISREG(st.st_mode) && dead_writer(name)) {
        if (unlink(p) == 0) {
          qv_sayf(ui, "removed %s, left by a write that was stopped", p);
          said++;
        }
      } else if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && saved_vars_temp(name)) {
        if (!lock_tried) {
          lock_tried = 1;
          folder_lock = qv_lock_root(dir);
        }
        if (folder_lock >= 0 && unlink(p) == 0) {
          qv_sayf(ui, "removed %s, left by a write that was stopped", p);
          said++;
        }
      } else if (S_ISDIR(st.st_mode) && depth > 0) {
        said += qv_sweep_write_leftovers(p, depth - 1, ui);
      }
    }
    free(p);
  }
  qv_unlock_root(folder_lock);
  qv_list_free(&names);
  return said;
}

/* Whether name is one the program gives a stamped folder it is making or
 * removing: "sv-", "snap-", "plans-" or nothing (an install backup), the
 * stamp "YYYY-MM-DD_HH-MM-SS", maybe "_" and a number, then ".making" or
 * ".removing". Anything else in the backup root (a player's own
 * "photos.removing") is never touched. */
static int unfinished_folder(const char* name) {
  static const char* const kPrefixes[] = {"sv-", "snap-", "plans-", ""};
  static const char kStamp[] = "9999-99-99_99-99-99";
  const char* p = NULL;
  for (size_t i = 0; i < sizeof kPrefixes / sizeof kPrefixes[0] && !p; i++)
    if (strncmp(name, kPrefixes[i], strlen(kPrefixes[i])) == 0) p = name + strlen(kPrefixes[i]);
  if (!p) return 0;
  for (size_t i = 0; i < sizeof kStamp - 1; i++, p++) {
    if (kStamp[i] == '9' ? (*p < '0' || *p > '9') : *p != kStamp[i]) return 0;
  }
  if (*p == '_' && p[1] >= '0' && p[1] <= '9') {
    p++;
    while (*p >= '0' && *p <= '9') p++;
  }
  return strcmp(p, QV_BACKUP_MAKING) == 0 || strcmp(p, QV_BACKUP_REMOVING) == 0;
}

/* Whether root/name is an install backup an earlier release left unfinished:
 * it made the backup straight under its own name and wrote the note last,
 * so an install stopped while copying left a folder of the backup's name
 * without the note. Only a real folder of exactly that name that holds
 * nothing but real folders of game versions ("_classic_era_", "_forever_")
 * is taken for one; anything else is left alone. */
static int partial_install_backup(const char* root, const char* name) {
  if (!qv_backup_named(name)) return 0;
  char* dir = qv_path(root, name, (char*)0);
  char* note = dir ? qv_path(dir, QV_BACKUP_NOTE, (char*)0) : NULL;
  struct stat st;
  int partial = dir && note && lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && lstat(note, &st) != 0 && errno == ENOENT;
  qv_list names = {0};
  if (partial && qv_list_dir(dir, &names) != QV_OK) partial = 0;
  for (int i = 0; i < names.count && partial; i++) {
    char* p = qv_path(dir, names.items[i], (char*)0);
    partial = p && (strcmp(names.items[i], "_classic_era_") == 0 || strcmp(names.items[i], "_forever_") == 0) &&
              lstat(p, &st) == 0 && S_ISDIR(st.st_mode);
    free(p);
  }
  qv_list_free(&names);
  free(note);
  free(dir);
  return partial;
}

int qv_sweep_backup_leftovers(const char* backup_root, const qv_ui* ui) {
  int said = 0;
  qv_list names = {0};
  if (!backup_root || qv_list_dir(backup_root, &names) != QV_OK) {
    qv_list_free(&names);
    return 0;
  }
  int lock = -1;
  for (int i = 0; i < names.count; i++) {
    const char* name = names.items[i];
    if (!unfinished_folder(name) && !partial_install_backup(backup_root, name)) continue;
    if (lock < 0) {
      lock = qv_lock_root(backup_root);
      if (lock < 0) break; /* being made or removed right now */
      /* Looked at again under the lock: its maker may have finished it
       * meanwhile. */
      if (!unfinished_folder(name) && !partial_install_backup(backup_root, name)) continue;
    }
    char* p = qv_path(backup_root, name, (char*)0);
    if (p && qv_exists(p) && qv_rmtree(p) == QV_OK) {
      qv_sayf(ui, "removed %s, left unfinished by a backup that was stopped", p);
      said++;
    }
    free(p);
  }
  qv_unlock_root(lock);
  qv_list_free(&names);
  return said;
}
