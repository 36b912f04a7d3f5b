/* The install transaction: replaces the Dovrane Suite add-on folders inside
 * one or more game version folders so that in the end either every folder
 * carries the new version or every folder is as it was.
 *
 * Per game version folder: stage (the payload is copied into a hidden
 * ".thandrel-new-<stamp>" folder inside Interface/AddOns), swap (the suite
 * family's folders are parked in a hidden ".thandrel-old-<stamp>" folder and
 * the staged ones renamed into place), verify. An in-memory journal records
 * every step; afterwards the caller undoes the whole journal or commits it.
 *
 * Calling order: one stamp (qv_make_stamp); for each target in order
 * qv_stage_flavor, qv_swap_flavor, qv_verify_flavor, stopping at the first
 * failure and then calling qv_undo_install; after the last target either
 * qv_undo_install or qv_commit_install; qv_free_journal in every case. */
#ifndef QV_TXN_H
#define QV_TXN_H

#include "install/qvc/qv_backup.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_game.h"
#include "install/qvc/qv_lock.h"
#include "install/qvc/qv_payload.h"
#include "install/qvc/qv_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The context of one install, owned by the caller and read-only here. */
typedef struct qv_ctx {
  const char* version;        /* what every installed ".toc" must carry */
  const char* root;           /* a game root the person gave (text-mode installer) */
  const char* backup_root;    /* null = the documents folder's "Thandrel Backups" */
  qv_search_dirs search;      /* where to look for game roots */
  const char* fail_at;        /* test builds: "copy", "verify", "copy:_forever_" ...; ignored elsewhere */
  const char* running_marker; /* when set, its existence stands for a running game */
} qv_ctx;

/* One game version folder of the install, in the order the folders were
 * staged. */
typedef struct qv_journal_entry {
  char* addons_dir;  /* game version folder/Interface/AddOns */
  char* old_dir;     /* where the folders that were in AddOns are parked */
  char* new_dir;     /* where the payload is staged */
  qv_list placed;    /* folders moved from new_dir into AddOns, in order */
  qv_list moved;     /* extra folders moved aside ("Lodemark" in mode 2) */
  int mode;          /* qv_guide_mode of the folder */
  char* log_path;    /* the entry's log on disk (".thandrel-log-<id>"), for recovery */
  qv_list carried;   /* data files of the old plans folder copied into the staged one */
  int carried_extra; /* how many of them the payload did not bring itself */
  qv_list left;      /* one line for each data file left behind, with where it is now */
  int plans_lock;    /* the version folder's plans lock (qv_lock.h) + 1, held from
                        the carry until the entry is committed or put back; 0 = none */
  int on_disk;       /* 1 once the parking is synced, 2 once the whole swap is
                        (qv_txn.c, invariants 8 and 9); 0 before */
} qv_journal_entry;

typedef struct qv_journal {
  qv_journal_entry* entries;
  int count;
  /* The game version folder names where a foreign "Lodemark" was kept
   * (mode 1); appended by qv_stage_flavor. */
  qv_list kept;
} qv_journal;

/* The stamp of one install: the time in seconds and a rand() number, both in
 * lower-case hexadecimal ("%lx%lx"). The hidden folders are always created
 * exclusively, so two installs with the same stamp still never share one. */
void qv_make_stamp(char* buf, size_t size);

/* Staging also carries the player's data files (qv_plans_data, and the
 * "Plans-unreadable-*.lua" copies a send keeps) from the plans folder in
 * AddOns into the staged one, in place of any copy the payload brings;
 * verify checks them byte for byte against the parked originals. Before the
 * carry it takes the version folder's plans lock (qv_lock.h), waiting for a
 * writer up to qv_plans_lock_wait_ms, and holds it until the entry is
 * committed or put back. A data file that is a link, a folder, not a plain
 * file or unreadable is never followed or copied: it stays with the old
 * folder (and so in the backup, except what the backup does not copy: a
 * pipe or socket) and gets a line in the entry's "left".
 *
 * qv_stage_flavor, qv_swap_flavor and qv_verify_flavor each return QV_OK, or
 * QV_FAILED with the reason in err; after a failure the caller undoes the
 * journal. */
qv_result qv_stage_flavor(const qv_ctx* ctx, const qv_payload* payload, const char* flavor_dir, const char* stamp,
                          qv_journal* journal, char* err, size_t size);
/* Parks the folder's suite family and puts the staged folders in place. */
qv_result qv_swap_flavor(qv_journal* journal, char* err, size_t size);
/* Checks what the swap put in place, reading only. */
qv_result qv_verify_flavor(const qv_ctx* ctx, const qv_payload* payload, const char* flavor_dir, qv_journal* journal,
                           char* err, size_t size);
/* The first path the install must make or fill as a folder ("Interface",
 * "Interface/AddOns", the suite's folders in AddOns) that something else
 * holds: a file, or a link that leads to no folder. Such a name would fail
 * the swap after the backup, so installs refuse it before. A heap text the
 * caller frees, or null when nothing is in the way. */
char* qv_name_in_the_way(const char* flavor_dir);

/* Says what became of the plans folder's data files in a committed install,
 * per game version folder: one line naming the files that were carried,
 * then each line of that entry's "left". Returns the lines said. */
