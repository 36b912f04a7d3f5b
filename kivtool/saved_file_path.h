// The saved-file record of a path as kivtool's app commands take it.
#pragma once

#include <string>
#include <vector>

#include "core/saved_vars.h"

namespace kivtool {

// The record of a path of the form
// <version folder>/WTF/Account/<account>/[<realm>/<character>/]SavedVariables/<file>.
// A path of any other form gives a record that is not valid, which the core
// refuses.
inline qv::SavedVarsFile saved_file_of_path(const std::string& path) {
  qv::SavedVarsFile f;
  const std::string mark = "/WTF/Account/";
  size_t at = path.rfind(mark);
  if (at == std::string::npos) return f;
  f.flavor_dir = path.substr(0, at);
  const size_t slash = f.flavor_dir.rfind('/');
  const std::string leaf = slash == std::string::npos ? f.flavor_dir : f.flavor_dir.substr(slash + 1);
  f.flavor = leaf == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever;

  std::vector<std::string> parts;
  std::string rest = path.substr(at + mark.size());
  for (size_t start = 0;;) {
    size_t end = rest.find('/', start);
    parts.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string& name = parts.back();
  const bool known_name = name == "DovraneSuite.lua" || name == "Thandrel.lua";
  if (!known_name || parts.size() < 3 || parts[parts.size() - 2] != "SavedVariables") return f;
  f.old_name = name == "Thandrel.lua";
  if (parts.size() == 3) {
    f.kind = qv::SavedVarsKind::Account;
    f.account = parts[0];
  } else if (parts.size() == 5) {
    f.kind = qv::SavedVarsKind::Character;
    f.account = parts[0];
    f.realm = parts[1];
    f.character = parts[2];
  }
  return f;
}

}  // namespace kivtool
