// What the auction pages and the profession prices start from: the game
// version folders and the WoW Forever realms of the last scan.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"

namespace kiv {

struct AuctionInputs {
  std::vector<qv::WowFlavor> flavors;  // every found game version folder, in overview order
  std::vector<std::string> realms;     // the WoW Forever characters' realms, each once
};

}  // namespace kiv
