/* The stop of a broken invariant (qv_check.h). */
#include "install/qvc/qv_check.h"

#include <stdio.h>
#include <stdlib.h>

#if QV_CHECKS
void qv_check_failed(int n, const char* cond, const char* file, int line) {
  fprintf(stderr, "%s:%d: invariant %d broken: %s\n", file ? file : "?", line, n, cond ? cond : "");
  fflush(stderr);
  abort();
}
#endif
