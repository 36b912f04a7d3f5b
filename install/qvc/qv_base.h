/* Ground floor of the qv_ library: heap texts, the growable text list, path
 * joining and taking apart, case-blind name tests, thin POSIX file functions,
 * the ".toc" version reader and the stand-in folder test, plus the per-user
 * folders of this system (data folder, documents, private temporary folder).
 * Defined in qv_base.c, qv_tree.c (removing, copying and counting whole
 * trees), qv_addon_files.c (the ".toc" reader, the stand-in test) and
 * qv_user_dirs.c.
 *
 * Conventions: actions return a qv_result, predicates a bool, and what each
 * returns is said beside it (qv_result.h); texts returned by pointer are heap
 * texts the caller frees (null = failure); paths use "/"; case-blind compares
 * fold only ASCII A-Z. */
#ifndef QV_BASE_H
#define QV_BASE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include "install/qvc/qv_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the error buffers the callers hand in. */
#define QV_ERR_SIZE 512

/* Writes a printf-style message into the caller's error buffer err of size
 * bytes; does nothing when err is null or size is 0. */
void qv_put_err(char* err, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

/* ---- texts and lists ---------------------------------------------------- */

/* A growable list of heap texts; an all-zero list is empty and valid. */
typedef struct qv_list {
  char** items;
  int count;
  int capacity;
} qv_list;

/* A heap copy of s; null for a null s or when memory runs out. */
char* qv_strdup(const char* s);
/* Appends a heap copy; returns the stored copy, null when out of memory. */
char* qv_list_add(qv_list* list, const char* s);
void qv_list_free(qv_list* list);
/* True when the list holds s (compared byte for byte). */
bool qv_list_has(const qv_list* list, const char* s);
/* True when a and b are the same name, case-blind; false for a null. */
bool qv_name_eq(const char* a, const char* b);
/* True when s begins with prefix, case-blind; false for a null. */
bool qv_name_starts(const char* s, const char* prefix);

/* ---- paths -------------------------------------------------------------- */

/* Joins parts up to a terminating NULL: qv_path("a", "b", (char*)0) = "a/b". */
char* qv_path(const char* first, ...);
/* True when both paths are the same text; false for a null. */
bool qv_path_eq(const char* a, const char* b);
/* Points into p at the last component (trailing slashes stay part of it). */
const char* qv_leaf(const char* p);
/* The path without its last component (heap): "" when p has no folder
 * part, "/" for a component directly under the root. */
char* qv_parent(const char* p);
/* p with runs of "/" made one and trailing "/" removed (heap). */
char* qv_norm_slashes(const char* p);
/* Real path of an existing folder, slashes collapsed; null otherwise. */
char* qv_canon(const char* dir);

/* ---- files and folders -------------------------------------------------- */

/* True when p is a folder (links followed). */
bool qv_is_dir(const char* p);
/* True when p is a regular file (links followed). */
bool qv_is_file(const char* p);
/* True when anything is at p, a dangling link too. */
bool qv_exists(const char* p);
/* Makes the folder p and any missing parents. QV_OK when p is a folder
 * afterwards, QV_FAILED when not. */
qv_result qv_mkdir_p(const char* p);
/* qv_mkdir_p with the given mode for the folders it makes. */
qv_result qv_mkdir_p_mode(const char* p, mode_t mode);
/* rename(2): QV_OK, or QV_FAILED (errno says why, but for a null or empty
 * path). */
qv_result qv_rename(const char* from, const char* to);
/* Appends the names in dir (without "." and "..") and sorts out by bytes.
 * QV_OK, or QV_FAILED when dir cannot be listed in full (what was read
 * stays in out). */
qv_result qv_list_dir(const char* dir, qv_list* out);
/* Removes p and everything below it, links never followed; many files are
 * removed by a few threads at once, all done before it returns. QV_OK also
 * when p is not there; QV_FAILED when anything stays. */
qv_result qv_rmtree(const char* p);
/* Copies a folder tree: files with their mode and modification time (whole
 * seconds), links as links, folders; pipes, sockets and devices are left
 * out. A name that is gone between the listing and its copy is skipped.
 * The folders are made first; many files are then copied by a few threads
 * at once, all done before it returns, and each folder gets its mode last.
 * QV_OK, or QV_FAILED at the first thing that could not be copied (no
 * further copy starts after it). */
qv_result qv_copy_tree(const char* src, const char* dst);
/* The same; on failure the path that could not be copied (read, listed or
 * made) goes into failed (when given; the first failure only). */
qv_result qv_copy_tree_named(const char* src, const char* dst, char* failed, size_t failed_size);
/* Test hook, process-wide: asked before each file is opened for copying by
 * qv_copy_tree; a nonzero errno answer makes the open fail with it (EACCES:
 * unreadable, ENOENT: gone meanwhile). Null (the default) means no hook.
 * Test builds only (KIV_TEST_HOOKS). */
typedef int (*qv_copy_hook_fn)(void* hook_ctx, const char* path);
void qv_copy_set_hook(qv_copy_hook_fn hook, void* hook_ctx);
/* The number of regular files in dir and below it (links not followed);
 * -1 when a folder cannot be listed. */
int64_t qv_count_files(const char* dir);
/* Reads the whole file into *out (a heap text the caller frees): QV_OK, or
 * QV_FAILED with *out null. */
qv_result qv_read_text(const char* p, char** out);
/* Writes all len bytes to the open descriptor fd, again after an interrupted
 * or short write. QV_OK, or QV_FAILED with errno set (EIO when the system
 * took no bytes without saying why). */
qv_result qv_write_all(int fd, const void* bytes, size_t len);
/* Copies what is left to read of in to out: QV_OK when all of it was
 * written; QV_FAILED when not, with *read_failed (when given) set to 1 when
 * it was the reading that failed. */
qv_result qv_copy_fd(int in, int out, int* read_failed);
/* Flushes a folder's entries (new, renamed or removed names) to disk; "" is
 * the current folder. QV_OK when the disk confirmed it; QV_FAILED (errno
 * set) when the folder could not be opened or its sync failed: the change
 * itself was made, but a power cut may undo it. */
qv_result qv_sync_dir(const char* dir);
/* qv_sync_dir on the folder that holds path. */
qv_result qv_sync_parent(const char* path);
/* Puts everything written to the file system that holds path (a folder) on
 * the disk: every file's bytes and every folder's entries, one call for many
 * files written without a sync each. QV_OK, or QV_FAILED with errno set. */
qv_result qv_sync_fs(const char* path);
/* Creates or truncates the file p and writes the bytes: QV_OK, or
 * QV_FAILED (the file may then hold part of them). */
qv_result qv_write_bytes(const char* p, const void* bytes, size_t len);

/* Asked before each step of qv_replace_file ("create", "write", "sync",
 * "rename", "sync-folder") with the path it concerns; a nonzero answer makes
 * that step fail as if the system had refused it (a refused "write" first
 * writes half of the bytes; the answer for "sync-folder" is not used). */
typedef int (*qv_replace_step_fn)(void* ctx, const char* op, const char* path);

/* Replaces the file at path whole: the bytes go to a temporary file beside
 * it (path + ".kiv-new<pid>-<n>", created exclusively, never through a
 * link), which is synced, given the old file's mode and owner (mode for a
 * new file) and renamed over path; then the folder is synced, so the new
 * name is on disk too. path itself is replaced, not a link's target (a
 * caller that wants the target passes it). On failure the old file is
 * untouched, the temporary file is gone and errno says why. step (may be
 * null) is asked before each step, and so is the process-wide test hook.
 * QV_OK, QV_FAILED, or QV_NOT_CONFIRMED when the folder's sync failed after
 * the rename (the new file is in place; a power cut may bring back the old). */
qv_result qv_replace_file(const char* path, const void* bytes, size_t len, mode_t mode, qv_replace_step_fn step,
                          void* step_ctx);
/* Test hook, process-wide, asked like the step function of every
 * qv_replace_file call. Null (the default) means none. Test builds only (KIV_TEST_HOOKS). */
void qv_replace_set_hook(qv_replace_step_fn hook, void* hook_ctx);
/* True when a new file can be made in dir (a probe file is made and
 * removed at once). */
bool qv_writable(const char* dir);
/* The user's documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs, else
 * $HOME/Documents; null when HOME is unset or empty. */
char* qv_documents_dir(void);
/* Where downloads land: XDG_DOWNLOAD_DIR of user-dirs.dirs when that folder
 * exists, else $HOME/Downloads when it exists, else $HOME; null when HOME is
 * unset or empty. */
char* qv_downloads_dir(void);
/* Local time as "%Y-%m-%d_%H-%M-%S". */
char* qv_time_stamp(void);
void qv_sleep_ms(int ms);

/* ---- add-on files ------------------------------------------------------- */

/* Reads the "## Version:" line of a ".toc" file into buf (cut to size):
 * QV_OK, or QV_FAILED when the file cannot be read or has no such line
 * with a value. */
qv_result qv_toc_version(const char* toc_path, char* buf, size_t size);
/* True when a ".toc" text carries the stand-in marker line. */
bool qv_standin_line(const char* text);
/* True when dir is the stand-in folder of add-on `name` (its "<name>.toc"
 * marked, none of the full add-on's code folders). */
bool qv_is_standin_named(const char* dir, const char* name);
/* qv_is_standin_named for the add-on "Thandrel". */
bool qv_is_standin(const char* dir);

/* ---- per-user folders of this system ------------------------------------ */

/* The data folder of both programs: $XDG_DATA_HOME/DovraneKiv, else
 * $HOME/.local/share/DovraneKiv. Null when HOME is unset or empty.
 * Computes only; makes nothing. */
char* qv_kiv_data_dir(void);
/* The same path, made (with missing parents) and set to mode 0700.
 * Null when it cannot be made or is not a folder of this user. */
char* qv_kiv_data_dir_make(void);
/* A private temporary folder: $XDG_CACHE_HOME/DovraneKiv/tmp, else
 * $HOME/.cache/DovraneKiv/tmp, made with mode 0700 and checked to be a real
 * folder (not a link) owned by this user with no access for others.
 * Null on failure. */
char* qv_private_temp_dir(void);

#ifdef __cplusplus
}
#endif

#endif
