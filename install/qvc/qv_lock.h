/* The install lock of a folder: an exclusive flock on the folder itself.
 * Installs take it on a game root; the leftover sweeps take it on a folder
 * whose writer holds it while it writes there.
 *
 * The plans lock of a game version folder: an exclusive flock on its
 * "Interface/AddOns" folder. Every writer into "DovraneSuite_Plans" (plan
 * sends and removals, the tickets and price writers) holds it from reading
 * to writing, and the install holds it from carrying the plans folder's data
 * files until the commit or the undo of that version folder is complete, so
 * no write ever meets the plans folder moved aside or half replaced. */
#ifndef QV_LOCK_H
#define QV_LOCK_H

#include "install/qvc/qv_result.h"
#include "install/qvc/qv_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the install lock of a game root: an exclusive flock on the root
 * folder itself, held until qv_unlock_root (or the process ends). Returns the
 * lock's descriptor (>= 0); -1 with errno EWOULDBLOCK when another install
 * holds it, or another errno when the folder cannot be opened. */
int qv_lock_root(const char* root);
/* The same, waiting up to wait_ms while the root is held only for a moment
 * (a writer that makes the plans folder holds it shared while it does). */
int qv_lock_root_wait(const char* root, int wait_ms);
void qv_unlock_root(int fd);
/* Whether the game root's install lock is held, and only shared: by
 * writers making the plans folder, not by an install. */
bool qv_root_held_shared(const char* root);
/* Whether the AddOns folder holds an install's log, staging or parking
 * folder (".thandrel-log-", "-new-", "-old-"): an install runs there, or one
 * was stopped and is not finished yet. */
bool qv_install_traces_in(const char* addons_dir);
/* Whether the AddOns folder holds an install's parking folder
 * (".thandrel-old-"): while it is there, the plans folder may be parked or
 * half replaced. */
bool qv_install_parked_in(const char* addons_dir);

/* How long a writer or an install waits for the plans lock (and a writer
 * for a running install), in milliseconds: 60000 unless set. Long enough
 * for a normal install. Process-wide. Returns the value. */
int qv_plans_lock_wait_ms(void);
void qv_set_plans_lock_wait_ms(int ms);

/* Takes the plans lock of the game version folder, waiting up to wait_ms.
 * Returns the descriptor (>= 0); -1 with errno EWOULDBLOCK when it is still
 * held after the wait, or another errno when "Interface/AddOns" cannot be
 * opened (it is not there). */
int qv_lock_plans(const char* flavor_dir, int wait_ms);
void qv_unlock_plans(int fd);

/* What a writer into the plans folder holds. */
typedef struct qv_plans_writer_lock {
  int plans_fd; /* the plans lock, or -1 */
  int root_fd;  /* a shared hold on the game root while the plans folder is
                   made, or -1 */
} qv_plans_writer_lock;

/* A way to end a writer's wait early: asked(ctx) is called (in the waiting
 * thread) every few milliseconds while it waits; nonzero ends the wait. */
typedef struct qv_wait_stop {
  int (*asked)(void* ctx);
  void* ctx;
} qv_wait_stop;

/* Takes the plans lock for a writer, waiting up to wait_ms in all, or
 * until stop (may be null) asks to end the wait.
 *
 * When the AddOns folder holds an install's parking folder, that install is
 * waited for while it runs (it holds the game root), and when it was stopped
 * (no one holds the root) it is finished first: undone, or its commit
 * completed (qv_recover_root, one line per thing done through ui->say; ui
 * may be null). The writer then writes into what the player had, never
 * beside a parked plans folder. Only a staging folder or a log (an install
 * that has not reached the plans folder) is never waited for; a stopped
 * install's are cleared first when no install holds the root.
 *
 * When the plans folder, or the AddOns folder itself, is not there, the
 * writer also holds the game root shared until it lets go, so no install
 * makes either folder while the writer makes it or refuses for want of it;
 * while an install holds the root it lets go of everything and waits.
 *
 * Returns QV_OK when held (or when "Interface/AddOns" is not there: the
 * writer's own checks refuse, under the root's shared hold); QV_FAILED when
 * an install or another writer still held it after the wait (or out is
 * null); QV_UNFINISHED_INSTALL when a stopped install could not be finished
 * (the root could not be opened, or a parked item could not be moved back);
 * QV_STOPPED when stop ended the wait: nothing may be written in any of
 * these cases, and nothing is held. */
qv_result qv_lock_plans_writer(const char* flavor_dir, int wait_ms, const qv_ui* ui, const qv_wait_stop* stop,
                               qv_plans_writer_lock* out);
void qv_unlock_plans_writer(qv_plans_writer_lock* lock);

/* Test hook, process-wide: called (in the waiting thread) each time a
 * writer or an install starts to wait for a lock someone else holds, with
 * what it waits for ("plans" or "install"). Null (the default) means no
 * hook. Test builds only (KIV_TEST_HOOKS). */
typedef void (*qv_lock_wait_hook_fn)(void* hook_ctx, const char* what, const char* path);
void qv_lock_set_wait_hook(qv_lock_wait_hook_fn hook, void* hook_ctx);

#ifdef __cplusplus
}
#endif

#endif
