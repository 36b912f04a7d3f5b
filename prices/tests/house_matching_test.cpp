/*
 * Runs the whole matching pass against a temporary game folder and store, with scripted answers in
 * place of the price server. A test lists houses, writes a scan, calls run and checks the counts,
 * the exact lines shown to the user, the saved document and which tables were asked for. Houses
 * with a table go through the direct comparison; HourWorld leaves the tables out so that prices at
 * the scan's hour must decide. Times are set relative to one fixed scan time, which keeps every
 * age limit exact.
 */
#include "prices/house_matching.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "price_tables.h"
#include "price_test_support.h"
#include "prices/house_matches.h"
#include "scan_fixture.h"
#include "testsupport/fixture_game.h"

namespace {

using pricetest::lua;
using pricetest::StoreDir;
using qv::HouseMatches;
using qv::MatchHourTable;
using qv::MatchHouse;
using qv::PriceHouseTable;

constexpr double kScanTime = 1700000000;  // the fixture scan time
// One hour after the scan. This is 83600 seconds into its UTC day, so a pass 600 seconds later
// still falls on the same day, which the daily count depends on.
constexpr double kNow = kScanTime + 3600;

// Tables differ by their seed. The update time defaults to the scan time, so no age difference
// widens the price tolerance unless a test asks for it.
PriceHouseTable table_of(const std::string& id, int seed, int n, double updated = kScanTime) {
  return pricetest::generated_table(id, seed, n, updated);
}

// Lists the table as a candidate: listings above zero, and an empty last field, which means no
// limit to certain rulesets.
MatchHouse house_of(const PriceHouseTable& t, std::int64_t listings = 100) {
  return MatchHouse{t.id, t.faction, t.updated, listings, {}};
}

// A game folder with a fixture scan and a store, and scripted callbacks.
struct MatchWorld {
  // Members are initialised in the order they are declared, and each of the next three uses one
  // before it: the fixture needs the temporary folder, dir needs the fixture, and flavor needs
  // dir. Moving them would read a member that is not yet built.
  StoreDir d;
  kivtest::GameFixture fixture = kivtest::GameFixture::under(d.tmp.path());
  std::string dir = fixture.add_forever();
  qv::WowFlavor flavor{qv::Flavor::Forever, dir};
  // The tables the callback can hand out, by house id. A house listed in houses but missing here
  // is one whose table cannot be had.
  std::map<std::string, PriceHouseTable> tables;
  std::vector<MatchHouse> houses;
  // The id of each house whose table was asked for, in order, including those with no answer; an
  // empty list proves the pass stopped before that step.
  std::vector<std::string> table_calls;
  // Runs in the middle of the pass, after the id is noted and before the table is returned, so a
  // test can change the store at that point.
  std::function<void(const MatchHouse&)> on_table;
  qv::MatchHourTables hour;

  void add(const PriceHouseTable& t) {
    tables[t.id] = t;
    houses.push_back(house_of(t));
  }
  void scan(pricetest::ScanSpec s) { pricetest::write_scans(dir, "ACCOUNT1", {std::move(s)}); }

