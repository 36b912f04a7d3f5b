/*
 * Checks the JSON texts written for the four kinds of market record, the readers that turn them
 * back into records, and the purge that drops data older than 30 days. Fixed texts pin the exact
 * output first. A seeded generator then sends random records through writing, reading and purging,
 * and the last tests try the purge at its exact limits. The generator has to stay within what the
 * readers accept, because a refused text fails the round trip.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "market/market_answers.h"
#include "market/market_text.h"

namespace {

// Fixed fields that follow the varying ones in each header. Adjacent literals are joined by the
// compiler, so the text has no line breaks.
const std::string kTail =
    R"("source":"blizzard","credit":"Market data via the Blizzard Developer API.","disclaimer":"Dovrane Suite and )"
    R"(Dovrane Kiv are not affiliated with or endorsed by Blizzard Entertainment. World of Warcraft and Warcraft )"
    R"(are trademarks or registered trademarks of Blizzard Entertainment, Inc., in the U.S. and/or other countries.")";

TEST(MarketText, QuotingAndNumberRows) {
  EXPECT_EQ(qv::json_quoted("a\tb\nc\rd\"e\\f", qv::JsonBadBytes::Keep), R"("a\tb\nc\rd\"e\\f")");
  // The length is given so that the exact bytes are taken. 0x7f is escaped too, although JSON
  // itself asks for escapes only below 0x20.
  EXPECT_EQ(qv::json_quoted(std::string("\x01\x1f\x7f", 3), qv::JsonBadBytes::Keep), R"("\u0001\u001f\u007f")");
  // Without the length the constructor would stop at the zero byte and give an empty string.
  EXPECT_EQ(qv::json_quoted(std::string("\0", 1), qv::JsonBadBytes::Keep), R"("\u0000")");
  // The slash stays unescaped, and with Keep the lone 0xff, which is not valid UTF-8, passes
  // through unchanged.
  EXPECT_EQ(qv::json_quoted("a/b \xc3\xa9 \xff", qv::JsonBadBytes::Keep), "\"a/b \xc3\xa9 \xff\"");
  // What the market quoting writes, the string scanner reads back byte for byte.
  std::string all;
  // One of each byte value, so control bytes, the quote, the backslash and broken UTF-8 are all in
  // the text.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string back;
  std::size_t pos = 0;
  const std::string quoted = qv::json_quoted(all, qv::JsonBadBytes::Keep);
  ASSERT_TRUE(qv::scan_json_string(quoted, pos, back, 1000));
  EXPECT_EQ(back, all);

  std::string row = "x";
  const std::int64_t nums[] = {0, -5, 9223372036854775807LL};
  qv::append_number_row(row, nums, 3);
  // Rows are appended to what is already there, with no separator between them, so the caller has
  // to write the comma. A count of 0 still gives a pair of brackets.
  qv::append_number_row(row, nums, 0);
  EXPECT_EQ(row, "x[0,-5,9223372036854775807][]");

  // The header opens the object and leaves it open for the fields that each record adds. A next
  // refresh of 0 is left out altogether, and an update time of 100.9 becomes 101, not 100.
  EXPECT_EQ(qv::v2_header_json("eu", 100, 0), R"({"format":2,"region":"eu","updated":100,)" + kTail);
  EXPECT_EQ(qv::v2_header_json("", 100.9, 7), R"({"format":2,"region":"","updated":101,"nextRefresh":7,)" + kTail);
}

TEST(MarketText, GoldenTexts) {
  qv::V2Houses hs{"eu", 100, 0, {}};
  EXPECT_EQ(qv::v2_houses_json(hs), R"({"format":2,"region":"eu","updated":100,)" + kTail + R"(,"houses":[]})");
  qv::V2HouseInfo h;
  h.id = "12-horde";
  h.house_id = 12;
  h.name = "Frost \"Hollow\"";
  h.faction = "Horde";
  h.rulesets = {1, 7};
  h.realms = {"Frost Hollow", "Kel'Dorn"};
  h.updated = 1700000000;
  h.item_count = 3;
  h.listing_count = 4;
  h.commodity_count = 5;
  // The summary time was never set and is written as 0, unlike the next refresh, which disappears
  // when it is 0.
  hs.houses = {h};
  hs.next_refresh = 200;
  hs.region = "";
  EXPECT_EQ(qv::v2_houses_json(hs),
            R"({"format":2,"region":"","updated":100,"nextRefresh":200,)" + kTail +
                R"(,"houses":[{"id":"12-horde","houseId":12,"name":"Frost \"Hollow\"","faction":"Horde",)"
                R"("rulesets":[1,7],"realms":["Frost Hollow","Kel'Dorn"],"updated":1700000000,"summaryUpdated":0,)"
                R"("itemCount":3,"listingCount":4,"commodityCount":5}]})");

  qv::V2Summary s;
  s.region = "us";
  s.id = "commodities";
  s.faction = "All";
  s.name = "";
  s.updated = 1700000000;
  s.window_days = 14;
  // An item is written as a bare row of 16 numbers, so their order is the format. Spark lines go
  // into a separate list, each led by its item id: the second item gives [9,3,4], and the first,
  // having no points, gets no entry there.
  s.items = {{5, 1, 2, 3, 4, 5, 6, -7, 8, -9, 10, 11, 12, 13, 14, 15, {}},
             {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {3, 4}}};
  EXPECT_EQ(qv::v2_summary_json(s),
            R"({"format":2,"region":"us","id":"commodities","faction":"All","name":"","updated":1700000000,)"
            R"("windowDays":14,)" +
                kTail +
                R"(,"items":[[5,1,2,3,4,5,6,-7,8,-9,10,11,12,13,14,15],[9,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]],)"
                R"("spark":[[9,3,4]]})");
  s.items[1].spark.clear();
  s.next_refresh = 1700003600;
  const std::string no_spark = qv::v2_summary_json(s);
  // The next refresh belongs between the update time and the window days.
  EXPECT_NE(no_spark.find(R"("updated":1700000000,"nextRefresh":1700003600,"windowDays":14,)"), std::string::npos);
  // The spark list is written even when it is empty. The expected ending is 11 characters long.
  EXPECT_EQ(no_spark.substr(no_spark.size() - 11), R"("spark":[]})");

  qv::V2ItemHistory hist;
  hist.region = "kr";
  hist.house = "1-all";
  hist.item_id = 42;
  hist.updated = 100.9;
  hist.window_days = 30;
  // The same 100.9 comes out differently in two places: the header rounds it to 101, while the
  // time of an hourly row is cut to 100.
  hist.hourly = {{100.9, 1, 2, 3, 4, 5}};
  hist.daily = {{86400, 1, 2, 3, 4, 5, 6, 7}};
  hist.depth = {{10, 1, 2}, {20, 3, 4}};
  EXPECT_EQ(qv::v2_history_json(hist),
            R"({"format":2,"region":"kr","id":"1-all","itemId":42,"updated":101,"windowDays":30,)" + kTail +
                R"(,"hourly":[[100,1,2,3,4,5]],"daily":[[86400,1,2,3,4,5,6,7]],"depth":[[10,1,2],[20,3,4]]})");

  qv::V2Catalog c{"tw", 5, {{1, "Peacebloom", "Herbs", "Herb", 1, 5}, {2, "a/\xc3\xa9", "", "", 0, 0}}};
  // The two UTF-8 bytes sit in an ordinary literal between the raw ones, because a raw literal
  // would keep the backslashes as text.
  EXPECT_EQ(qv::v2_catalog_json(c), R"({"format":2,"region":"tw","updated":5,)" + kTail +
                                        R"(,"items":[[1,"Peacebloom","Herbs","Herb",1,5],[2,"a/)"
                                        "\xc3\xa9"
                                        R"(","","",0,0]]})");
}

// Records as the readers make them, from a seeded generator.
class Gen {
 public:
  // A given seed repeats the same records on one standard library. Another library may map the
  // same engine output to other numbers, since the distributions are not fixed by the standard.
  explicit Gen(unsigned seed) : rng_(seed) {}
  // Both ends are included.
  long long num(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng_); }
  bool coin() { return num(0, 1) == 1; }
  // Text without control bytes, with "/", quotes, backslashes and UTF-8.
  std::string text(std::size_t max) {
    static const std::vector<std::string> pieces = {
        "a", "Z", "/", "\"", "\\", " ", "'", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "-", "9"};
    std::string s;
    std::size_t n = static_cast<std::size_t>(num(0, 12));
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& p = pieces[static_cast<std::size_t>(num(0, static_cast<long long>(pieces.size()) - 1))];
      // Stops before a piece that would not fit instead of cutting it, so a character of several
      // bytes is never split and the text stays valid UTF-8.
      if (s.size() + p.size() > max) break;
      s += p;
    }
    return s;
  }
  std::string region() {
    static const char* r[] = {"", "us", "eu", "kr", "tw"};
    return r[num(0, 4)];
  }
  std::string faction() {
    static const char* f[] = {"Alliance", "Horde", "Neutral", "All"};
    return f[num(0, 3)];
  }
  // Whole seconds only, since the writers put out whole numbers and a fraction would not read back
  // equal. The range starts 40 days back, beyond the 30-day limit, so that some records are stale
  // when purged.
  double time(double now) {
    return static_cast<double>(num(static_cast<long long>(now) - 40 * 86400, static_cast<long long>(now) + 100));
  }
  // Rising keys.
  std::vector<long long> rising(std::size_t n, long long first, long long max_step) {
    // Each step is at least 1, so keys rise strictly and the starting value itself never appears.
    // Starting at 0 gives ids from 1 upward.
    std::vector<long long> v;
    long long k = first;
    for (std::size_t i = 0; i < n; ++i) {
      k += num(1, max_step);
      v.push_back(k);
    }
    return v;
  }

  qv::V2Houses houses(double now) {
    qv::V2Houses h;
    h.region = region();
    h.updated = time(now);
    // 0 means that no next refresh is known, and the writer then leaves the field out.
    h.next_refresh = coin() ? 0 : time(now);
    std::set<std::string> ids;
    for (int i = 0, n = static_cast<int>(num(0, 8)); i < n; ++i) {
      qv::V2HouseInfo x;
      x.id = coin() && !ids.count("commodities") ? "commodities"
                                                 : std::to_string(num(1, 999999999)) + "-" + (coin() ? "horde" : "all");
      // A repeated id is skipped to keep ids unique, so the record can end up with fewer houses
      // than were drawn.
      if (!ids.insert(x.id).second) continue;
      x.house_id = num(0, 999999999);
      x.name = text(200);
      x.faction = faction();
      for (int k = 0, m = static_cast<int>(num(0, 3)); k < m; ++k)
        x.rulesets.push_back(static_cast<int>(num(1, 999999)));
      for (int k = 0, m = static_cast<int>(num(0, 3)); k < m; ++k) {
        std::string r = text(64);
        // A realm name is never left empty, whereas the name of the house may be.
        x.realms.push_back(r.empty() ? "R" : r);
      }
      x.updated = time(now);
      x.summary_updated = coin() ? 0 : time(now);
      x.item_count = num(0, 1000000000);
      x.listing_count = num(0, 1000000000000);
      x.commodity_count = num(0, 1000000000000);
      h.houses.push_back(std::move(x));
    }
    return h;
  }

  qv::V2Summary summary(double now) {
    qv::V2Summary s;
    s.region = region();
    // Must match the id that the round trip hands to the summary reader.
    s.id = "77-horde";
    s.faction = faction();
    s.name = text(200);
    s.updated = time(now);
    s.next_refresh = coin() ? 0 : time(now);
    s.window_days = static_cast<int>(num(1, 30));
    // At most 20 steps of 50000 keep the ids at or below 1000000, well inside the valid range for
    // items.
    for (long long id : rising(static_cast<std::size_t>(num(0, 20)), 0, 50000)) {
      qv::V2SummaryItem r;
      r.item_id = id;
      r.lowest = num(0, 10000000000000);
      r.market = num(0, 10000000000000);
      r.mid_low = num(0, 10000000000000);
      r.mid_high = num(0, 10000000000000);
      r.supply = num(0, 1000000000000);
      r.listings = num(0, 1000000000);
      // The three changes are the only numbers in a row that may be negative.
      r.change_24h_bps = num(-1000000000, 1000000000);
      r.change_7d_bps = num(-1000000000, 1000000000);
      r.change_30d_bps = num(-1000000000, 1000000000);
      r.avg_14d = num(0, 10000000000000);
      r.avg_30d = num(0, 10000000000000);
      r.low_30d = num(0, 10000000000000);
      r.high_30d = num(0, 10000000000000);
      r.volatility_bps = num(0, 1000000000);
      r.turnover_24h = num(0, 1000000000000);
      // Up to 64 points, more than the 30 a purge leaves, so that trimming happens in the round
      // trip as well.
      for (int k = 0, m = static_cast<int>(num(0, 64)); k < m; ++k) r.spark.push_back(num(0, 10000000000000));
      s.items.push_back(std::move(r));
    }
    return s;
  }

  qv::V2ItemHistory history(double now) {
    qv::V2ItemHistory h;
    h.region = region();
    // House and item must match the arguments that the round trip gives to the history reader.
    h.house = "commodities";
    h.item_id = 4242;
    h.updated = time(now);
    h.window_days = static_cast<int>(num(1, 30));
    // Starting 35 days back puts the first rows beyond the limit. The row counts, up to 900
    // hourly, 40 daily and 24 depth, can also exceed the 720, 30 and 16 that a purge keeps.
    long long t0 = static_cast<long long>(now) - 35 * 86400;
    for (long long t : rising(static_cast<std::size_t>(num(0, 900)), t0, 7200))
      h.hourly.push_back({static_cast<double>(t), num(0, 10000000000000), num(0, 10000000000000), num(0, 1000000000000),
                          num(0, 1000000000), num(0, 1000000000000)});
    for (long long t : rising(static_cast<std::size_t>(num(0, 40)), t0, 86400))
      h.daily.push_back({static_cast<double>(t), num(0, 10000000000000), num(0, 10000000000000), num(0, 10000000000000),
                         num(0, 10000000000000), num(0, 10000000000000), num(0, 1000000000000), num(0, 1000000000000)});
    // Starting at -1 lets the first price be 0.
    for (long long p : rising(static_cast<std::size_t>(num(0, 24)), -1, 1000))
      h.depth.push_back({p, num(0, 1000000000000), num(0, 1000000000000)});
    return h;
  }

  qv::V2Catalog catalog(double now) {
    qv::V2Catalog c;
    c.region = region();
    c.updated = time(now);
    for (long long id : rising(static_cast<std::size_t>(num(0, 30)), 0, 400000))
      c.items.push_back({id, text(200), text(64), text(64), static_cast<int>(num(0, 5)), num(0, 10000000000000)});
    return c;
  }

 private:
  // Each draw moves this state on, so adding or removing one changes the records generated after
  // it.
  std::mt19937_64 rng_;
};

// Read what the writer made, purge, write, read: the purged record each time.
template <class Rec, class Write, class Read, class Purge>
void round_trip(const Rec& rec, double now, Write write, Read read, Purge purge) {
  std::string err;
  const std::string first = write(rec);
  std::optional<Rec> got = read(first, &err);
  // An ASSERT leaves only this function, not the test that called it. The text is cut to its first
  // 300 characters to keep the message readable.
  ASSERT_TRUE(got) << err << "\n" << first.substr(0, 300);
  EXPECT_EQ(*got, rec);
  Rec purged = *got;
  // The result is ignored on purpose of the check that follows: a stale record is emptied, and the
  // emptied record must survive the trip too.
  purge(purged, now);
  const std::string second = write(purged);
  std::optional<Rec> again = read(second, &err);
  ASSERT_TRUE(again) << err;
  EXPECT_EQ(*again, purged);
  // Writing the record that was read gives the same bytes again, so repeated saving does not
  // change the text.
  EXPECT_EQ(write(*again), second);
}

TEST(MarketText, WrittenRecordsReadBackEqual) {
  const double now = 1700000000;
  // The fixed seed makes a failure repeatable.
  Gen g(20261214);
  for (int i = 0; i < 150; ++i) {
    // The lambdas bring the readers to one shape, text and error, and supply the house and item
    // that some of them expect.
    round_trip(
        g.houses(now), now, qv::v2_houses_json,
        [](const std::string& t, std::string* e) { return qv::v2_houses_from_answer(t, e); }, qv::v2_purge_houses);
    round_trip(
        g.summary(now), now, qv::v2_summary_json,
        [](const std::string& t, std::string* e) { return qv::v2_summary_from_answer(t, "77-horde", e); },
        qv::v2_purge_summary);
    round_trip(
        g.history(now), now, qv::v2_history_json,
        [](const std::string& t, std::string* e) { return qv::v2_history_from_answer(t, "commodities", 4242, e); },
        qv::v2_purge_history);
    round_trip(
        g.catalog(now), now, qv::v2_catalog_json,
        [](const std::string& t, std::string* e) { return qv::v2_catalog_from_answer(t, e); }, qv::v2_purge_catalog);
    // Failures inside the helper don't end this loop, so it is stopped here before later rounds
    // flood the output.
    if (HasFailure()) break;
  }
}

TEST(MarketPurge, SummarySparkLines) {
  const double day = 86400, limit = 2592000, updated = 1700000000;
  struct Case {
    double age;
    bool fresh;
    std::size_t points;
  };
  // A spark line may keep 30 points less one for each full day of age: 1.5 days leave 29 and 29.5
  // days leave 1. At exactly 30 days one point still stays, and a second later the record is
  // stale. A negative age, from an update time in the future, counts like age 0.
  const std::vector<Case> cases = {
      {-5000, true, 30},     {0, true, 30},    {day - 1, true, 30},   {1.5 * day, true, 29},
      {29.5 * day, true, 1}, {limit, true, 1}, {limit + 1, false, 0},
  };
  for (const Case& c : cases) {
    qv::V2Summary s;
    s.updated = updated;
    for (std::size_t n : {30u, 29u, 1u, 0u}) {
      qv::V2SummaryItem r;
      r.item_id = static_cast<long long>(s.items.size()) + 1;
      // Points are numbered from 0, so the last value shows which end was trimmed.
      for (std::size_t k = 0; k < n; ++k) r.spark.push_back(static_cast<long long>(k));
      s.items.push_back(r);
    }
    EXPECT_EQ(qv::v2_purge_summary(s, updated + c.age), c.fresh) << c.age;
    if (!c.fresh) {
      EXPECT_TRUE(s.items.empty());
      continue;
    }
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[0].spark.size(), c.points) << c.age;
    EXPECT_EQ(s.items[0].spark.back(), 29) << c.age;  // the newest points stay
    // A line of 29 points loses some only once the allowance falls below its own length.
    EXPECT_EQ(s.items[1].spark.size(), std::min<std::size_t>(29, c.points)) << c.age;
    EXPECT_EQ(s.items[2].spark.size(), 1u);
    EXPECT_TRUE(s.items[3].spark.empty());
  }
}

TEST(MarketPurge, HistoryHousesAndCatalog) {
  const double now = 1700000000, limit = 2592000;
  qv::V2ItemHistory h;
  h.updated = now;
  // The last row lies at the current time, and the price holds the row number. Rows 79 to 799 are
  // within 30 days, which is 721, so the cap of 720 removes one more and row 80 comes first.
  for (int i = 0; i < 800; ++i) h.hourly.push_back({now - 799 * 3600 + i * 3600.0, i});
  for (int i = 0; i < 20; ++i) h.depth.push_back({i * 10, 1, 1});
  for (int i = 0; i < 40; ++i) h.daily.push_back({now - 39 * 86400 + i * 86400.0});
  EXPECT_TRUE(qv::v2_purge_history(h, now));
  ASSERT_EQ(h.hourly.size(), 720u);
  EXPECT_EQ(h.hourly.front().lowest, 80);
  EXPECT_EQ(h.hourly.back().lowest, 799);
  ASSERT_EQ(h.depth.size(), 16u);
  // Depth keeps its first 16 rows, here the lowest prices, 0 to 150, while the timed rows keep
  // their newest.
  EXPECT_EQ(h.depth.back().price, 150);
  ASSERT_EQ(h.daily.size(), 30u);  // 31 within 30 days, the newest 30 stay
  EXPECT_EQ(h.daily.back().time, now);

  qv::V2ItemHistory old;
  old.updated = now - limit - 1;
  // One daily row is exactly 30 days old and stays, and that is enough to keep the history
  // although its own update time has passed the limit. Depth rows carry no time and go with the
  // update time.
  old.daily = {{now - limit - 5}, {now - limit}};
  old.hourly = {{now - limit - 1}};
  old.depth = {{1, 1, 1}};
  EXPECT_TRUE(qv::v2_purge_history(old, now));
  EXPECT_EQ(old.daily.size(), 1u);
  EXPECT_TRUE(old.hourly.empty());
  EXPECT_TRUE(old.depth.empty());
  // With the last daily row a second too old nothing is left, and the depth row put back below
  // does not keep the history alive.
  old.daily.front().time = now - limit - 1;
  old.depth = {{1, 1, 1}};
  EXPECT_FALSE(qv::v2_purge_history(old, now));
  EXPECT_TRUE(old.daily.empty() && old.depth.empty());

  auto house = [](const char* id, double updated) {
    qv::V2HouseInfo h;
    h.id = id;
    h.updated = updated;
    return h;
  };
  qv::V2Houses hs;
  hs.updated = now - limit;
  hs.houses = {house("1-all", now - limit - 1), house("2-all", now - limit)};
  EXPECT_TRUE(qv::v2_purge_houses(hs, now));
  ASSERT_EQ(hs.houses.size(), 1u);
  EXPECT_EQ(hs.houses[0].id, "2-all");
  // One second later the record itself is past the limit, so it is emptied and refused.
  EXPECT_TRUE(qv::v2_purge_houses(hs, now + 1) == false);
  EXPECT_TRUE(hs.houses.empty());
  // Losing its last house does not make a record stale: the result follows the update time of the
  // record.
  qv::V2Houses only_old;
  only_old.updated = now;
  only_old.houses = {house("1-all", 1)};
  EXPECT_TRUE(qv::v2_purge_houses(only_old, now));
  EXPECT_TRUE(only_old.houses.empty());

  qv::V2Catalog c;
  // A catalog has a single time for the whole, so its items stay or go together.
  c.updated = now - limit;
  c.items.emplace_back().item_id = 1;
  EXPECT_TRUE(qv::v2_purge_catalog(c, now));
  EXPECT_EQ(c.items.size(), 1u);
  EXPECT_FALSE(qv::v2_purge_catalog(c, now + 1));
  EXPECT_TRUE(c.items.empty());
}

}  // namespace
