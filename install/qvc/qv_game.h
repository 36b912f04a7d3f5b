/* Game folders: the places to search, the game roots found there, the game
 * version folders of a root, and whether the game runs. */
#ifndef QV_GAME_H
#define QV_GAME_H

#include "install/qvc/qv_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three search folders; a null field (or a null record) means the
 * default: "/Applications", the volume folders, and $HOME. */
typedef struct qv_search_dirs {
  const char* applications;
  const char* volumes;
  const char* home;
} qv_search_dirs;

/* Appends the candidate root paths, in their fixed order, to out. */
void qv_wow_candidates(const qv_search_dirs* dirs, qv_list* out);
/* Appends the canonical game roots found (only given_path when it is not
 * null) and returns the number of entries out holds afterwards. */
int qv_find_roots(const qv_search_dirs* dirs, const char* given_path, qv_list* out);
/* Appends the game version folders of a root. */
void qv_flavor_dirs(const char* root, qv_list* out);
/* True when the folder holds a game program: an entry named "*.app" (5 or
 * more characters) or one of the game's Windows program names. */
bool qv_has_game_program(const char* dir);
/* True when any copy of the game runs; the folder is not looked at. */
bool qv_wow_running(const char* root);

#ifdef __cplusplus
}
#endif

#endif
