/*
 * Checks how the scores of candidate houses become a decision: an outcome, a house id if one
 * matched, and a full sentence of explanation. scan_of and cand make the inputs by hand, so no
 * scoring takes place and a case can sit right at a threshold. Both tests compare whole texts, so
 * a change of wording or rounding fails here as well as a change of rule.
 */
#include "prices/match_decisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_fixture.h"

namespace {

using qv::MatchCandidate;
using qv::MatchOutcome;

// The items differ only in their id, since the cases turn on how many there are and on the full
// flag.
qv::HouseFingerprint scan_of(int items, bool full = true) {
  std::vector<qv::FingerprintItem> list;
  for (int i = 1; i <= items; ++i) list.push_back({i, 100, 1});
  return pricetest::fingerprint(list, full);
}

// value is the fit shown as best or next in the texts, and points is the count "at exactly its
// lowest price".
MatchCandidate cand(const std::string& house, double value, double points = 0) {
  MatchCandidate c;
  c.house = house;
  c.score.value = value;
  c.score.points = points;
  return c;
}

TEST(DecideMatch, EveryOutcomeAndText) {
  struct Case {
    int items;
    bool full;
    std::vector<MatchCandidate> candidates;
    MatchOutcome outcome;
    std::string house;
    std::string text;
  };
  // A quick browse is refused despite a score of 0.9, and 19 items are one too few. The best score
  // must then reach a floor (0.29 is too low) and stand well clear of the next: 0.6 against 0.3,
  // exactly twice, matches, but 0.6 against 0.31 does not. A lone candidate is compared with 0.
  // The best need not come first in the list.
  const std::vector<Case> cases = {
      {30,
       false,
       {cand("1-horde", 0.9)},
       MatchOutcome::unsure,
       "",
       "faction Horde: that scan was a quick browse with no quantities; only a full scan can pick a house."},
      {19,
       true,
       {cand("1-horde", 0.9)},
       MatchOutcome::too_small,
       "",
       "faction Horde: the scan was too small to tell (19 items, 20 needed)."},
      {20,
       true,
       {},
       MatchOutcome::no_houses,
       "",
       "faction Horde: no auction house of that faction to compare with yet."},
      {20,
       true,
       {cand("1-horde", 0.5)},
       MatchOutcome::matched,
       "1-horde",
       "faction Horde: matched a house (best 0.50, next 0.00, 1 house)."},
      {20,
       true,
       {cand("1-horde", 0.01), cand("2-horde", 0.29)},
       MatchOutcome::unsure,
       "",
       "faction Horde: not sure yet (best 0.29, next 0.01, 2 houses): no house is close enough to the scan."},
      {20,
       true,
       {cand("1-horde", 0.3), cand("2-horde", 0.6)},
       MatchOutcome::matched,
       "2-horde",
       "faction Horde: matched a house (best 0.60, next 0.30, 2 houses)."},
      {20,
       true,
       {cand("1-horde", 0.6), cand("2-horde", 0.31)},
       MatchOutcome::unsure,
       "",
       "faction Horde: not sure yet (best 0.60, next 0.31, 2 houses): the best two are too close to tell apart."},
      {20,
       true,
       {cand("1-horde", 0.35), cand("2-horde", 0.21), cand("3-horde", 0)},
       MatchOutcome::unsure,
       "",
       "faction Horde: not sure yet (best 0.35, next 0.21, 3 houses): the best two are too close to tell apart."},
      {20,
       true,
       {cand("22-horde", 0.8), cand("2-horde", 0.8)},
       MatchOutcome::unsure,
       "",
       "faction Horde: not sure yet (best 0.80, next 0.80, 2 houses): the best two are too close to tell apart."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = qv::decide_match(scan_of(c.items, c.full), c.candidates);
    EXPECT_EQ(d.outcome, c.outcome);
    EXPECT_EQ(d.house, c.house);
    EXPECT_EQ(d.text, c.text);
  }
  // The text of this refusal holds no scores, so the untouched zeros are checked here.
  const auto quick = qv::decide_match(scan_of(30, false), {cand("1-horde", 0.9)});
  EXPECT_EQ(quick.best, 0);
  EXPECT_EQ(quick.second, 0);
}

// Even a lone house with a perfect fit needs enough points: with 40 items, 4 match and 3.9 do not.
// The text cuts 3.9 to 3 instead of rounding it up to 4.
TEST(DecidePartOf, EveryOutcomeAndText) {
  const std::string part = "faction Horde, as a part of a house: ";
  const std::string hour = "faction Horde, at the scan's hour: ";
  struct Case {
    int items;
    bool full;
    bool all;
    bool at_hour;
    std::vector<MatchCandidate> candidates;
    MatchOutcome outcome;
    std::string house;
    // best belongs to the chosen house and can be below second: 2-horde wins with 0.96 against
    // 0.97, while the text prints the higher fit first.
    double best, second;
    std::string text;
  };
  // The first three cases are refused before scores count, so best and second are 0. With all
  // false, even a fit of 1 stays unsure. Otherwise 0.94 is too low a fit and 0.96 is enough. A
  // lead of 0.10 wins even at 50 points to 40, but 0.07 does not, even at 50 to 0. When both
  // houses hold the scan, points can decide: 50 to 10 does, 12 to 9 does not.
  const std::vector<Case> cases = {
      {100,
       false,
       true,
       false,
       {cand("1-horde", 1, 100)},
       MatchOutcome::unsure,
       "",
       0,
       0,
       part + "that scan was a quick browse; only a full scan can pick a house."},
      {39,
       true,
       true,
       true,
       {cand("1-horde", 1, 39)},
       MatchOutcome::too_small,
       "",
       0,
       0,
       hour + "too few items to tell (39 items, 40 needed)."},
      {40,
       true,
       true,
       false,
       {},
       MatchOutcome::no_houses,
       "",
       0,
       0,
       part + "no auction house of that faction to compare with yet."},
      {40,
       true,
       false,
       false,
       {cand("1-horde", 1, 40)},
       MatchOutcome::unsure,
       "",
       1,
       0,
       part + "not sure yet (best fit 1.00, next 0.00, 1 house, 40 items): not every auction house of the faction "
              "could be compared."},
      {100,
       true,
       true,
       false,
       {cand("1-horde", 0.94, 50)},
       MatchOutcome::unsure,
       "",
       0.94,
       0,
       part + "not sure yet (best fit 0.94, next 0.00, 1 house, 100 items): no house holds the whole scan."},
      {100,
       true,
       true,
       false,
       {cand("1-horde", 0.99, 50), cand("2-horde", 0.97, 10)},
       MatchOutcome::matched,
       "1-horde",
       0.99,
       0.97,
       part + "matched a house (best fit 0.99, next 0.97, 2 houses, 100 items, 50 at exactly its lowest price)."},
      {100,
       true,
       true,
       false,
       {cand("1-horde", 0.99, 12), cand("2-horde", 0.98, 9)},
       MatchOutcome::unsure,
       "",
       0.99,
       0.98,
       part + "not sure yet (best fit 0.99, next 0.98, 2 houses, 100 items, 12 at exactly its lowest price): two "
              "houses hold the scan about as well."},
      {100,
       true,
       true,
       false,
       {cand("1-horde", 0.99, 50), cand("2-horde", 0.92, 0)},
       MatchOutcome::unsure,
       "",
       0.99,
       0.92,
       part + "not sure yet (best fit 0.99, next 0.92, 2 houses, 100 items, 50 at exactly its lowest price): two "
              "houses hold the scan about as well."},
      {100,
       true,
       true,
       true,
       {cand("1-horde", 0.99, 50), cand("2-horde", 0.89, 40)},
       MatchOutcome::matched,
       "1-horde",
       0.99,
       0.89,
       hour + "matched a house (best fit 0.99, next 0.89, 2 houses, 100 items, 50 at exactly its lowest price)."},
      {100,
       true,
       true,
       false,
       {cand("1-horde", 0.97, 10), cand("2-horde", 0.96, 40)},
       MatchOutcome::matched,
       "2-horde",
       0.96,
       0.97,
       part + "matched a house (best fit 0.97, next 0.96, 2 houses, 100 items, 40 at exactly its lowest price)."},
      {40,
       true,
       true,
       false,
       {cand("1-horde", 1, 3.9)},
       MatchOutcome::unsure,
       "",
       1,
       0,
       part + "not sure yet (best fit 1.00, next 0.00, 1 house, 40 items, 3 at exactly its lowest price): a house "
              "holds the scan only the way a bigger, cheaper one would."},
      {40,
       true,
       true,
       false,
       {cand("1-horde", 1, 4)},
       MatchOutcome::matched,
       "1-horde",
       1,
       0,
       part + "matched a house (best fit 1.00, next 0.00, 1 house, 40 items, 4 at exactly its lowest price)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto d = qv::decide_part_of(scan_of(c.items, c.full), c.candidates, c.all, c.at_hour);
    EXPECT_EQ(d.outcome, c.outcome);
    EXPECT_EQ(d.house, c.house);
    // The text rounds to two decimals, so the values are compared on their own, with room for a
    // tiny floating-point difference.
    EXPECT_DOUBLE_EQ(d.best, c.best);
    EXPECT_DOUBLE_EQ(d.second, c.second);
    EXPECT_EQ(d.text, c.text);
  }
}

}  // namespace
