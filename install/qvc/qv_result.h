/* What the qv_ library's functions return, in one place.
 *
 * Actions (functions that do something and may fail) return a qv_result:
 * QV_OK when done, QV_FAILED when not (errno or the caller's message buffer
 * says why, as each function states). An action with more outcomes than that
 * names them with the other values below; each function's comment says which
 * of them it returns.
 *
 * Predicates (questions with a yes-or-no answer and no failure of their own:
 * qv_is_*, qv_*_eq, ...) return bool; a question that cannot be asked (a null
 * argument, an unreadable folder) answers false.
 *
 * Functions that hand back a value (a count, a descriptor, a state or a kind)
 * return int; their comment says what each value means. */
#ifndef QV_RESULT_H
#define QV_RESULT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The numbers are seen by people ("kivtool: text-install ended with result
 * 3"), so a value keeps its number once given. */
typedef enum qv_result {
  QV_OK = 0,     /* done */
  QV_FAILED = 1, /* not done, or not all of it: errno or a message says why */
  /* qv_run: no game root was found and the person chose none. */
  QV_NO_GAME = 2,
  /* qv_run: cancelled, no to every choice, or the game still ran;
   * qv_lock_plans_writer: the caller ended the wait. */
  QV_STOPPED = 3,
  /* qv_addons_rewrite: nothing needed changing. */
  QV_UNCHANGED = 4,
  /* qv_migrate_addons_txt: the folder is not one the call applies to;
   * nothing was done. */
  QV_NOT_APPLICABLE = 5,
  /* qv_autostart_enable: the person must still finish it in the desktop's
   * own settings. */
  QV_NEEDS_USER = 6,
  /* qv_proc_exit_watch_ended: the awaited end has not come yet. */
  QV_NOT_YET = 7,
  /* A null or out-of-range argument where the function tells it apart from
   * a failure; nothing was done. */
  QV_BAD_ARGUMENT = 8,
  /* qv_lock_plans_writer: an install that was stopped could not be
   * finished; nothing may be written. */
  QV_UNFINISHED_INSTALL = 9,
  /* qv_replace_file: the new file is in place, but the sync of its folder
   * failed, so a power cut may bring back the old one. */
  QV_NOT_CONFIRMED = 10
} qv_result;

/* The value in a few words ("failed", "not yet"), for logs and messages; a
 * number that is no qv_result gives "unknown result". Never null; the text
 * is static and must not be freed. Any thread. */
const char* qv_result_name(qv_result r);

#ifdef __cplusplus
}
#endif

#endif
