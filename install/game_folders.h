// Game installs and their version folders: the typed search over the disk.
#pragma once

#include <string>
#include <vector>

namespace qv {

// The game version, stored as an int. Every value other than 0 is treated as
// WoW Forever.
enum class Flavor : int { ClassicEra = 0, Forever = 1 };

// One game version folder of an install.
struct WowFlavor {
  Flavor flavor = Flavor::ClassicEra;
  std::string dir;  // full path: the root joined with the version folder name
};

// One game install.
struct WowInstall {
  std::string root;               // canonical root folder, no trailing "/"
  std::vector<WowFlavor> flavors; // Classic Era before WoW Forever, at least one
};

// Where to look. Empty fields take the defaults: search the usual places;
// "/Applications" (with this system's game places beside it); the volume
// folders; $HOME at the moment of the search.
struct FinderOptions {
  std::string root;
  std::string applications_dir;
  std::string volumes_dir;
  std::string home_dir;
};

// "_classic_era_" for ClassicEra (0), "_forever_" for every other value.
const char* flavor_dir_name(Flavor flavor);
inline const char* flavor_dir_name(int flavor) { return flavor_dir_name(static_cast<Flavor>(flavor)); }

// The game installs found, in the order of discovery; always on the real disk.
std::vector<WowInstall> find_wow_installs(const FinderOptions& options);

}  // namespace qv
