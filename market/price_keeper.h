// The price pass: for one WoW Forever game version folder, choose the price
// server's auction houses the player needs, download their version-1 price
// tables at most once an hour, keep copies of them for up to 30 days, run
// the house matching, and write "Prices.lua". What it did comes back as a
// PricePass. Runs on the caller's thread (the price job's worker) and keeps
// nothing between calls but the price state and the kept copies.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/price_fetcher.h"
#include "prices/price_config.h"

namespace qv {

struct PricePass {
  bool ok = true;             // false when the price state could not be read or saved
  bool asked = false;         // this call asked the price server
  bool reached = false;       // the version-1 house list was read, or confirmed unchanged
  bool conditional = false;   // the house list was asked with the kept entity tag
  bool not_modified = false;  // the server said the house list is unchanged
  std::string region;
  std::vector<std::string> realms;  // one name per realm key, in key order
  int houses = 0;                   // house tables in the price file
  int downloaded = 0;               // house tables downloaded and taken
  int failed = 0;                   // house tables that could not be had
  int dropped_old = 0;              // kept copies removed as unreadable or older than 30 days
  int dropped_unused = 0;           // kept copies removed as no longer needed
  int scans = 0;
  int matched = 0;
  int unmatched = 0;
  int hour_requests = 0;
  int realm_matches = 0;  // named realm and faction pairs of the file that are not guesses
  int realm_guesses = 0;  // named realm and faction pairs that are guesses
  int files_written = 0;
  int files_failed = 0;
  double newest = 0;    // the newest data time of the file's houses
  double last_try = 0;  // when the server was last asked for this folder
  std::string problem;  // why the pass did nothing or could not ask
  std::vector<std::string> notes;
};

class PriceKeeper {
 public:
  PriceKeeper(const IFileSystem& fs, const KivStore& store, const IClock& clock)
      : fs_(fs), store_(store), clock_(clock) {}

  // fetcher may be null: nothing is asked, the file is still made from the
  // kept copies.
  PricePass run(const WowFlavor& flavor, const std::vector<std::string>& realms, const PriceConfigRead& config,
                IPriceFetcher* fetcher, double now, bool force) const;

 private:
  const IFileSystem& fs_;
  const KivStore& store_;
  const IClock& clock_;
};

}  // namespace qv
