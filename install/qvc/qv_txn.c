/* The install transaction: stage, swap, verify, undo and commit.
 *
 * What is on disk in a game version folder's Interface/AddOns after the
 * process is killed at each step, and what makes the step. <id> is the
 * install's stamp (with "-n" when that name was taken); the log
 * ".thandrel-log-<id>" is written line by line and synced before the change
 * each line announces (log_line). qv_recover_root, run under the root's
 * lock before the next install, finishes whatever it finds: it reads the
 * logs (rec_gather), finishes or undoes each install (rec_finish), then
 * clears what no log speaks for in each version folder (rec_sweep).
 *
 *   stage   qv_stage_flavor: ".thandrel-new-<id>" made (txn_mkdir_new), then
 *           the log with its "first" line, then the payload copied in and the
 *           player's data files carried in (carry_one: ".kiv-carry-<name>",
 *           synced, renamed inside the staging folder), and the data files
 *           still missing made as a first write makes them
 *           (make_first_plans_data, the same way). Killed before the
 *           log: a staging folder no log speaks for, which recovery removes.
 *           After it: the staging folder and its log, which recovery undoes
 *           (the staging folder and then the log removed). The suite's
 *           folders in AddOns are untouched all along.
 *   park    qv_swap_flavor: ".thandrel-old-<id>" made (txn_mkdir_new), the
 *           line "old <name>" logged, then each of the suite family's
 *           folders renamed into it (rename_between). Killed here: some
 *           folders parked, the rest still in AddOns; recovery moves every
 *           parked item back under its own name (put_back_entry). A parking
 *           folder made but not yet logged is put back the same way.
 *   place   qv_swap_flavor: for each new folder "placed <name>" logged, then
 *           the folder renamed from the staging folder into AddOns; then the
 *           stand-in "Lodemark" parked (mode 2) and the languages folder
 *           placed. Killed here: a mix of new and parked folders; recovery
 *           removes the logged names from AddOns (a name logged but not yet
 *           moved is simply not there) and moves the parked ones back.
 *   verify  qv_verify_flavor: reads only.
 *   undo    qv_undo_install (put_back_entry): the placed folders removed
 *           (txn_rmtree), "unplaced" logged, the parked items renamed back,
 *           the staging and parking folders removed, the log removed last
 *           and only when every parked item came back. Killed here: recovery
 *           goes on from where the log says ("unplaced": the names in AddOns
 *           are already the old ones).
 *   commit  qv_commit_install: "commit" logged in the install's first log;
 *           from that line on recovery finishes the commit instead of
 *           undoing. Then every entry's hidden folders removed, newest first
 *           (clear_entry), each later entry's log after its folders, the
 *           first log last (log_remove). Killed here: the new folders in
 *           place and some hidden folders left; recovery removes them and
 *           the logs. When the "commit" line cannot be written, it is cut
 *           off again (log_commit), nothing is removed and the caller
 *           undoes.
 *
 * So every folder of the install ends all new (a "commit" line was on disk)
 * or all old (it was not), across crashes as well.
 *
 * Invariants. What the steps above keep true, numbered as the checks name
 * them: QV_CHECK(n, ...) (qv_check.h) stops a Debug or sanitizer build at
 * the point where invariant n must hold and does not; Release builds carry
 * no checks.
 *
 *   1. Own hidden names. An entry's staging and parking folders are made by
 *      an exclusive mkdir directly in its AddOns folder, as
 *      ".thandrel-new-<id>" and ".thandrel-old-<id>" (one more "-n" when
 *      that name was taken meanwhile), and its log is ".thandrel-log-<id>",
 *      all with the staging folder's <id>. Undo, commit and recovery remove
 *      only these, never another install's. Checked when each is named.
 *   2. The log before the change. The log with its "first" line is on disk
 *      before the payload goes into the staging folder, "old <name>" before
 *      anything is parked, "placed <name>" before that folder is moved into
 *      AddOns. So recovery knows of every change it has to reverse. Checked
 *      before the payload and the parking, and after each placement.
 *   3. Parked or in place, never both, never neither. A parked family folder
 *      is in the parking folder and no longer in AddOns; a placed folder is
 *      in AddOns and no longer in the staging folder. So while an entry is
 *      swapped, each old folder is in exactly one of AddOns and the parking
 *      folder, and each new one in exactly one of the staging folder and
 *      AddOns. Checked after the parking and after each placement.
 *   4. The plans lock. From the carry of the plans folder's data files until
 *      the entry is committed or put back, the journal holds the version
 *      folder's plans lock (the first entry of that AddOns folder holds it;
 *      undo, newest first, puts that entry back last), so the plans folder is
 *      never parked or replaced while a writer is in it. Only when the AddOns
 *      folder cannot be opened is there no lock to hold; a writer then waits
 *      for the game root, which the install holds. Checked before the carry
 *      and before the swap.
 *   5. The commit point. Commit starts only when every entry was swapped
 *      whole (its parking folder made, every main folder placed and still in
 *      AddOns) and verified; it first writes "commit" into the first entry's
 *      log, then removes hidden folders. Without that line recovery undoes
 *      the install, with it recovery finishes the commit. The swap of every
 *      entry is checked when commit starts (the verify is the callers'
 *      calling order, qv_txn.h).
 *   6. Logs go last. A log is removed only when what it speaks for is gone:
 *      undo removes it only when every parked item came back (the parking
 *      folder is gone or empty); commit removes a later entry's log after
 *      that entry's hidden folders, and the first log after every entry's.
 *      Until then a recovery still finds what is kept. Checked before each
 *      removal of a log.
 *   7. Recovery runs alone. qv_recover_root runs under the game root's
 *      install lock (its caller's) and takes every version folder's plans
 *      lock before it reads a log, so no install and no writer changes the
 *      folders it moves. The root's lock is checked when it starts.
 *
 * A power cut can lose more than a kill: bytes written but not yet synced
 * (a file left empty or cut), and a rename, create or removal whose folder
 * was not synced since (undone, the later ones first). Two more invariants
 * keep the list above true across one:
 *
 *   8. On the disk before the commit point. Every staged file's bytes, the
 *      folders placed in AddOns and the install backup are on the disk before
 *      the "commit" line is written: the backup is synced when it is made
 *      (qv_make_backup), each entry's file system once its swap is done
 *      (qv_sync_fs at the end of qv_swap_flavor, which sets on_disk to 2).
 *      The copies are written without a sync each, so a power cut before the
 *      line may leave them empty or cut; recovery then undoes the install,
 *      and the old folders were only renamed, never rewritten. A log line is
 *      synced before the change it announces (log_line), a new log's folder
 *      too. Checked for every entry when commit starts.
 *   9. Parked before placed, gone before the log goes. Once the suite's
 *      folders are parked, AddOns and the parking folder are synced before
 *      the first "placed" line (on_disk 1), so a power cut never undoes a
 *      parking while the log names that folder as placed (recovery would
 *      remove the old folder under the new one's name). A log is removed
 *      only after its AddOns folder was synced (what it speaks for is gone
 *      for good, invariant 6), and its removal is synced before the next log
 *      goes, so the first log, with its "commit" line, is the last to go
 *      after a power cut as well. Checked before the first placement.
 *  10. Out before "unplaced". An undo syncs AddOns after it removed the
 *      placed folders and before it logs "unplaced": from that line on
 *      recovery takes the names in AddOns for the old ones, so a power cut
 *      must not bring back a placed folder (or what is left of it) that
 *      would then block the parked one's way back. */
#define _GNU_SOURCE
#include "install/qvc/qv_txn.h"

#include "install/qvc/qv_check.h"
#include "install/qvc/qv_leftovers.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char kLanguages[] = "DovraneSuite_Languages";
static const char kLodemark[] = "Lodemark";

/* Attempts at a free hidden folder name before giving up. */
#define CLAIM_TRIES 1000

/* ---- the test hook and the disk changes that pass through it ------------ */

#ifdef QV_TEST_HOOKS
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
#else
static int refused(const char* op, const char* path, const char* path2) {
  (void)op;
  (void)path;
  (void)path2;
  return 0;
}
#endif

static qv_result txn_rename(const char* from, const char* to) {
  if (refused("rename", from, to)) return QV_FAILED;
  return qv_rename(from, to);
}

