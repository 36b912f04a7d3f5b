#include "core/flavor.h"

namespace qv {

const char* flavor_dir_name(Flavor flavor) {
  return flavor == Flavor::ClassicEra ? "_classic_era_" : "_forever_";
}

}  // namespace qv
