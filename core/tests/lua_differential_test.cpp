// The reader and writer against Debian's Lua 5.1 interpreter: generated
// data-only texts and the writer's output are loaded by both, and both dump
// what they loaded in one canonical line form, which must be the same.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "testsupport/tempdir.h"

#include "lua51_dump.h"

namespace {

using luatest::have_lua;
using luatest::kLua;
using luatest::lua_dump;
using luatest::our_dump;

// Random data-only Lua text in every form both readers accept with the same
// meaning. Left out on purpose: forms where Lua 5.1 differs by design (raw
// carriage returns in strings, escapes Lua 5.1 passes through, inf/nan/huge
// numbers, comments between a name key and its "=").
class TextGen {
 public:
  explicit TextGen(std::uint64_t seed) : rng_(seed) {}

  std::string file(int assignments) {
    std::string s = blanks();
    for (int i = 0; i < assignments; ++i) {
      s += std::string("V").append(std::to_string(i)) + blanks() + "=" + blanks() + value(0);
      if (pick(3) == 0) s += blanks() + ";";
      s += pick(2) ? "\n" : " ";
      s += blanks();
    }
    return s;
  }

 private:
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  std::string blanks() {
    static const char* forms[] = {
        "", " ", "\t", "\n", "\r\n", "  ", "-- note\n", "--[[ long ]]", "--[==[ a ]] b ]==]", "--[ line\n", "\n\t\t"};
    std::string s;
    for (std::uint32_t i = 0, n = pick(3); i < n; ++i) s += forms[pick(11)];
    return s;
  }

  // A name key takes only blanks before its "=": a comment there makes it a
  // value (and so code), which the reader refuses.
  std::string plain_blanks() {
    static const char* forms[] = {"", " ", "\t", "\n", "\r\n"};
    return forms[pick(5)];
  }

  std::string name() {
    static const char* first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const char* rest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    std::string s(1, first[pick(53)]);
    for (std::uint32_t i = 0, n = pick(6); i < n; ++i) s += rest[pick(63)];
    return "k" + s;  // a leading "k" keeps clear of Lua's reserved words
  }

  std::string number() {
    std::string sign = pick(4) == 0 ? "-" : "";
    switch (pick(8)) {
      case 0: return sign + std::to_string(pick(1000));
      case 1: return sign + std::to_string(rng_() % 1000000000000000ull);
      case 2: return sign + std::to_string(rng_());
      case 3: return sign + std::to_string(pick(1000)) + "." + std::to_string(pick(100000));
      case 4: return sign + "." + std::to_string(pick(1000));
      case 5: return sign + std::to_string(pick(1000)) + ".";
      case 6: {
        static const char* e[] = {"e", "E", "e+", "e-", "E-"};
        return sign + std::to_string(pick(100)) + "." + std::to_string(pick(100)) + e[pick(5)] +
               std::to_string(pick(300));
      }
      default: {
        char buf[32];
        std::snprintf(buf, sizeof buf, pick(2) ? "0x%X" : "0x%x", static_cast<unsigned>(rng_()));
        return sign + buf;
      }
    }
  }

  std::string string_literal() {
    const char q = pick(2) ? '"' : '\'';
    std::string s(1, q);
    for (std::uint32_t i = 0, n = pick(20); i < n; ++i) {
      switch (pick(6)) {
        case 0: {
          static const char* esc[] = {"\\a", "\\b",  "\\f",  "\\n", "\\r",  "\\t",
                                      "\\v", "\\\\", "\\\"", "\\'", "\\\n", "\\\r\n"};
          s += esc[pick(12)];
          break;
        }
        case 1: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03u", pick(256));
          s += buf;
          break;
        }
        case 2: s += static_cast<char>(0x80 + pick(128)); break;  // raw high bytes, UTF-8 or not
        case 3: s += q == '"' ? '\'' : '"'; break;
        default: {
          char c = static_cast<char>(0x20 + pick(95));
          if (c == q || c == '\\') c = 'x';
          s += c;
        }
      }
    }
    // A short numeric escape, where no digit follows.
    if (pick(3) == 0) s += "\\" + std::to_string(pick(256));
    return s + q;
  }

