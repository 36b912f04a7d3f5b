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

namespace {

constexpr const char* kLua = "/usr/bin/lua5.1";

// Runs the chunk in its own environment and prints one line per value:
// "<path> <kind><payload>", path parts and strings in hex, numbers as %.17g
// with negative zero as 0 (Lua keeps one constant for 0 and -0).
constexpr const char* kDumpScript = R"lua(
local function hex(s) return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end)) end
local function num(n) if n == 0 then n = 0 end return string.format("%.17g", n) end
local function key(k)
  if type(k) == "number" then return "n" .. num(k) end
  if type(k) == "string" then return "s" .. hex(k) end
  return "?" .. tostring(k)
end
local out = {}
local function walk(path, v)
  local t = type(v)
  if t == "table" then
    out[#out + 1] = path .. " t"
    for k, x in pairs(v) do walk(path .. "/" .. key(k), x) end
  elseif t == "number" then out[#out + 1] = path .. " n" .. num(v)
  elseif t == "string" then out[#out + 1] = path .. " s" .. hex(v)
  elseif t == "boolean" then out[#out + 1] = path .. " b" .. tostring(v)
  else out[#out + 1] = path .. " ?" .. t end
end
local chunk = assert(loadfile(arg[1]))
local env = {}
setfenv(chunk, env)
chunk()
for name, v in pairs(env) do walk(name, v) end
table.sort(out)
io.write(table.concat(out, "\n"), "\n")
)lua";

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

std::string num(double x) {
  if (x == 0) x = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

void walk(const std::string& path, const qv::Value& v, std::vector<std::string>& out) {
  switch (v.kind()) {
    case qv::Value::Kind::Nil: return;
    case qv::Value::Kind::Boolean: out.push_back(path + " b" + (v.as_bool() ? "true" : "false")); return;
    case qv::Value::Kind::Number: out.push_back(path + " n" + num(v.as_number())); return;
    case qv::Value::Kind::String: out.push_back(path + " s" + hex(v.as_string())); return;
    case qv::Value::Kind::Table:
      out.push_back(path + " t");
      for (const auto& e : v.as_table().entries()) {
        std::string k = e.key.is_number() ? "n" + num(e.key.as_number()) : "s" + hex(e.key.as_string());
        walk(path + "/" + k, e.value, out);
      }
  }
}

std::string our_dump(const qv::ParsedFile& file) {
  std::vector<std::string> lines;
  for (const auto& a : file.assignments) walk(a.name, a.value, lines);
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

std::string lua_dump(const kivtest::TempDir& dir, const std::string& data_path) {
  const std::string script = dir.write("dump.lua", kDumpScript);
  const std::string out = dir.sub("dump.out");
  const std::string cmd = std::string(kLua) + " '" + script + "' '" + data_path + "' > '" + out + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string text = kivtest::TempDir::read(out);
  if (rc != 0) ADD_FAILURE() << "lua5.1 failed: " << text;
  return text;
}

// Random data-only Lua text in every form both readers accept with the same
// meaning. Left out on purpose: forms where Lua 5.1 differs by design (raw
// carriage returns in strings, escapes Lua 5.1 passes through, inf/nan/huge
// numbers, explicit integer keys that meet positional ones, 0 beside -0,
// comments between a name key and its "=").
class TextGen {
 public:
  explicit TextGen(std::uint64_t seed) : rng_(seed) {}

  std::string file(int assignments) {
    std::string s = blanks();
    for (int i = 0; i < assignments; ++i) {
      s += "V" + std::to_string(i) + blanks() + "=" + blanks() + value(0);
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
          // Number keys that never meet the positional ones: fractions or far away.
          std::string key = pick(2) ? std::to_string(1000 + pick(50)) : std::to_string(pick(9)) + ".5";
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

bool have_lua() { return ::access(kLua, X_OK) == 0; }

}  // namespace

TEST(LuaDifferential, GeneratedTextsReadAsLua51ReadsThem) {
  if (!have_lua()) GTEST_SKIP() << kLua << " is not installed";
  kivtest::TempDir dir;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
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
    SCOPED_TRACE("seed " + std::to_string(seed));
    ValueGen gen(seed * 7919);
    qv::ParsedFile original;
    std::string text;
    for (int i = 0; i < 25; ++i) {
      qv::Assignment a;
      a.name = "W" + std::to_string(i);
      a.value = gen.value(0);
      text += qv::serialize_assignment(a.name, a.value) + "\n";
      original.assignments.push_back(std::move(a));
    }
    const std::string path = dir.write("written.lua", text);
    EXPECT_EQ(our_dump(original), lua_dump(dir, path));

    // And our own reader reads back the same values.
    auto o = qv::parse_saved_variables(text);
    ASSERT_TRUE(o.file) << o.error->message;
    ASSERT_EQ(o.file->assignments.size(), original.assignments.size());
    for (std::size_t i = 0; i < original.assignments.size(); ++i)
      EXPECT_TRUE(qv::equal(o.file->assignments[i].value, original.assignments[i].value)) << "W" << i;
  }
}
