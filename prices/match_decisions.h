// Deciding from one scan and the scored houses of its faction which house the
// scan came from, or saying in one line why not. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "prices/fingerprints.h"

namespace qv {

enum class MatchOutcome : int {
  matched = 0,    // one house was chosen
  unsure = 1,     // no house was chosen; the text says why
  too_small = 2,  // the scan has too few items to decide
  no_houses = 3,  // there is no candidate house to compare with
};

struct MatchDecision {
  MatchOutcome outcome = MatchOutcome::unsure;
  std::string house;  // the chosen house when matched
  double best = 0;
  double second = 0;
  std::string text;  // one line for the user
};

// On candidates scored with score_fingerprint: the scan must look like one
// house much more than like any other.
MatchDecision decide_match(const HouseFingerprint& scan, const std::vector<MatchCandidate>& candidates);

// On candidates scored with score_part_of: one house must hold the whole scan,
// clearly better than any rival. all_compared: every house of the faction had
// data; at_scan_hour: scored on prices at the scan's hour (changes the text).
MatchDecision decide_part_of(const HouseFingerprint& scan, const std::vector<MatchCandidate>& candidates,
                             bool all_compared, bool at_scan_hour);

}  // namespace qv
