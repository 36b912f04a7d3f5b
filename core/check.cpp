// The stop of a broken invariant or assertion (check.h).
#include "core/check.h"

#include <cstdio>
#include <cstdlib>

namespace qv {

void check_failed(int n, const char* cond, const char* file, int line) {
  if (n > 0)
    std::fprintf(stderr, "%s:%d: invariant %d broken: %s\n", file ? file : "?", line, n, cond ? cond : "");
  else
    std::fprintf(stderr, "%s:%d: assertion broken: %s\n", file ? file : "?", line, cond ? cond : "");
  std::fflush(stderr);
  std::abort();
}

}  // namespace qv