  // Runs one pass for region "us" over the current houses. The default ruleset is 0, and the
  // single realm gives a match its readable name.
  qv::HouseMatchingResult run(double now = kNow, std::vector<std::string> realms = {"Storm Reach"}, int ruleset = 0) {
    qv::MatchHouseTable table = [this](const MatchHouse& h) -> std::optional<PriceHouseTable> {
      table_calls.push_back(h.id);
      if (on_table) on_table(h);
      auto it = tables.find(h.id);
      if (it == tables.end()) return std::nullopt;
      return it->second;
    };
    return qv::run_house_matching(*d.fs, d.store, flavor, "us", realms, houses, ruleset, now, table, hour);
  }
  // Loads the document afresh, so tests see what was stored and not what the result claims.
  HouseMatches matches() const { return qv::load_house_matches(d.store); }
};

std::string lines_of(const qv::HouseMatchingResult& r) {
  std::string out;
  for (const auto& l : r.lines) out += l + "\n";
  return out;
}

// The scan is cut from 11-horde, so that house scores 1.00 and the unrelated ones 0.00. Only three
// tables are asked for, because the Alliance house cannot fit a Horde scan.
TEST(HouseMatching, MatchesTheHouseTheScanWasCutFrom) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.add(table_of("22-horde", 2, 300));
  w.add(table_of("33-horde", 3, 300));
  w.add(table_of("44-alliance", 4, 300));
  w.scan({.time = kScanTime, .faction = "Horde", .rows = pricetest::rows_of(t1, 30)});
  const auto r = w.run();
  EXPECT_EQ(r.scans, 1);
  EXPECT_EQ(r.matched, 1);
  EXPECT_EQ(r.unmatched, 0);
  EXPECT_EQ(r.tables_asked, 3);
  EXPECT_TRUE(r.saved);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(lines_of(r), "faction Horde: matched a house (best 1.00, next 0.00, 3 houses).\n");
  const HouseMatches m = w.matches();
  // The match is faction-wide although it carries the player's realm name. Its at is the time of
  // the pass and its scan the time of the scan; the two serve different age checks.
  ASSERT_EQ(m.matches.size(), 1u);
  EXPECT_EQ(m.matches[0].house, "11-horde");
  EXPECT_EQ(m.matches[0].realm, "Storm Reach");
  EXPECT_EQ(m.matches[0].score, 1);
  EXPECT_EQ(m.matches[0].at, kNow);
  EXPECT_EQ(m.matches[0].scan, kScanTime);
  EXPECT_FALSE(m.matches[0].manual);

  // A second pass within seven days leaves the match alone.
  w.table_calls.clear();
  const std::string before = w.d.raw("house-match");
  const auto again = w.run(kNow + 6 * 86400);
  EXPECT_EQ(again.matched + again.unmatched, 0);
  EXPECT_TRUE(again.lines.empty());
  EXPECT_TRUE(w.table_calls.empty());
  EXPECT_EQ(w.d.raw("house-match"), before);
}

// Without a usable realm the pass ends before it counts a scan and writes nothing; "-- ''" and a
// tab leave no realm key. An unreadable document also ends it, this time with ok false and one
// line saying why, and its text is left alone.
TEST(HouseMatching, StartConditionsReturnTheFreshResult) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.scan({.rows = pricetest::rows_of(t1, 30)});
  auto r = w.run(kNow, {"-- ''", "\t"});
  EXPECT_EQ(r.scans, 0);
  EXPECT_TRUE(r.ok);
  r = w.run(kNow, {});
  EXPECT_EQ(r.scans, 0);
  EXPECT_FALSE(w.d.fs->exists(w.d.doc_path("house-match")));

  w.d.put_raw("house-match", "broken");
  r = w.run();
  EXPECT_FALSE(r.ok);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].rfind("Dovrane Kiv's auction house notes could not be read (", 0), 0u);
  EXPECT_TRUE(w.table_calls.empty());
  EXPECT_EQ(w.d.raw("house-match"), "broken");
}

// The stored match is six days old and rests on an older scan, so the newer scan must wait. One
// day later it is exactly seven days old, which is enough, and 11-horde replaces 22-horde.
TEST(HouseMatching, SevenDaysBeforeANewerScanIsExamined) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.add(table_of("22-horde", 2, 300));
  w.scan({.time = kScanTime, .rows = pricetest::rows_of(t1, 30)});
  w.d.put("house-match", "{ matches = { [\"us||Horde\"] = { house = \"22-horde\", at = " +
                             std::to_string(static_cast<long long>(kNow - 6 * 86400)) + ", scan = 5 } } }");
  auto r = w.run();
  EXPECT_EQ(r.matched, 0);
  EXPECT_TRUE(w.table_calls.empty());
  EXPECT_EQ(w.matches().matches[0].house, "22-horde");
  r = w.run(kNow + 86400);
  EXPECT_EQ(r.matched, 1);
  EXPECT_EQ(w.matches().matches[0].house, "11-horde");
}

