/* The install backup, the suite family of AddOns folders and the guide-engine
 * case of a game version folder. */
#define _GNU_SOURCE
#include "install/qvc/qv_backup.h"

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

static void prune(const char* root) {
  qv_list names = {0};
  if (qv_list_dir(root, &names) != QV_OK) {
    qv_list_free(&names);
    return;
  }
  qv_list found = {0};
  for (int i = 0; i < names.count; i++) {
    if (!stamp_shaped(names.items[i])) continue;
    char* p = qv_path(root, names.items[i], (char*)0);
    if (p && qv_is_dir(p)) qv_list_add(&found, names.items[i]);
    free(p);
  }
  if (found.count > QV_BACKUPS_KEPT) {
    qsort(found.items, (size_t)found.count, sizeof(char*), cmp_str);
    for (int i = 0; i < found.count - QV_BACKUPS_KEPT; i++) {
      char* p = qv_path(root, found.items[i], (char*)0);
      if (p) (void)qv_rmtree(p);
      free(p);
    }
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

/* Claims a new backup folder under root for the stamp: the stamp itself, or
 * the stamp with "_2", "_3" ... when that name is taken. The folder is made
 * exclusively, so two installs never share one. Null when none can be made. */
static char* claim_folder(const char* root, const char* stamp) {
  if (qv_mkdir_p(root) != QV_OK) return NULL;
  for (int n = 1; n < 100000; n++) {
    char name[96];
    if (n == 1)
      snprintf(name, sizeof name, "%s", stamp);
    else
      snprintf(name, sizeof name, "%s_%d", stamp, n);
    char* p = qv_path(root, name, (char*)0);
    if (!p) return NULL;
    if (mkdir(p, 0777) == 0) return p;
    int e = errno;
    free(p);
    if (e != EEXIST) return NULL;
  }
  return NULL;
}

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
  char* backup = claim_folder(backup_root, stamp);
  if (!backup) {
    char* want = qv_path(backup_root, stamp, (char*)0);
    qv_put_err(err, size, "could not make %s", want ? want : backup_root);
    free(want);
    free(stamp);
    return NULL;
  }

  int count = flavor_dirs ? flavor_dirs->count : 0;
  for (int i = 0; i < count; i++) {
    char leaf[256];
    qv_leaf_name(flavor_dirs->items[i], leaf, sizeof leaf);
    char failed[1024] = "";
    if (back_up_flavor(flavor_dirs->items[i], backup, leaf, guide_version ? guide_version[0] : 0, failed,
                       sizeof failed) != 0) {
      if (failed[0])
        qv_put_err(err, size, "could not copy the old add-on and settings of %s (%s)", leaf, failed);
      else
        qv_put_err(err, size, "could not copy the old add-on and settings of %s", leaf);
      (void)qv_rmtree(backup);
      free(backup);
      free(stamp);
      return NULL;
    }
  }

  char note[1536];
  int n = snprintf(note, sizeof note, "Dovrane Suite %s installed on %s\nWoW folder: %s\n", version ? version : "",
                   stamp, game_root ? game_root : "");
  size_t len = n < 0 ? 0 : ((size_t)n >= sizeof note ? sizeof note - 1 : (size_t)n);
  char* note_path = qv_path(backup, "About this backup.txt", (char*)0);
  if (!note_path || qv_write_bytes(note_path, note, len) != QV_OK) {
    qv_put_err(err, size, "could not write into %s", backup);
    free(note_path);
    (void)qv_rmtree(backup);
    free(backup);
    free(stamp);
    return NULL;
  }
  free(note_path);
  /* The copies were written without a sync each: one sync of their file
   * system puts them and the new folders on the disk before the install
   * changes anything (qv_txn.c, invariant 8). */
  if (qv_sync_fs(backup) != QV_OK) {
    qv_put_err(err, size, "could not save %s to the disk: %s", backup, strerror(errno));
    (void)qv_rmtree(backup);
    free(backup);
    free(stamp);
    return NULL;
  }
  free(stamp);

  prune(backup_root);
  return backup;
}
