// The words of each qv_result.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "install/qvc/qv_result.h"

namespace {

// The table pins the exact text of each value, so a changed wording fails here by name.
TEST(QvResult, EachValueHasItsOwnWords) {
  const struct {
    qv_result value;
    const char* words;
  } cases[] = {
      {QV_OK, "done"},
      {QV_FAILED, "failed"},
      {QV_NO_GAME, "no game folder found or chosen"},
      {QV_STOPPED, "stopped"},
      {QV_UNCHANGED, "nothing needed changing"},
      {QV_NOT_APPLICABLE, "not applicable"},
      {QV_NEEDS_USER, "needs the person to finish it"},
      {QV_NOT_YET, "not yet"},
      {QV_BAD_ARGUMENT, "bad argument"},
      {QV_UNFINISHED_INSTALL, "a stopped install could not be finished"},
      {QV_NOT_CONFIRMED, "written, but the disk did not confirm it"},
  };
  // Equal texts collapse in a set, so two values sharing the same words would make its size
  // smaller than the table and fail the count at the end.
  std::set<std::string> seen;
  for (const auto& c : cases) {
    EXPECT_STREQ(qv_result_name(c.value), c.words) << c.value;
    seen.insert(qv_result_name(c.value));
  }
  EXPECT_EQ(seen.size(), std::size(cases));
}

TEST(QvResult, ANumberThatIsNoResultIsUnknown) {
  // The casts make values that have no name; the function must still return a fixed text for them.
  for (int n : {-1, 11, 1000}) EXPECT_STREQ(qv_result_name(static_cast<qv_result>(n)), "unknown result") << n;
}

}  // namespace
