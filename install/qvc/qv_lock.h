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

/* Takes the plans lock for a writer, waiting up to wait_ms in all. When the
 * plans folder is not there, the writer would make it: it then also holds
 * the game root shared, and while an install holds the root (its own lock)
 * it lets go of the plans lock and waits for that install to end, so a
 * writer never makes the plans folder during an install.
 * Returns QV_OK when held (or when "Interface/AddOns" is not there, so
 * nothing can be held and the writer's own checks refuse); QV_FAILED when an
 * install or another writer still held it after the wait (or out is null):
 * nothing may be written. */
qv_result qv_lock_plans_writer(const char* flavor_dir, int wait_ms, qv_plans_writer_lock* out);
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
