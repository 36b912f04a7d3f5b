/* The install lock of a folder: an exclusive flock on the folder itself.
 * Installs take it on a game root; the leftover sweeps take it on a folder
 * whose writer holds it while it writes there. */
#ifndef QV_LOCK_H
#define QV_LOCK_H

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the install lock of a game root: an exclusive flock on the root
 * folder itself, held until qv_unlock_root (or the process ends). Returns the
 * lock's descriptor (>= 0); -1 with errno EWOULDBLOCK when another install
 * holds it, or another errno when the folder cannot be opened. */
int qv_lock_root(const char* root);
void qv_unlock_root(int fd);

#ifdef __cplusplus
}
#endif

#endif
