/*
 * Turns a game version into static texts, its folder name or its title.
 */
#include "core/flavor.h"

namespace qv {

const char* flavor_dir_name(Flavor flavor) { return flavor == Flavor::ClassicEra ? "_classic_era_" : "_forever_"; }

}  // namespace qv

namespace kiv {

// Matches flavor_dir_name's choice only while ClassicEra stays 0.
const char* flavor_title(qv::Flavor flavor) { return static_cast<int>(flavor) == 0 ? "Classic Era" : "WoW Forever"; }

}  // namespace kiv
