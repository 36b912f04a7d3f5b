/* Leftovers of writes that were stopped halfway (the process was killed), and
 * their removal once whoever made them is gone:
 *
 *   "<name>.kiv-new<pid>-<n>"   a whole-file write's temporary file; its
 *                                owner is the process pid.
 *   ".thandrel-write-test-<pid>" the installer's probe of whether it may
 *                                write into a folder; likewise.
 *   "<name>.qv-new",            the saved-variables writer's temporary files;
 *   "<name>.qv-restore"         the writer holds a flock on their folder for
 *                                its whole write.
 *   "<prefix><stamp>.making",    backup, snapshot and plans copy folders
 *   "<prefix><stamp>.removing"   being made or removed in the backup root
 *                                (prefix "sv-", "snap-", "plans-" or none for
 *                                an install backup, stamp
 *                                "YYYY-MM-DD_HH-MM-SS" maybe followed by "_n");
 *                                their makers hold a flock on the backup root
 *                                meanwhile.
 *   "<stamp>"                    an install backup an earlier release left
 *                                unfinished: no "About this backup.txt", and
 *                                nothing in it but game version folders.
 *                                No other name there is touched.
 *
 * An owner that still runs keeps its leftovers; links are never followed. */
#ifndef QV_LEFTOVERS_H
#define QV_LEFTOVERS_H

#include "install/qvc/qv_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Removes the temporary files of stopped writes in dir and, to depth more
 * folder levels, below it. One line per removal goes through ui->say (ui may
 * be null). Returns how many were removed. */
int qv_sweep_write_leftovers(const char* dir, int depth, const qv_ui* ui);

/* The same for a folder whose writers all hold a lock the caller holds now
 * (the plans folder under its plans lock): every whole-file write's
 * temporary file in dir (not below) is then a stopped write's, whatever
 * other process made it, in whichever process namespace. */
int qv_sweep_locked_write_leftovers(const char* dir, const qv_ui* ui);

/* Removes the unfinished backup and snapshot folders directly in the backup
 * root, unless another process is making or removing one right now; one
 * line naming each goes through ui->say. Returns how many were removed. */
int qv_sweep_backup_leftovers(const char* backup_root, const qv_ui* ui);

#ifdef __cplusplus
}
#endif

#endif