  std::string value(int depth) {
    std::uint32_t k = pick(depth < 4 ? 10 : 7);
    switch (k) {
      case 0: return "true";
      case 1: return "false";
      case 2:
      case 3: return number();
      case 4:
      case 5:
      case 6: return string_literal();
      default: return table(depth + 1);
    }
  }

  std::string table(int depth) {
    std::string s = "{" + blanks();
    for (std::uint32_t i = 0, n = pick(8); i < n; ++i) {
      switch (pick(5)) {
        case 0: s += name() + plain_blanks() + "=" + blanks() + (pick(6) ? value(depth) : "nil"); break;
        case 1:
          s += "[" + blanks() + string_literal() + blanks() + "]" + blanks() + "=" + blanks() +
               (pick(6) ? value(depth) : "nil");
          break;
        case 2: {
          // Number keys: fractions, far away, or small whole numbers that
          // meet the positional ones before or after them (0 and -0 among
          // them).
          std::string key;
          switch (pick(4)) {
            case 0: key = std::to_string(1000 + pick(50)); break;
            case 1: key = std::to_string(pick(9)) + ".5"; break;
            default: key = std::to_string(pick(9)); break;
          }
          if (pick(3) == 0) key = "-" + key;
          s += "[" + blanks() + key + blanks() + "]" + blanks() + "=" + blanks() + (pick(6) ? value(depth) : "nil");
          break;
        }
        default: s += pick(8) ? value(depth) : "nil"; break;
      }
      s += blanks();
      if (i + 1 < n || pick(2)) s += pick(2) ? "," : ";";
      s += blanks();
    }
    return s + "}";
  }

  std::mt19937_64 rng_;
};

// Random values for the writer, with keys and strings of any bytes and
// numbers of any finite bit pattern.
class ValueGen {
 public:
  explicit ValueGen(std::uint64_t seed) : rng_(seed) {}

  qv::Value value(int depth) {
    switch (pick(depth < 4 ? 6 : 4)) {
      case 0: return qv::Value(pick(2) == 0);
      case 1: return qv::Value(number());
      case 2:
      case 3: return qv::Value(bytes());
      default: {
        qv::Table t;
        // Often a list first, as the game keeps one (keys 1, 2, 3, ...).
        if (pick(3) == 0)
          for (std::uint32_t i = 1, n = pick(6); i <= n; ++i)
            t.set(qv::Value(static_cast<double>(i)), value(depth + 1));
        for (std::uint32_t i = 0, n = pick(10); i < n; ++i) {
          qv::Value key = pick(2) ? qv::Value(bytes()) : qv::Value(pick(2) ? static_cast<double>(pick(20)) : number());
          if (key.is_number() && key.as_number() == 0) key = qv::Value(0.0);  // Lua has one zero key
          t.set(key, value(depth + 1));
        }
        return qv::table_value(std::move(t));
      }
    }
  }

 private:
  std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

  double number() {
    for (;;) {
      double d =
          pick(2) ? std::bit_cast<double>(rng_()) : static_cast<double>(static_cast<std::int64_t>(rng_())) / 1024;
      if (std::isfinite(d)) return d;
    }
  }

  std::string bytes() {
    std::string s;
    for (std::uint32_t i = 0, n = pick(12); i < n; ++i) s += static_cast<char>(pick(256));
    return s;
  }

  std::mt19937_64 rng_;
};

}  // namespace

