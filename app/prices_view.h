// What the price card shows after a price pass, and what the auction pages
// start from.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/words.h"
#include "market/auction_inputs.h"
#include "market/price_keeper.h"

namespace kiv {

struct PricesView {
  bool ok = true;                   // every price pass was ok (true when there was none)
  Words words;                      // the card's headline and lines
  int houses_kept = 0;              // house tables in the price files
  int houses_downloaded = 0;        // house tables downloaded by this pass
  bool asked = false;               // a pass asked the price server
  double data_time = 0;             // the newest data time; 0 when none
  std::vector<std::string> realms;  // the passes' realms, each once, in order of first appearance
};

// The card's words for the passes of one price job (one per WoW Forever
// folder).
Words prices_words(const std::vector<qv::PricePass>& passes, double now);

}  // namespace kiv