static qv_result txn_rmtree(const char* p) {
  if (refused("remove", p, NULL)) return QV_FAILED;
  return qv_rmtree(p);
}

static qv_result txn_mkdir_p(const char* p) {
  if (refused("mkdir", p, NULL)) return QV_FAILED;
  return qv_mkdir_p(p);
}

/* Creates one folder that must not exist yet (never through a link). */
static int txn_mkdir_new(const char* p) {
  if (refused("mkdir", p, NULL)) return 1;
  return mkdir(p, 0700) != 0;
}

/* Why a change failed, in the person's words: the full disk and a missing
 * permission by name, anything else as the system says it. */
static const char* why_failed(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return "the disk is full";
    case EACCES:
    case EPERM: return "this program may not write there";
    case EROFS: return "the disk is read-only";
    default: return err ? strerror(err) : "unknown reason";
  }
}

/* ---- the entry logs ------------------------------------------------------ */

static const char kLogPrefix[] = ".thandrel-log-";
static const char kNewPrefix[] = ".thandrel-new-";
static const char kOldPrefix[] = ".thandrel-old-";

/* Writes one line into the log (made exclusively, never through a link,
 * when create is set) and syncs it, so that the line is on disk before the
 * change it announces. */
static int log_line(const char* path, int create, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
static int log_line(const char* path, int create, const char* fmt, ...) {
  if (!path) return 1;
  char line[600];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line - 1, fmt, ap);
  va_end(ap);
  if (n < 0 || (size_t)n >= sizeof line - 1) return 1;
  if (refused("log", path, line)) return 1;
  /* Asked now, with the line still without its line feed; a refusal makes
   * the line's sync fail (the bytes are written, the disk does not confirm
   * them). */
  const int sync_refused = refused("sync-log", path, line);
  line[n++] = '\n';
  int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : O_APPEND);
  int fd = open(path, flags, 0600);
  if (fd < 0) return 1;
  int bad = qv_write_all(fd, line, (size_t)n) != QV_OK || sync_refused || fdatasync(fd) != 0;
  if (close(fd) != 0) bad = 1;
  /* A new log counts only once its name is on the disk too. */
  if (create && !bad && qv_sync_parent(path) != QV_OK) bad = 1;
  if (create && bad) unlink(path);
  return bad;
}

/* Logs the commit point. When that fails, the line is cut off again where
 * it may have reached the disk in part or whole (written but not synced), so
 * that a recovery does not finish a commit the caller is about to undo. */
static int log_commit(const char* path) {
  struct stat st;
  const off_t before = path && lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
  if (log_line(path, 0, "%s", "commit") == 0) return 0;
  const int saved = errno;
  if (before >= 0) {
    int fd = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      if (ftruncate(fd, before) == 0) (void)fdatasync(fd);
      (void)close(fd);
    }
  }
  errno = saved;
  return 1;
}

/* Invariant 9: the folder synced before the log goes, and after. 1 when the
 * log stays, or its removal is not confirmed by the disk (a power cut may
 * bring it back): a log removed before it must not go then. */
static int log_remove(const char* path) {
  if (!path || !qv_exists(path)) return 0;
  if (refused("remove", path, NULL)) return 1;
  if (qv_sync_parent(path) != QV_OK) return 1;
  if (unlink(path) != 0 && errno != ENOENT) return 1;
  return qv_sync_parent(path) != QV_OK;
}

/* The first entry's log as a path below the game root:
 * "<version folder>/Interface/AddOns/<log name>". */
static void first_text(const qv_journal_entry* e0, char* out, size_t size) {
  char* iface = qv_parent(e0->addons_dir);
  char* flavor = iface ? qv_parent(iface) : NULL;
  char leaf[256] = "";
  if (flavor) qv_leaf_name(flavor, leaf, sizeof leaf);
  snprintf(out, size, "%s/Interface/AddOns/%s", leaf, e0->log_path ? qv_leaf(e0->log_path) : "");
  free(iface);
  free(flavor);
}

/* ---- small helpers ------------------------------------------------------- */

void qv_make_stamp(char* buf, size_t size) {
  if (!buf || size == 0) return;
  snprintf(buf, size, "%lx%lx", (unsigned long)time(NULL), (unsigned long)rand());
}

#ifdef QV_TEST_HOOKS
bool qv_fail_at(const qv_ctx* ctx, const char* step, const char* flavor_dir) {
  if (!ctx || !ctx->fail_at || !*ctx->fail_at || !step) return false;
  char leaf[256];
  qv_leaf_name(flavor_dir, leaf, sizeof leaf);
  /* Both candidates are cut to 159 bytes, as the hook has always done. */
  char alone[160], with[160];
  snprintf(alone, sizeof alone, "%s", step);
  int n = snprintf(with, sizeof with, "%s:", step);
  if (n > 0 && (size_t)n < sizeof with) snprintf(with + n, sizeof with - (size_t)n, "%.158s", leaf);
  return strcmp(ctx->fail_at, alone) == 0 || strcmp(ctx->fail_at, with) == 0;
}
#endif

/* addons/".thandrel-<kind>-<stamp>", with "-<n>" after the stamp from the
 * second attempt on. */
static char* hidden_path(const char* addons, const char* kind, const char* stamp, int n) {
  char name[96];
  if (n <= 1)
    snprintf(name, sizeof name, ".thandrel-%s-%s", kind, stamp);
  else
    snprintf(name, sizeof name, ".thandrel-%s-%s-%d", kind, stamp, n);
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
  int bad = !s || !t || txn_rename(s, t) != QV_OK;
  free(s);
  free(t);
  return bad;
}

static void remove_in(const char* dir, const char* name) {
  char* p = qv_path(dir, name, (char*)0);
  if (p && qv_exists(p)) (void)txn_rmtree(p);
  free(p);
}

static qv_journal_entry* last_entry(qv_journal* j) { return (j && j->count > 0) ? &j->entries[j->count - 1] : NULL; }

/* The stamp the entry's hidden folders were named with, recovered from its
 * staging folder's name (".thandrel-new-" + stamp [+ "-n"]). */
static const char* entry_stamp(const qv_journal_entry* e) {
  if (!e->new_dir) return NULL;
  const char* leaf = qv_leaf(e->new_dir);
  return strncmp(leaf, ".thandrel-new-", 14) == 0 ? leaf + 14 : NULL;
}

/* ---- what the invariant checks look at (checked builds) ------------------ */

#if QV_CHECKS
/* Invariant 1: path lies directly in the entry's AddOns folder and is named
 * prefix + the staging folder's id (exact), or that id and more. */
static int own_hidden(const qv_journal_entry* e, const char* path, const char* prefix, int exact) {
  const char* id = entry_stamp(e);
  char* parent = path ? qv_parent(path) : NULL;
  const char* leaf = path ? qv_leaf(path) : "";
  const size_t n = strlen(prefix);
  int ok = id && parent && qv_path_eq(parent, e->addons_dir) && strncmp(leaf, prefix, n) == 0 &&
           (exact ? strcmp(leaf + n, id) == 0 : strncmp(leaf + n, id, strlen(id)) == 0);
  free(parent);
  return ok;
}

/* Invariant 2: the log on disk holds the line "<word> <name>" (or "<word>"
 * alone when name is null, or a line starting "<word> " when name is ""). */
static int log_says(const char* log, const char* word, const char* name) {
  char want[600];
  snprintf(want, sizeof want, "%s%s%s", word, name ? " " : "", name ? name : "");
  char* text = NULL;
  if (!log || qv_read_text(log, &text) != QV_OK || !text) return 0;
  int found = 0;
  const size_t n = strlen(want);
  for (const char* line = text; line && *line && !found;) {
    const char* end = strchr(line, '\n');
    const size_t len = end ? (size_t)(end - line) : strlen(line);
    found = strncmp(line, want, n) == 0 && (len == n || (name && !*name));
    line = end ? end + 1 : NULL;
  }
  free(text);
  return found;
}

/* Invariant 3: every folder of the list (but the saved-data ones) is in the
 * parking folder and not in AddOns. */
static int all_parked(const qv_journal_entry* e, const qv_list* family) {
  for (int i = 0; i < family->count; i++) {
    const char* name = family->items[i];
    if (qv_name_eq(name, "DovraneSuite_Data") || qv_name_eq(name, "Thandrel_Data")) continue;
    if (!exists_in(e->old_dir, name) || exists_in(e->addons_dir, name)) return 0;
  }
  return 1;
}

