// The path helpers: joining, splitting and checking paths as byte strings,
// with no call to the system.
#include <string>
#include <string_view>

#include "core/platform.h"

namespace qv {

std::string parent_folder(std::string_view path) {
  // A trailing "/" counts as the last one, so "a/b/" gives "a/b", not "a".
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string last_component(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string join_path(std::string_view a, std::string_view b) {
  while (!a.empty() && a.back() == '/') a.remove_suffix(1);
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  std::string out;
  out.reserve(a.size() + 1 + b.size());
  out.append(a);
  out.push_back('/');
  out.append(b);
  return out;
}

std::string join_path(std::string_view a, std::string_view b, std::string_view c) {
  // An empty b drops out: "a", "" and "c" give "a/" first, whose "/" the second join strips, so
  // the result is "a/c".
  return join_path(join_path(a, b), c);
}

bool valid_path_component(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  // The bytes are read as unsigned because UTF-8 bytes from 0x80 up would be negative in a signed
  // char and fail the 0x20 test, refusing accented names.
  for (unsigned char c : s) {
    if (c < 0x20 || c == '/' || c == ':' || c == '\\') return false;
  }
  return true;
}

}  // namespace qv
