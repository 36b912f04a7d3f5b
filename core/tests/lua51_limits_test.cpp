#include "core/lua51_limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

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
  EXPECT_EQ(deep.refusal, qv::WriteRefusal::Registers);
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
  // Two more, each spelled two ways: a quote escaped inside, a backslash
  // escaped before the closing quote.
  const char* escaped = R"("q\"1", 'q"1', "e\\", 'e\\')";
  EXPECT_TRUE(qv::lua51_fit(strings(262140, escaped)).ok);
  EXPECT_FALSE(qv::lua51_fit(strings(262141, escaped)).ok);
  // A follow that stops at what it does not follow (a long string) has
  // counted every constant before it.
  const qv::Lua51Fit stopped = qv::lua51_fit(strings(20000, "\"s1\", [[x]]"));
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.constants, 20001u);  // D and s0..s19999
  const qv::Lua51Fit over = qv::lua51_fit(strings(262143, ""));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.refusal, qv::WriteRefusal::Constants);
  EXPECT_EQ(over.problem,
            "it would hold more than 262143 different keys, values and names, more than the game's Lua loads in one "
            "file");
  if (luatest::have_lua()) {
    kivtest::TempDir dir;
    EXPECT_TRUE(luatest::lua_loads(dir, dir.write("a.lua", strings(262142, "\"s1\", \"\\115\\49\""))));
    EXPECT_FALSE(luatest::lua_loads(dir, dir.write("b.lua", strings(262142, "0, -0"))));
    EXPECT_FALSE(luatest::lua_loads(dir, dir.write("c.lua", strings(262143, ""))));
    EXPECT_TRUE(luatest::lua_loads(dir, dir.write("d.lua", strings(262140, escaped))));
    EXPECT_FALSE(luatest::lua_loads(dir, dir.write("e.lua", strings(262141, escaped))));
  }
}

// A write's check follows only the new assignment, with what the old file's
// follow kept; it must tell exactly what following the whole new file tells
// (refused only where the old file loads and the new one does not, with the
// same words).
// The old file's trace passes over the first assignment of the written name,
// as the writer's does, followed at once or on a thread of its own (the new
// assignment then followed while the rest of the old file is).
void expect_write_told_as_whole(const std::string& before, const std::string& after, const qv::Lua51Change& change,
                                bool with_lua) {
  const qv::Lua51Fit whole = qv::lua51_fit(after);
  const bool refused = !whole.ok && qv::lua51_fit(before).ok;
  const std::string written = after.substr(change.at, after.find(' ', change.at) - change.at);
  for (const bool on_thread : {false, true}) {
    const qv::Lua51Fit told =
        qv::lua51_fit_after_write(qv::Lua51Trace(before, written, on_thread), before, after, change);
    EXPECT_EQ(told.ok, !refused) << "on a thread: " << on_thread;
    if (refused) {
      EXPECT_EQ(told.problem, whole.problem) << "on a thread: " << on_thread;
      EXPECT_EQ(told.refusal, whole.refusal) << "on a thread: " << on_thread;
    }
  }
  if (!with_lua || !luatest::have_lua()) return;
  kivtest::TempDir dir;
  const bool before_loads = luatest::lua_loads(dir, dir.write("before.lua", before));
  EXPECT_EQ(!before_loads || luatest::lua_loads(dir, dir.write("after.lua", after)), !refused) << "lua5.1";
}

// `before` with the assignment at [begin, end) replaced by `assignment`.
void expect_replacement_told(const std::string& before, std::size_t begin, std::size_t end,
                             const std::string& assignment, bool with_lua) {
  const std::string after = before.substr(0, begin) + assignment + before.substr(end);
  expect_write_told_as_whole(before, after, {begin, end, begin, assignment.size()}, with_lua);
}

std::string strings(int n, int first) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) s += "\"m" + std::to_string(first + i) + "\",";
  return s + "}";
}

