/* The install backup: before an install changes anything, the suite's add-on
 * folders and the whole "WTF" folder of every target game version folder are
 * copied into a new time-stamped folder under the backup root, with a note
 * "About this backup.txt"; only the newest five such folders are kept.
 * Also: which AddOns folders belong to the suite family, and how the
 * guide-engine folder of a game version folder is treated. */
#ifndef QV_BACKUP_H
#define QV_BACKUP_H

#include "install/qvc/qv_base.h"
#include "install/qvc/qv_payload.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Whole backup folders kept in the backup root. */
#define QV_BACKUPS_KEPT 5
/* The note in every whole backup folder; it is written last, so a folder
 * under a backup's name without it was left by an earlier release's install
 * stopped halfway through its backup. */
#define QV_BACKUP_NOTE "About this backup.txt"
/* What follows a backup's name while it is made, and while it is removed. */
#define QV_BACKUP_MAKING ".making"
#define QV_BACKUP_REMOVING ".removing"

/* Makes the backup of the game version folders in `flavor_dirs` (full paths)
 * under backup_root and returns the new backup folder's full path (free it),
 * or null with a message in err. A failed backup leaves nothing behind, and
 * one stopped halfway only its ".making" folder. Then keeps the newest
 * QV_BACKUPS_KEPT whole backups (qv_backup_whole); nothing else in the
 * backup root is counted or removed. Holds the backup root's lock
 * (qv_lock_root on that folder) throughout.
 * guide_version is the payload's guide-engine version (qv_payload's
 * guide_version; null or empty = none): where the install will move the
 * stand-in "Lodemark" aside, that folder is backed up too. */
char* qv_make_backup(const qv_list* flavor_dirs, const char* backup_root, const char* game_root, const char* version,
                     const char* guide_version, char* err, size_t size);

/* Whether a name is a backup's own: the stamp "YYYY-MM-DD_HH-MM-SS",
 * maybe followed by "_" and a number, and nothing else. */
bool qv_backup_named(const char* name);
/* Whether backup_root/name is a whole install backup that pruning counts: a
 * folder whose name begins with the stamp's shape (not a ".making" or
 * ".removing" one) holding the note QV_BACKUP_NOTE as a regular file. */
bool qv_backup_whole(const char* backup_root, const char* name);

/* Appends every folder of addons_dir (links to folders count) whose name
 * begins, case-blind, with "Thandrel" or "DovraneSuite", in byte order.
 * Nothing when the folder cannot be listed. */
void qv_our_folders(const char* addons_dir, qv_list* out);

/* The guide-engine case of a game version folder, given the first character
 * of the payload's guide-engine version (0 = none), as an int:
 * 0 not applicable (no guide engine, or the "_classic_era_" folder);
 * 1 "Lodemark" is something other than the stand-in (left alone);
 * 2 "Lodemark" is the stand-in (moved aside by the install);
 * 3 there is no "Lodemark". */
int qv_guide_mode(const char* flavor_dir, char guide_char);

/* The last path component without trailing "/" characters, into buf
 * (cut to size). Used for the per-version folder names. */
void qv_leaf_name(const char* path, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
