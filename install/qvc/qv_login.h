/* The helper's login item (an XDG autostart entry on Linux), the window
 * program's activation policy, the pause marker and the leftover finders. */
#ifndef QV_LOGIN_H
#define QV_LOGIN_H

#include <stddef.h>

#include "install/qvc/qv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Login item states. */
enum {
  QV_AUTOSTART_OFF = 0,
  QV_AUTOSTART_ON = 1,
  QV_AUTOSTART_NEEDS_APPROVAL = 2,
  QV_AUTOSTART_USER_DISABLED = 3,
  QV_AUTOSTART_UNAVAILABLE = 4
};

/* File name of the autostart entry in $XDG_CONFIG_HOME/autostart. */
#define QV_AUTOSTART_FILE "dovrane-kiv-helper.desktop"
/* File name of the helper program, beside the window program. */
#define QV_HELPER_PROGRAM "dovrane-kiv-helper"
/* File name of the pause marker in the data folder. */
#define QV_PAUSE_MARKER "pause-until-next-login"

/* The login item's state: one of the QV_AUTOSTART_ values. */
int qv_autostart_status(void);
/* Turns starting at login on. QV_OK when on; QV_NEEDS_USER when the user
 * turned it off in the desktop's own settings and must turn it on there
 * (the sentence in buf); QV_FAILED when the entry could not be written
 * (message in buf). */
qv_result qv_autostart_enable(char* buf, size_t size);
/* Turns it off: QV_OK when off (or nothing to do), QV_FAILED when the entry
 * could not be removed (message in buf). */
qv_result qv_autostart_disable(char* buf, size_t size);
/* The same as qv_autostart_disable. */
qv_result qv_autostart_remove_all(char* buf, size_t size);
/* The sentence for a state; the empty text for values outside 0..4. */
const char* qv_autostart_words(int status);

/* Path of the autostart entry (heap), null when there is no config folder. */
char* qv_autostart_entry_path(void);
/* The helper program beside this program (heap), or null. */
char* qv_autostart_default_program(void);
/* qv_autostart_enable with the helper program given (null = default). */
qv_result qv_autostart_enable_program(const char* helper_path, char* buf, size_t size);
/* Writes an older version's entry (turned on, without TryExec=) again with
 * today's text for the program its Exec= names; leaves any other entry
 * alone. QV_OK, or QV_FAILED when the new text could not be written. */
qv_result qv_autostart_refresh(void);
/* The program path read back from the entry's Exec= line (heap), or null. */
char* qv_autostart_entry_program(void);
/* Desktop Entry quoting of one argument for Exec=, and its reverse (the
 * first argument of an Exec= value). Heap texts; null on failure. */
char* qv_desktop_exec_quote(const char* arg);
char* qv_desktop_exec_first_arg(const char* exec_value);

/* Accessory (no task bar entry) or regular application; nothing on Linux. */
void qv_app_set_background(int flag);

/* The pause marker's path in folder (heap), or null for an empty folder. */
char* qv_pause_marker(const char* folder);
/* True when the pause marker in folder is a file. */
bool qv_is_paused(const char* folder);
/* Writes the pause marker (making folder when needed): QV_OK, or
 * QV_FAILED (also for an empty folder). */
qv_result qv_pause_until_next_login(const char* folder);
/* Removes the pause marker: QV_OK when it is gone (or was never there),
 * QV_FAILED when it stays. */
qv_result qv_clear_pause(const char* folder);

/* True when a file name (longer than 6 characters) holds "dovrane" or the
 * old agent's prefix, case-blind: a login entry of ours. */
bool qv_is_ours(const char* name);
/* True when a file name is an old agent's ".plist". */
bool qv_is_old_agent(const char* file_name);
/* Appends the full paths of the entries of ours in the folders; returns how
 * many were appended. */
int qv_leftovers(const char* const* folders, int count, qv_list* out);

#ifdef __cplusplus
}
#endif

#endif
