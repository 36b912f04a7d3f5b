/* The install transaction: stage, swap, verify, undo and commit. */
#define _GNU_SOURCE
#include "install/qvc/qv_txn.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

qv_list ds_kept;

static const char kLanguages[] = "DovraneSuite_Languages";
static const char kLodemark[] = "Lodemark";

/* Attempts at a free hidden folder name before giving up. */
#define CLAIM_TRIES 1000

/* ---- the test hook and the disk changes that pass through it ------------ */

static qv_txn_hook_fn g_hook;
static void* g_hook_ctx;

void qv_txn_set_hook(qv_txn_hook_fn hook, void* hook_ctx) {
  g_hook = hook;
  g_hook_ctx = hook_ctx;
}

static int refused(const char* op, const char* path, const char* path2) {
  if (g_hook && g_hook(g_hook_ctx, op, path, path2)) {
    errno = EIO;
    return 1;
  }
  return 0;
}

static int txn_rename(const char* from, const char* to) {
  if (refused("rename", from, to)) return 1;
  return qv_rename(from, to);
}

static int txn_rmtree(const char* p) {
  if (refused("remove", p, NULL)) return 1;
  return qv_rmtree(p);
}

static int txn_mkdir_p(const char* p) {
  if (refused("mkdir", p, NULL)) return 1;
  return qv_mkdir_p(p);
}

/* Creates one folder that must not exist yet (never through a link). */
static int txn_mkdir_new(const char* p) {
  if (refused("mkdir", p, NULL)) return 1;
  return mkdir(p, 0700) != 0;
}

/* ---- small helpers ------------------------------------------------------- */

void qv_make_stamp(char* buf, size_t size) {
  if (!buf || size == 0) return;
  snprintf(buf, size, "%lx%lx", (unsigned long)time(NULL), (unsigned long)rand());
}

void sayf(const qv_ui* ui, const char* fmt, ...) {
  if (!ui || !ui->say || !fmt) return;
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  ui->say(ui->ctx, line);
}

int fail_at(const qv_ctx* ctx, const char* step, const char* flavor_dir) {
  if (!ctx || !ctx->fail_at || !*ctx->fail_at || !step) return 0;
  char leaf[256];
  qv_leaf_name(flavor_dir, leaf, sizeof leaf);
  /* Both candidates are cut to 159 bytes, as the hook has always done. */
  char alone[160], with[160];
  snprintf(alone, sizeof alone, "%s", step);
  int n = snprintf(with, sizeof with, "%s:", step);
  if (n > 0 && (size_t)n < sizeof with) snprintf(with + n, sizeof with - (size_t)n, "%.158s", leaf);
  return strcmp(ctx->fail_at, alone) == 0 || strcmp(ctx->fail_at, with) == 0;
}

/* addons/".thandrel-<kind>-<stamp>", with "-<n>" after the stamp from the
 * second attempt on. */
static char* hidden_path(const char* addons, const char* kind, const char* stamp, int n) {
  char name[96];
  if (n <= 1) snprintf(name, sizeof name, ".thandrel-%s-%s", kind, stamp);
  else snprintf(name, sizeof name, ".thandrel-%s-%s-%d", kind, stamp, n);
  return qv_path(addons, name, (char*)0);
}

static int exists_in(const char* dir, const char* name) {
  char* p = qv_path(dir, name, (char*)0);
  int r = p && qv_exists(p);
  free(p);
  return r;
}

static int is_dir_in(const char* dir, const char* name) {
  char* p = qv_path(dir, name, (char*)0);
  int r = p && qv_is_dir(p);
  free(p);
  return r;
}

static int rename_between(const char* from_dir, const char* to_dir, const char* name) {
  char* s = qv_path(from_dir, name, (char*)0);
  char* t = qv_path(to_dir, name, (char*)0);
  int bad = !s || !t || txn_rename(s, t) != 0;
  free(s);
  free(t);
  return bad;
}

