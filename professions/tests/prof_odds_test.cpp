#include <gtest/gtest.h>

#include <optional>

#include "professions/prof_odds.h"

namespace {

TEST(ProfOdds, Chance) {
  const struct {
    int s, learn, yellow, grey;
    double want;
  } cases[] = {
      {10, 1, 20, 30, 1}, {25, 1, 20, 30, 0.5}, {30, 1, 20, 30, 0},   {0, 1, 20, 30, 0},
      {19, 1, 20, 20, 1}, {20, 1, 20, 20, 0},   {21, 1, 20, 30, 0.9}, {5, 10, 2, 3, 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(kiv::prof_chance(c.s, c.learn, c.yellow, c.grey), c.want) << c.s;
}

TEST(ProfOdds, ExpectedCrafts) {
  const struct {
    int learn, yellow, grey, from, to;
    std::optional<double> want;
  } cases[] = {
      {1, 20, 30, 18, 22, 1 + 1 + 1 + 1 / 0.9},
      {1, 20, 30, 18, 31, std::nullopt},
      {1, 20, 30, 18, 18, 0.0},
      {10, 20, 30, 5, 5, 0.0},
      {1, 20, 30, 0, 5, std::nullopt},
      {1, 20, 20, 1, 20, 19.0},
      {1, 20, 20, 1, 21, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> got = kiv::prof_expected_crafts(c.learn, c.yellow, c.grey, c.from, c.to);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.from << "-" << c.to;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-12);
    }
  }
}

// A gathering step ends at the first skill whose point expects more than three
// gathers: where the chance falls below a third, never past grey.
TEST(ProfOdds, GatherBound) {
  const struct {
    int learn, yellow, grey, want;
  } cases[] = {
      {105, 130, 205, 181},  // Beasts 21-25: 75 / 25 = 3 gathers at 180, 75 / 24 at 181
      {65, 90, 165, 141},    // Tin
      {175, 200, 275, 251},  // Mithril
      {1, 100, 200, 167},    // 34 % at 166, 33 % at 167
      {1, 20, 20, 20},       // certain up to grey
      {1, 30, 20, 20},       // yellow above grey
      {50, 60, 40, 50},      // grey below learn: never planned
  };
  for (const auto& c : cases) {
    const int got = kiv::prof_gather_bound(c.learn, c.yellow, c.grey);
    EXPECT_EQ(got, c.want) << c.learn << " " << c.yellow << " " << c.grey;
    for (int k = c.learn; k < got; ++k)
      EXPECT_LE(1 / kiv::prof_chance(k, c.learn, c.yellow, c.grey), kiv::kProfGatherMaxPerPoint) << k;
    if (got < c.grey) {
      EXPECT_GT(1 / kiv::prof_chance(got, c.learn, c.yellow, c.grey), kiv::kProfGatherMaxPerPoint);
    }
  }
}

TEST(ProfOdds, ScoreAndWeights) {
  kiv::ProfData d;
  d.engine.copper_per_second = 2;
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "fastest", 1000, 3), 320);
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "cheapest", 1000, 3), 1006);
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "Fastest", 1000, 3), 1006);
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "", 1000, 3), 1006);
  // A craft of two vendor reagents at 10 copper each (3 s craft, each unit a
  // twentieth of a 2 s purchase).
  const double seconds = 3 + 2 * kiv::kProfPurchaseSeconds / kiv::kProfUsualStack, copper = 20;
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "cheapest", copper, seconds) + kiv::kProfCraftWeight, 27.4);
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "fastest", copper, seconds) + kiv::kProfCraftWeight, 321.4);
  // A gather weighs the score of 50 seconds; no craft weight.
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "fastest", 0, 50), 5000);
  EXPECT_DOUBLE_EQ(kiv::prof_score(d, "cheapest", 0, 50), 100);
}

}  // namespace
