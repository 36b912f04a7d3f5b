#include "core/lua51_limits.h"

#include <gtest/gtest.h>

#include <string>

#include "core/tests/lua51_dump.h"
#include "testsupport/tempdir.h"

namespace {

// `n` different strings in one table, a name and its values as the game
// writes them.
std::string many_constants(int n) {
  std::string s = "P = {\n";
  for (int i = 0; i < n; ++i) s += "\t\"p" + std::to_string(i) + "\", -- [" + std::to_string(i + 1) + "]\n";
  return s + "}\n";
}

// A value `depth` tables deep, each table holding the next under `key`, the
// innermost `leaf`, after `before` in each table.
std::string chain(int depth, const std::string& key, const std::string& leaf, const std::string& before = "") {
  std::string s = leaf;
  for (int i = 0; i < depth; ++i) s = "{\n" + before + key + " = " + s + ",\n}";
  return s;
}

// Whether lua5.1 loads the text, where it is installed; else what was measured
// with it.
void expect_as_lua51(const std::string& text, bool loads) {
  EXPECT_EQ(qv::lua51_fit(text).ok, loads);
  if (!luatest::have_lua()) return;
  kivtest::TempDir dir;
  EXPECT_EQ(luatest::lua_loads(dir, dir.write("t.lua", text)), loads) << "lua5.1";
}

// Past 255 different constants a key or value that is new takes a register of
// its own at every level, so a chain nests only 124 deep where it nested 196;
// a key met among the first 255 keeps the old depth. List items waiting to be
// stored take a register each.
TEST(Lua51Fit, RegistersFollowTheFirst255Constants) {
  const struct {
    const char* what;
    std::string text;
    bool loads;
  } cases[] = {
      {"few constants, 196 deep", "D = " + chain(196, "[\"a\"]", "1") + "\n", true},
      {"300 constants first, 124 deep", many_constants(300) + "D = " + chain(124, "[\"a\"]", "1") + "\n", true},
      {"300 constants first, 125 deep", many_constants(300) + "D = " + chain(125, "[\"a\"]", "1") + "\n", false},
      {"300 constants first, 150 deep", many_constants(300) + "D = " + chain(150, "[\"a\"]", "1") + "\n", false},
      {"the key met early, 150 deep",
       "A = { [\"a\"] = 1 }\n" + many_constants(300) + "D = " + chain(150, "[\"a\"]", "1") + "\n", true},
      {"named keys, 124 deep", many_constants(300) + "D = " + chain(124, "name", "true") + "\n", true},
      {"a negative leaf, 124 deep", many_constants(300) + "D = " + chain(124, "[\"a\"]", "-1") + "\n", true},
      {"253 constants first, 160 deep", many_constants(253) + "D = " + chain(160, "[\"a\"]", "1") + "\n", true},
      {"254 constants first, 160 deep", many_constants(254) + "D = " + chain(160, "[\"a\"]", "1") + "\n", false},
      {"two list items waiting, 80 deep", "D = " + chain(80, "[1]", "1", "\"x\", \"y\",\n") + "\n", true},
      {"two list items waiting, 84 deep", "D = " + chain(84, "[1]", "1", "\"x\", \"y\",\n") + "\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_as_lua51(c.text, c.loads);
  }
  const qv::Lua51Fit deep = qv::lua51_fit(many_constants(300) + "D = " + chain(150, "[\"a\"]", "1") + "\n");
  EXPECT_EQ(deep.problem,
            "its tables would nest deeper than the game's Lua loads: with more than 255 different keys and values in "
            "a file, each table level takes more room");
}

// One function holds at most 262143 constants: the names, every different
// string and number (-0 is 0), true, false and nil.
TEST(Lua51Fit, ConstantsAreCountedOnceEach) {
  auto strings = [](int n, const char* repeat) {
    std::string s = "D = {";
    for (int i = 0; i < n; ++i) s += "\"s" + std::to_string(i) + "\",";
    return s + repeat + "}\n";
  };
  EXPECT_TRUE(qv::lua51_fit(strings(262142, "")).ok);
  EXPECT_TRUE(qv::lua51_fit(strings(262142, "\"s1\", \"\\115\\49\"")).ok);  // repeats, spelled two ways
  EXPECT_FALSE(qv::lua51_fit(strings(262142, "0, -0")).ok);                 // one more: 0
  const qv::Lua51Fit over = qv::lua51_fit(strings(262143, ""));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.problem,
            "it would hold more than 262143 different keys, values and names, more than the game's Lua loads in one "
            "file");
  if (luatest::have_lua()) {
    kivtest::TempDir dir;
    EXPECT_TRUE(luatest::lua_loads(dir, dir.write("a.lua", strings(262142, "\"s1\", \"\\115\\49\""))));
    EXPECT_FALSE(luatest::lua_loads(dir, dir.write("b.lua", strings(262142, "0, -0"))));
    EXPECT_FALSE(luatest::lua_loads(dir, dir.write("c.lua", strings(262143, ""))));
  }
}

}  // namespace