// A file at lua5.1's constant limit: a written assignment may take constants
// that the rest of the file holds, not one more; the text after it is not
// followed again, yet a chain there that needs the first constants as
// operands is told right.
TEST(Lua51Fit, AWriteIsToldFromTheChangedAssignment) {
  // 3 names and 262140 strings: exactly the limit.
  const std::string full =
      "A = " + strings(1000, 0) + "\nB = " + strings(2, 1000) + "\nC = " + strings(261138, 2000) + "\n";
  const std::size_t b = full.find("B = ");
  const std::size_t e = full.find("\nC = ");
  const struct {
    const char* what;
    std::string assignment;
  } at_limit[] = {
      {"the same", "B = " + strings(2, 1000)},         {"strings the next table holds", "B = " + strings(5000, 5000)},
      {"one string more", "B = " + strings(3, 1000)},  {"a string from the table before", "B = " + strings(3, 999)},
      {"a number for a string", "B = {\"m1000\", 1}"}, {"a number more", "B = {\"m1000\", \"m1001\", 1}"},
      {"another name", "D = " + strings(2, 1000)},
  };
  for (const auto& c : at_limit) {
    SCOPED_TRACE(c.what);
    expect_replacement_told(full, b, e, c.assignment, false);
  }
  const std::string added = full + "D = {}\n";
  expect_write_told_as_whole(full, added, {full.size(), full.size(), full.size(), 6}, false);

  // 300 constants, then a chain keyed by "a": 150 deep loads while "a" is
  // among the first 256 constants, which the replaced first table decides.
  std::string chain = "1";
  for (int i = 0; i < 150; ++i) chain = "{ [\"a\"] = " + chain + " }";
  const std::string deep = "A = { [\"a\"] = 1 }\nP = " + strings(300, 0) + "\nD = " + chain + "\n";
  const std::size_t end_a = deep.find("\nP = ");
  expect_replacement_told(deep, 0, end_a, "A = { [\"a\"] = 2 }", true);
  expect_replacement_told(deep, 0, end_a, "A = { [\"b\"] = 2 }", true);
  expect_replacement_told(deep, 0, end_a, "A = 1", true);
}

// Past the written assignment, true, false and nil are constants only while
// fewer than 256 are met, and the assignment's own constants count toward
// that: the old file's follow, which leaves them out, can count up to three
// the game does not make. A file with a written table of 256 strings before
// them is told as a whole follow tells it, at the limit and past it.
TEST(Lua51Fit, TrueFalseAndNilAfterTheWrittenAssignmentAreToldAsTheGameMakesThem) {
  // "A" and m0..m255; "B", true, false, nil; "C", "A" again and m0..m(255 + k).
  auto file = [](int k) {
    return "A = " + strings(256, 0) + "\nB = {[\"m0\"] = true, [\"m1\"] = false, [\"m2\"] = nil}\nC = {\"A\", " +
           strings(256 + k, 0).substr(1) + "\n";
  };
  // The game's count is 259 + k (260 + k once A holds one string more); the
  // follow outside A counts 262 + k.
  const int at_limit = static_cast<int>(qv::kLua51MaxConstants) - 259;
  const std::string new_a = "A = {\"new\", " + strings(256, 0).substr(1);
  for (const int k : {at_limit - 1, at_limit, at_limit + 1}) {
    SCOPED_TRACE(k - at_limit);
    const std::string before = file(k);
    const std::size_t end_a = before.find("\nB = ");
    expect_replacement_told(before, 0, end_a, new_a, k == at_limit);
    const std::string after = new_a + before.substr(end_a);
    const qv::Lua51Fit whole = qv::lua51_fit(after);
    if (!whole.ok) continue;
    const qv::Lua51Change change{0, end_a, 0, new_a.size()};
    EXPECT_EQ(qv::lua51_fit_after_write(qv::Lua51Trace(before, "A", false), before, after, change).constants,
              whole.constants);
  }
  // Far past the limit outside A, the old file is refused whatever A holds:
  // a write that adds to A is let through.
  const std::string over = "A = {1}\nB = " + strings(262200, 0) + "\nC = " + strings(10, 300000) + "\n";
  expect_replacement_told(over, 0, over.find("\nB = "), "A = " + strings(20, 400000), false);
}

// A long table of a written assignment, in the game's layout (each entry on a
// line of its own, indented by its depth), is followed in pieces at once; it
// must tell what following the whole new file tells: the same words, and the
// same count of constants where it loads.
struct LongTable {
  std::string text;  // "W = { ... }", the table "big" one level down
};

