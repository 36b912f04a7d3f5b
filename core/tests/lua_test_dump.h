// Compact text of a value for the Lua reader and writer tests: entries in
// their stored order, "-0" kept apart from "0", strings in single quotes.
#pragma once

#include <cmath>
#include <string>

#include "core/lua_writer.h"
#include "core/value.h"

namespace luatest {

inline std::string dump(const qv::Value& v) {
  switch (v.kind()) {
    case qv::Value::Kind::Nil: return "nil";
    case qv::Value::Kind::Boolean: return v.as_bool() ? "true" : "false";
    case qv::Value::Kind::Number: {
      double d = v.as_number();
      if (d == 0 && std::signbit(d)) return "-0";
      return qv::lua_number_text(d);
    }
    case qv::Value::Kind::String: return std::string("'").append(v.as_string()).append("'");
    case qv::Value::Kind::Table: {
      std::string s = "{";
      bool first = true;
      for (const auto& e : v.as_table().entries()) {
        if (!first) s += ",";
        first = false;
        s += dump(e.key) + "=" + dump(e.value);
      }
      return s + "}";
    }
  }
  return "?";
}

}  // namespace luatest
