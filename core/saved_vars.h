// The add-on's saved files in a game version folder: how one is named, where it
// lies, which top-level tables the program may ever write into it, and how all
// of them are found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"

namespace qv {

enum class SavedVarsKind : int { Account = 0, Character = 1 };

// One saved file of the add-on. A plain record: nothing is checked when it is
// built; valid() tells whether it is well formed.
struct SavedVarsFile {
  std::string flavor_dir;  // full path of the "_classic_era_" / "_forever_" folder
  Flavor flavor = Flavor::ClassicEra;
  bool old_name = false;  // "Thandrel.lua" instead of "DovraneSuite.lua"
  SavedVarsKind kind = SavedVarsKind::Account;
  std::string account;    // folder name under WTF/Account
  std::string realm;      // empty for an account-wide file
  std::string character;  // empty for an account-wide file

  // "Thandrel.lua" or "DovraneSuite.lua".
  std::string file_name() const;
  // Below the version folder: "WTF/Account/<account>/[<realm>/<character>/]SavedVariables/<file>".
  std::string relative_path() const;
  // join_path(flavor_dir, relative_path()).
  std::string path() const;
  // flavor_dir before its last "/"; empty when there is none or it is the first byte.
  std::string wow_root() const;
  // The version folder matches the flavor, and the names are usable path components
  // (realm and character empty for an account-wide file).
  bool valid() const;
};

// The tables the program may write into this kind of file; the add-on's main
// table comes first.
std::vector<std::string> allowed_tables(const SavedVarsFile& file);
// Whether table is one of allowed_tables(file), byte for byte.
bool table_allowed(const SavedVarsFile& file, std::string_view table);

// Every saved file of the add-on in this version folder: account by account,
// the account-wide files (current name, then earlier name), then realm by
// realm and character by character. Never fails; what cannot be listed is left out.
std::vector<SavedVarsFile> list_saved_vars(const IFileSystem& fs, const WowFlavor& flavor);

}  // namespace qv