// `entries` entries of W.big, entry(i) giving each one's text after its
// indent; W.head comes first with `head` different strings.
LongTable long_table(int entries, const std::function<std::string(int)>& entry, int head = 300) {
  std::string s = "W = {\n\t[\"head\"] = {\n";
  for (int i = 0; i < head; ++i) s += "\t\t\"h" + std::to_string(i) + "\", -- [" + std::to_string(i + 1) + "]\n";
  s += "\t},\n\t[\"big\"] = {\n";
  for (int i = 0; i < entries; ++i) s += "\t\t" + entry(i) + ",\n";
  return {s + "\t},\n\t[\"tail\"] = 1,\n}"};
}

// W written with one entry more in W.big (or `changed` in its place), in a
// file where other assignments come before and after.
void expect_long_write_told(const LongTable& old_w, const std::string& new_w, int constants_around = 100) {
  const std::string before =
      "A = " + strings(50, 0) + "\n" + old_w.text + "\nZ = " + strings(constants_around, 9000) + "\n";
  const std::size_t begin = before.find("W = ");
  const std::size_t end = begin + old_w.text.size();
  const std::string after = before.substr(0, begin) + new_w + before.substr(end);
  const qv::Lua51Change change{begin, end, begin, new_w.size()};
  expect_write_told_as_whole(before, after, change, false);
  const qv::Lua51Fit whole = qv::lua51_fit(after);
  if (!whole.ok) return;
  const qv::Lua51Fit told = qv::lua51_fit_after_write(qv::Lua51Trace(before, "W", true), before, after, change);
  EXPECT_EQ(told.constants, whole.constants);
}

std::string with_entry(const LongTable& t, const std::string& entry) {
  const std::size_t at = t.text.find("\t},\n\t[\"tail\"]");
  return t.text.substr(0, at) + "\t\t" + entry + ",\n" + t.text.substr(at);
}

