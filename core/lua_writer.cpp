#include "core/lua_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace qv {

void append_lua_number(std::string& out, double x) {
  char buf[64];
  char* end;
  if (std::isnan(x)) {
    out += "nan";  // never "-nan": the reader reads both back as nil
    return;
  }
  if (std::isinf(x)) {
    // Lua has no name for infinity ("inf" would be a global, nil): 1e999
    // overflows to it, in lua5.1 as in our reader.
    out += x > 0 ? "1e999" : "-1e999";
    return;
  }
  if (x == std::floor(x) && std::fabs(x) < 1e15) {
    end = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(x)).ptr;  // -0 gives "0"
  } else {
    // Same text as "%.17g" in the C locale, whatever the user's locale.
    end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17).ptr;
    for (char* p = buf; p != end; ++p)
      if (*p == ',') *p = '.';
  }
  out.append(buf, static_cast<std::size_t>(end - buf));
}

std::string lua_number_text(double x) {
  std::string s;
  append_lua_number(s, x);
  return s;
}

void append_lua_quoted(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() + 2);
  out += '"';
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p != end) {
    // Copy the longest run that needs no escape in one go.
    const char* run = p;
    while (p != end) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') break;
      ++p;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: {
        char esc[8] = {'\\', static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                       static_cast<char>('0' + c % 10)};
        out.append(esc, 4);
      }
    }
  }
  out += '"';
}

std::string lua_quoted(const std::string& bytes) {
  std::string s;
  append_lua_quoted(s, bytes);
  return s;
}

namespace {

void append_value(std::string& out, const Value& v, std::size_t depth, bool listed = false);

void append_value(std::string& out, const Value& v, std::size_t depth, bool listed) {
  switch (v.kind()) {
    case Value::Kind::Nil: out += "nil"; return;
    case Value::Kind::Boolean: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::Number: append_lua_number(out, v.as_number()); return;
    case Value::Kind::String: append_lua_quoted(out, v.as_string()); return;
    case Value::Kind::Table: break;
  }
  const Table& t = v.as_table();
  if (t.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  if (!listed) {
    for (const auto& e : t.entries()) append_lua_entry(out, e.key, e.value, depth);
  } else {
    // The entries keyed 1, 2, 3, ... from the first on are list items, as
    // the game writes them; the first entry out of that run ends the list.
    double next = 1;
    for (const auto& e : t.entries()) {
      if (next != 0 && e.key.is_number() && e.key.as_number() == next) {
        out.append(depth + 1, '\t');
        append_value(out, e.value, depth + 1, true);
        out += ", -- [";
        append_lua_number(out, next);
        out += "]\n";
        ++next;
        continue;
      }
      next = 0;
      out.append(depth + 1, '\t');
      out += '[';
      append_lua_key(out, e.key);
      out += "] = ";
      append_value(out, e.value, depth + 1, true);
      out += ",\n";
    }
  }
  out.append(depth, '\t');
  out += '}';
}

}  // namespace

void append_lua_key(std::string& out, const Value& key) {
  switch (key.kind()) {
    case Value::Kind::Number: append_lua_number(out, key.as_number()); break;
    case Value::Kind::String: append_lua_quoted(out, key.as_string()); break;
    // No reader makes other keys and no code sets them; a boolean is written
    // as Lua would so that the reader's refusal shows it instead of a silent loss.
    case Value::Kind::Boolean: out += key.as_bool() ? "true" : "false"; break;
    default: out += "nil"; break;
  }
}

void append_lua_entry(std::string& out, const Value& key, const Value& value, std::size_t depth) {
  out.append(depth + 1, '\t');
  out += '[';
  append_lua_key(out, key);
  out += "] = ";
  append_value(out, value, depth + 1);
  out += ",\n";
}

std::string serialize_assignment(std::string_view name, const Value& value) {
  std::string out;
  out.reserve(name.size() + 16);
  out.append(name);
  out += " = ";
  append_value(out, value, 0);
  return out;
}

std::string serialize_assignment_listed(std::string_view name, const Value& value) {
  std::string out;
  out.reserve(name.size() + 16);
  out.append(name);
  out += " = ";
  append_value(out, value, 0, true);
  return out;
}

}  // namespace qv
