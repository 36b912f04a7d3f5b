// A fake game install on disk for tests: a "World of Warcraft" root with game
// version folders, each with Interface/AddOns, WTF/Config.wtf, an optional game
// program, add-on folders, accounts and characters.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/value.h"

namespace kivtest {

// How a saved file's text is laid out: the game's tab indentation, or every
// line flush left (as some game builds write it).
enum class SavedLayout { Indented, Unindented };

// What GameFixture::add_saved_vars puts into a version folder.
struct SavedVarsSetup {
  std::vector<std::string> accounts{"ACCOUNT1"};
  std::vector<std::string> realms{"Stormhold"};
  std::vector<std::string> characters{"Aerin"};
  bool current_name = true;  // "DovraneSuite.lua" files
  bool old_name = false;     // "Thandrel.lua" files (the add-on's earlier name)
  SavedLayout layout = SavedLayout::Indented;
  int entries = 6;  // size of the sample lists; bigger files for bigger numbers
};

// What kind of game program a version folder holds.
enum class GameProgram {
  None,       // no program at all
  MacBundle,  // "World of Warcraft.app/Contents/MacOS/World of Warcraft"
  Windows,    // "Wow.exe" (run through Wine)
};

class GameFixture {
 public:
  // A game root at exactly this path (made with its parents).
  explicit GameFixture(std::string root);
  // parent/"World of Warcraft".
  static GameFixture under(const std::string& parent);

  const std::string& root() const { return root_; }
  std::string path(const std::string& rel) const;  // root/rel

  // A version folder with Interface/AddOns, WTF/Config.wtf and the program;
  // returns its path. Calling it again for the same name changes nothing
  // that is there.
  std::string add_version(const std::string& folder_name, GameProgram program = GameProgram::MacBundle) const;
  std::string add_classic_era(GameProgram program = GameProgram::MacBundle) const {
    return add_version("_classic_era_", program);
  }
  std::string add_forever(GameProgram program = GameProgram::MacBundle) const {
    return add_version("_forever_", program);
  }

  // Interface/AddOns/<name>/<name>.toc with toc_text (a plain ".toc" with a
  // title and a version when empty); returns the add-on folder.
  static std::string add_addon(const std::string& version_dir, const std::string& name,
                               const std::string& toc_text = "");
  // WTF/Account/<account>/SavedVariables; returns that folder.
  static std::string add_account(const std::string& version_dir, const std::string& account);
  // WTF/Account/<account>/<realm>/<character>/SavedVariables; returns it.
  static std::string add_character(const std::string& version_dir, const std::string& account, const std::string& realm,
                                   const std::string& character);

  // The game's own text of a SavedVariables file: a blank first line, then
  // per table "Name = value" over several lines, entries as ["key"] = value,
  // and array items as value, -- [n]; ends with a line feed.
  static std::string saved_vars_text(const std::vector<std::pair<std::string, qv::Value>>& tables,
                                     SavedLayout layout = SavedLayout::Indented);
  // Add-on-like data for one table: texts (some needing escapes), numbers,
  // booleans, nested tables, an array and a sparse number-keyed table. The
  // seed varies the contents; entries sets the length of the lists.
  static qv::Value sample_table(int seed, int entries = 6);
  // Writes <version_dir>/WTF/Account/<account>/SavedVariables/<file_name>;
  // returns its path.
  static std::string write_account_saved(const std::string& version_dir, const std::string& account,
                                         const std::string& file_name, const std::string& text);
  // Writes <version_dir>/WTF/Account/<account>/<realm>/<character>/SavedVariables/<file_name>.
  static std::string write_character_saved(const std::string& version_dir, const std::string& account,
                                           const std::string& realm, const std::string& character,
                                           const std::string& file_name, const std::string& text);
  // Fills a version folder with saved files: per account the account-wide
  // file (tables <Prefix>DB, <Prefix>AuctionDB, <Prefix>ReportsDB), per realm
  // and character the character file (<Prefix>CharDB), for each name the setup
  // asks for ("DovraneSuite", "Thandrel"). Returns the paths written: account
  // by account, the account files before its characters, the current name
  // before the earlier one.
  static std::vector<std::string> add_saved_vars(const std::string& version_dir,
                                                 const SavedVarsSetup& setup = SavedVarsSetup());

  // Writes a file, making its parent folders; returns path.
  static std::string write_file(const std::string& path, const std::string& bytes);
  static void make_dirs(const std::string& path);

 private:
  std::string root_;
};

}  // namespace kivtest
