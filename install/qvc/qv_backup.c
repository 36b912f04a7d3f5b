/* The install backup, the suite family of AddOns folders and the guide-engine
 * case of a game version folder. */
#define _GNU_SOURCE
#include "install/qvc/qv_backup.h"

#include "install/qvc/qv_lock.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

void qv_leaf_name(const char* path, char* buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!path) return;
  const char* leaf = qv_leaf(path);
  size_t n = strlen(leaf);
  while (n > 0 && leaf[n - 1] == '/') n--;
  if (n >= size) n = size - 1;
  memcpy(buf, leaf, n);
  buf[n] = 0;
}

static int cmp_str(const void* a, const void* b) { return strcmp(*(const char* const*)a, *(const char* const*)b); }

void qv_our_folders(const char* addons_dir, qv_list* out) {
  if (!addons_dir || !out) return;
  qv_list names = {0};
  if (qv_list_dir(addons_dir, &names) == QV_OK) {
    for (int i = 0; i < names.count; i++) {
      const char* n = names.items[i];
      if (!qv_name_starts(n, "Thandrel") && !qv_name_starts(n, "DovraneSuite")) continue;
      char* p = qv_path(addons_dir, n, (char*)0);
      if (p && qv_is_dir(p)) qv_list_add(out, n);
      free(p);
    }
  }
  qv_list_free(&names);
}

int qv_guide_mode(const char* flavor_dir, char guide_char) {
  if (guide_char == 0 || !flavor_dir) return 0;
  char leaf[256];
  qv_leaf_name(flavor_dir, leaf, sizeof leaf);
  if (strcmp(leaf, "_classic_era_") == 0) return 0;
  char* lodemark = qv_path(flavor_dir, "Interface", "AddOns", "Lodemark", (char*)0);
  if (!lodemark) return 1;
  int mode;
  if (!qv_exists(lodemark))
    mode = 3;
  else if (qv_is_dir(lodemark) && qv_is_standin_named(lodemark, "Lodemark"))
    mode = 2;
  else
    mode = 1;
  free(lodemark);
  return mode;
}

/* 1 when the name begins with the shape of a time stamp
 * "YYYY-MM-DD_HH-MM-SS" (anything may follow). */
static int stamp_shaped(const char* n) {
  static const char shape[] = "dddd-dd-dd_dd-dd-dd";
  for (int i = 0; i < 19; i++) {
    char c = n[i];
    if (c == 0) return 0;
    if (shape[i] == 'd' ? (c < '0' || c > '9') : c != shape[i]) return 0;
  }
  return 1;
}

static int ends_with(const char* s, const char* tail) {
  size_t n = strlen(s), m = strlen(tail);
  return n >= m && strcmp(s + n - m, tail) == 0;
}

/* s followed by tail (heap); null when memory runs out. */
static char* with_tail(const char* s, const char* tail) {
  size_t n = strlen(s) + strlen(tail) + 1;
  char* out = (char*)malloc(n);
  if (out) snprintf(out, n, "%s%s", s, tail);
  return out;
}

