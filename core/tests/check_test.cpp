#include "core/check.h"

#include <gtest/gtest.h>

// A broken check stops the program and says which invariant, where, and what
// did not hold; an assertion says so without a number.
TEST(CheckDeathTest, NamesTheInvariantAndWhere) {
  EXPECT_DEATH(qv::check_failed(2, "backup shown", "writer.cpp", 7), "writer.cpp:7: invariant 2 broken: backup shown");
  EXPECT_DEATH(qv::check_failed(0, "piece.begin == pos_", "reader.cpp", 9),
               "reader.cpp:9: assertion broken: piece.begin == pos_");
#if QV_CHECKS
  EXPECT_DEATH(KIV_CHECK(3, 1 + 1 == 3), "invariant 3 broken: 1 \\+ 1 == 3");
#else
  bool evaluated = false;
  KIV_CHECK(3, (evaluated = true));  // compiled out: not even evaluated
  EXPECT_FALSE(evaluated);
#endif
}
