/* "AddOns.txt" rewriting: the game keeps, per account and per character, a
 * file "AddOns.txt" that says which add-ons are switched on. Three parts of
 * the suite got new folder names, so where an old name is switched on the
 * new name is switched on too, and a missing new name gets a line beside the
 * old one:
 *   "Thandrel"           -> "DovraneSuite"
 *   "Thandrel_QuestData" -> "DovraneSuite_QuestData"
 *   "Thandrel_RouteData" -> "DovraneSuite_RouteData"
 * Only the WoW Forever game version folder ("_forever_") is migrated.
 *
 * A rewritten file is replaced whole (temporary file beside it, synced, then
 * renamed over it), so a failed write leaves the old file as it was. */
#ifndef QV_ADDONS_TXT_H
#define QV_ADDONS_TXT_H

#include "install/qvc/qv_base.h"
#include "install/qvc/qv_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Rewrites the text of one "AddOns.txt". Returns QV_OK when the text was
 * changed and QV_UNCHANGED when not; *out is then a new heap text the caller
 * frees (the rewritten text, or an empty text for an empty input). Line
 * endings are "\r\n" throughout when the input holds "\r\n" anywhere, else
 * "\n", so they may differ even on QV_UNCHANGED: write the text only on
 * QV_OK. QV_FAILED (and *out null) for a null argument or when memory runs
 * out. */
qv_result qv_addons_rewrite(const char* text, char** out);

/* Rewrites one file. QV_OK when it was fine (not a regular file, unchanged,
 * or rewritten: then 1 is added to *counter); QV_FAILED when it could not be
 * read or written, with a warning naming `display` said through ui. */
qv_result qv_migrate_addons_file(const char* path, const char* display, const qv_ui* ui, int* counter);

/* Migrates every "AddOns.txt" of a game version folder: the one of each
 * account folder in WTF/Account, and the one of each character folder two
 * levels below an account (not below "SavedVariables").
 * QV_NOT_APPLICABLE when the folder's last component is not "_forever_"
 * (nothing done); QV_OK when every file was fine (also without a WTF/Account
 * folder); QV_FAILED when any file could not be read or written (the others
 * are still done).
 * *counter ends as the number of files rewritten. */
qv_result qv_migrate_addons_txt(const char* flavor_dir, const qv_ui* ui, int* counter);

/* Test hook, process-wide: called before each step of reading or replacing
 * an "AddOns.txt". op is "read" (path: the file), "create", "write", "sync"
 * (path: the temporary file) or "rename" (path: the file being replaced).
 * A nonzero answer makes that step fail as if the system had refused it; a
 * refused "write" first writes half of the bytes. Null (the default) means
 * no hook. Test builds only (KIV_TEST_HOOKS). */
typedef int (*qv_addons_hook_fn)(void* hook_ctx, const char* op, const char* path);
void qv_addons_set_hook(qv_addons_hook_fn hook, void* hook_ctx);

#ifdef __cplusplus
}
#endif

#endif
