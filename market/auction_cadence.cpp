/*
 * Turns each sync's answer into the time of the next one. after_sync chooses between the boundary,
 * a retry step and a plain hour, and delay_seconds makes a wait of that plan. The retry count
 * carries over from call to call.
 */
#include "market/auction_cadence.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {
constexpr double kHour = 3600;
constexpr double kRetrySteps[] = {300, 600, 1200};
}  // namespace

AuctionCadence::AuctionCadence(double offset_seconds) {
  double o = std::isfinite(offset_seconds) ? offset_seconds : 0;
  offset_ = std::clamp(o, 0.0, 120.0);
}

double AuctionCadence::boundary(const SyncAnswer& answer) {
  if (answer.next > 0) return answer.next;
  if (answer.last > 0) return answer.last + kHour;
  return 0;
}

void AuctionCadence::after_sync(const SyncAnswer& answer, double now) {
  const double b = boundary(answer);
  if (answer.ok && b > now) {
    retries_ = 0;
    // With now 1000, a boundary of 9000 and an offset of 30, the plan is 4600 + 30 = 4630.
    next_at_ = std::min(now + kHour, b) + offset_;
  } else if (answer.ok && answer.not_modified && b > 0 && retries_ <= 2) {
    next_at_ = now + kRetrySteps[retries_];
    ++retries_;
  } else {
    retries_ = 0;
    next_at_ = now + kHour;
  }
}

double AuctionCadence::delay_seconds(double now) const {
  const double d = next_at_ - now;
  if (std::isnan(d)) return 1;
  return std::max(d, 1.0);
}

}  // namespace kiv
