// When the auction pages ask for market data again: one sync shortly after
// each refresh boundary of the price server, quick retries while the server
// has not yet published past the boundary, and one sync an hour when nothing
// better is known. Holds no clock and does no I/O; every time is passed in.
#pragma once

#include "market/auction_desk.h"

namespace kiv {

class AuctionCadence {
 public:
  // The offset after each boundary, 0 to 120 s (not a number counts as 0).
  explicit AuctionCadence(double offset);

  double offset() const { return offset_; }
  // The planned time of the next sync; 0 before the first plan.
  double next_at() const { return next_at_; }
  // Quick retries since the last plan that was not one.
  int retries() const { return retries_; }

  // The server's refresh boundary: next-refresh, else data time + 3600, else 0.
  static double boundary(const SyncAnswer& answer);
  // Plans the next sync after a finished one.
  void after_sync(const SyncAnswer& answer, double now);
  // Seconds from now until next_at, at least 1.
  double delay_seconds(double now) const;

 private:
  double offset_ = 0;
  double next_at_ = 0;
  int retries_ = 0;
};

}  // namespace kiv
