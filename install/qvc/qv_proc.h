/* Game process recognition and watching: the game program rule, a process's
 * program path, the exit watch, the helper's watch record, the process scan. */
#ifndef QV_PROC_H
#define QV_PROC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- recognising the game program --------------------------------------- */

/* 0 not the game; 1 Classic Era; 2 WoW Forever. With an out buffer the
 * buffer receives the game version folder (emptied first; left empty and 0
 * returned when it does not fit). */
int qv_wow_program_game(const char* path, char* out, size_t out_size);
/* 1 when name is one of the game's Windows program names (case-blind). */
int qv_wow_exe_name(const char* name);

/* ---- processes ---------------------------------------------------------- */

/* The program path of a process: /proc/PID/exe, or for a Wine loader the
 * process's argv[0] mapped through its Wine prefix. 0 and the path in out;
 * -1 for a pid <= 0, no buffer, no path, or a path that does not fit. */
int qv_proc_image_path(long pid, char* out, size_t out_size);
/* The same over another proc root (null = "/proc"); for tests. */
int qv_proc_image_path_at(const char* proc_root, long pid, char* out, size_t out_size);
/* Start time of a process (field 22 of /proc/PID/stat, clock ticks after
 * boot): 0 and *out set; 1 when it cannot be read; -1 for bad arguments. */
int qv_proc_start_time_at(const char* proc_root, long pid, unsigned long long* out);

/* Called once per process of this user during a scan; a nonzero answer ends
 * the scan. image_path is the program path, or null when it is unknown. */
typedef int (*qv_proc_visit)(void* ctx, long pid, unsigned long long start_time, const char* image_path);
/* Visits the processes of this user under proc_root (null = "/proc") in
 * listing order. 0 when the table could be listed, 1 when not, -1 for a null
 * visitor. */
int qv_proc_scan(const char* proc_root, qv_proc_visit visit, void* ctx);
/* Whether a program path is a running copy of the game (any version). */
int qv_is_game_image(const char* image_path);
/* qv_wow_running over another proc root (null = "/proc"). */
int qv_wow_running_at(const char* proc_root);

/* ---- exit watch ---------------------------------------------------------- */

/* A descriptor that polls readable when the process ends; -2 when the pid is
 * not positive or the process is already gone; -1 on any other failure. */
int qv_proc_exit_watch_open(long pid);
/* 1 when the end was reported, 0 not yet, -1 for a bad descriptor or error. */
int qv_proc_exit_watch_ended(int fd);
/* Waits for the end; 0 then, -1 on failure. */
int qv_proc_exit_watch_wait(int fd);
void qv_proc_exit_watch_close(int fd);

/* ---- the helper's watch record ------------------------------------------ */

typedef struct qv_watch {
  long game_pid;  /* the followed game process, 0 for none */
  long other_pid; /* a process known not to be the game, 0 for none */
  int paused;
  int dry_run;
  int starts;
} qv_watch;

void qv_watch_init(qv_watch* w, int paused, int dry_run);
/* 0 nothing to do, 1 start Dovrane Kiv, 2 dry run: report the start. */
int qv_watch_wow_started(qv_watch* w, long pid, int kind);
void qv_watch_wow_exited(qv_watch* w, long pid);
/* The pid in decimal for "--wow-pid"; 0, or -1 when it cannot be written. */
int qv_kiv_pid_arg(long pid, char* out, size_t size);

/* ---- functions of the Windows build (answers of other systems) ---------- */

int qv_run_value_command(const char* helper_path, const char* local_app_data, char* out, size_t size, int* portable);
int qv_startup_approved_allows(const unsigned char* flags, size_t len);
char* qv_user_programs_dir(void);
char* qv_start_menu_dir(void);
char* qv_local_app_data(void);
int qv_program_running(const char* program_path);

#ifdef __cplusplus
}
#endif

#endif
