// STAND-IN: the game version types of the game-folder code, kept here only
// until that code lands. The plans code needs the enumeration and one version
// folder; when the real header exists, include it here instead and delete
// these definitions.
#pragma once

#include <string>

namespace qv {

// The game version, stored as an int. Every value other than 0 is treated as
// WoW Forever.
enum class Flavor : int { ClassicEra = 0, Forever = 1 };

// One game version folder of an install.
struct WowFlavor {
  Flavor flavor = Flavor::ClassicEra;
  std::string dir;  // full path of the version folder
};

}  // namespace qv