// A scan without quantities cannot pick a house, so it is turned away before a table is asked for,
// even with 50 items.
TEST(HouseMatching, QuickBrowseStaysUnsureAndIsNotExaminedAgain) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.scan({.full = false, .rows = pricetest::rows_of(t1, 50)});
  auto r = w.run();
  EXPECT_EQ(r.unmatched, 1);
  EXPECT_TRUE(w.table_calls.empty());
  EXPECT_EQ(lines_of(r),
            "faction Horde: that scan was a quick browse with no quantities; only a full scan can pick a house.\n");
  // The unsure entry remembers the time of the scan. The next pass finds the same scan noted there
  // and skips it, without new lines and without a save.
  HouseMatches m = w.matches();
  ASSERT_EQ(m.unsure.count("us||Horde"), 1u);
  EXPECT_EQ(m.unsure.at("us||Horde").scan, kScanTime);
  EXPECT_EQ(m.unsure.at("us||Horde").gap, 0);
  const std::string before = w.d.raw("house-match");
  r = w.run(kNow + 100);
  EXPECT_EQ(r.unmatched, 0);
  EXPECT_FALSE(r.saved);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(w.d.raw("house-match"), before);
}

// 19 items are one short of the minimum, so no table is fetched. 25 items are compared but are too
// few for the second look as a part of a house. With 45 items that look happens while the table is
// at most six hours from the scan: 21600 seconds is inside, seven hours is not.
TEST(HouseMatching, SmallScansAndThePartOfWindow) {
  struct Case {
    int items;
    double table_offset;
    std::string lines;
    int tables_asked;
  };
  const std::string too_close =
      "faction Horde: not sure yet (best 1.00, next 1.00, 2 houses): the best two are too close to tell apart.\n";
  const std::vector<Case> cases = {
      {19, 0, "faction Horde: the scan was too small to tell (19 items, 20 needed).\n", 0},
      {25, 0, too_close, 2},
      {45, 0,
       too_close +
           "faction Horde, as a part of a house: not sure yet (best fit 1.00, next 1.00, 2 houses, 45 items, 45 "
           "at exactly its lowest price): two houses hold the scan about as well.\n",
       2},
      {45, 21600,
       too_close + "faction Horde, as a part of a house: not sure yet (best fit 1.00, next 1.00, 2 houses, "
                   "45 items, 45 at exactly its lowest price): two houses hold the scan about as well.\n",
       2},
      {45, 7 * 3600, too_close, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items);
    MatchWorld w;
    auto t1 = table_of("11-horde", 1, 300, kScanTime + c.table_offset);
    // The copy keeps items, quantities and update time, so one copper on each price is the only
    // difference. Both houses then score 1.00 and neither can win.
    auto t2 = t1;
    t2.id = "22-horde";
    for (auto& row : t2.items) row[1] += 1;  // within a copper: as like as the first
    w.add(t1);
    w.add(t2);
    w.scan({.rows = pricetest::rows_of(t1, c.items)});
    const auto r = w.run(kScanTime + 3600);
    EXPECT_EQ(lines_of(r), c.lines);
    EXPECT_EQ(r.tables_asked, c.tables_asked);
    EXPECT_EQ(r.unmatched, 1);
  }
}

// An item with the same price and quantity in both houses says nothing about which one was
// scanned. Five of the 30 are copied over, which leaves 25 to compare, still above the minimum of
// 20.
TEST(HouseMatching, SharedItemsAreSetAside) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  auto t2 = table_of("22-horde", 2, 300);
  for (int i = 0; i < 5; ++i) t2.items[i] = t1.items[i];
  w.add(t1);
  w.add(t2);
  w.scan({.rows = pricetest::rows_of(t1, 30)});
  const auto r = w.run();
  EXPECT_EQ(lines_of(r),
            "faction Horde: 5 items that look the same in several houses were set aside.\n"
            "faction Horde: matched a house (best 1.00, next 0.00, 2 houses).\n");
}

