/*
 * Picks the house a scan came from by two different rules. Both first turn down scans that are not
 * full or too small, then sort a copy of the candidates by score, and start from a decision that
 * is unsure, so an early return only has to supply the text. decide_match asks for a good score
 * and a wide lead; decide_part_of first picks a holder by exact prices and then tests it against
 * each close rival.
 */
#include "prices/match_decisions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qv {

namespace {

// Rounds for display only; the decisions compare the full values. A best score of 0.297 prints as
// 0.30 and still fails the 0.3 limit.
std::string two_places(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", x);
  return buf;
}

// Highest score first. Equal scores are ordered by house id, so the outcome does not depend on the
// order in which the caller listed the houses.
std::vector<MatchCandidate> sorted(const std::vector<MatchCandidate>& candidates) {
  std::vector<MatchCandidate> out = candidates;
  std::stable_sort(out.begin(), out.end(), [](const MatchCandidate& a, const MatchCandidate& b) {
    if (a.score.value != b.score.value) return a.score.value > b.score.value;
    return a.house < b.house;
  });
  return out;
}

MatchDecision decided(MatchOutcome outcome, std::string text) {
  MatchDecision d;
  d.outcome = outcome;
  d.text = std::move(text);
  return d;
}

}  // namespace

MatchDecision decide_match(const HouseFingerprint& scan, const std::vector<MatchCandidate>& candidates) {
  const std::string p = "faction " + scan.faction + ": ";
  if (!scan.full)
    return decided(MatchOutcome::unsure,
                   p + "that scan was a quick browse with no quantities; only a full scan can pick a house.");
  if (scan.items.size() < 20)
    return decided(MatchOutcome::too_small,
                   p + "the scan was too small to tell (" + std::to_string(scan.items.size()) + " items, 20 needed).");
  if (candidates.empty())
    return decided(MatchOutcome::no_houses, p + "no auction house of that faction to compare with yet.");
  const std::vector<MatchCandidate> c = sorted(candidates);
  MatchDecision d;
  d.best = c[0].score.value;
  // A lone candidate competes against 0, so it only has to reach the 0.3 limit.
  d.second = c.size() > 1 ? c[1].score.value : 0;
  const std::string detail = "best " + two_places(d.best) + ", next " + two_places(d.second) + ", " +
                             std::to_string(c.size()) + (c.size() == 1 ? " house" : " houses");
  if (d.best < 0.3) {
    d.text = p + "not sure yet (" + detail + "): no house is close enough to the scan.";
    return d;
  }
  // With a best of 0.50, a next of 0.30 stays open because 0.50 is less than 0.60; a next of 0.20
  // passes, being under half and 0.30 behind.
  if (d.best < 2 * d.second || d.best - d.second < 0.15) {
    d.text = p + "not sure yet (" + detail + "): the best two are too close to tell apart.";
    return d;
  }
  d.outcome = MatchOutcome::matched;
  d.house = c[0].house;
  d.text = p + "matched a house (" + detail + ").";
  return d;
}

MatchDecision decide_part_of(const HouseFingerprint& scan, const std::vector<MatchCandidate>& candidates,
                             bool all_compared, bool at_scan_hour) {
  const std::string p =
      "faction " + scan.faction + (at_scan_hour ? ", at the scan's hour: " : ", as a part of a house: ");
  if (!scan.full)
    return decided(MatchOutcome::unsure, p + "that scan was a quick browse; only a full scan can pick a house.");
  const std::size_t n = scan.items.size();
  if (n < 40)
    return decided(MatchOutcome::too_small, p + "too few items to tell (" + std::to_string(n) + " items, 40 needed).");
  if (candidates.empty())
    return decided(MatchOutcome::no_houses, p + "no auction house of that faction to compare with yet.");
  const std::vector<MatchCandidate> c = sorted(candidates);
  MatchDecision d;
  d.best = c[0].score.value;
  d.second = c.size() > 1 ? c[1].score.value : 0;
  const std::string detail = "best fit " + two_places(d.best) + ", next " + two_places(d.second) + ", " +
                             std::to_string(c.size()) + (c.size() == 1 ? " house, " : " houses, ") + std::to_string(n) +
                             " items";
  // A house that was not compared might fit better, so no winner is named, but best and second are
  // still reported.
  if (!all_compared) {
    d.text = p + "not sure yet (" + detail + "): not every auction house of the faction could be compared.";
    return d;
  }
  // The holder: of the candidates holding at least 95 % of the scan, the one
  // with the most items at exactly the scan's price.
  std::size_t holder = c.size();
  // The sort lets the loop stop at the first value under 0.95. The holder need not come first:
  // 0.96 with 30 exact prices beats 0.99 with 10. On equal points the earlier, better fitting one
  // stays. c.size() stands for no holder.
  for (std::size_t i = 0; i < c.size() && c[i].score.value >= 0.95; ++i)
    if (holder == c.size() || c[i].score.points > c[holder].score.points) holder = i;
  if (holder == c.size()) {
    d.text = p + "not sure yet (" + detail + "): no house holds the whole scan.";
    return d;
  }
  const MatchCandidate& h = c[holder];
  const std::string exact =
      ", " + std::to_string(static_cast<long long>(std::floor(h.score.points))) + " at exactly its lowest price";
  // For a scan of 40 items this asks for at least 4 exact prices.
  if (h.score.points < 0.1 * static_cast<double>(n)) {
    d.text =
        p + "not sure yet (" + detail + exact + "): a house holds the scan only the way a bigger, cheaper one would.";
    return d;
  }
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (i == holder) continue;
    const MatchCandidate& rival = c[i];
    // Only rivals less than 0.1 below the holder, or above it, matter: against 0.97, a rival at
    // 0.90 counts and one at 0.85 does not. The tiny addition keeps rounding from pulling in a
    // rival exactly 0.1 below.
    if (!(rival.score.value > h.score.value - 0.1 + 0.000000001)) continue;
    // Points of 30 against 12 are clear; 8 against 4 are double but only 4 ahead, so not. A close
    // rival under 0.95 leaves the match open whatever its points.
    const bool clear = rival.score.value >= 0.95 && h.score.points >= 2 * rival.score.points &&
                       h.score.points >= rival.score.points + 5;
    if (!clear) {
      d.text = p + "not sure yet (" + detail + exact + "): two houses hold the scan about as well.";
      return d;
    }
  }
  d.outcome = MatchOutcome::matched;
  d.house = h.house;
  // Set again because the holder may not be c[0]; second can then exceed best. The text keeps the
  // top two of the sorted list.
  d.best = h.score.value;
  d.second = 0;
  for (std::size_t i = 0; i < c.size(); ++i)
    if (i != holder) d.second = std::max(d.second, c[i].score.value);
  d.text = p + "matched a house (" + detail + exact + ").";
  return d;
}

}  // namespace qv