TEST(LuaDifferential, GeneratedTextsReadAsLua51ReadsThem) {
  if (!have_lua()) GTEST_SKIP() << kLua << " is not installed";
  kivtest::TempDir dir;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(std::string("seed ").append(std::to_string(seed)));
    const std::string text = TextGen(seed).file(25);
    auto o = qv::parse_saved_variables(text);
    ASSERT_TRUE(o.file) << o.error->message << " @" << o.error->offset << "\n" << text;
    const std::string path = dir.write("data.lua", text);
    EXPECT_EQ(our_dump(*o.file), lua_dump(dir, path)) << text;
  }
}

TEST(LuaDifferential, WrittenTextsReadByLua51) {
  if (!have_lua()) GTEST_SKIP() << kLua << " is not installed";
  kivtest::TempDir dir;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(std::string("seed ").append(std::to_string(seed)));
    ValueGen gen(seed * 7919);
    qv::ParsedFile original;
    std::string text;
    std::string listed;  // the same with lists as the game writes them
    for (int i = 0; i < 25; ++i) {
      qv::Assignment a;
      a.name = std::string("W").append(std::to_string(i));
      a.value = gen.value(0);
      text += qv::serialize_assignment(a.name, a.value) + "\n";
      listed += qv::serialize_assignment_listed(a.name, a.value) + "\n";
      original.assignments.push_back(std::move(a));
    }
    for (const std::string* t : {&text, &listed}) {
      SCOPED_TRACE(t == &text ? "keyed" : "listed");
      const std::string path = dir.write("written.lua", *t);
      EXPECT_EQ(our_dump(original), lua_dump(dir, path));

      // And our own reader reads back the same values.
      auto o = qv::parse_saved_variables(*t);
      ASSERT_TRUE(o.file) << o.error->message;
      ASSERT_EQ(o.file->assignments.size(), original.assignments.size());
      for (std::size_t i = 0; i < original.assignments.size(); ++i)
        EXPECT_TRUE(qv::equal(o.file->assignments[i].value, original.assignments[i].value)) << "W" << i;
    }
  }
}

// Keys as lua5.1 leaves them where they meet: -0 is the key 0, and a listed
// (positional) field overrules a bracketed key of its number given after it
// until its group of 50 listed fields is set (at the field after the group's
// last, or at the "}").
TEST(LuaDifferential, KeysThatMeetEndAsLua51LeavesThem) {
  if (!have_lua()) GTEST_SKIP() << kLua << " is not installed";
  auto listed = [](int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "'p" + std::to_string(i) + "', ";
    return s;
  };
  const std::string texts[] = {
      "A = { 'pos', [1] = 'explicit' }",
      "A = { [1] = 'explicit', 'pos' }",
      "A = { 'pos', [1] = 'x', [1] = 'y', [1.0] = 'z' }",
      "A = { nil, [1] = 'x' }",
      "A = { 'a', [1] = nil }",
      "A = { 1, 2, [2] = 'x', 3, [3] = nil }",
      "A = { [0] = 1, [-0] = 2 }",
      "A = { [-0] = 'z' }",
      "A = { [-0] = 'z', [0] = nil }",
      "A = { {" + listed(49) + "[49] = 'x' } }",  // group still waiting: the listed field wins
      "A = { {" + listed(50) + "[50] = 'x' } }",  // group set at this field: the key wins
      "A = { {" + listed(50) + "[1] = 'x', [50] = 'y' } }",
      "A = { {" + listed(51) + "[51] = 'x', [50] = 'y' } }",
      "A = { {" + listed(99) + "[60] = 'x' } }",
      "A = { {" + listed(100) + "[60] = 'x' } }",
      "A = { {" + listed(100) + "[100] = 'x', 'q', [101] = 'y', nil, [102] = 'z' } }",
  };
  kivtest::TempDir dir;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 120));
    auto o = qv::parse_saved_variables(text);
    ASSERT_TRUE(o.file) << o.error->message;
    EXPECT_EQ(our_dump(*o.file), lua_dump(dir, dir.write("keys.lua", text)));
  }
}