// Eight or nine houses, none with a table; prices at the scan's hour from a
// script in which house 11-horde is the scan's own.
struct HourWorld : MatchWorld {
  // The contents of the scanned house, kept out of tables on purpose: the direct comparison has
  // nothing to work with, and only the hour callback knows these prices.
  PriceHouseTable truth = table_of("11-horde", 1, 300);
  // One entry for each hour table asked for: the house id and how many items were requested.
  std::vector<std::pair<std::string, std::size_t>> hour_calls;
  // What each answer reports as its cost in requests, which is what the daily count adds up.
  int requests_each = 1;
  // The id of a house that gives no answer; empty means that each house answers.
  std::string fail_at;

  // Makes the ids 11-horde, 22-horde and so on, so the first one is the scanned house. The houses
  // are listed as current and not empty, but have no table.
  explicit HourWorld(int houses) {
    for (int i = 1; i <= houses; ++i) {
      const std::string id = std::to_string(10 * i + i) + "-horde";
      this->houses.push_back(MatchHouse{id, "Horde", kScanTime, 50, {}});
    }
    scan({.rows = pricetest::rows_of(truth, 300)});
    hour = [this](const MatchHouse& h, const std::vector<std::int64_t>& items, double t) {
      hour_calls.emplace_back(h.id, items.size());
      EXPECT_EQ(t, kScanTime);
      MatchHourTable out;
      out.requests = requests_each;
      // A failed answer still reports its requests, because they were spent and must count against
      // the day.
      if (h.id == fail_at) return out;
      out.answered = true;
      for (auto item : items) {
        // Generated items are numbered from 1, so item 7 sits at index 6. Every other house gets
        // double the price, far outside any tolerance, and therefore scores 0.00.
        const auto& row = truth.items[static_cast<std::size_t>(item - 1)];
        const std::int64_t price = h.id == truth.id ? row[1] : row[1] * 2;
        out.table.items.push_back({item, price, price, row[3]});
      }
      return out;
    };
  }
};

// Eight houses are asked for 40 items each, 320 in all. With nine the share falls to 35, below the
// 40 needed, so nothing is asked and the scan stays unmatched.
TEST(HouseMatching, AtTheScansHourEightHousesAndNotNine) {
  HourWorld w(8);
  auto r = w.run();
  EXPECT_EQ(r.matched, 1);
  EXPECT_EQ(r.hour_tables_asked, 8);
  EXPECT_EQ(r.hour_requests, 8);
  ASSERT_EQ(w.hour_calls.size(), 8u);
  EXPECT_EQ(w.hour_calls[0].second, 40u);
  EXPECT_EQ(lines_of(r),
            "faction Horde: no auction house of that faction to compare with yet.\n"
            "faction Horde, at the scan's hour: matched a house (best fit 1.00, next 0.00, 8 houses, 40 items, 40 at "
            "exactly its lowest price).\n");
  // The cost is stored with the match: eight requests under the UTC day number, so that later
  // passes know what is already used.
  HouseMatches m = w.matches();
  ASSERT_EQ(m.matches.size(), 1u);
  EXPECT_EQ(m.matches[0].house, "11-horde");
  EXPECT_EQ(m.hour_asked_count, 8);
  EXPECT_EQ(m.hour_asked_day, std::floor(kNow / 86400));

  HourWorld nine(9);
  r = nine.run();
  EXPECT_EQ(r.hour_tables_asked, 0);
  EXPECT_EQ(r.unmatched, 1);
  EXPECT_EQ(lines_of(r),
            "faction Horde: no auction house of that faction to compare with yet.\n"
            "faction Horde, at the scan's hour: too few items, or too many auction houses, to compare (35 items each, "
            "40 needed).\n");
}

