// Game installs and their version folders: the typed search over the disk.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"  // qv::Flavor, qv::WowFlavor, qv::flavor_dir_name

namespace qv {

// One game install.
struct WowInstall {
  std::string root;                // canonical root folder, no trailing "/"
  std::vector<WowFlavor> flavors;  // Classic Era before WoW Forever, at least one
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

// The game installs found, in the order of discovery; always on the real disk.
std::vector<WowInstall> find_wow_installs(const FinderOptions& options);

}  // namespace qv
