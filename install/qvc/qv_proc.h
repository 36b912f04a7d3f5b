/* Game process recognition and watching: the game program rule, a process's
 * program path, the exit watch, the helper's watch record, the process scan. */
#ifndef QV_PROC_H
#define QV_PROC_H

#include <stddef.h>

#include "install/qvc/qv_result.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- recognising the game program --------------------------------------- */

/* The game version a program path is, as an int: 0 not the game; 1 Classic
 * Era; 2 WoW Forever. With an out buffer the buffer receives the game
 * version folder (emptied first; left empty and 0 returned when it does not
 * fit). */
int qv_wow_program_game(const char* path, char* out, size_t out_size);
/* True when name is one of the game's Windows program names (case-blind). */
bool qv_wow_exe_name(const char* name);

/* ---- processes ---------------------------------------------------------- */

/* The program path of a process: /proc/PID/exe, or for a Wine loader the
 * process's argv[0] mapped through its Wine prefix. QV_OK and the path in
 * out; QV_FAILED for a pid <= 0, no buffer, no path, or a path that does not
 * fit. */
qv_result qv_proc_image_path(long pid, char* out, size_t out_size);
/* The same over another proc root (null = "/proc"); for tests. */
qv_result qv_proc_image_path_at(const char* proc_root, long pid, char* out, size_t out_size);
/* Start time of a process (field 22 of /proc/PID/stat, clock ticks after
 * boot): QV_OK and *out set; QV_FAILED when it cannot be read;
 * QV_BAD_ARGUMENT for a pid out of range or a null out. */
qv_result qv_proc_start_time_at(const char* proc_root, long pid, unsigned long long* out);

/* Called once per process of this user during a scan; a nonzero answer ends
 * the scan. image_path is the program path, or null when it is unknown. */
typedef int (*qv_proc_visit)(void* ctx, long pid, unsigned long long start_time, const char* image_path);
/* Visits the processes of this user under proc_root in listing order. A
 * null or empty proc_root means "/proc", here and in every function of this
 * file; in builds with the test hooks (KIV_TEST_HOOKS) it means the table that
 * the environment variable KIV_TEST_PROC_ROOT names when that is set, so that
 * a program a test runs sees only the test's own processes. QV_OK when the
 * table could be listed, QV_FAILED when not, QV_BAD_ARGUMENT for a null
 * visitor. */
qv_result qv_proc_scan(const char* proc_root, qv_proc_visit visit, void* ctx);
/* True when a program path is a copy of the game (any version). */
bool qv_is_game_image(const char* image_path);
/* qv_wow_running over another proc root (null = "/proc"): true when a
 * process of this user there is the game; false also when the table cannot
 * be listed. */
bool qv_wow_running_at(const char* proc_root);

/* ---- exit watch ---------------------------------------------------------- */

/* A descriptor that polls readable when the process ends (>= 0); -2 when
 * the pid is not positive or the process is already gone; -1 on any other
 * failure. */
int qv_proc_exit_watch_open(long pid);
/* QV_OK when the end was reported, QV_NOT_YET when not yet, QV_FAILED for a
 * bad descriptor or an error. */
qv_result qv_proc_exit_watch_ended(int fd);
/* Waits for the end: QV_OK then, QV_FAILED for a bad descriptor or an
 * error. */
qv_result qv_proc_exit_watch_wait(int fd);
void qv_proc_exit_watch_close(int fd);

/* ---- the helper's watch record ------------------------------------------ */

typedef struct qv_watch {
  long game_pid;  /* the followed game process, 0 for none */
  long other_pid; /* a process known not to be the game, 0 for none */
  int paused;
  int dry_run;
  int starts;
} qv_watch;

/* What the helper does about a game that started. */
typedef enum qv_watch_step {
  QV_WATCH_NOTHING = 0, /* nothing to do */
  QV_WATCH_START = 1,   /* start Dovrane Kiv */
  QV_WATCH_REPORT = 2   /* dry run: report the start */
} qv_watch_step;

void qv_watch_init(qv_watch* w, int paused, int dry_run);
/* Records a started process of the given kind (qv_wow_program_game) and
 * says what to do about it. */
qv_watch_step qv_watch_wow_started(qv_watch* w, long pid, int kind);
void qv_watch_wow_exited(qv_watch* w, long pid);
/* The pid in decimal for "--wow-pid": QV_OK, or QV_FAILED when it cannot be
 * written (a pid <= 0, no buffer, or one too small). */
qv_result qv_kiv_pid_arg(long pid, char* out, size_t size);

/* ---- functions of the Windows build (answers of other systems) ---------- */

/* QV_OK with the login entry's command for the helper in out, QV_FAILED
 * for a bad argument or one that does not fit. */
qv_result qv_run_value_command(const char* helper_path, const char* local_app_data, char* out, size_t size,
                               int* portable);
/* True when a StartupApproved value lets the entry run (none counts as
 * yes). */
bool qv_startup_approved_allows(const unsigned char* flags, size_t len);
/* Folders of the Windows build; null on Linux. */
char* qv_user_programs_dir(void);
char* qv_start_menu_dir(void);
char* qv_local_app_data(void);
/* True when the program runs; always false on Linux. */
bool qv_program_running(const char* program_path);

#ifdef __cplusplus
}
#endif

#endif
