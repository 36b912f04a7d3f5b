/* The text-mode installer: a whole installer conversation. It checks the
 * payload, finds the game, asks which game folder and game version folders
 * to use, waits for the game to be closed, makes the backup, runs the install
 * transaction with undo, switches the new add-on names on in "AddOns.txt"
 * and ends with a summary. It talks only through a qv_ui table, so a
 * console, a dialog front end or a test can drive it. It never installs into
 * a "_classic_era_" folder. */
#ifndef QV_TEXT_INSTALL_H
#define QV_TEXT_INSTALL_H

#include "install/qvc/qv_base.h"
#include "install/qvc/qv_payload.h"
#include "install/qvc/qv_txn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The whole conversation. ctx: version (shown and checked), root (a game
 * root the person gave, or null to search ctx->search), backup_root (null =
 * the documents folder's "Thandrel Backups", or "./Thandrel Backups" without
 * HOME), fail_at, running_marker (when set, the game counts as running while
 * that path exists; otherwise any running copy of the game counts).
 * Returns QV_OK when installed; QV_FAILED when the payload was incomplete,
 * a folder not writable, the backup failed, or the install was undone;
 * QV_NO_GAME when no game root was found and the person chose none;
 * QV_STOPPED when cancelled, no to every choice, or the game still ran;
 * QV_BAD_ARGUMENT for a null argument. Not reentrant. */
qv_result qv_run(const qv_ctx* ctx, const qv_payload* payload, const qv_ui* ui);

/* The game version folders of a root that may be installed into: all but a
 * "_classic_era_" folder (compared case-blind); *classic_skipped is set to 1
 * when one was left out, else 0. */
void qv_install_flavors(const char* root, qv_list* out, int* classic_skipped);

/* The game roots found (only `given` when not null, else through
 * ctx->search) that have at least one folder from qv_install_flavors, without
 * duplicates; *classic_skipped is set to 1 when a root was left out because
 * it had only a Classic Era folder, else 0. */
void qv_install_roots(const qv_ctx* ctx, const char* given, qv_list* out, int* classic_skipped);

#ifdef __cplusplus
}
#endif

#endif
