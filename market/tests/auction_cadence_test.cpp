// The refresh cadence: worked examples and edge cases as one table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "market/auction_cadence.h"

namespace {

using kiv::AuctionCadence;
using kiv::SyncAnswer;

SyncAnswer answer(bool ok, bool not_modified, double last, double next) { return {ok, not_modified, last, next}; }

TEST(AuctionCadence, OffsetIsClamped) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double in, out;
  } cases[] = {{-5, 0}, {500, 120}, {std::nan(""), 0}, {inf, 0}, {-inf, 0}, {37.5, 37.5}};
  for (const auto& c : cases) EXPECT_EQ(AuctionCadence(c.in).offset(), c.out) << c.in;
}

TEST(AuctionCadence, Boundary) {
  EXPECT_EQ(AuctionCadence::boundary(answer(true, false, 0, 0)), 0);
  EXPECT_EQ(AuctionCadence::boundary(answer(true, false, 100, -1)), 3700);
  EXPECT_EQ(AuctionCadence::boundary(answer(true, false, 9000, 10800)), 10800);
}

TEST(AuctionCadence, PlansFollowTheBoundary) {
  // Each row runs after_sync on the cadence left by the rows before it.
  const struct {
    SyncAnswer a;
    double now;
    double next_at;
    int retries;
  } steps[] = {
      {answer(true, false, 0, 10800), 10000, 10845, 0},  // boundary ahead
      {answer(true, false, 9000, 0), 10000, 12645, 0},   // data time + 1 h
      {answer(true, false, 0, 30000), 10000, 13645, 0},  // never more than an hour + offset
      {answer(true, true, 0, 20000), 20000, 20300, 1},   // boundary reached: quick retries
      {answer(true, true, 0, 20000), 20300, 20900, 2},   {answer(true, true, 0, 20000), 20900, 22100, 3},
      {answer(true, true, 0, 20000), 22100, 25700, 0},    // a fourth: an hour, counter back to 0
      {answer(true, true, 0, 20000), 25700, 26000, 1},    // and the ladder restarts
      {answer(false, false, 0, 90000), 26000, 29600, 0},  // a failed sync: an hour
      {answer(true, false, 0, 30000), 30000, 33600, 0},   // equal boundary without 304: an hour
      {answer(true, true, 0, 0), 40000, 43600, 0},        // no boundary known: no retry
  };
  AuctionCadence c(45);
  for (const auto& s : steps) {
    c.after_sync(s.a, s.now);
    EXPECT_EQ(c.next_at(), s.next_at) << s.now;
    EXPECT_EQ(c.retries(), s.retries) << s.now;
  }
}

TEST(AuctionCadence, DelayIsAtLeastOneSecond) {
  AuctionCadence c(45);
  EXPECT_EQ(c.delay_seconds(1000), 1);  // before any plan
  c.after_sync(answer(true, false, 0, 10800), 10000);
  EXPECT_EQ(c.delay_seconds(10000), 845);
  EXPECT_EQ(c.delay_seconds(20000), 1);  // in the past
  EXPECT_EQ(c.delay_seconds(std::nan("")), 1);
}

}  // namespace
