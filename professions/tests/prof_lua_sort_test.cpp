/*
 * Checks that kiv::prof_lua_sort leaves elements in the order Lua 5.1's table.sort gives,
 * including the order of equal elements. Elements carry their starting position, and order_of
 * sorts a copy and prints those positions, so results compare as text. Fixed cases come first,
 * then comparators that contradict themselves, then random arrays compared with a real lua5.1
 * where one is installed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "professions/prof_plan.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

struct El {
  int key;
  int pos;
};

std::string order_of(std::vector<El> v) {
  kiv::prof_lua_sort(v, [](const El& a, const El& b) { return a.key < b.key; });
  std::string out;
  for (const El& e : v) out += (out.empty() ? "" : " ") + std::to_string(e.pos);
  return out;
}

std::vector<El> keyed(std::initializer_list<int> keys) {
  std::vector<El> v;
  int pos = 0;
  for (int k : keys) v.push_back({k, ++pos});
  return v;
}

TEST(ProfLuaSort, TheMovesOfLua51) {
  EXPECT_EQ(order_of({}), "");
  EXPECT_EQ(order_of(keyed({7})), "1");
  EXPECT_EQ(order_of(keyed({1, 1})), "1 2");
  EXPECT_EQ(order_of(keyed({2, 1})), "2 1");
  EXPECT_EQ(order_of(keyed({3, 1, 2})), "2 3 1");
  // Equal keys still move: Lua 5.1 takes the middle element as pivot and swaps it with the next to
  // last, here the second with the third. A stable sort would give 1 2 3 4 and fail.
  EXPECT_EQ(order_of(keyed({0, 0, 0, 0})), "1 3 2 4");
  EXPECT_EQ(order_of(keyed({0, 0, 0, 0, 0})), "1 4 3 2 5");
  EXPECT_EQ(order_of(keyed({0, 0, 0, 0, 0, 0, 0})), "1 5 6 4 2 3 7");
  EXPECT_EQ(order_of(keyed({1, 2, 1, 2, 1, 1})), "1 5 3 6 2 4");
}

// Random and always-true answers are no valid ordering, which std::sort would not tolerate.
// Nothing is asserted about the result; the calls only have to return normally.
TEST(ProfLuaSort, InconsistentOrdersStayInside) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<int> v(static_cast<std::size_t>(rng() % 40));
    for (int& x : v) x = static_cast<int>(rng() % 5);
    kiv::prof_lua_sort(v, [&rng](int, int) { return rng() % 2 == 0; });
    kiv::prof_lua_sort(v, [](int, int) { return true; });
  }
}

TEST(ProfLuaSort, SamePermutationAsLua51) {
  if (kivtest::shell_output("command -v lua5.1").empty()) GTEST_SKIP() << "lua5.1 is not installed";
  kivtest::TempDir dir;
  std::mt19937 rng(20260301);
  std::ostringstream lua, want;
  lua << "local arrays = {\n";
  for (int n = 0; n < 3000; ++n) {
    const int len = static_cast<int>(rng() % 48);
    // One to six distinct keys over up to 47 elements force many ties, where the algorithm alone
    // decides the order.
    const int kinds = 1 + static_cast<int>(rng() % 6);
    std::vector<El> v;
    lua << "{";
    for (int i = 0; i < len; ++i) {
      const int k = static_cast<int>(rng() % static_cast<unsigned>(kinds));
      v.push_back({k, i + 1});
      lua << "{k=" << k << ",i=" << i + 1 << "},";
    }
    lua << "},\n";
    want << order_of(v) << "\n";
  }
  lua << "}\nfor _, a in ipairs(arrays) do\n"
         "  table.sort(a, function(x, y) return x.k < y.k end)\n"
         "  local out = {}\n  for j, e in ipairs(a) do out[j] = e.i end\n"
         "  io.write(table.concat(out, ' '), '\\n')\nend\n";
  const std::string path = dir.path() + "/sort.lua";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before lua5.1 reads it.
  std::ofstream(path) << lua.str();
  const kivtest::ToolRun run = kivtest::run_shell("lua5.1 " + kivtest::shell_quote(path));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, want.str());
}

}  // namespace
