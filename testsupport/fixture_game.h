// A fake game install on disk for tests: a "World of Warcraft" root with game
// version folders, each with Interface/AddOns, WTF/Config.wtf, an optional game
// program, add-on folders, accounts and characters.
#pragma once

#include <string>

namespace kivtest {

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
  std::string add_version(const std::string& folder_name,
                          GameProgram program = GameProgram::MacBundle) const;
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
  static std::string add_character(const std::string& version_dir, const std::string& account,
                                   const std::string& realm, const std::string& character);

  // Writes a file, making its parent folders; returns path.
  static std::string write_file(const std::string& path, const std::string& bytes);
  static void make_dirs(const std::string& path);

 private:
  std::string root_;
};

}  // namespace kivtest