TEST(Lua51Fit, ALongWrittenTableIsToldAsTheWholeFile) {
  // Keyed entries, each a small table: numbers and strings that repeat
  // within and across pieces, and some of their own.
  const LongTable keyed = long_table(60000, [](int i) {
    return "[\"c" + std::to_string(i) + "\"] = {\n\t\t\t[\"level\"] = " + std::to_string(i % 80) +
           ",\n\t\t\t[\"money\"] = " + std::to_string(i * 7919 % 100003) + ",\n\t\t\t[\"bags\"] = {\n\t\t\t\t{\n" +
           "\t\t\t\t\t[\"id\"] = " + std::to_string(i % 500) + ",\n\t\t\t\t}, -- [1]\n\t\t\t},\n\t\t}";
  });
  // List items: strings, numbers, nested tables, true and false.
  const LongTable listed = long_table(250000, [](int i) {
    switch (i % 4) {
      case 0: return "\"s" + std::to_string(i % 20000) + "\", -- [" + std::to_string(i + 1) + "]";
      case 1: return std::to_string(i % 3000) + ", -- [" + std::to_string(i + 1) + "]";
      case 2: return std::string("{\n\t\t\t\"x\",\n\t\t\t-1.5,\n\t\t}");
      default: return std::string(i % 8 == 3 ? "true" : "false");
    }
  });
  // Strings that hold what looks like entry lines of the table (escaped
  // line feeds, as the game writes them): a split within them is not one.
  const LongTable lookalike = long_table(30000, [](int i) {
    std::string s = "[\"t" + std::to_string(i) + "\"] = \"x";
    for (int k = 0; k < 6; ++k) s += "\\\n\t\t[1] = {\\\n\t\t}";
    return s + "\"";
  });
  std::string waiting;
  for (int i = 0; i < 45; ++i) waiting += "\"w\",\n\t\t";
  const struct {
    const char* what;
    const LongTable& table;
    std::string new_w;
  } cases[] = {
      {"keyed, one entry more", keyed, with_entry(keyed, "[\"n\"] = 1")},
      {"keyed, a new string and a number met before", keyed, with_entry(keyed, "[\"new\"] = 12")},
      {"list, one item more", listed, with_entry(listed, "\"s5\"")},
      {"look-alike lines in strings", lookalike, with_entry(lookalike, "[\"n\"] = \"y\"")},
      // Past the first 255 constants a chain keyed by a new string nests 124
      // deep at most; near the end of the long table.
      {"a chain too deep at the end", keyed, with_entry(keyed, "[\"deep\"] = " + chain(130, "[\"q\"]", "1"))},
      {"a chain that fits at the end", keyed, with_entry(keyed, "[\"deep\"] = " + chain(100, "[\"q\"]", "1"))},
      // List items wait in registers, up to 49: a chain after 45 of them
      // nests less deep than one after none.
      {"a chain after 45 list items", listed, with_entry(listed, waiting + chain(95, "[\"q\"]", "1"))},
      {"a chain too deep after 45 list items", listed, with_entry(listed, waiting + chain(110, "[\"q\"]", "1"))},
      {"the same chain after no list item", keyed, with_entry(keyed, "[\"deep\"] = " + chain(110, "[\"q\"]", "1"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_long_write_told(c.table, c.new_w);
  }
}

// Near lua5.1's constant limit, the pieces' constants are counted once each
// however many pieces hold them, and a table that passes the limit by itself
// is refused as the whole follow refuses it.
TEST(Lua51Fit, ALongWrittenTableCountsEachConstantOnce) {
  // n different strings, each met twice, half a table apart: the pieces
  // hold 2n between them.
  const int n = 140000;
  const LongTable twice = long_table(2 * n, [n](int i) { return "\"u" + std::to_string(i % n) + "\""; });
  // With the constants around W: up to the limit, then one more.
  const int around = static_cast<int>(qv::kLua51MaxConstants) - n - 300 - 50 - 7;
  {
    SCOPED_TRACE("at the limit");
    expect_long_write_told(twice, with_entry(twice, "\"u0\""), around);
  }
  {
    SCOPED_TRACE("one past it");
    expect_long_write_told(twice, with_entry(twice, "\"v\""), around);
  }
  const LongTable over = long_table(262000, [](int i) { return "\"w" + std::to_string(i) + "\""; });
  SCOPED_TRACE("past it within the table");
  expect_long_write_told(over, with_entry(over, "\"v\""), 10);
}

// A long table after the written assignment, in the game's layout, is
// followed in pieces by the old file's trace: a write is told as the whole
// new file tells it, with the same count of constants, for strings the table
// after holds, strings held before and new ones, at lua5.1's limit, one past
// it, and where the text after the written assignment passes it by itself.
TEST(Lua51Fit, ALongTableAfterTheWrittenOneIsToldAsTheWholeFile) {
  // A, then W (one line), then Z, a long table.
  auto file = [](const std::string& w, const LongTable& z) {
    return "A = " + strings(50, 0) + "\n" + w + "\nZ" + z.text.substr(1) + "\n";
  };
  auto expect_told = [](const std::string& before, const std::string& new_w) {
    const std::size_t begin = before.find("W = ");
    const std::size_t end = before.find('\n', begin);
    expect_replacement_told(before, begin, end, new_w, false);
    const std::string after = before.substr(0, begin) + new_w + before.substr(end);
    const qv::Lua51Fit whole = qv::lua51_fit(after);
    if (!whole.ok) return;
    const qv::Lua51Change change{begin, end, begin, new_w.size()};
    for (const bool on_thread : {false, true}) {
      EXPECT_EQ(qv::lua51_fit_after_write(qv::Lua51Trace(before, "W", on_thread), before, after, change).constants,
                whole.constants)
          << "on a thread: " << on_thread;
    }
  };
  const LongTable keyed = long_table(60000, [](int i) {
    return "[\"c" + std::to_string(i) + "\"] = {\n\t\t\t[\"level\"] = " + std::to_string(i % 80) +
           ",\n\t\t\t[\"name\"] = \"m" + std::to_string(i % 70) + "\",\n\t\t}";
  });
  const std::string before = file("W = {\"m3\"}", keyed);
  const struct {
    const char* what;
    std::string new_w;
  } cases[] = {
      {"strings the table after holds", "W = {\"c5\", \"m60\", \"level\"}"},
      {"strings held before", "W = {\"m3\", \"m4\"}"},
      {"new strings and numbers", "W = {\"new\", 123456789, \"c5\"}"},
      {"another name", "V = {\"m3\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_told(before, c.new_w);
  }
  {
    // Entries that repeat strings of the table's head, met before its
    // pieces: among the first 256 constants and past them.
    SCOPED_TRACE("strings met before the pieces");
    const LongTable repeating = long_table(
        150000, [](int i) { return "[\"c" + std::to_string(i) + "\"] = \"h" + std::to_string(i % 300) + "\""; });
    expect_told(file("W = {\"m3\"}", repeating), "W = {\"h250\", \"new\"}");
  }
  // Different strings after W, as many as bring the file to lua5.1's limit
  // less one and to it: one string more in W is at the limit, then past it.
  auto distinct = [](int n) { return long_table(n, [](int i) { return "\"u" + std::to_string(i) + "\""; }); };
  const int n0 = 200000;
  const auto counted = static_cast<int>(qv::lua51_fit(file("W = {}", distinct(n0))).constants);
  for (const int short_by : {1, 0}) {
    SCOPED_TRACE(short_by ? "to the limit" : "one past it");
    expect_told(file("W = {}", distinct(n0 + static_cast<int>(qv::kLua51MaxConstants) - counted - short_by)),
                "W = {\"v\"}");
  }
  SCOPED_TRACE("past it after W");
  expect_told(file("W = {}", distinct(262200)), "W = {\"v\"}");
}

// Random files and writes: small tables, long lists, chains as deep as the
// reader takes (the game's syntax levels are the reader's to check) by a
// string key, by position (as the game writes a list) and by a number key,
// many strings, in random order; one assignment replaced or one added.
TEST(Lua51Fit, RandomWritesAreToldAsTheWholeFile) {
  std::mt19937 rng(88);
  auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    if (depth > 0 && pick(10) < 4) {
      std::string s = "{\n";
      const int n = pick(3) == 0 ? pick(60) : pick(4);
      for (int i = 0; i < n; ++i) {
        if (pick(2))
          s += pick(2) ? "[\"k" + std::to_string(pick(400)) + "\"] = " : "n" + std::to_string(pick(50)) + " = ";
        s += value(depth - 1) + ",\n";
      }
      return s + "}";
    }
    switch (pick(5)) {
      case 0: return "\"s" + std::to_string(pick(600)) + "\"";
      case 1: return std::to_string(pick(600));
      case 2: return pick(2) ? "true" : "false";
      case 3: return "-" + std::to_string(pick(20));
      default: return "\"x\"";
    }
  };
  auto assignment = [&](const std::string& name) {
    std::string v = "1";
    switch (pick(8)) {
      case 0:
        for (int i = 100 + pick(97); i > 0; --i) v = "{ [\"a\"] = " + v + " }";
        break;
      case 1: v = strings(pick(400), pick(1000)); break;
      case 2:
        for (int i = 60 + pick(30); i > 0; --i) v = "{ \"x\", \"y\", " + v + " }";
        break;
      case 3:
        for (int i = 100 + pick(97); i > 0; --i) v = pick(2) ? "{ " + v + " }" : "{\n" + v + ", -- [1]\n}";
        break;
      case 4:
        for (int i = 100 + pick(97); i > 0; --i) v = "{ [1] = " + v + " }";
        break;
      default: v = value(1 + pick(6));
    }
    return name + " = " + v;
  };
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    std::string before;
    struct Place {
      std::string name;
      std::size_t begin, end;
    };
    std::vector<Place> places;  // the first assignment of each name
    for (int n = 1 + pick(6); n > 0; --n) {
      const std::string name = "T" + std::to_string(pick(4));
      const std::string a = assignment(name);
      if (std::none_of(places.begin(), places.end(), [&name](const Place& p) { return p.name == name; }))
        places.push_back({name, before.size(), before.size() + a.size()});
      before += a + (pick(2) ? "\n" : ";\n-- note\n");
    }
    const bool with_lua = round % 5 == 0;
    if (pick(5) == 0) {
      const std::string written = assignment("W");
      expect_write_told_as_whole(before, before + written + "\n",
                                 {before.size(), before.size(), before.size(), written.size()}, with_lua);
    } else {
      const Place& p = places[pick(static_cast<int>(places.size()))];
      expect_replacement_told(before, p.begin, p.end, assignment(p.name), with_lua);
    }
  }
}

}  // namespace
