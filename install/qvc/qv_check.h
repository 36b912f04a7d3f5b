/* Checks of the C library's invariants (the numbered list at the top of
 * qv_txn.c): QV_CHECK(n, cond) stops the program with the invariant's
 * number, the condition and the file and line when cond is false.
 *
 * On in checked builds: wherever NDEBUG is not defined (Debug), and in the
 * builds with KIV_CHECKS on and the sanitizer builds (cmake/KivOptions.cmake,
 * which says so in the generated kiv_checks.h); make test's build is one. In
 * any other build the checks are compiled out: cond is not even evaluated, so
 * a check may read the disk. */
#ifndef QV_CHECK_H
#define QV_CHECK_H

#include "kiv_checks.h"

#ifndef QV_CHECKS
#if KIV_CHECKS_ON || !defined(NDEBUG)
#define QV_CHECKS 1
#else
#define QV_CHECKS 0
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if QV_CHECKS
/* Writes "<file>:<line>: invariant <n> broken: <cond>" to standard error and
 * aborts. */
void qv_check_failed(int n, const char* cond, const char* file, int line) __attribute__((noreturn));
#define QV_CHECK(n, cond) ((cond) ? (void)0 : qv_check_failed((n), #cond, __FILE__, __LINE__))
#else
#define QV_CHECK(n, cond) ((void)0)
#endif

#ifdef __cplusplus
}
#endif

#endif