static void remove_in(const char* dir, const char* name) {
  char* p = qv_path(dir, name, (char*)0);
  if (p && qv_exists(p)) (void)txn_rmtree(p);
  free(p);
}

static qv_journal_entry* last_entry(qv_journal* j) {
  return (j && j->count > 0) ? &j->entries[j->count - 1] : NULL;
}

/* The stamp the entry's hidden folders were named with, recovered from its
 * staging folder's name (".thandrel-new-" + stamp [+ "-n"]). */
static const char* entry_stamp(const qv_journal_entry* e) {
  if (!e->new_dir) return NULL;
  const char* leaf = qv_leaf(e->new_dir);
  return strncmp(leaf, ".thandrel-new-", 14) == 0 ? leaf + 14 : NULL;
}

/* ---- stage ----------------------------------------------------------------- */

int qv_stage_flavor(const qv_ctx* ctx, const qv_payload* payload, const char* flavor_dir,
                    const char* stamp, qv_journal* journal, char* err, size_t size) {
  if (!ctx || !payload || !flavor_dir || !*flavor_dir || !stamp || !journal) {
    qv_put_err(err, size, "%s", "could not make the AddOns folder");
    return 1;
  }
  qv_journal_entry* grown = (qv_journal_entry*)realloc(
      journal->entries, (size_t)(journal->count + 1) * sizeof(qv_journal_entry));
  if (!grown) {
    qv_put_err(err, size, "%s", "could not make the AddOns folder");
    return 1;
  }
  journal->entries = grown;
  qv_journal_entry* e = &journal->entries[journal->count++];
  memset(e, 0, sizeof *e);
  e->addons_dir = qv_path(flavor_dir, "Interface", "AddOns", (char*)0);
  if (!e->addons_dir || txn_mkdir_p(e->addons_dir) != 0) {
    qv_put_err(err, size, "%s", "could not make the AddOns folder");
    return 1;
  }

  /* The staging folder is made exclusively, under a name whose parking twin
   * is free too; a name in use (another install in the same second, with
   * the same stamp) is never shared, so undo and commit only ever touch
   * this install's own hidden folders. The parking folder is claimed at the
   * swap. */
  for (int n = 1; n <= CLAIM_TRIES && !e->new_dir; n++) {
    char* np = hidden_path(e->addons_dir, "new", stamp, n);
    char* op = hidden_path(e->addons_dir, "old", stamp, n);
    if (!np || !op) {
      free(np);
      free(op);
      break;
    }
    if (!qv_exists(op)) {
      if (txn_mkdir_new(np) == 0) {
        e->new_dir = np;
        np = NULL;
      } else if (errno != EEXIST) {
        free(np);
        free(op);
        break;
      }
    }
    free(np);
    free(op);
  }
  if (!e->new_dir) {
    qv_put_err(err, size, "%s", "could not make the AddOns folder");
    return 1;
  }

  if (refused("stage", e->new_dir, NULL)) {
    qv_put_err(err, size, "could not copy %s", QV_FOLDERS[0]);
    return 1;
  }
  if (!payload->stage || payload->stage(payload->ctx, e->new_dir, err, size) != 0) return 1;

  char guide[64] = "";
  char* toc = qv_path(e->new_dir, "DovraneSuite", "GuideEngine", "DovraneGuide", "DovraneGuide.toc",
                      (char*)0);
  if (toc && !qv_toc_version(toc, guide, sizeof guide)) guide[0] = 0;
  free(toc);
  e->mode = ds_mode(flavor_dir, guide[0]);

  if (e->mode == 1) {
    char leaf[256];
    qv_leaf_name(flavor_dir, leaf, sizeof leaf);
    qv_list_add(&ds_kept, leaf);
  }
  if (e->mode == 0) remove_in(e->new_dir, kLanguages);

  if (fail_at(ctx, "copy", flavor_dir)) {
    qv_put_err(err, size, "%s", "simulated failure while copying (test)");
    return 1;
  }
  return 0;
}