// With 600 requests already noted for the day, no table is asked for and the count stays at 600.
TEST(HouseMatching, DailyBudgetAndTheUtcDayRollover) {
  HourWorld w(2);
  w.requests_each = 60;
  const double day = std::floor(kNow / 86400);
  w.d.put("house-match", "{ hour_asked = { day = " + std::to_string(static_cast<long long>(day)) + ", n = 600 } }");
  auto r = w.run();
  EXPECT_EQ(r.hour_tables_asked, 0);
  EXPECT_NE(lines_of(r).find("faction Horde, at the scan's hour: enough was asked of the price server today; Dovrane "
                             "Kiv tries again tomorrow.\n"),
            std::string::npos);
  EXPECT_EQ(w.matches().hour_asked_count, 600);
  // The next UTC day starts from 0; the unsure note asks again at once.
  const double tomorrow = (day + 1) * 86400 + 10;
  r = w.run(tomorrow);
  EXPECT_EQ(r.hour_tables_asked, 2);
  EXPECT_EQ(r.matched, 1);
  EXPECT_EQ(w.matches().hour_asked_count, 120);
  EXPECT_EQ(w.matches().hour_asked_day, day + 1);
}

// The second of three houses fails, so the third is not asked: a missing house could have been the
// better fit. Both requests are counted.
TEST(HouseMatching, UnansweredHourTableTriesAgainLater) {
  HourWorld w(3);
  w.fail_at = "22-horde";
  auto r = w.run();
  EXPECT_EQ(r.hour_tables_asked, 2);
  EXPECT_EQ(r.hour_requests, 2);
  EXPECT_NE(lines_of(r).find("faction Horde, at the scan's hour: the price server did not answer for every auction "
                             "house; Dovrane Kiv tries again in an hour.\n"),
            std::string::npos);
  HouseMatches m = w.matches();
  EXPECT_EQ(m.hour_asked_count, 2);
  // No house had a table: the scan is examined again next time.
  EXPECT_EQ(m.unsure.count("us||Horde"), 0u);
  // The next pass (the same UTC day) asks again and, with an answer, matches.
  w.fail_at.clear();
  // Ten minutes later all three houses answer, and the day's count goes from 2 to 5.
  r = w.run(kNow + 600);
  EXPECT_EQ(r.matched, 1);
  EXPECT_EQ(w.matches().hour_asked_count, 5);
}

// A new faction-wide match replaces the automatic Horde entry of that region and clears its Horde
// unsure entries. The manual Horde match and everything of Alliance stay. Viewing pointed to the
// entry that was removed, so it moves to the new one.
TEST(HouseMatching, ANewMatchMovesViewingAndKeepsManualRealmMatches) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.add(table_of("22-horde", 2, 300));
  w.scan({.rows = pricetest::rows_of(t1, 30)});
  w.d.put("house-match",
          "{ viewing = \"us|stormreach|Horde\", matches = { [\"us|stormreach|Horde\"] = { house = \"22-horde\", scan = "
          "5 }, [\"us|thornwall|Horde\"] = { house = \"22-horde\", manual = true }, [\"us|stormreach|Alliance\"] = { "
          "house = \"5-alliance\" } }, unsure = { [\"us|x|Horde\"] = 5, [\"us||Alliance\"] = 6 } }");
  const auto r = w.run();
  EXPECT_EQ(r.matched, 1);
  const HouseMatches m = w.matches();
  EXPECT_EQ(m.viewing, "us||Horde");
  // The entries that stay keep their order and the new match comes last.
  ASSERT_EQ(m.matches.size(), 3u);
  EXPECT_EQ(m.matches[0].realm_key, "thornwall");
  EXPECT_EQ(m.matches[1].faction, "Alliance");
  EXPECT_EQ(m.matches[2].house, "11-horde");
  EXPECT_EQ(m.unsure.size(), 1u);
  EXPECT_EQ(m.unsure.count("us||Alliance"), 1u);
}