/* Invariant 4: the journal holds the plans lock of the entry's AddOns folder
 * (its own or an earlier entry's of the same folder), or no one can open
 * that folder to lock it. */
static int plans_locked(const qv_journal* journal, const qv_journal_entry* e) {
  int fd = -1;
  for (int i = 0; i < journal->count && fd < 0; i++)
    if (journal->entries[i].plans_lock > 0 && qv_path_eq(journal->entries[i].addons_dir, e->addons_dir))
      fd = journal->entries[i].plans_lock - 1;
  if (fd < 0) {
    int probe = open(e->addons_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (probe >= 0) close(probe);
    return probe < 0;
  }
  struct stat held, dir;
  if (fstat(fd, &held) != 0 || stat(e->addons_dir, &dir) != 0) return 0;
  if (held.st_dev != dir.st_dev || held.st_ino != dir.st_ino) return 0;
  /* Ours, so another open of the folder cannot take it. */
  int other = open(e->addons_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (other < 0) return 0;
  int taken = flock(other, LOCK_EX | LOCK_NB) == 0;
  close(other);
  return !taken;
}

/* Invariant 5: the entry was swapped whole, its main folders in AddOns. */
static int swapped_whole(const qv_journal_entry* e) {
  if (!e->old_dir || !e->new_dir || !e->log_path) return 0;
  for (int i = 0; i < QV_FOLDER_COUNT; i++)
    if (!qv_list_has(&e->placed, qv_folders[i]) || !is_dir_in(e->addons_dir, qv_folders[i])) return 0;
  return 1;
}

/* Invariant 6: the folder is gone, or holds nothing. */
static int gone_or_empty(const char* dir) {
  if (!dir || !qv_exists(dir)) return 1;
  qv_list items = {0};
  int empty = qv_list_dir(dir, &items) == QV_OK && items.count == 0;
  qv_list_free(&items);
  return empty;
}

/* Invariant 6: no entry of the journal has a hidden folder left. */
static int hidden_gone(const qv_journal* journal) {
  for (int i = 0; i < journal->count; i++) {
    const qv_journal_entry* e = &journal->entries[i];
    if ((e->old_dir && qv_exists(e->old_dir)) || (e->new_dir && qv_exists(e->new_dir))) return 0;
  }
  return 1;
}

/* Invariant 7: someone holds the root's install lock (the caller). */
static int root_held(const char* root) {
  int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1; /* nothing to lock, nothing to tell */
  int taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return !taken;
}
#endif

/* ---- the plans folder's data files ---------------------------------------- */

/* Copies the open regular file in (status st) into a new file at dst, never
 * through a link, with its mode and modification time, synced. 0 on
 * success; on failure *read_failed tells whether the source was at fault. */
static int copy_open_file(int in, const struct stat* st, const char* dst, int* read_failed) {
  *read_failed = 0;
  int out = open(dst, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return 1;
  int bad = qv_copy_fd(in, out, read_failed) != QV_OK;
  if (!bad && fchmod(out, st->st_mode & 0777) != 0) bad = 1;
  const struct timespec times[2] = {st->st_atim, st->st_mtim};
  if (!bad) (void)futimens(out, times);
  if (!bad && fsync(out) != 0) bad = 1;
  if (close(out) != 0) bad = 1;
  if (bad) unlink(dst);
  return bad;
}

/* Regular files a path holds: 1 for a file, those below a folder, 0 else. */
static int64_t files_at(const char* p) {
  struct stat st;
  if (lstat(p, &st) != 0) return 0;
  if (S_ISREG(st.st_mode)) return 1;
  if (S_ISDIR(st.st_mode)) {
    int64_t n = qv_count_files(p);
    return n > 0 ? n : 0;
  }
  return 0;
}

/* The game version an entry is for, by its name ("Classic Era", "WoW
 * Forever"); another folder by its own name. */
static void entry_leaf(const qv_journal_entry* e, char* out, size_t size) {
  char* iface = qv_parent(e->addons_dir);
  char* flavor = iface ? qv_parent(iface) : NULL;
  out[0] = 0;
  if (flavor) qv_leaf_name(flavor, out, size);
  free(iface);
  free(flavor);
  if (qv_name_eq(out, "_classic_era_"))
    snprintf(out, size, "%s", "Classic Era");
  else if (qv_name_eq(out, "_forever_"))
    snprintf(out, size, "%s", "WoW Forever");
}

/* One line for a data file that is not carried: what it is, why, and where
 * it is now. The backup holds links, folders and plain files; a pipe or a
 * socket it does not copy, so that one is gone with the old folder. */
static void leave_behind(qv_journal_entry* e, const char* src, const char* why, int in_backup) {
  char leaf[256];
  entry_leaf(e, leaf, sizeof leaf);
  char line[1400];
  if (in_backup)
    snprintf(line, sizeof line,
             "%s was not carried into the new %s folder of %s because %s; it stays in the install's backup.", src,
             QV_PLANS_FOLDER, leaf, why);
  else
    snprintf(line, sizeof line,
             "%s was not carried into the new %s folder of %s because %s, not a plain file; it is in no backup "
             "either (a backup copies only files, folders and links), and it is removed with the old folder once "
             "the install is complete.",
             src, QV_PLANS_FOLDER, leaf, why);
  qv_list_add(&e->left, line);
}

/* Carries one data file (with folders set, also one of the player's own
 * folders: copied whole under ".kiv-carry-<name>" and renamed in); 1 when
 * the install must stop (the copy could not be written), with the message
 * in err. */
static int carry_one(qv_journal_entry* e, const char* old_plans, const char* new_plans, const char* name, int folders,
                     char* err, size_t size) {
  char* src = qv_path(old_plans, name, (char*)0);
  char* dst = qv_path(new_plans, name, (char*)0);
  char tmp_name[160];
  snprintf(tmp_name, sizeof tmp_name, ".kiv-carry-%s", name);
  char* tmp = qv_path(new_plans, tmp_name, (char*)0);
  int stop = 0;
  struct stat st;
  if (!src || !dst || !tmp) {
    stop = 1;
  } else if (lstat(src, &st) != 0) {
    if (errno != ENOENT) leave_behind(e, src, "it could not be read", 1);
  } else if (S_ISLNK(st.st_mode)) {
    leave_behind(e, src, "it is a link", 1);
  } else if (S_ISDIR(st.st_mode) && !folders) {
    leave_behind(e, src, "it is a folder", 1);
  } else if (S_ISDIR(st.st_mode)) {
    /* Its files' bytes reach the disk with the rest of the staging folder
     * (invariant 8); it is not compared at the verify, but counted. */
    (void)qv_rmtree(tmp);
    if (refused("carry", src, dst) || qv_copy_tree(src, tmp) != QV_OK || rename(tmp, dst) != 0) {
      (void)qv_rmtree(tmp);
      stop = 1;
    } else {
      const int64_t files = qv_count_files(dst);
      e->carried_extra += (int)(files > 0 ? files : 0);
      qv_list_add(&e->carried, name);
    }
  } else if (!S_ISREG(st.st_mode)) {
    leave_behind(e, src,
                 S_ISFIFO(st.st_mode)   ? "it is a pipe"
                 : S_ISSOCK(st.st_mode) ? "it is a socket"
                                        : "it is a device",
                 0);
  } else {
    int in = refused("carry", src, dst) ? -1 : open(src, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat ist;
    if (in < 0 || fstat(in, &ist) != 0 || !S_ISREG(ist.st_mode)) {
      leave_behind(e, src, in < 0 && errno == ELOOP ? "it is a link" : "it could not be read", 1);
    } else {
      int read_failed = 0;
      (void)unlink(tmp);
      if (copy_open_file(in, &ist, tmp, &read_failed) != 0) {
        if (read_failed)
          leave_behind(e, src, "it could not be read", 1);
        else
          stop = 1;
      } else {
        const int64_t replaced = files_at(dst);
        struct stat dst_st;
        if (lstat(dst, &dst_st) == 0 && S_ISDIR(dst_st.st_mode)) (void)qv_rmtree(dst);
        if (rename(tmp, dst) != 0) {
          (void)unlink(tmp);
          stop = 1;
        } else {
          e->carried_extra += (int)(1 - replaced);
          qv_list_add(&e->carried, name);
        }
      }
    }
    if (in >= 0) close(in);
  }
  if (stop) qv_put_err(err, size, "could not keep %s of %s (is the disk full?)", name, QV_PLANS_FOLDER);
  free(src);
  free(dst);
  free(tmp);
  return stop;
}

/* Whether name is one of the copies a send keeps of a plans file it could
 * not read ("Plans-unreadable-*.lua"). */
bool qv_is_plans_unreadable_copy(const char* name) {
  static const char prefix[] = "Plans-unreadable-", suffix[] = ".lua";
  size_t n = name ? strlen(name) : 0;
  return n > strlen(prefix) + strlen(suffix) && strncmp(name, prefix, strlen(prefix)) == 0 &&
         strcmp(name + n - strlen(suffix), suffix) == 0;
}

/* Whether name in the old plans folder is the player's own: a file or
 * folder the release does not ship (nothing of that name in the staged
 * plans folder), none of the data files or copies carried by name, no
 * ".toc" file (those are the release's, or a send's for the release before)
 * and no temporary name of a stopped write or carry. */
static bool players_own(const char* new_plans, const char* name) {
  for (int i = 0; i < QV_PLANS_DATA_COUNT; i++)
    if (strcmp(name, qv_plans_data[i]) == 0) return false;
  const size_t n = strlen(name);
  if (qv_is_plans_unreadable_copy(name) || strstr(name, ".kiv-new") || strncmp(name, ".kiv-carry-", 11) == 0 ||
      (n >= 4 && strcasecmp(name + n - 4, ".toc") == 0))
    return false;
  char* p = qv_path(new_plans, name, (char*)0);
  struct stat st;
  const bool shipped = !p || lstat(p, &st) == 0;
  free(p);
  return !shipped;
}

/* The player's plans, tickets and prices, the copies a send kept of an
 * unreadable plans file and every other file or folder of the player's own
 * there: from the plans folder in AddOns into the staged one, in place of
 * any copy the payload brings. A plans folder that is a link is not
 * followed. */
static int carry_plans_data(qv_journal_entry* e, char* err, size_t size) {
  char* old_plans = qv_path(e->addons_dir, QV_PLANS_FOLDER, (char*)0);
  char* new_plans = qv_path(e->new_dir, QV_PLANS_FOLDER, (char*)0);
  struct stat st;
  int stop = 0;
  if (!old_plans || !new_plans) {
    qv_put_err(err, size, "could not keep the data files of %s", QV_PLANS_FOLDER);
    stop = 1;
  } else if (lstat(old_plans, &st) == 0 && S_ISLNK(st.st_mode)) {
    char leaf[256];
    entry_leaf(e, leaf, sizeof leaf);
    char line[1400];
    snprintf(line, sizeof line,
             "%s is a link, so nothing in it was carried into the new %s folder of %s; what it leads to stays "
             "where it is, and a copy is in the install's backup.",
             old_plans, QV_PLANS_FOLDER, leaf);
    qv_list_add(&e->left, line);
  } else if (lstat(old_plans, &st) == 0 && S_ISDIR(st.st_mode) && qv_is_dir(new_plans)) {
    for (int i = 0; i < QV_PLANS_DATA_COUNT && !stop; i++)
      stop = carry_one(e, old_plans, new_plans, qv_plans_data[i], 0, err, size);
    qv_list names = {0};
    if (!stop && qv_list_dir(old_plans, &names) == QV_OK)
      for (int i = 0; i < names.count && !stop; i++)
        if (qv_is_plans_unreadable_copy(names.items[i]) || players_own(new_plans, names.items[i]))
          stop = carry_one(e, old_plans, new_plans, names.items[i], 1, err, size);
    qv_list_free(&names);
    if (!stop && (e->carried.count > 0 || e->carried_extra != 0) && qv_sync_dir(new_plans) != QV_OK) {
      qv_put_err(err, size, "could not save the carried plans files to the disk: %s", why_failed(errno));
      stop = 1;
    }
  }
  free(old_plans);
  free(new_plans);
  return stop;
}

static qv_plans_first_fn g_plans_first;

void qv_set_plans_first_files(qv_plans_first_fn first) { __atomic_store_n(&g_plans_first, first, __ATOMIC_RELEASE); }

/* Writes text into a new file at dst through a temporary name in the same
 * folder, synced. 0 on success. */
static int make_first_file(const char* dir, const char* name, const char* text) {
  char tmp_name[160];
  snprintf(tmp_name, sizeof tmp_name, ".kiv-carry-%s", name);
  char* tmp = qv_path(dir, tmp_name, (char*)0);
  char* dst = qv_path(dir, name, (char*)0);
  int bad = !tmp || !dst || refused("carry", tmp, dst);
  if (!bad) {
    (void)unlink(tmp);
    int out = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    bad = out < 0;
    if (!bad && (qv_write_all(out, text, strlen(text)) != QV_OK || fsync(out) != 0)) bad = 1;
    if (out >= 0 && close(out) != 0) bad = 1;
    if (!bad && rename(tmp, dst) != 0) bad = 1;
    if (bad && tmp) (void)unlink(tmp);
  }
  free(tmp);
  free(dst);
  return bad;
}

/* The data files the staged plans folder's ".toc" files list and that
 * neither the carry nor the payload put there, made as a first write makes
 * them (qv_set_plans_first_files): so the game never meets the new plans
 * add-on with a listed file missing. They reach the disk with the rest of
 * the staging folder (invariant 8) and are counted at the verify. 1 when
 * the install must stop, with the message in err. */
static int make_first_plans_data(qv_journal_entry* e, char* err, size_t size) {
  qv_plans_first_fn first = __atomic_load_n(&g_plans_first, __ATOMIC_ACQUIRE);
  char* new_plans = first ? qv_path(e->new_dir, QV_PLANS_FOLDER, (char*)0) : NULL;
  struct stat st;
  int stop = 0, made = 0;
  if (new_plans && lstat(new_plans, &st) == 0 && S_ISDIR(st.st_mode)) {
    for (int i = 0; i < QV_PLANS_DATA_COUNT && !stop; i++) {
      char* dst = qv_path(new_plans, qv_plans_data[i], (char*)0);
      const int missing = dst && lstat(dst, &st) != 0 && errno == ENOENT;
      free(dst);
      if (!missing) continue;
      char* text = first(qv_plans_data[i]);
      if (!text) continue;
      if (make_first_file(new_plans, qv_plans_data[i], text) != 0) {
        qv_put_err(err, size, "could not make %s of %s (is the disk full?)", qv_plans_data[i], QV_PLANS_FOLDER);
        stop = 1;
      } else {
        e->carried_extra++;
        made++;
      }
      free(text);
    }
    if (made > 0) qv_sync_dir(new_plans);
  }
  free(new_plans);
  return stop;
}

/* Reads up to n bytes, fewer only at the end; -1 on an error. */
static ssize_t read_full(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t k = read(fd, buf + got, n - got);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return -1;
    if (k == 0) break;
    got += (size_t)k;
  }
  return (ssize_t)got;
}

/* Whether two regular files (neither reached through a link) hold the same
 * bytes. */
static int same_bytes(const char* a, const char* b) {
  int fa = open(a, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int fb = open(b, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int same = fa >= 0 && fb >= 0;
  char x[16384], y[16384];
  while (same) {
    ssize_t n = read_full(fa, x, sizeof x), m = read_full(fb, y, sizeof y);
    if (n < 0 || n != m || memcmp(x, y, (size_t)n) != 0)
      same = 0;
    else if (n == 0)
      break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

/* "a", "a and b", "a, b and c". */
static void name_list(const qv_list* names, char* out, size_t size) {
  size_t at = 0;
  out[0] = 0;
  for (int i = 0; i < names->count && at < size; i++) {
    const char* sep = i == 0 ? "" : (i == names->count - 1 ? " and " : ", ");
    int n = snprintf(out + at, size - at, "%s%s", sep, names->items[i]);
    if (n < 0) break;
    at += (size_t)n;
  }
}

int qv_say_plans_kept(const qv_journal* journal, const qv_ui* ui) {
  if (!journal) return 0;
  int said = 0;
  for (int i = 0; i < journal->count; i++) {
    const qv_journal_entry* e = &journal->entries[i];
    if (e->carried.count > 0) {
      char leaf[256], names[1500];
      entry_leaf(e, leaf, sizeof leaf);
      name_list(&e->carried, names, sizeof names);
      qv_sayf(ui, "%s: %s %s kept in the new %s folder.", leaf, names, e->carried.count == 1 ? "was" : "were",
              QV_PLANS_FOLDER);
      said++;
    }
    for (int k = 0; k < e->left.count; k++, said++) qv_sayf(ui, "%s", e->left.items[k]);
  }
  return said;
}

/* ---- stage ----------------------------------------------------------------- */

/* Makes the entry's staging folder (e->new_dir stays null when none could be
 * made, errno saying why). It is made exclusively, under a name whose
 * parking twin is free too; a name in use (another install in the same
 * second, with the same stamp) is never shared, so undo and commit only ever
 * touch this install's own hidden folders. The parking folder is claimed at
 * the swap. */
static void claim_new_dir(qv_journal_entry* e, const char* stamp) {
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
}

/* Starts the entry's log, named after the staging folder; its first line
 * names the install's first log, which alone will say "commit". 0, or -1
 * with err filled. */
static int start_entry_log(const qv_journal* journal, qv_journal_entry* e, char* err, size_t size) {
  char log_name[160];
  snprintf(log_name, sizeof log_name, "%s%s", kLogPrefix, qv_leaf(e->new_dir) + strlen(kNewPrefix));
  e->log_path = qv_path(e->addons_dir, log_name, (char*)0);
  char first[512];
  first_text(&journal->entries[0], first, sizeof first);
  if (!e->log_path || log_line(e->log_path, 1, "first %s", first) != 0) {
    const int saved = errno;
    free(e->log_path);
    e->log_path = NULL;
    qv_put_err(err, size, "could not write the install's log into %s (%s)", e->addons_dir, why_failed(saved));
    return -1;
  }
  return 0;
}

/* The guide's mode from the staged guide's version; a version folder that
 * keeps its guide is named in journal->kept, and one without the languages
 * loses the staged language files. */
static void stage_guide_mode(qv_journal* journal, qv_journal_entry* e, const char* flavor_dir) {
  char guide[64] = "";
  char* toc = qv_path(e->new_dir, "DovraneSuite", "GuideEngine", "DovraneGuide", "DovraneGuide.toc", (char*)0);
  if (toc && qv_toc_version(toc, guide, sizeof guide) != QV_OK) guide[0] = 0;
  free(toc);
  e->mode = qv_guide_mode(flavor_dir, guide[0]);

  if (e->mode == 1) {
    char leaf[256];
    qv_leaf_name(flavor_dir, leaf, sizeof leaf);
    qv_list_add(&journal->kept, leaf);
  }
  if (e->mode == 0) remove_in(e->new_dir, kLanguages);
}

/* Takes the version folder's plans lock for the entry, unless an earlier
 * entry of this install (the same folder twice) holds it already. 0, or -1
 * with err filled when another program kept writing there. */
static int lock_entry_plans(const qv_journal* journal, qv_journal_entry* e, const char* flavor_dir, char* err,
                            size_t size) {
  for (int i = 0; i + 1 < journal->count; i++)
    if (journal->entries[i].plans_lock > 0 && qv_path_eq(journal->entries[i].addons_dir, e->addons_dir)) return 0;
  const int lock = qv_lock_plans(flavor_dir, qv_plans_lock_wait_ms());
  if (lock < 0 && errno == EWOULDBLOCK) {
    qv_put_err(err, size, "could not keep the data files of %s: another program kept writing into it", QV_PLANS_FOLDER);
    return -1;
  }
  e->plans_lock = lock + 1;
  return 0;
}

qv_result qv_stage_flavor(const qv_ctx* ctx, const qv_payload* payload, const char* flavor_dir, const char* stamp,
                          qv_journal* journal, char* err, size_t size) {
  if (!ctx || !payload || !flavor_dir || !*flavor_dir || !stamp || !journal) {
    qv_put_err(err, size, "%s", "could not make the AddOns folder");
    return QV_FAILED;
  }
  qv_journal_entry* grown =
      (qv_journal_entry*)realloc(journal->entries, (size_t)(journal->count + 1) * sizeof(qv_journal_entry));
  if (!grown) {
    qv_put_err(err, size, "%s", "could not make the AddOns folder");
    return QV_FAILED;
  }
  journal->entries = grown;
  qv_journal_entry* e = &journal->entries[journal->count++];
  memset(e, 0, sizeof *e);
  e->addons_dir = qv_path(flavor_dir, "Interface", "AddOns", (char*)0);
  if (!e->addons_dir || txn_mkdir_p(e->addons_dir) != QV_OK) {
    qv_put_err(err, size, "could not make the AddOns folder (%s)", why_failed(errno));
    return QV_FAILED;
  }

  claim_new_dir(e, stamp);
  if (!e->new_dir) {
    /* The AddOns folder is there: say what could not be made in it. */
    qv_put_err(err, size, "could not make the install's hidden folder in %s (%s)", e->addons_dir, why_failed(errno));
    return QV_FAILED;
  }
  QV_CHECK(1, own_hidden(e, e->new_dir, kNewPrefix, 1));

  if (start_entry_log(journal, e, err, size) != 0) return QV_FAILED;
  QV_CHECK(1, own_hidden(e, e->log_path, kLogPrefix, 1));
  QV_CHECK(2, log_says(e->log_path, "first", ""));
  if (refused("stage", e->new_dir, NULL)) {
    qv_put_err(err, size, "could not copy %s", qv_folders[0]);
    return QV_FAILED;
  }
  if (!payload->stage || payload->stage(payload->ctx, e->new_dir, err, size) != QV_OK) return QV_FAILED;
  stage_guide_mode(journal, e, flavor_dir);

  /* From here until the entry is committed or put back, no writer reaches
   * the plans folder: it is carried, moved aside and replaced under the
   * version folder's plans lock. */
  if (lock_entry_plans(journal, e, flavor_dir, err, size) != 0) return QV_FAILED;
  QV_CHECK(4, plans_locked(journal, e));
  if (carry_plans_data(e, err, size) != 0 || make_first_plans_data(e, err, size) != 0) return QV_FAILED;

#ifdef QV_TEST_HOOKS
  if (qv_fail_at(ctx, "copy", flavor_dir)) {
    qv_put_err(err, size, "%s", "simulated failure while copying (test)");
    return QV_FAILED;
  }
#endif
  return QV_OK;
}

/* ---- swap ------------------------------------------------------------------ */

qv_result qv_swap_flavor(qv_journal* journal, char* err, size_t size) {
  qv_journal_entry* e = last_entry(journal);
  if (!e || !e->addons_dir || !e->new_dir) {
    qv_put_err(err, size, "%s", "could not make a place for the old add-on");
    return QV_FAILED;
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
  if (!e->old_dir || log_line(e->log_path, 0, "old %s", qv_leaf(e->old_dir)) != 0) {
    qv_put_err(err, size, "%s", "could not make a place for the old add-on");
    return QV_FAILED;
  }
  QV_CHECK(1, own_hidden(e, e->old_dir, kOldPrefix, 0));
  QV_CHECK(2, log_says(e->log_path, "old", qv_leaf(e->old_dir)));
  QV_CHECK(4, plans_locked(journal, e));

  qv_list family = {0};
  qv_our_folders(e->addons_dir, &family);
  for (int i = 0; i < family.count; i++) {
    const char* name = family.items[i];
    if (qv_name_eq(name, "DovraneSuite_Data") || qv_name_eq(name, "Thandrel_Data")) continue;
    if (rename_between(e->addons_dir, e->old_dir, name)) {
      qv_put_err(err, size, "could not move the old %s aside (is something using it?)", name);
      qv_list_free(&family);
      return QV_FAILED;
    }
  }
  QV_CHECK(3, all_parked(e, &family));
  qv_list_free(&family);
  /* Invariant 9: no "placed" line until the disk confirmed the parking. */
  if (refused("sync", e->old_dir, NULL) || qv_sync_dir(e->old_dir) != QV_OK || qv_sync_dir(e->addons_dir) != QV_OK) {
    qv_put_err(err, size, "could not save the moved-aside add-on to the disk: %s", why_failed(errno));
    return QV_FAILED;
  }
  e->on_disk = 1;

  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    QV_CHECK(9, e->on_disk >= 1);
    if (log_line(e->log_path, 0, "placed %s", qv_folders[i]) != 0 ||
        rename_between(e->new_dir, e->addons_dir, qv_folders[i])) {
      qv_put_err(err, size, "could not put %s in place", qv_folders[i]);
      return QV_FAILED;
    }
    qv_list_add(&e->placed, qv_folders[i]);
    QV_CHECK(2, log_says(e->log_path, "placed", qv_folders[i]));
    QV_CHECK(3, exists_in(e->addons_dir, qv_folders[i]) && !exists_in(e->new_dir, qv_folders[i]));
  }

  if (e->mode == 2) {
    if (exists_in(e->addons_dir, kLodemark) && rename_between(e->addons_dir, e->old_dir, kLodemark)) {
      qv_put_err(err, size, "could not move the old %s folder aside (is something using it?)", kLodemark);
      return QV_FAILED;
    }
    qv_list_add(&e->moved, kLodemark);
    QV_CHECK(3, !exists_in(e->addons_dir, kLodemark));
  }

  if (is_dir_in(e->new_dir, kLanguages)) {
    if (log_line(e->log_path, 0, "placed %s", kLanguages) != 0 ||
        rename_between(e->new_dir, e->addons_dir, kLanguages)) {
      qv_put_err(err, size, "could not put %s in place", kLanguages);
      return QV_FAILED;
    }
    qv_list_add(&e->placed, kLanguages);
    QV_CHECK(2, log_says(e->log_path, "placed", kLanguages));
    QV_CHECK(3, exists_in(e->addons_dir, kLanguages) && !exists_in(e->new_dir, kLanguages));
  }
  /* Invariant 8: the staged copies, written without a sync each, and the
   * placements go to the disk at once. */
  if (refused("sync", e->addons_dir, NULL) || qv_sync_fs(e->addons_dir) != QV_OK) {
    qv_put_err(err, size, "could not save the new add-on to the disk: %s", why_failed(errno));
    return QV_FAILED;
  }
  e->on_disk = 2;
  return QV_OK;
}

/* ---- verify ---------------------------------------------------------------- */

/* The version and file-count tests of one installed folder. */
static int verify_folder(const qv_ctx* ctx, const qv_payload* payload, const char* addons, const char* name,
                         int64_t extra, char* err, size_t size) {
  char toc_name[160];
  snprintf(toc_name, sizeof toc_name, "%s.toc", name);
  char* dir = qv_path(addons, name, (char*)0);
  char* toc = dir ? qv_path(dir, toc_name, (char*)0) : NULL;
  char got[64] = "";
  if (!toc || qv_toc_version(toc, got, sizeof got) != QV_OK) got[0] = 0;
  free(toc);
  const char* want = ctx->version ? ctx->version : "";
  if (strcmp(got, want) != 0) {
    qv_put_err(err, size, "the installed %s reads '%s', not %s", name, got, want);
    free(dir);
    return 1;
  }
  int64_t expected = payload->count ? payload->count(payload->ctx, name) : -1;
  if (expected >= 0) expected += extra;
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
    if (strcmp(name, qv_folders[i]) == 0) return 1;
  return 0;
}

qv_result qv_verify_flavor(const qv_ctx* ctx, const qv_payload* payload, const char* flavor_dir, qv_journal* journal,
                           char* err, size_t size) {
#ifdef QV_TEST_HOOKS
  if (qv_fail_at(ctx, "verify", flavor_dir)) {
    qv_put_err(err, size, "%s", "simulated failure while checking (test)");
    return QV_FAILED;
  }
#endif
  qv_journal_entry* e = last_entry(journal);
  if (!ctx || !payload || !e || !e->addons_dir) {
    qv_put_err(err, size, "the installed %s reads '%s', not %s", qv_folders[0], "",
               ctx && ctx->version ? ctx->version : "");
    return QV_FAILED;
  }
  for (int i = 0; i < QV_FOLDER_COUNT; i++) {
    const int64_t extra = strcmp(qv_folders[i], QV_PLANS_FOLDER) == 0 ? e->carried_extra : 0;
    if (verify_folder(ctx, payload, e->addons_dir, qv_folders[i], extra, err, size)) return QV_FAILED;
  }
  for (int i = 0; i < e->placed.count; i++) {
    if (is_main_folder(e->placed.items[i])) continue;
    if (verify_folder(ctx, payload, e->addons_dir, e->placed.items[i], 0, err, size)) return QV_FAILED;
  }
  /* The carried data files against the originals, now parked. */
  for (int i = 0; i < e->carried.count; i++) {
    const char* name = e->carried.items[i];
    char* kept = qv_path(e->addons_dir, QV_PLANS_FOLDER, name, (char*)0);
    char* parked = e->old_dir ? qv_path(e->old_dir, QV_PLANS_FOLDER, name, (char*)0) : NULL;
    /* A carried folder of the player's is counted, not compared. */
    const int same = kept && parked && ((qv_is_dir(kept) && qv_is_dir(parked)) || same_bytes(kept, parked));
    free(kept);
    free(parked);
    if (!same) {
      qv_put_err(err, size, "the kept %s of %s is not the same as before", name, QV_PLANS_FOLDER);
      return QV_FAILED;
    }
  }
  char* thandrel = qv_path(e->addons_dir, "Thandrel", (char*)0);
  int standin = thandrel && qv_is_standin_named(thandrel, "Thandrel");
  free(thandrel);
  if (!standin) {
    qv_put_err(err, size, "%s", "the installed Thandrel folder is not the stand-in");
    return QV_FAILED;
  }
  if (e->moved.count > 0 && exists_in(e->addons_dir, kLodemark)) {
    qv_put_err(err, size, "the old %s folder is still there", kLodemark);
    return QV_FAILED;
  }
  return QV_OK;
}

/* ---- a plans folder made beside a parked one ------------------------------ */

static qv_plans_merge_fn g_plans_merge;

void qv_set_plans_merge(qv_plans_merge_fn merge) { __atomic_store_n(&g_plans_merge, merge, __ATOMIC_RELEASE); }

static int real_dir(const char* p) {
  struct stat st;
  return p && lstat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

/* When a plans folder stands in AddOns where the parked one would go back,
 * merges the two (qv_plans_merge_fn) and takes the one in AddOns away, so
 * that the parked one, now holding what both held, can be moved back.
 * Returns 0 when it can be moved back. */
static int merge_plans_back(const char* old_dir, const char* addons, const qv_ui* ui) {
  qv_plans_merge_fn merge = __atomic_load_n(&g_plans_merge, __ATOMIC_ACQUIRE);
  char* parked = qv_path(old_dir, QV_PLANS_FOLDER, (char*)0);
  char* live = qv_path(addons, QV_PLANS_FOLDER, (char*)0);
  int bad = 1;
  if (merge && real_dir(parked) && real_dir(live) && merge(parked, live, ui) == QV_OK) {
    bad = txn_rmtree(live) != QV_OK;
  }
  free(parked);
  free(live);
  return bad;
}

/* ---- undo, commit, free -------------------------------------------------- */

/* Puts one entry back: the placed folders out (unless the log says they are
 * out already: then names in AddOns are the old ones moved back), every
 * parked item back under its own name, the staging folder away. The log
 * goes last, and only when every parked item came back, so a later recovery
 * still finds what is kept. Returns 1 when an item stayed parked. */
static int put_back_entry(const char* addons, const char* old_dir, const char* new_dir, const char* log_path,
                          const qv_list* placed, int unplaced, const qv_ui* ui) {
  if (!unplaced) {
    for (int i = 0; placed && i < placed->count; i++) remove_in(addons, placed->items[i]);
    /* The removals on the disk before the line that says they are done
     * (invariant 10). Without that line on the disk, names in AddOns are
     * still taken for the placed ones, so nothing parked may come back yet:
     * it stays parked, and the log with it, for the recovery at the next
     * start. */
    const int removals_on_disk = qv_sync_dir(addons) == QV_OK;
    if (!removals_on_disk || (log_path && qv_exists(log_path) && log_line(log_path, 0, "%s", "unplaced") != 0)) {
      if (old_dir && qv_is_dir(old_dir))
        qv_sayf(ui, "  the disk did not confirm the undo: the old add-on folders are kept in %s (and in the backup)",
                old_dir);
      return 1;
    }
  }
  int kept = 0;
  if (old_dir && qv_is_dir(old_dir)) {
    qv_list items = {0};
    if (qv_list_dir(old_dir, &items) == QV_OK) {
      for (int i = 0; i < items.count; i++) {
        const char* name = items.items[i];
        /* What the install placed is out already; a name that is there now
         * was put there by someone else and is not the install's to remove.
         * A plans folder made there since is merged with the parked one. */
        if (strcmp(name, QV_PLANS_FOLDER) == 0 && exists_in(addons, name)) (void)merge_plans_back(old_dir, addons, ui);
        if (exists_in(addons, name) || rename_between(old_dir, addons, name)) {
          qv_sayf(ui, "  could not move back %s: it is kept in %s (and in the backup)", name, old_dir);
          kept = 1;
        }
      }
      if (!kept) (void)txn_rmtree(old_dir);
    } else {
      kept = 1;
    }
    qv_list_free(&items);
  }
  if (new_dir && qv_exists(new_dir)) (void)txn_rmtree(new_dir);
  QV_CHECK(6, kept || gone_or_empty(old_dir));
  if (!kept) (void)log_remove(log_path);
  return kept;
}

static void unlock_entry(qv_journal_entry* e) {
  if (e->plans_lock > 0) qv_unlock_plans(e->plans_lock - 1);
  e->plans_lock = 0;
}

static void undo_entry(qv_journal_entry* e, const qv_ui* ui) {
  if (e->addons_dir) (void)put_back_entry(e->addons_dir, e->old_dir, e->new_dir, e->log_path, &e->placed, 0, ui);
  unlock_entry(e);
}

void qv_undo_install(qv_journal* journal, const qv_ui* ui) {
  if (!journal) return;
  for (int i = journal->count - 1; i >= 0; i--) undo_entry(&journal->entries[i], ui);
}

/* Removes an entry's hidden folders; 1 when one of them stays. */
static int clear_entry(const char* old_dir, const char* new_dir) {
  int bad = 0;
  if (old_dir && qv_exists(old_dir) && txn_rmtree(old_dir) != QV_OK) bad = 1;
  if (new_dir && qv_exists(new_dir) && txn_rmtree(new_dir) != QV_OK) bad = 1;
  return bad;
}

qv_result qv_commit_install(qv_journal* journal, char* err, size_t size) {
  if (!journal || journal->count == 0) return QV_OK;
  /* The commit point: from this line on a recovery finishes the commit
   * instead of undoing. Without it on disk a recovery would undo the
   * install, so nothing parked may go: the caller undoes now instead. The
   * first log is removed last. */
  qv_journal_entry* e0 = &journal->entries[0];
  for (int i = 0; i < journal->count; i++) QV_CHECK(5, swapped_whole(&journal->entries[i]));
  for (int i = 0; i < journal->count; i++) QV_CHECK(8, journal->entries[i].on_disk == 2);
  if (log_commit(e0->log_path) != 0) {
    qv_put_err(err, size, "the install could not be marked as finished in %s: %s", e0->log_path ? e0->log_path : "",
               strerror(errno));
    return QV_FAILED;
  }
  int left = 0;
  for (int i = journal->count - 1; i >= 0; i--) {
    qv_journal_entry* e = &journal->entries[i];
    if (clear_entry(e->old_dir, e->new_dir) != 0) {
      left = 1;
    } else if (i > 0) {
      QV_CHECK(6, !qv_exists(e->old_dir) && !qv_exists(e->new_dir));
      /* A later log whose removal the disk did not confirm may come back
       * after a power cut: the first log, with its "commit" line, stays
       * until then (invariant 9). */
      if (log_remove(e->log_path) != 0) left = 1;
    }
  }
  QV_CHECK(6, left || hidden_gone(journal));
  if (!left) (void)log_remove(e0->log_path);
  for (int i = 0; i < journal->count; i++) unlock_entry(&journal->entries[i]);
  return QV_OK;
}

void qv_free_journal(qv_journal* journal) {
  if (!journal) return;
  for (int i = 0; i < journal->count; i++) {
    qv_journal_entry* e = &journal->entries[i];
    unlock_entry(e);
    free(e->addons_dir);
    free(e->old_dir);
    free(e->new_dir);
    free(e->log_path);
    qv_list_free(&e->placed);
    qv_list_free(&e->moved);
    qv_list_free(&e->carried);
    qv_list_free(&e->left);
  }
  free(journal->entries);
  journal->entries = NULL;
  journal->count = 0;
  qv_list_free(&journal->kept);
}

char* qv_name_in_the_way(const char* flavor_dir) {
  if (!flavor_dir) return NULL;
  const char* inside[QV_FOLDER_COUNT + 1];
  for (int i = 0; i < QV_FOLDER_COUNT; i++) inside[i] = qv_folders[i];
  inside[QV_FOLDER_COUNT] = kLanguages;
  char* paths[QV_FOLDER_COUNT + 3] = {0};
  int n = 0;
  paths[n++] = qv_path(flavor_dir, "Interface", (char*)0);
  paths[n++] = qv_path(flavor_dir, "Interface", "AddOns", (char*)0);
  for (int i = 0; i <= QV_FOLDER_COUNT; i++)
    paths[n++] = qv_path(flavor_dir, "Interface", "AddOns", inside[i], (char*)0);
  char* way = NULL;
  for (int i = 0; i < n; i++) {
    if (!way && paths[i] && qv_exists(paths[i]) && !qv_is_dir(paths[i])) {
      way = paths[i];
      paths[i] = NULL;
    }
    free(paths[i]);
  }
  return way;
}

/* ---- recovery ------------------------------------------------------------ */

/* One entry log found on disk. */
typedef struct rec_entry {
  char* addons;  /* the AddOns folder it lies in */
  char* log;     /* its path */
  char* rel;     /* its path below the root */
  char* first;   /* the install's first log, below the root */
  char* old_dir; /* the parking folder it names, or null */
  char* new_dir; /* the staging folder of the same id */
  qv_list placed;
  int unplaced;
  int commit;
  int done;
} rec_entry;

static void rec_free(rec_entry* r) {
  free(r->addons);
  free(r->log);
  free(r->rel);
  free(r->first);
  free(r->old_dir);
  free(r->new_dir);
  qv_list_free(&r->placed);
}

/* Reads one log; 1 when it cannot be read. */
static int rec_read(rec_entry* r) {
  char* text = NULL;
  if (qv_read_text(r->log, &text) != QV_OK || !text) return 1;
  for (char* line = text; line && *line;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    if (strncmp(line, "first ", 6) == 0) {
      free(r->first);
      r->first = qv_strdup(line + 6);
    } else if (strncmp(line, "old ", 4) == 0) {
      /* Only a name directly in the AddOns folder counts. */
      const char* leaf = line + 4;
      if (strncmp(leaf, kOldPrefix, strlen(kOldPrefix)) == 0 && !strchr(leaf, '/')) {
        free(r->old_dir);
        r->old_dir = qv_path(r->addons, leaf, (char*)0);
      }
    } else if (strncmp(line, "placed ", 7) == 0) {
      if (!strchr(line + 7, '/') && line[7]) qv_list_add(&r->placed, line + 7);
    } else if (strcmp(line, "unplaced") == 0) {
      r->unplaced = 1;
    } else if (strcmp(line, "commit") == 0) {
      r->commit = 1;
    }
    line = end ? end + 1 : NULL;
  }
  free(text);
  return 0;
}

static int starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

/* The logs of every game version folder's AddOns folder, read; each one
 * that cannot be read is marked done. Returns how many are in *recs. */
static int rec_gather(const char* root, const qv_list* flavors, rec_entry** recs) {
  int count = 0;
  for (int f = 0; f < flavors->count; f++) {
    const char* leaf = flavors->items[f];
    char* addons = qv_path(root, leaf, "Interface", "AddOns", (char*)0);
    qv_list names = {0};
    if (addons && qv_is_dir(addons) && qv_list_dir(addons, &names) == QV_OK) {
      for (int i = 0; i < names.count; i++) {
        const char* name = names.items[i];
        if (!starts(name, kLogPrefix)) continue;
        rec_entry* grown = (rec_entry*)realloc(*recs, (size_t)(count + 1) * sizeof **recs);
        if (!grown) break;
        *recs = grown;
        rec_entry* r = &(*recs)[count++];
        memset(r, 0, sizeof *r);
        r->addons = qv_strdup(addons);
        r->log = qv_path(addons, name, (char*)0);
        r->rel = qv_path(leaf, "Interface", "AddOns", name, (char*)0);
        char new_name[600];
        snprintf(new_name, sizeof new_name, "%s%s", kNewPrefix, name + strlen(kLogPrefix));
        r->new_dir = qv_path(addons, new_name, (char*)0);
        if (!r->addons || !r->log || !r->rel || !r->new_dir || rec_read(r) != 0) r->done = 1;
      }
    }
    qv_list_free(&names);
    free(addons);
  }
  return count;
}

/* Whether dir is a folder with anything in it. */
static int holds_anything(const char* dir) {
  qv_list names = {0};
  const int any = dir && qv_list_dir(dir, &names) == QV_OK && names.count > 0;
  qv_list_free(&names);
  return any;
}

/* Each install: its first log decides between finishing the commit and
 * undoing; the first log is handled last. Returns how many lines it said. */
static int rec_finish(rec_entry* recs, int count, const qv_ui* ui) {
  int said = 0;
  for (int i = 0; i < count; i++) {
    if (recs[i].done) continue;
    const char* first = recs[i].first ? recs[i].first : recs[i].rel;
    int committed = 0;
    for (int k = 0; k < count; k++)
      if (!recs[k].done && strcmp(recs[k].rel, first) == 0 && recs[k].commit) committed = 1;
    for (int pass = 0; pass < 2; pass++) {
      for (int k = 0; k < count; k++) {
        rec_entry* r = &recs[k];
        if (r->done) continue;
        const char* its_first = r->first ? r->first : r->rel;
        if (strcmp(its_first, first) != 0) continue;
        int is_first = strcmp(r->rel, first) == 0;
        if (is_first != (pass == 1)) continue;
        r->done = 1;
        if (committed) {
          if (clear_entry(r->old_dir, r->new_dir) == 0 && !is_first) (void)log_remove(r->log);
          qv_sayf(ui, "finished an install that was stopped after it was complete: %s", r->addons);
        } else {
          /* Only where something was parked or placed is anything put back;
           * else the stopped install left just its unfinished copy. */
          const int moved = r->placed.count > 0 || holds_anything(r->old_dir);
          (void)put_back_entry(r->addons, r->old_dir, r->new_dir, r->log, &r->placed, r->unplaced, ui);
          if (moved)
            qv_sayf(ui, "put back the add-ons of an install that was stopped: %s", r->addons);
          else
            qv_sayf(ui, "removed an unfinished copy of an install that was stopped: %s", r->addons);
        }
        said++;
      }
    }
    if (committed) {
      /* The first log goes once every hidden folder of the install is gone. */
      int left = 0;
      for (int k = 0; k < count; k++) {
        const char* its_first = recs[k].first ? recs[k].first : recs[k].rel;
        if (strcmp(its_first, first) != 0) continue;
        if ((recs[k].old_dir && qv_exists(recs[k].old_dir)) || qv_exists(recs[k].new_dir)) left = 1;
      }
      for (int k = 0; k < count && !left; k++)
        if (strcmp(recs[k].rel, first) == 0) (void)log_remove(recs[k].log);
    }
  }
  return said;
}

/* One game version folder's leftovers. Hidden folders no log speaks for: a
 * staging folder holds nothing of the person's and goes; a parking folder's
 * items are moved back. Returns how many lines it said. */
static int rec_sweep(const char* root, const char* leaf, const rec_entry* recs, int count, const qv_ui* ui) {
  int said = 0;
  char* addons = qv_path(root, leaf, "Interface", "AddOns", (char*)0);
  qv_list names = {0};
  if (addons && qv_is_dir(addons) && qv_list_dir(addons, &names) == QV_OK) {
    for (int i = 0; i < names.count; i++) {
      const char* name = names.items[i];
      int is_new = starts(name, kNewPrefix), is_old = starts(name, kOldPrefix);
      if (!is_new && !is_old) continue;
      char* p = qv_path(addons, name, (char*)0);
      int owned = 0;
      if (is_new) {
        char log_name[600];
        snprintf(log_name, sizeof log_name, "%s%s", kLogPrefix, name + strlen(kNewPrefix));
        owned = exists_in(addons, log_name);
      } else {
        for (int k = 0; k < count; k++)
          if (recs[k].old_dir && p && strcmp(recs[k].old_dir, p) == 0 && qv_exists(recs[k].log)) owned = 1;
      }
      if (!owned && p) {
        if (is_new) {
          (void)txn_rmtree(p);
          qv_sayf(ui, "removed %s, left by an install that was stopped", p);
        } else {
          (void)put_back_entry(addons, p, NULL, NULL, NULL, 1, ui);
          qv_sayf(ui, "put back the add-ons parked in %s", p);
        }
        said++;
      }
      free(p);
    }
  }
  qv_list_free(&names);
  /* Temporary files of stopped writes: saved files and "AddOns.txt" down
   * to the character folders' SavedVariables, and the plans folder. */
  char* wtf = qv_path(root, leaf, "WTF", (char*)0);
  if (wtf && qv_is_dir(wtf)) said += qv_sweep_write_leftovers(wtf, 5, ui);
  free(wtf);
  /* Under the plans lock every writer of the plans folder has ended, so
   * whatever temporary file it holds is a stopped write's, whoever made it. */
  char* plans = qv_path(root, leaf, "Interface", "AddOns", "DovraneSuite_Plans", (char*)0);
  if (plans && qv_is_dir(plans)) said += qv_sweep_locked_write_leftovers(plans, ui);
  free(plans);
  /* The installer's writability probes, in AddOns or the version folder. */
  char* version = qv_path(root, leaf, (char*)0);
  if (version && qv_is_dir(version)) said += qv_sweep_write_leftovers(version, 0, ui);
  free(version);
  if (addons && qv_is_dir(addons)) said += qv_sweep_write_leftovers(addons, 0, ui);
  free(addons);
  return said;
}

int qv_recover_root(const char* root, const qv_ui* ui) {
  if (!root || !*root) return 0;
  QV_CHECK(7, root_held(root));
  int said = 0;
  qv_list flavors = {0};
  if (qv_list_dir(root, &flavors) != QV_OK) return 0;

  /* Every version folder's plans lock, so no writer is inside a plans
   * folder while it is moved back or cleared; a writer holds it only for one
   * write. Writers never wait for the root while they hold it. */
  int* plans_locks = (int*)calloc((size_t)flavors.count + 1, sizeof(int));
  int all_held = plans_locks != NULL;
  for (int f = 0; all_held && f < flavors.count; f++) {
    plans_locks[f] = -1;
    char* dir = qv_path(root, flavors.items[f], (char*)0);
    char* addons = dir ? qv_path(dir, "Interface", "AddOns", (char*)0) : NULL;
    if (addons && qv_is_dir(addons)) {
      plans_locks[f] = qv_lock_plans(dir, qv_plans_lock_wait_ms());
      if (plans_locks[f] < 0) {
        qv_sayf(ui, "could not finish a stopped install in %s yet: a write into its plans folder did not end in time",
                addons);
        said++;
        all_held = 0;
      }
    }
    free(addons);
    free(dir);
  }

  if (all_held) {
    rec_entry* recs = NULL;
    const int count = rec_gather(root, &flavors, &recs);
    said += rec_finish(recs, count, ui);
    for (int f = 0; f < flavors.count; f++) said += rec_sweep(root, flavors.items[f], recs, count, ui);
    for (int i = 0; i < count; i++) rec_free(&recs[i]);
    free(recs);
  }

  for (int f = 0; plans_locks && f < flavors.count; f++)
    if (plans_locks[f] >= 0) qv_unlock_plans(plans_locks[f]);
  free(plans_locks);
  qv_list_free(&flavors);
  return said;
}