int qv_say_plans_kept(const qv_journal* journal, const qv_ui* ui);

/* True when name is one of the copies a send keeps of a plans file it could
 * not read ("Plans-unreadable-" ... ".lua"); the install carries them. */
bool qv_is_plans_unreadable_copy(const char* name);

/* Puts every entry back, newest first; lines for the person go through say
 * (an item that could not be moved back stays parked, with a line saying
 * where; the entry's log stays for a later recovery). */
void qv_undo_install(qv_journal* journal, const qv_ui* ui);
/* Makes the install final: writes the commit point ("commit" in the first
 * entry's log), then deletes every entry's hidden folders and logs. QV_OK
 * once the commit point is on disk (a hidden folder that cannot be deleted
 * stays for the next recovery to clear). QV_FAILED, with a message in err,
 * when the commit point could not be written: then nothing was deleted and
 * the journal still holds its locks, and the caller puts everything back
 * with qv_undo_install (a later recovery would undo it all the same). */
qv_result qv_commit_install(qv_journal* journal, char* err, size_t size);
void qv_free_journal(qv_journal* journal);

/* ---- across processes and crashes --------------------------------------- *
 *
 * Each journal entry is also written down as it happens, in a small log file
 * beside its hidden folders (".thandrel-log-<id>" in the same AddOns folder):
 * which parking folder it made, each folder it is about to put in place, that
 * those were taken out again by undo, and (in the first entry's log only)
 * that the install was committed. A process killed anywhere leaves enough on
 * disk for qv_recover_root to finish the install by undo, or, when it had
 * been committed, to finish the commit; so "all new or all old" holds across
 * a crash too. */

/* Finishes every interrupted install in the game version folders of root
 * (every folder of root holding Interface/AddOns): an install that had been
 * committed is committed, any other is undone, newest entry first. Hidden
 * staging and parking folders of no log are cleared as well (a staging folder
 * is removed, a parking folder's items are moved back; a plans folder made
 * where a parked one goes back is merged with it, see qv_set_plans_merge),
 * and the temporary files of stopped writes in WTF and in the plans folder whose owner is gone
 * are removed (see qv_leftovers.h).
 * One line per thing done goes through ui->say (ui may be null). The caller
 * holds the root's install lock (qv_lock.h). Returns how many lines were said. */
int qv_recover_root(const char* root, const qv_ui* ui);

/* Merges a plans folder that was parked by an install with one made in its
 * place since (by a writer of an earlier build that did not wait for the
 * install): parked and live are the two "DovraneSuite_Plans" folders. It
 * runs where the parked folder would be moved back, under the plans lock,
 * so no writer is inside either. It keeps what the live folder held where
 * the person can find it again, makes the parked folder hold what both held,
 * says what it did through ui (ui may be null), and returns QV_OK; the live
 * folder is then removed and the parked one moved back. Anything else leaves
 * both where they are (the parked one is said to be kept). The plans
 * library provides it (the formats of the folder's files are its own);
 * without one set, the parked folder stays, as any other item that cannot
 * be moved back. Process-wide; null (the default) means none. */
typedef qv_result (*qv_plans_merge_fn)(const char* parked, const char* live, const qv_ui* ui);
void qv_set_plans_merge(qv_plans_merge_fn merge);

/* The text a first write puts into a data file of the plans folder (name is
 * one of qv_plans_data), as a heap text (malloc) the library frees; null
 * when it makes none. Staging makes each data file that the staged plans
 * folder's ".toc" files list and that neither the carry nor the payload put
 * there, so an install never leaves the plans add-on with a listed file
 * missing. The plans library provides it (the formats are its own); without
 * one set, no data file is made. Process-wide; null (the default) means
 * none. */
typedef char* (*qv_plans_first_fn)(const char* name);
void qv_set_plans_first_files(qv_plans_first_fn first);

/* True when the context's fail_at names the step alone or "step:<last path
 * component of the folder>". Test builds only: elsewhere fail_at is
 * ignored. */
bool qv_fail_at(const qv_ctx* ctx, const char* step, const char* flavor_dir);

/* Test hook, process-wide: called before each change the transaction makes
 * in a game folder. op is "mkdir" (path), "stage" (path: the staging
 * folder), "rename" (path -> path2), "remove" (path), "log" (path: a line
 * is written into the entry's log, path2: the line), "sync-log" (the same,
 * asked before the line is written; refused, the line's sync fails: its
 * bytes are written and not confirmed), "sync" (path: the parking folder,
 * before it and AddOns are synced after the parking, and AddOns before the
 * sync of the whole file system at the end of the swap) or "carry" (path: a
 * data file of the old plans folder, path2: where its copy goes; refused,
 * the file counts as unreadable). A nonzero answer
 * makes that change fail without doing it, as if the system had refused it.
 * Null (the default) means no hook. Test builds only (KIV_TEST_HOOKS). */
typedef int (*qv_txn_hook_fn)(void* hook_ctx, const char* op, const char* path, const char* path2);
void qv_txn_set_hook(qv_txn_hook_fn hook, void* hook_ctx);

#ifdef __cplusplus
}
#endif

#endif