/* ---- swap ------------------------------------------------------------------ */

int qv_swap_flavor(qv_journal* journal, char* err, size_t size) {
  qv_journal_entry* e = last_entry(journal);
  if (!e || !e->addons_dir || !e->new_dir) {
    qv_put_err(err, size, "%s", "could not make a place for the old add-on");
    return 1;
  }

  /* The parking folder: made exclusively, with the staging folder's suffix
   * when that name is still free. */
  const char* stamp = entry_stamp(e);
  for (int n = 1; n <= CLAIM_TRIES && stamp && !e->old_dir; n++) {
    /* The recovered stamp already carries the staging folder's "-n"; a
     * further "-n" is added only when that parking name was taken meanwhile. */
    char* op = hidden_path(e->addons_dir, "old", stamp, n);
    if (!op) break;
    if (txn_mkdir_new(op) == 0) {
      e->old_dir = op;
    } else {
      int again = errno == EEXIST;
      free(op);
      if (!again) break;
    }
  }
  if (!e->old_dir) {
    qv_put_err(err, size, "%s", "could not make a place for the old add-on");
    return 1;
  }

  qv_list family = {0};
  our_folders(e->addons_dir, &family);
  for (int i = 0; i < family.count; i++) {
    const char* name = family.items[i];
    if (qv_name_eq(name, "DovraneSuite_Data") || qv_name_eq(name, "Thandrel_Data")) continue;
    if (rename_between(e->addons_dir, e->old_dir, name)) {
      qv_put_err(err, size, "could not move the old %s aside (is something using it?)", name);
      qv_list_free(&family);
      return 1;
    }
  }
  qv_list_free(&family);

  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    if (rename_between(e->new_dir, e->addons_dir, QV_FOLDERS[i])) {
      qv_put_err(err, size, "could not put %s in place", QV_FOLDERS[i]);
      return 1;
    }
    qv_list_add(&e->placed, QV_FOLDERS[i]);
  }

  if (e->mode == 2) {
    if (exists_in(e->addons_dir, kLodemark) && rename_between(e->addons_dir, e->old_dir, kLodemark)) {
      qv_put_err(err, size, "could not move the old %s folder aside (is something using it?)", kLodemark);
      return 1;
    }
    qv_list_add(&e->moved, kLodemark);
  }

  if (is_dir_in(e->new_dir, kLanguages)) {
    if (rename_between(e->new_dir, e->addons_dir, kLanguages)) {
      qv_put_err(err, size, "could not put %s in place", kLanguages);
      return 1;
    }
    qv_list_add(&e->placed, kLanguages);
  }
  return 0;
}

/* ---- verify ---------------------------------------------------------------- */

/* The version and file-count tests of one installed folder. */
static int verify_folder(const qv_ctx* ctx, const qv_payload* payload, const char* addons,
                         const char* name, char* err, size_t size) {
  char toc_name[160];
  snprintf(toc_name, sizeof toc_name, "%s.toc", name);
  char* dir = qv_path(addons, name, (char*)0);
  char* toc = dir ? qv_path(dir, toc_name, (char*)0) : NULL;
  char got[64] = "";
  if (!toc || !qv_toc_version(toc, got, sizeof got)) got[0] = 0;
  free(toc);
  const char* want = ctx->version ? ctx->version : "";
  if (strcmp(got, want) != 0) {
    qv_put_err(err, size, "the installed %s reads '%s', not %s", name, got, want);
    free(dir);
    return 1;
  }
  int64_t expected = payload->count ? payload->count(payload->ctx, name) : -1;
  int64_t found = dir ? qv_count_files(dir) : -1;
  free(dir);
  if (expected < 0 || expected != found) {
    qv_put_err(err, size, "not every file of %s was copied", name);
    return 1;
  }
  return 0;
}

