// The core's picture of the game on disk, built by each scan: every game
// root with its version folders, the suite installed in each, and every
// account and character with saved data of the add-on.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/saved_vars.h"
#include "core/words.h"
#include "install/suite_status.h"

namespace kiv {

struct FoundCharacter {
  std::string realm;
  std::string name;
  std::vector<qv::SavedVarsFile> files;  // the character's saved files, in listing order
  std::string label;                     // character_label(name, realm)
  std::string realm_shown;               // character_realm_shown(name, realm)
};

struct FoundAccount {
  std::string name;                        // the account folder name
  std::vector<qv::SavedVarsFile> files;    // account-wide saved files, in listing order
  std::vector<FoundCharacter> characters;  // in order of first appearance
};

// One game version folder.
struct FoundFlavor {
  qv::Flavor flavor = qv::Flavor::ClassicEra;
  std::string folder;  // full path of the version folder
  std::string root;    // the game root of its install
  std::string title;   // flavor_title(flavor)
  qv::SuiteStatus suite;
  Words suite_text;                    // suite_words(suite)
  bool needs_attention = false;        // suite state 2 (partly installed) or 3 (mixed versions)
  std::vector<FoundAccount> accounts;  // in order of first appearance among the saved files
  int character_count = 0;             // characters over all accounts
};

struct FoundInstall {
  std::string root;  // the "World of Warcraft" folder, as the finder reports it
  std::vector<FoundFlavor> flavors;
};

struct Overview {
  std::vector<FoundInstall> installs;
  std::string headline;  // one sentence for the home page
};

struct CustomRootResult {
  bool ok = false;
  std::string message;
};

// The scan's one sentence: the not-found text when there is no game version,
// else the counts of game versions and characters and of installs that need
// attention.
std::string overview_headline(int versions, int characters, int attention);

}  // namespace kiv
