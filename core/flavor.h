// The game version and one game version folder. Declared in the core library
// so that the saved-file code can name them; the install search in install/
// fills them.
#pragma once

#include <string>

namespace qv {

// The game version, stored as an int. Every value other than 0 is treated as
// WoW Forever.
enum class Flavor : int { ClassicEra = 0, Forever = 1 };

// One game version folder of an install.
struct WowFlavor {
  Flavor flavor = Flavor::ClassicEra;
  std::string dir;  // full path: the root joined with the version folder name
};

// "_classic_era_" for ClassicEra (0), "_forever_" for every other value.
const char* flavor_dir_name(Flavor flavor);
inline const char* flavor_dir_name(int flavor) { return flavor_dir_name(static_cast<Flavor>(flavor)); }

}  // namespace qv

namespace kiv {

// The game version's title as every page names it: "Classic Era" for 0,
// "WoW Forever" for any other value (a static text).
const char* flavor_title(qv::Flavor flavor);

}  // namespace kiv
