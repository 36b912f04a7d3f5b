/*
 * Turns a saved-file record into its file name and path, checks the record, limits the tables that
 * may be written to it, and finds the existing files by walking account, realm and character
 * folders. The old_name flag picks one prefix for both the file name and the table names, so the
 * two stay in step. The listing builds candidate records and keeps one only when valid() accepts
 * it and a file lies at its path().
 */
#include "core/saved_vars.h"

namespace qv {

namespace {

const char* prefix_of(bool old_name) { return old_name ? "Thandrel" : "DovraneSuite"; }

}  // namespace

std::string SavedVarsFile::file_name() const { return std::string(prefix_of(old_name)) + ".lua"; }

std::string SavedVarsFile::relative_path() const {
  std::string p = "WTF/Account/" + account + "/";
  if (kind == SavedVarsKind::Character) p += realm + "/" + character + "/";
  p += "SavedVariables/" + file_name();
  return p;
}

std::string SavedVarsFile::path() const { return join_path(flavor_dir, relative_path()); }

std::string SavedVarsFile::wow_root() const {
  std::size_t slash = flavor_dir.find_last_of('/');
  // A slash at position 0, as in "/_forever_", would leave an empty root, so it is treated like no
  // slash at all.
  if (slash == std::string::npos || slash == 0) return std::string();
  return flavor_dir.substr(0, slash);
}

bool SavedVarsFile::valid() const {
  std::size_t slash = flavor_dir.find_last_of('/');
  std::string_view last =
      slash == std::string::npos ? std::string_view(flavor_dir) : std::string_view(flavor_dir).substr(slash + 1);
  if (last != flavor_dir_name(flavor)) return false;
  if (!valid_path_component(account)) return false;
  if (kind == SavedVarsKind::Character) return valid_path_component(realm) && valid_path_component(character);
  // relative_path() ignores realm and character for an account-wide file, so leftover names there
  // would go unnoticed; the record is refused instead.
  return realm.empty() && character.empty();
}

std::vector<std::string> allowed_tables(const SavedVarsFile& file) {
  std::string p = prefix_of(file.old_name);
  if (file.kind == SavedVarsKind::Character) return {p + "CharDB"};
  return {p + "DB", p + "AuctionDB", p + "ReportsDB"};
}

bool table_allowed(const SavedVarsFile& file, std::string_view table) {
  for (const auto& t : allowed_tables(file))
    if (t == table) return true;
  return false;
}

std::vector<SavedVarsFile> list_saved_vars(const IFileSystem& fs, const WowFlavor& flavor) {
  std::vector<SavedVarsFile> out;
  const std::string accounts_dir = join_path(flavor.dir, "WTF/Account");
  auto accounts = fs.list(accounts_dir);
  if (!accounts) return out;

  auto add_if_present = [&](SavedVarsFile f) {
    if (f.valid() && fs.is_file(f.path())) out.push_back(std::move(f));
  };

  for (const auto& account : *accounts) {
    if (!valid_path_component(account)) continue;
    const std::string account_dir = join_path(accounts_dir, account);
    // Folder links are not followed (a loop would invent characters).
    if (!fs.is_dir(account_dir) || fs.is_link(account_dir)) continue;

    SavedVarsFile base;
    base.flavor_dir = flavor.dir;
    base.flavor = flavor.flavor;
    base.kind = SavedVarsKind::Account;
    base.account = account;
    // Both names are tried, since the two files can lie side by side; each gets a record of its
    // own.
    for (bool old_name : {false, true}) {
      SavedVarsFile f = base;
      f.old_name = old_name;
      add_if_present(std::move(f));
    }

    auto realms = fs.list(account_dir);
    // The account-wide files found above stay in the list even when the realms cannot be listed.
    if (!realms) continue;
    for (const auto& realm : *realms) {
      // "SavedVariables" lies beside the realm folders and holds the account-wide files, so it is
      // not taken for a realm.
      if (realm == "SavedVariables" || !valid_path_component(realm)) continue;
      const std::string realm_dir = join_path(accounts_dir, account, realm);
      if (!fs.is_dir(realm_dir) || fs.is_link(realm_dir)) continue;
      auto characters = fs.list(realm_dir);
      if (!characters) continue;
      for (const auto& character : *characters) {
        if (!valid_path_component(character)) continue;
        const std::string character_dir = join_path(realm_dir, character);
        if (!fs.is_dir(character_dir) || fs.is_link(character_dir)) continue;
        for (bool old_name : {false, true}) {
          SavedVarsFile f = base;
          f.kind = SavedVarsKind::Character;
          f.realm = realm;
          f.character = character;
          f.old_name = old_name;
          add_if_present(std::move(f));
        }
      }
    }
  }
  return out;
}

}  // namespace qv