static int is_main_folder(const char* name) {
  for (int i = 0; i < QV_FOLDER_COUNT; i++)
    if (strcmp(name, QV_FOLDERS[i]) == 0) return 1;
  return 0;
}

int qv_verify_flavor(const qv_ctx* ctx, const qv_payload* payload, const char* flavor_dir,
                     qv_journal* journal, char* err, size_t size) {
  if (fail_at(ctx, "verify", flavor_dir)) {
    qv_put_err(err, size, "%s", "simulated failure while checking (test)");
    return 1;
  }
  qv_journal_entry* e = last_entry(journal);
  if (!ctx || !payload || !e || !e->addons_dir) {
    qv_put_err(err, size, "the installed %s reads '%s', not %s", QV_FOLDERS[0], "",
        ctx && ctx->version ? ctx->version : "");
    return 1;
  }
  for (int i = 0; i < QV_FOLDER_COUNT; i++)
    if (verify_folder(ctx, payload, e->addons_dir, QV_FOLDERS[i], err, size)) return 1;
  for (int i = 0; i < e->placed.count; i++) {
    if (is_main_folder(e->placed.items[i])) continue;
    if (verify_folder(ctx, payload, e->addons_dir, e->placed.items[i], err, size)) return 1;
  }
  char* thandrel = qv_path(e->addons_dir, "Thandrel", (char*)0);
  int standin = thandrel && is_standin_named(thandrel, "Thandrel");
  free(thandrel);
  if (!standin) {
    qv_put_err(err, size, "%s", "the installed Thandrel folder is not the stand-in");
    return 1;
  }
  if (e->moved.count > 0 && exists_in(e->addons_dir, kLodemark)) {
    qv_put_err(err, size, "the old %s folder is still there", kLodemark);
    return 1;
  }
  return 0;
}

/* ---- undo, commit, free -------------------------------------------------- */

static void undo_entry(qv_journal_entry* e, const qv_ui* ui) {
  if (!e->addons_dir) return;
  for (int i = 0; i < e->placed.count; i++) remove_in(e->addons_dir, e->placed.items[i]);

  if (e->old_dir && qv_is_dir(e->old_dir)) {
    qv_list items = {0};
    if (qv_list_dir(e->old_dir, &items) == 0) {
      int kept = 0;
      for (int i = 0; i < items.count; i++) {
        const char* name = items.items[i];
        remove_in(e->addons_dir, name);
        if (rename_between(e->old_dir, e->addons_dir, name)) {
          sayf(ui, "  could not move back %s: it is kept in %s (and in the backup)", name, e->old_dir);
          kept = 1;
        }
      }
      if (!kept) (void)txn_rmtree(e->old_dir);
    }
    qv_list_free(&items);
  }

  if (e->new_dir && qv_exists(e->new_dir)) (void)txn_rmtree(e->new_dir);
}

int qv_undo_install(qv_journal* journal, const qv_ui* ui) {
  if (!journal) return 0;
  for (int i = journal->count - 1; i >= 0; i--) undo_entry(&journal->entries[i], ui);
  return 0;
}

int qv_commit_install(qv_journal* journal) {
  if (!journal) return 0;
  for (int i = 0; i < journal->count; i++) {
    qv_journal_entry* e = &journal->entries[i];
    if (e->old_dir && qv_exists(e->old_dir)) (void)txn_rmtree(e->old_dir);
    if (e->new_dir && qv_exists(e->new_dir)) (void)txn_rmtree(e->new_dir);
  }
  return 0;
}

void qv_free_journal(qv_journal* journal) {
  if (!journal) return;
  for (int i = 0; i < journal->count; i++) {
    qv_journal_entry* e = &journal->entries[i];
    free(e->addons_dir);
    free(e->old_dir);
    free(e->new_dir);
    qv_list_free(&e->placed);
    qv_list_free(&e->moved);
  }
  free(journal->entries);
  journal->entries = NULL;
  journal->count = 0;
}