bool qv_backup_named(const char* name) {
  if (!name || !stamp_shaped(name)) return false;
  const char* p = name + 19;
  if (*p == 0) return true;
  if (*p != '_' || p[1] < '0' || p[1] > '9') return false;
  for (p++; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

bool qv_backup_whole(const char* backup_root, const char* name) {
  if (!backup_root || !name || !stamp_shaped(name) || ends_with(name, QV_BACKUP_MAKING) ||
      ends_with(name, QV_BACKUP_REMOVING))
    return false;
  char* dir = qv_path(backup_root, name, (char*)0);
  char* note = dir ? qv_path(dir, QV_BACKUP_NOTE, (char*)0) : NULL;
  struct stat st;
  const bool whole = dir && note && qv_is_dir(dir) && lstat(note, &st) == 0 && S_ISREG(st.st_mode);
  free(dir);
  free(note);
  return whole;
}

/* Removes one whole backup: first out of the count by a rename to its
 * ".removing" name (which the start-up sweep finishes when this stops
 * halfway), then everything in it, then the root synced, so a power cut
 * brings back neither a half-removed folder under a name that counts nor a
 * removed one. A name the sweep would not know again is removed in place. */
static void remove_backup(const char* root, const char* name) {
  char* p = qv_path(root, name, (char*)0);
  if (!p) return;
  char* removing = qv_backup_named(name) ? with_tail(p, QV_BACKUP_REMOVING) : NULL;
  if (removing) (void)qv_rmtree(removing); /* left by a removal that stopped */
  if (removing && qv_rename(p, removing) == QV_OK)
    (void)qv_rmtree(removing);
  else
    (void)qv_rmtree(p);
  qv_sync_dir(root);
  free(removing);
  free(p);
}

/* Keeps the newest QV_BACKUPS_KEPT whole backups. Only whole ones count
 * (qv_backup_whole), so a broken folder never takes the place of a whole
 * one; the sweep of unfinished backups (qv_leftovers.h) deals with those. */
static void prune(const char* root) {
  qv_list names = {0};
  if (qv_list_dir(root, &names) != QV_OK) {
    qv_list_free(&names);
    return;
  }
  qv_list found = {0};
  for (int i = 0; i < names.count; i++)
    if (qv_backup_whole(root, names.items[i])) qv_list_add(&found, names.items[i]);
  if (found.count > QV_BACKUPS_KEPT) {
    qsort(found.items, (size_t)found.count, sizeof(char*), cmp_str);
    for (int i = 0; i < found.count - QV_BACKUPS_KEPT; i++) remove_backup(root, found.items[i]);
  }
  qv_list_free(&found);
  qv_list_free(&names);
}

/* Copies the suite family (and the stand-in "Lodemark" where the install
 * will move it) and the "WTF" folder of one game version folder into
 * backup/L. 0 on success. */
static int back_up_flavor(const char* flavor_dir, const char* backup, const char* leaf, char guide_char, char* failed,
                          size_t failed_size) {
  int bad = 0;
  char* dest = qv_path(backup, leaf, "AddOns", (char*)0);
  char* addons = qv_path(flavor_dir, "Interface", "AddOns", (char*)0);
  char* wtf = qv_path(flavor_dir, "WTF", (char*)0);
  char* wtf_dest = qv_path(backup, leaf, "WTF", (char*)0);
  if (!dest || !addons || !wtf || !wtf_dest || qv_mkdir_p(dest) != QV_OK) bad = 1;
  if (!bad && qv_is_dir(addons)) {
    qv_list names = {0};
    qv_our_folders(addons, &names);
    if (qv_guide_mode(flavor_dir, guide_char) == 2) qv_list_add(&names, "Lodemark");
    for (int i = 0; i < names.count && !bad; i++) {
      char* s = qv_path(addons, names.items[i], (char*)0);
      char* t = qv_path(dest, names.items[i], (char*)0);
      bad = !s || !t || qv_copy_tree_named(s, t, failed, failed_size) != QV_OK;
      free(s);
      free(t);
    }
    qv_list_free(&names);
  }
  if (!bad && qv_is_dir(wtf)) bad = qv_copy_tree_named(wtf, wtf_dest, failed, failed_size) != QV_OK;
  free(dest);
  free(addons);
  free(wtf);
  free(wtf_dest);
  return bad;
}

/* Claims a new backup under root for the stamp, as its ".making" folder:
 * the name is the stamp itself, or the stamp with "_2", "_3" ... when that
 * name, or its ".making" folder, is taken. The ".making" folder is made
 * exclusively, so two installs never share one. Returns the backup's own
 * path (the folder is that path with ".making"); null when none can be
 * made. */
static char* claim_folder(const char* root, const char* stamp) {
  for (int n = 1; n < 100000; n++) {
    char name[96];
    if (n == 1)
      snprintf(name, sizeof name, "%s", stamp);
    else
      snprintf(name, sizeof name, "%s_%d", stamp, n);
    char* p = qv_path(root, name, (char*)0);
    char* making = p ? with_tail(p, QV_BACKUP_MAKING) : NULL;
    if (!making) {
      free(p);
      return NULL;
    }
    int e = EEXIST;
    if (!qv_exists(p)) e = mkdir(making, 0777) == 0 ? 0 : errno;
    free(making);
    if (e == 0) return p;
    free(p);
    if (e != EEXIST) return NULL;
  }
  return NULL;
}

/* Copies every version folder into the ".making" folder, writes the note,
 * puts it all on the disk and shows it under the backup's own name. 0 on
 * success; else the message is in err (and the ".making" folder is left for
 * the caller to remove). */
static int make_and_show(const qv_list* flavor_dirs, const char* making, const char* backup, const char* stamp,
                         const char* game_root, const char* version, const char* guide_version, char* err,
                         size_t size) {
  int count = flavor_dirs ? flavor_dirs->count : 0;
  for (int i = 0; i < count; i++) {
    char leaf[256];
    qv_leaf_name(flavor_dirs->items[i], leaf, sizeof leaf);
    char failed[1024] = "";
    if (back_up_flavor(flavor_dirs->items[i], making, leaf, guide_version ? guide_version[0] : 0, failed,
                       sizeof failed) != 0) {
      if (failed[0])
        qv_put_err(err, size, "could not copy the old add-on and settings of %s (%s)", leaf, failed);
      else
        qv_put_err(err, size, "could not copy the old add-on and settings of %s", leaf);
      return 1;
    }
  }

  char note[1536];
  int n = snprintf(note, sizeof note, "Dovrane Suite %s installed on %s\nWoW folder: %s\n", version ? version : "",
                   stamp, game_root ? game_root : "");
  size_t len = n < 0 ? 0 : ((size_t)n >= sizeof note ? sizeof note - 1 : (size_t)n);
  char* note_path = qv_path(making, QV_BACKUP_NOTE, (char*)0);
  const int written = note_path && qv_write_bytes(note_path, note, len) == QV_OK;
  free(note_path);
  if (!written) {
    qv_put_err(err, size, "could not write into %s", backup);
    return 1;
  }
  /* The copies were written without a sync each: one sync of their file
   * system puts them and the new folders on the disk before the backup is
   * shown, and so before the install changes anything (qv_txn.c,
   * invariant 8). */
  if (qv_sync_fs(making) != QV_OK) {
    qv_put_err(err, size, "could not save %s to the disk: %s", backup, strerror(errno));
    return 1;
  }
  if (qv_rename(making, backup) != QV_OK) {
    qv_put_err(err, size, "could not make %s", backup);
    return 1;
  }
  qv_sync_parent(backup);
  return 0;
}

/* The backup is made under its ".making" name, which nothing counts and the
 * start-up sweep removes (qv_sweep_backup_leftovers); every file in it is
 * put on the disk, then it is shown under its own name by one rename and the
 * backup root synced. So a folder under a backup's name is always whole:
 * an install stopped halfway through its backup leaves only a ".making"
 * folder. Makers and the sweep hold the backup root's lock meanwhile, and
 * the pruning runs under it too, after the new backup is shown. */
char* qv_make_backup(const qv_list* flavor_dirs, const char* backup_root, const char* game_root, const char* version,
                     const char* guide_version, char* err, size_t size) {
  if (!backup_root || !*backup_root) {
    qv_put_err(err, size, "could not make %s", backup_root ? backup_root : "");
    return NULL;
  }
  char* stamp = qv_time_stamp();
  if (!stamp) {
    qv_put_err(err, size, "could not make %s", backup_root);
    return NULL;
  }
  const int lock = qv_mkdir_p(backup_root) == QV_OK ? qv_lock_root_wait(backup_root, qv_plans_lock_wait_ms()) : -1;
  char* backup = lock >= 0 ? claim_folder(backup_root, stamp) : NULL;
  char* making = backup ? with_tail(backup, QV_BACKUP_MAKING) : NULL;
  char* made = NULL;
  if (!making) {
    char* want = qv_path(backup_root, stamp, (char*)0);
    qv_put_err(err, size, "could not make %s", want ? want : backup_root);
    free(want);
  } else if (make_and_show(flavor_dirs, making, backup, stamp, game_root, version, guide_version, err, size) != 0) {
    (void)qv_rmtree(making);
  } else {
    prune(backup_root);
    made = backup;
    backup = NULL;
  }
  qv_unlock_root(lock);
  free(making);
  free(backup);
  free(stamp);
  return made;
}
