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
// and in the sanitizer builds, which define QV_CHECKS=1. In a Release build
// they are compiled out: cond is not even evaluated, so a check may read the
// disk.
#pragma once

#ifndef QV_CHECKS
#ifdef NDEBUG
#define QV_CHECKS 0
#else
#define QV_CHECKS 1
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
