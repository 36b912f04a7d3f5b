// Checks of the invariants a C++ file numbers at its top (the durable
// writers: saved_vars_writer.cpp, snapshots.cpp, ops_journal.cpp), made where
// the step that keeps each one runs, as the C library's QV_CHECK
// (install/qvc/qv_check.h) checks qv_txn.c's. KIV_CHECK(n, cond) stops the
// program with the invariant's number, the condition and the file and line
// when cond is false; KIV_ASSERT(cond) does the same for a condition that is
// no numbered invariant (where the reader's stretches and the lua5.1 check's
// pieces join).
//
// On in the same builds as QV_CHECK: wherever NDEBUG is not defined (Debug),
// and in the sanitizer builds and every build with KIV_CHECKS on
// (cmake/KivOptions.cmake, through the generated kiv_checks.h), make test's
// among them.
// Elsewhere (make run, the benchmarks, the package) they are compiled out:
// cond is not even evaluated, so a check may read the disk.
//
// A check reads what the code recorded of the disk's answers (a sync that
// said yes, a step confirmed) and, where another party could have changed
// it meanwhile, the disk itself; a condition the line above already makes
// true is no check.
#pragma once

#include "kiv_checks.h"

#ifndef QV_CHECKS
#if KIV_CHECKS_ON || !defined(NDEBUG)
#define QV_CHECKS 1
#else
#define QV_CHECKS 0
#endif
#endif

namespace qv {

// Writes "<file>:<line>: invariant <n> broken: <cond>" (n 0: "assertion
// broken") to standard error and aborts.
[[noreturn]] void check_failed(int n, const char* cond, const char* file, int line);

}  // namespace qv

#if QV_CHECKS
#define KIV_CHECK(n, cond) ((cond) ? (void)0 : ::qv::check_failed((n), #cond, __FILE__, __LINE__))
#define KIV_ASSERT(cond) ((cond) ? (void)0 : ::qv::check_failed(0, #cond, __FILE__, __LINE__))
#else
#define KIV_CHECK(n, cond) ((void)0)
#define KIV_ASSERT(cond) ((void)0)
#endif
