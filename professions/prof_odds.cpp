/*
 * Treats the chance of a skill point as a straight fall from yellow to grey, sums its inverses
 * into expected crafts, and weighs copper and seconds into one score.
 */
#include "professions/prof_odds.h"

#include <algorithm>
#include <cmath>

namespace kiv {

double prof_chance(std::int32_t skill, std::int32_t learn, std::int32_t yellow, std::int32_t grey) {
  if (skill < learn) return 0;
  if (skill >= grey) return 0;
  if (skill < yellow) return 1;
  // With yellow 50 and grey 100, skill 75 gives 25 / 50 = 0.5. The returns above leave grey
  // greater than yellow here, so the divisor is positive.
  return (static_cast<double>(grey) - skill) / (static_cast<double>(grey) - yellow);
}

std::optional<double> prof_expected_crafts(std::int32_t learn, std::int32_t yellow, std::int32_t grey,
                                           std::int32_t from, std::int32_t to) {
  if (from >= to) return 0.0;
  if (from < learn) return std::nullopt;
  double sum = 0;
  for (std::int64_t s = from; s < to; ++s) {
    if (s >= grey) return std::nullopt;
    const double chance = s < yellow ? 1.0 : (static_cast<double>(grey) - s) / (static_cast<double>(grey) - yellow);
    if (!(chance > 0)) return std::nullopt;
    sum += 1 / chance;
  }
  return sum;
}

std::int32_t prof_gather_bound(std::int32_t learn, std::int32_t yellow, std::int32_t grey) {
  // From yellow on a point expects (grey - yellow) / (grey - k) gathers, more
  // than the bound once k > grey - (grey - yellow) / bound.
  double first = static_cast<double>(grey);
  // Yellow 50 and grey 100 give floor(100 - 50 / 3) + 1 = 84: at 83 a point expects 50 / 17
  // gathers, under 3, and at 84 it expects 50 / 16, over 3.
  if (yellow < grey)
    first = std::min(
        first,
        std::floor(static_cast<double>(grey) - (static_cast<double>(grey) - yellow) / kProfGatherMaxPerPoint) + 1);
  return std::max(learn, static_cast<std::int32_t>(first));
}

double prof_score(const ProfData& data, std::string_view strategy, double copper, double seconds) {
  if (strategy == "fastest") return seconds * kProfFastSecondWeight + copper * kProfFastCopperWeight;
  return seconds * data.engine.copper_per_second + copper;
}

}  // namespace kiv
