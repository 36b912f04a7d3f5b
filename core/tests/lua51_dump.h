// Loads a data file with Debian's Lua 5.1 interpreter and dumps what it
// loaded in one canonical line form, beside the same dump of what our reader
// read, for tests that compare the two.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/lua_reader.h"
#include "testsupport/tempdir.h"

namespace luatest {

inline constexpr const char* kLua = "/usr/bin/lua5.1";

// Runs the chunk in its own environment and prints one line per value:
// "<path> <kind><payload>", path parts and strings in hex, numbers as %.17g
// with negative zero as 0 (Lua keeps one constant for 0 and -0).
inline constexpr const char* kDumpScript = R"lua(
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

inline std::string hex(std::string_view s) {
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

inline std::string num(double x) {
  if (x == 0) x = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

inline void walk(const std::string& path, const qv::Value& v, std::vector<std::string>& out) {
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

inline std::string our_dump(const qv::ParsedFile& file) {
  std::vector<std::string> lines;
  for (const auto& a : file.assignments) walk(a.name, a.value, lines);
  std::sort(lines.begin(), lines.end());
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// What lua5.1 made of a file: whether it loaded (and ran) it, and its dump
// or its error.
struct Lua51Load {
  bool ok = false;
  std::string text;
};

inline Lua51Load lua_load(const kivtest::TempDir& dir, const std::string& data_path) {
  const std::string script = dir.write("dump.lua", kDumpScript);
  const std::string out = dir.sub("dump.out");
  const std::string cmd = std::string(kLua) + " '" + script + "' '" + data_path + "' > '" + out + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  return {rc == 0, kivtest::TempDir::read(out)};
}

// Whether lua5.1 loads and runs a file, loaded the same way as for a dump
// (loadfile from a script), without the dump.
inline bool lua_loads(const kivtest::TempDir& dir, const std::string& data_path) {
  const std::string script =
      dir.write("load.lua", "local chunk = assert(loadfile(arg[1]))\nsetfenv(chunk, {})\nchunk()\n");
  const std::string cmd = std::string(kLua) + " '" + script + "' '" + data_path + "' > /dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

inline std::string lua_dump(const kivtest::TempDir& dir, const std::string& data_path) {
  Lua51Load l = lua_load(dir, data_path);
  if (!l.ok) ADD_FAILURE() << "lua5.1 failed: " << l.text;
  return l.text;
}

inline bool have_lua() { return ::access(kLua, X_OK) == 0; }

}  // namespace luatest