// The document is full with 10 manual and 190 automatic matches, so the new match makes 201 and
// one must go. Manual ones are kept first although their times of 1 to 10 are the oldest. The
// automatic ones follow from newest to oldest, and a1, at time 1001, falls off the end.
TEST(HouseMatching, TwoHundredMatchesKeptManualFirstThenNewest) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.scan({.rows = pricetest::rows_of(t1, 30)});
  std::string matches;
  for (int i = 1; i <= 10; ++i)
    matches += "[\"eu|m" + std::to_string(i) + "|Horde\"] = { house = \"1-horde\", at = " + std::to_string(i) +
               ", manual = true },";
  for (int i = 1; i <= 190; ++i)
    matches +=
        "[\"eu|a" + std::to_string(i) + "|Horde\"] = { house = \"1-horde\", at = " + std::to_string(1000 + i) + " },";
  w.d.put("house-match", "{ matches = { " + matches + " } }");
  ASSERT_EQ(w.matches().matches.size(), 200u);
  ASSERT_EQ(w.run().matched, 1);
  const HouseMatches m = w.matches();
  ASSERT_EQ(m.matches.size(), 200u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(m.matches[static_cast<std::size_t>(i)].manual);
  EXPECT_EQ(m.matches[10].house, "11-horde");
  EXPECT_EQ(m.matches[11].realm_key, "a190");
  EXPECT_EQ(m.matches.back().realm_key, "a2");
}

// The user picks a house while the pass is fetching tables. The pass must add its match to the
// document as it stands at the end; saving the copy it loaded at the start would lose that choice.
TEST(HouseMatching, AChoiceMadeDuringThePassSurvives) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.add(table_of("22-horde", 2, 300));
  w.scan({.rows = pricetest::rows_of(t1, 30)});
  w.d.put("house-match", "{ viewing = \"other:5-horde\" }");
  w.on_table = [&](const MatchHouse&) {
    // The id is noted before the hook runs, so the size is 1 during the first call and the choice
    // is made once. A failed ASSERT leaves only this lambda, not the whole test.
    if (w.table_calls.size() == 1) {
      ASSERT_EQ(qv::set_manual_house(w.d.store, "us", "Thornwall", "22-horde", kNow).status, qv::StoreStatus::ok);
    }
  };
  const auto r = w.run();
  EXPECT_EQ(r.matched, 1);
  EXPECT_TRUE(r.saved);
  const HouseMatches m = w.matches();
  ASSERT_EQ(m.matches.size(), 2u);
  EXPECT_EQ(m.matches[0].realm_key, "thornwall");
  EXPECT_TRUE(m.matches[0].manual);
  EXPECT_EQ(m.matches[1].house, "11-horde");
  // The user's choice had already moved viewing away from other:5-horde, and the new match leaves
  // it there.
  EXPECT_EQ(m.viewing, "us|thornwall|Horde");
}

// Each house added here breaks one rule, except 15-horde. 13-horde is 2592001 seconds old, one
// past the 30-day limit. A ruleset list must contain the current one, 7, while an empty list fits
// any. The id must end in the lower-case faction word, so 16-Horde is passed over.
TEST(HouseMatching, CandidatesRules) {
  MatchWorld w;
  const auto t1 = table_of("11-horde", 1, 300);
  w.add(t1);
  w.houses.push_back(MatchHouse{"12-horde", "Horde", kScanTime, 0, {}});       // empty house
  w.houses.push_back(MatchHouse{"13-horde", "Horde", kNow - 2592001, 5, {}});  // too old
  w.houses.push_back(MatchHouse{"14-horde", "Horde", kScanTime, 5, {3, 5}});   // other rulesets
  w.houses.push_back(MatchHouse{"15-horde", "Horde", kScanTime, 5, {7}});      // this ruleset
  w.houses.push_back(MatchHouse{"commodities", "Horde", kScanTime, 5, {}});
  w.houses.push_back(MatchHouse{"16-Horde", "Horde", kScanTime, 5, {}});
  w.scan({.rows = pricetest::rows_of(t1, 30)});
  const auto r = w.run(kNow, {"Storm Reach"}, 7);
  // 15-horde is asked for but has no table, and that does not stop 11-horde from matching.
  EXPECT_EQ(w.table_calls, (std::vector<std::string>{"11-horde", "15-horde"}));
  EXPECT_EQ(r.matched, 1);
}

}  // namespace
