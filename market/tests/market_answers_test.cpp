/*
 * Feeds hand-written JSON to the readers of the market's version 2 answers (house summary, item
 * history, item catalog and list of houses) and checks both the values read and the exact refusal
 * texts. The first tests cover the scanning helpers for numbers, strings and top-level arrays on
 * their own. After that, small builders assemble an answer around the part under test, and the
 * error helpers reduce a parse to one string, "(none)" for success, which tables of cases compare.
 * In the summary, history and catalog one bad row refuses the whole answer, while a bad house is
 * merely skipped. Limits are mostly tested from both sides, with the largest accepted size and one
 * more.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "market/market_answers.h"

namespace {

using qv::scan_whole_number;

// One summary row: the item id followed by fifteen numbers. The field checks in the summary test
// show the order. The -15 stands at position 7, the 24-hour change, where a minus sign is allowed.
const std::string kItem = "[5,100,110,90,120,7,3,-15,20,0,105,100,80,130,250,4]";

// The extra text goes in behind the items and must bring its own leading comma. The head replaces
// all the details at once, so a test can leave out or spoil any of them.
std::string summary_with(
    const std::string& items, const std::string& extra = "",
    const std::string& head =
        R"("format":2,"id":"12-horde","faction":"Horde","name":"Frost Hollow","updated":1700000000)") {
  return "{" + head + ",\"items\":" + items + extra + "}";
}

// The reader leaves the error text alone on success, so the starting "(none)" survives exactly
// then. The check inside ties the two together: a result with an error text fails, and so does a
// refusal without one. Only 200 characters are printed because some texts here are very large.
std::string summary_error(const std::string& text, const std::string& house = "12-horde") {
  std::string err = "(none)";
  auto s = qv::v2_summary_from_answer(text, house, &err);
  EXPECT_EQ(s.has_value(), err == "(none)") << text.substr(0, 200);
  return err;
}

// House and item are what the caller asked for; the reader compares them with what the answer says
// it contains.
std::string history_error(const std::string& text, const std::string& house = "12-horde", long long item = 5) {
  std::string err = "(none)";
  auto h = qv::v2_history_from_answer(text, house, item, &err);
  EXPECT_EQ(h.has_value(), err == "(none)") << text.substr(0, 200);
  return err;
}

std::string catalog_error(const std::string& text) {
  std::string err = "(none)";
  auto c = qv::v2_catalog_from_answer(text, &err);
  EXPECT_EQ(c.has_value(), err == "(none)") << text.substr(0, 200);
  return err;
}

std::string houses_error(const std::string& text) {
  std::string err = "(none)";
  auto h = qv::v2_houses_from_answer(text, &err);
  EXPECT_EQ(h.has_value(), err == "(none)") << text.substr(0, 200);
  return err;
}

// Rows "[id,...16 numbers]" for ids first..first+n-1.
std::string item_rows(int first, int n) {
  // Ids rise by one from the first, which satisfies the strict order of the rows, and the other
  // fifteen numbers are a harmless 1. Such a list can then be refused for its length alone.
  std::string s = "[";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += "[" + std::to_string(first + i) + ",1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
  }
  return s + "]";
}

TEST(MarketScan, WholeNumbers) {
  struct Case {
    std::string text;
    bool minus;
    bool ok;
    long long value;
    std::size_t end;
  };
  // The end is the position just after the last digit. Leading white space is skipped and counted,
  // so " \t\r\n42," ends at 4 + 2 = 6. Fifteen digits are the most accepted. A plus sign, a
  // leading zero, a fraction or an exponent refuses the whole number instead of reading a part of
  // it, and a minus sign passes only where the caller allows it.
  const std::vector<Case> cases = {
      {"0", false, true, 0, 1},
      {" \t\r\n42,", false, true, 42, 6},
      {"-0", true, true, 0, 2},
      {"-12]", true, true, -12, 3},
      {"-1", false, false, 0, 0},
      {"+1", true, false, 0, 0},
      {"-", true, false, 0, 0},
      {"1.0", false, false, 0, 0},
      {"1e3", false, false, 0, 0},
      {"1E3", false, false, 0, 0},
      {"007", false, false, 0, 0},
      {"00", false, false, 0, 0},
      {"999999999999999", false, true, 999999999999999LL, 15},
      {"1000000000000000", false, false, 0, 0},
      {"", false, false, 0, 0},
      {"x", false, false, 0, 0},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    std::int64_t out = -99;
    // On failure the position must stay at 0, so that a caller can still report or try something
    // else at the same place.
    EXPECT_EQ(scan_whole_number(c.text, pos, out, c.minus), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
      EXPECT_EQ(pos, c.end) << c.text;
    } else {
      EXPECT_EQ(pos, 0u) << c.text;
    }
  }
}

TEST(MarketScan, JsonStrings) {
  struct Case {
    std::string text;
    std::size_t max;
    bool ok;
    std::string value;
  };
  const std::vector<Case> cases = {
      {R"( "plain")", 10, true, "plain"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", 20, true, "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u0041")", 10, true,
       "\xc3\xa9"
       "A"},
      {R"("\u20AC")", 10, true, "\xe2\x82\xac"},
      {R"("\ud83d\ude00")", 10, true, "\xf0\x9f\x98\x80"},
      {R"("\u0000")", 10, true, std::string(1, '\0')},
      {R"("\ude00")", 10, false, ""},
      {R"("\ud83d")", 10, false, ""},
      {R"("\ud83dx")", 10, false, ""},
      {R"("\ud83d\u0041")", 10, false, ""},
      {R"("\u12")", 10, false, ""},
      {R"("\x")", 10, false, ""},
      {R"("\a")", 10, false, ""},
      {"\"tab\there\"", 20, false, ""},
      {"\"raw \xc3\xa9 \x7f\"", 20, true, "raw \xc3\xa9 \x7f"},
      {R"("abc")", 3, true, "abc"},
      {R"("abcd")", 3, false, ""},
      {R"("ab\n")", 2, false, ""},
      {R"("\u00e9")", 1, false, ""},
      {R"("open)", 10, false, ""},
      {"\"cut\\", 10, false, ""},
      {"\"cut\\u00", 10, false, ""},
      {R"(plain)", 10, false, ""},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    // The old contents must be replaced, not appended to.
    std::string out = "old";
    EXPECT_EQ(qv::scan_json_string(c.text, pos, out, c.max), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.value) << c.text;
      // The position ends just behind the closing quote, which is the end of the text in the
      // accepted cases.
      EXPECT_EQ(pos, c.text.size()) << c.text;
    }
  }
}

TEST(MarketScan, TopLevelArraysOnly) {
  // The result is the index of the opening bracket itself: in this text the key takes 1 to 7, the
  // colon is at 9 and the bracket at 11.
  EXPECT_EQ(qv::find_top_array(R"({"items" : [1]})", "items"), 11u);
  EXPECT_EQ(qv::find_top_array(R"({"a":{"items":[1]}})", "items"), std::nullopt);
  // A string value that happens to read "items" is not a key and must not be taken for one.
  EXPECT_EQ(qv::find_top_array(R"({"x":"items","items":[]})", "items"), 21u);
  // A key whose value is not an array is passed over, and a later one of the same name is used.
  EXPECT_EQ(qv::find_top_array(R"({"items":null,"items":[]})", "items"), 22u);
  // Keys are compared as written, without decoding escapes, so this spelling is not found.
  EXPECT_EQ(qv::find_top_array(R"({"it\u0065ms":[1]})", "items"), std::nullopt);
  // The bracket inside the string is skipped because the escaped quotes do not end the string; the
  // real array starts at 28.
  EXPECT_EQ(qv::find_top_array(R"({"s":"a\"items\":[","items":[2]})", "items"), 28u);
  EXPECT_EQ(qv::find_top_array(R"([{"items":[1]}])", "items"), std::nullopt);
  EXPECT_EQ(qv::find_top_array(R"({"items":[1], "x":"never ends)", "nope"), std::nullopt);
  // Each range runs from the opening bracket to one past the closing one: 2 to 7 covers [123]. The
  // contents go but an empty pair of brackets stays, so the text around it remains valid JSON.
  EXPECT_EQ(qv::blank_arrays("ab[123]cd[4]e", {{2, 7}, {9, 12}}), "ab[]cd[]e");
  EXPECT_EQ(qv::blank_arrays("abc", {}), "abc");
}

TEST(MarketSummary, ReadsRowsSparkAndDetails) {
  const std::string text =
      " {\"format\":2,\"region\":\"eu\",\"id\":\"12-horde\",\"faction\":\"Horde\",\"name\":\"Frost Hollow\","
      "\"updated\":1700000000,\"nextRefresh\":1700003600,\"windowDays\":14,\"source\":\"x\","
      "\"spark\":[ [3,1,2] , [5,7,8,9], [6,1] , [9] ],"
      "\"items\":[\n[3,1,1,1,1,1,1,-0,1,1,1,1,1,1,1,1],\t" +
      kItem + ",[9,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]]} ";
  std::string err;
  // The text has spaces, a newline and a tab around rows and values, none of which may disturb the
  // reading.
  auto s = qv::v2_summary_from_answer(text, "12-horde", &err);
  ASSERT_TRUE(s) << err;
  EXPECT_EQ(s->region, "eu");
  EXPECT_EQ(s->id, "12-horde");
  EXPECT_EQ(s->faction, "Horde");
  EXPECT_EQ(s->name, "Frost Hollow");
  EXPECT_EQ(s->updated, 1700000000);
  EXPECT_EQ(s->next_refresh, 1700003600);
  EXPECT_EQ(s->window_days, 14);
  ASSERT_EQ(s->items.size(), 3u);
  // The second row is kItem, so these checks fix which position in the row belongs to which field.
  const qv::V2SummaryItem& r = s->items[1];
  EXPECT_EQ(r.item_id, 5);
  EXPECT_EQ(r.lowest, 100);
  EXPECT_EQ(r.market, 110);
  EXPECT_EQ(r.mid_low, 90);
  EXPECT_EQ(r.mid_high, 120);
  EXPECT_EQ(r.supply, 7);
  EXPECT_EQ(r.listings, 3);
  EXPECT_EQ(r.change_24h_bps, -15);
  EXPECT_EQ(r.change_7d_bps, 20);
  EXPECT_EQ(r.change_30d_bps, 0);
  EXPECT_EQ(r.avg_14d, 105);
  EXPECT_EQ(r.avg_30d, 100);
  EXPECT_EQ(r.low_30d, 80);
  EXPECT_EQ(r.high_30d, 130);
  EXPECT_EQ(r.volatility_bps, 250);
  EXPECT_EQ(r.turnover_24h, 4);
  EXPECT_EQ(s->items[0].change_24h_bps, 0);  // "-0"
  // Daily lines are joined to items by id and not by position: the line of 3 goes to the first
  // item, and the line of 6 finds no item at all.
  EXPECT_EQ(s->items[0].spark, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(s->items[1].spark, (std::vector<std::int64_t>{7, 8, 9}));  // the spark row of item 6 is dropped
  EXPECT_TRUE(s->items[2].spark.empty());                              // a row with only the id
  EXPECT_EQ(err, "");                                                  // left as it was on success
}

TEST(MarketSummary, RefusalTexts) {
  const std::string items = "the house summary's items: ";
  const std::string spark = "the house summary's daily lines: ";
  const std::string ok_rows = "[" + kItem + "]";
  // Fills a row with valid numbers and then replaces one position, so that a refusal can come only
  // from the value under test.
  auto row_with = [](int pos, const std::string& v) {
    std::vector<std::string> n = {"5", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1"};
    n[pos] = v;
    std::string s = "[[";
    for (int i = 0; i < 16; ++i) s += (i ? "," : "") + n[i];
    return s + "]]";
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // Numbers fail in two stages. 1000000000000000 has sixteen digits and cannot be scanned, so the
  // row "is not a list of whole numbers"; 10000000000001 scans but exceeds the price limit of
  // 10000000000000 and is "out of range". Equal ids count as out of order. A missing item list is
  // reported ahead of other faults, as in the top-level array cases, while a missing daily line
  // list is no fault.
  const std::vector<Case> cases = {
      {"", "the house summary is empty or too big"},
      {summary_with("[]"), "(none)"},
      {R"({"format":2,"id":"12-horde","faction":"Horde","updated":1})", "the house summary has no items"},
      {summary_with("null"), "the house summary has no items"},
      {R"({"x":{"items":[]},"format":2,"id":"12-horde","faction":"Horde","updated":1})",
       "the house summary has no items"},
      {"[\"items\",[]]", "the house summary has no items"},
      {"{\"items\":[]]", "the house summary is not JSON"},
      {"{\"items\":[],}", "the house summary is not JSON"},
      {"{\"items\":[],\"format\":3}", "the house summary has another format"},
      {"[{\"a\":1}, \"items\", 5]", "the house summary has no items"},
      {summary_with("[]", "", R"("format":2,"id":"12-Horde","faction":"Horde","updated":1)"),
       "the house summary's details are not valid"},
      {summary_with("[]", "", R"("format":2,"id":"12-horde","faction":"horde","updated":1)"),
       "the house summary's details are not valid"},
      {summary_with("[]", "", R"("format":2,"id":"12-horde","faction":"Horde","name":"a\tb","updated":1)"),
       "the house summary's details are not valid"},
      {summary_with(
           "[]", "",
           R"("format":2,"id":"12-horde","faction":"Horde","name":")" + std::string(201, 'n') + R"(","updated":1)"),
       "the house summary's details are not valid"},
      {summary_with(
           "[]", "",
           R"("format":2,"id":"12-horde","faction":"Horde","name":")" + std::string(200, 'n') + R"(","updated":1)"),
       "(none)"},
      {summary_with("[]", "", R"("format":2,"id":"13-horde","faction":"Horde","updated":1)"),
       "the server sent another house"},
      {summary_with("[]", "", R"("format":2,"id":"12-horde","faction":"Horde","updated":0)"),
       "the house summary does not say when it was made"},
      {summary_with("[]", "", R"("format":2,"id":"12-horde","faction":"Horde","updated":1.5)"),
       "the house summary does not say when it was made"},
      {summary_with("[[5,1,1,1,1,1,1,1,1,1,1,1,1,1,1]]"), items + "a row has too few numbers"},
      {summary_with("[[5,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]]"), items + "a row has too many numbers"},
      {summary_with("[[5,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1 x]]"), items + "a row is not closed"},
      {summary_with("[[5,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"), items + "a row is not closed"},
      {summary_with("[" + kItem + " " + kItem + "]"), items + "a list of rows is not closed"},
      {summary_with("[" + kItem), items + "a list of rows is not closed"},
      {summary_with("[5]"), items + "a row is not a list of whole numbers"},
      {summary_with("[[]]"), items + "a row is not a list of whole numbers"},
      {summary_with(row_with(1, "-1")), items + "a row is not a list of whole numbers"},
      {summary_with(row_with(7, "-1000000000")), "(none)"},
      {summary_with(row_with(7, "-1000000001")), items + "a row is out of range or out of order"},
      {summary_with(row_with(1, "1.0")), items + "a row is not a list of whole numbers"},
      {summary_with(row_with(1, "1e3")), items + "a row is not a list of whole numbers"},
      {summary_with(row_with(1, "007")), items + "a row is not a list of whole numbers"},
      {summary_with(row_with(1, "1000000000000000")), items + "a row is not a list of whole numbers"},
      {summary_with(row_with(1, "10000000000000")), "(none)"},
      {summary_with(row_with(1, "10000000000001")), items + "a row is out of range or out of order"},
      {summary_with(row_with(5, "1000000000001")), items + "a row is out of range or out of order"},
      {summary_with(row_with(6, "1000000001")), items + "a row is out of range or out of order"},
      {summary_with(row_with(0, "0")), items + "a row is out of range or out of order"},
      {summary_with(row_with(0, "10000001")), items + "a row is out of range or out of order"},
      {summary_with("[" + kItem + "," + kItem + "]"), items + "a row is out of range or out of order"},
      {summary_with(ok_rows, ",\"spark\":[[6,1],[5,1]]"), spark + "a row is out of range or out of order"},
      {summary_with(ok_rows, ",\"spark\":[[5,-1]]"), spark + "a row is not a list of whole numbers"},
      {summary_with(ok_rows, ",\"spark\":[[5,,1]]"), spark + "a row is not a list of whole numbers"},
      {summary_with(ok_rows, ",\"spark\":[[]]"), spark + "a row is not a list of whole numbers"},
      {summary_with(ok_rows, ",\"spark\":null"), "(none)"},
  };
  for (const Case& c : cases) EXPECT_EQ(summary_error(c.text), c.error) << c.text;

  // Spark rows of 1 + 64 values are read; one more value is too many.
  std::string v64;
  // With the id in front this makes 65 numbers in a row, the most that is accepted.
  for (int i = 0; i < 64; ++i) v64 += ",1";
  EXPECT_EQ(summary_error(summary_with(ok_rows, ",\"spark\":[[5" + v64 + "]]")), "(none)");
  EXPECT_EQ(summary_error(summary_with(ok_rows, ",\"spark\":[[5" + v64 + ",1]]")),
            spark + "a row has too many numbers");
  // windowDays out of range falls back to 30.
  for (const char* wd : {"31", "0", "7.5", "\"7\""}) {
    // The window is a minor detail: above 30, zero, a fraction or a text all give 30 without
    // refusing the answer. The call also shows that the error pointer may be null.
    auto s = qv::v2_summary_from_answer(summary_with("[]", std::string(",\"windowDays\":") + wd), "12-horde", nullptr);
    ASSERT_TRUE(s) << wd;
    EXPECT_EQ(s->window_days, 30) << wd;
  }
  // An upper-case region and a negative refresh time are dropped in the same lenient way, to an
  // empty text and 0.
  auto s = qv::v2_summary_from_answer(summary_with("[]", ",\"region\":\"EU\",\"nextRefresh\":-5"), "12-horde");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->region, "");
  EXPECT_EQ(s->next_refresh, 0);
}

TEST(MarketSummary, RowLimitAndSizeCap) {
  // All these ids are far below the item id limit, so the number of rows is the one thing that
  // differs between the two calls.
  EXPECT_EQ(summary_error(summary_with(item_rows(1, 100000))), "(none)");
  EXPECT_EQ(summary_error(summary_with(item_rows(1, 100001))), "the house summary's items: too many rows");

  std::string text = summary_with("[]");
  // White space after the closing brace is allowed, so padding reaches the exact size limit
  // without changing the content. One more space then has to be refused for size alone.
  text.resize(qv::kV2SummaryMaxBytes, ' ');
  EXPECT_EQ(summary_error(text), "(none)");
  text += ' ';
  EXPECT_EQ(summary_error(text), "the house summary is empty or too big");
}

TEST(MarketHistory, ReadsRowsAndRefuses) {
  // The window is left out here so that a body can add its own or test the default.
  const std::string head = R"("format":2,"region":"us","id":"12-horde","itemId":5,"updated":1700000000)";
  auto hist = [&](const std::string& body) { return "{" + head + body + "}"; };
  std::string err;
  auto h = qv::v2_history_from_answer(
      hist(",\"windowDays\":7,\"hourly\":[[100,1,2,3,4,5],[200,6,7,8,9,10]],\"daily\":[[86400,1,2,3,4,5,6,7]],"
           "\"depth\":[[0,1,1],[10,2,3]]"),
      "12-horde", 5, &err);
  ASSERT_TRUE(h) << err;
  EXPECT_EQ(h->region, "us");
  EXPECT_EQ(h->house, "12-horde");
  EXPECT_EQ(h->item_id, 5);
  EXPECT_EQ(h->window_days, 7);
  ASSERT_EQ(h->hourly.size(), 2u);
  // An hourly point is a time and five numbers, a daily bar a day and seven, a depth tier three
  // numbers. The first tier above starts at 0, which a depth row may do but an hourly time may
  // not.
  EXPECT_EQ(h->hourly[1], (qv::V2HourlyPoint{200, 6, 7, 8, 9, 10}));
  ASSERT_EQ(h->daily.size(), 1u);
  EXPECT_EQ(h->daily[0], (qv::V2DailyBar{86400, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(h->depth, (std::vector<qv::V2DepthTier>{{0, 1, 1}, {10, 2, 3}}));

  // All three lists are optional and missing ones read as empty, unlike the items of a summary,
  // whose absence refuses the answer.
  auto empty = qv::v2_history_from_answer(hist(""), "12-horde", 5);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->hourly.empty() && empty->daily.empty() && empty->depth.empty());
  EXPECT_EQ(empty->window_days, 30);

  // The first number of row i is (i + 1) * step, so rows rise strictly and none starts at 0. The
  // width must match the list: 6 for hours, 8 for days, 3 for depth.
  auto rows = [](int n, int width, int step) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
      s += (i ? ",[" : "[") + std::to_string((i + 1) * step);
      for (int k = 1; k < width; ++k) s += ",1";
      s += "]";
    }
    return s + "]";
  };
  struct Case {
    std::string text;
    std::string error;
  };
  // The limits are 4096 hours, 128 days and 128 depth tiers, each tested at the limit and one
  // above. House and item must both be the ones asked for; a house that is missing altogether gets
  // the same text as a wrong one, and an item id with a fraction the same as another item. A
  // creation time beyond 100000000000 is treated like none.
  const std::vector<Case> cases = {
      {"", "the item history is empty or too big"},
      {hist(",\"hourly\":" + rows(4096, 6, 1)), "(none)"},
      {hist(",\"hourly\":" + rows(4097, 6, 1)), "the item history's hours: too many rows"},
      {hist(",\"daily\":" + rows(128, 8, 1)), "(none)"},
      {hist(",\"daily\":" + rows(129, 8, 1)), "the item history's days: too many rows"},
      {hist(",\"depth\":" + rows(128, 3, 1)), "(none)"},
      {hist(",\"depth\":" + rows(129, 3, 1)), "the item history's depth: too many rows"},
      {hist(",\"hourly\":[[1,1,1,1,1]]"), "the item history's hours: a row has too few numbers"},
      {hist(",\"daily\":[[1,1,1,1,1,1,1,1,1]]"), "the item history's days: a row has too many numbers"},
      {hist(",\"depth\":[[5,1,1],[5,1,1]]"), "the item history's depth: a row is out of range or out of order"},
      {hist(",\"hourly\":[[0,1,1,1,1,1]]"), "the item history's hours: a row is out of range or out of order"},
      {hist(",\"hourly\":[[1,-1,1,1,1,1]]"), "the item history's hours: a row is not a list of whole numbers"},
      {hist(",\"hourly\":[[1,1,1,1,1000000001,1]]"), "the item history's hours: a row is out of range or out of order"},
      {hist(",\"hourly\":[]]"), "the item history is not JSON"},
      {"[1]", "the item history has another format"},
      {R"({"format":1,"id":"12-horde","itemId":5,"updated":1})", "the item history has another format"},
      {R"({"format":2,"itemId":5,"updated":1})", "the server sent another house"},
      {R"({"format":2,"id":"13-horde","itemId":5,"updated":1})", "the server sent another house"},
      {R"({"format":2,"id":"12-horde","itemId":5.5,"updated":1})", "the server sent another item"},
      {R"({"format":2,"id":"12-horde","itemId":6,"updated":1})", "the server sent another item"},
      {R"({"format":2,"id":"12-horde","itemId":5,"updated":100000000001})",
       "the item history does not say when it was made"},
  };
  for (const Case& c : cases) EXPECT_EQ(history_error(c.text), c.error) << c.text.substr(0, 120);

  std::string big = hist("");
  big.resize(qv::kV2HistoryMaxBytes, ' ');
  EXPECT_EQ(history_error(big), "(none)");
  big += ' ';
  EXPECT_EQ(history_error(big), "the item history is empty or too big");
}

TEST(MarketCatalog, ReadsItemsAndRefuses) {
  auto cat = [](const std::string& items) {
    return R"({"format":2,"region":"kr","updated":1700000000,"items":)" + items + "}";
  };
  std::string err;
  // The second item sits at the upper ends: quality 5 and a vendor price of 10000000000000 are
  // still accepted, and empty texts are allowed for category and subclass.
  auto c = qv::v2_catalog_from_answer(
      cat(R"([ [1, "Peacebloom", "Herbs", "Herb", 1, 5] ,[ 7,"A \/ \u00e9 \ud83d\ude00","","",5,10000000000000]])"),
      &err);
  ASSERT_TRUE(c) << err;
  EXPECT_EQ(c->region, "kr");
  ASSERT_EQ(c->items.size(), 2u);
  EXPECT_EQ(c->items[0], (qv::V2CatalogItem{1, "Peacebloom", "Herbs", "Herb", 1, 5}));
  // The escaped slash becomes a plain one, and the surrogate pair becomes a single four-byte
  // character.
  EXPECT_EQ(c->items[1].name, "A / \xc3\xa9 \xf0\x9f\x98\x80");

  // The shape text is for rows that cannot be scanned as the six expected parts; the range text is
  // for rows that scan but hold a value that is not allowed.
  const std::string shape = "a catalog item is not [id, name, category, subclass, quality, vendor price]";
  const std::string range = "a catalog item is out of range";
  struct Case {
    std::string text;
    std::string error;
  };
  // The same field can fail either way: quality -1 is a shape error because no minus sign is
  // accepted there, quality 6 a range error. Likewise a name of 201 bytes breaks the shape, while
  // a short name with a decoded newline is out of range. Ids must rise strictly, so a repeated 2
  // has its own refusal.
  const std::vector<Case> cases = {
      {"", "the item catalog is empty or too big"},
      {cat("[]"), "(none)"},
      {R"({"format":2,"updated":1})", "the item catalog has no items"},
      {cat("[[1,\"" + std::string(200, 'n') + "\",\"\",\"\",0,0]]"), "(none)"},
      {cat("[[1,\"" + std::string(201, 'n') + "\",\"\",\"\",0,0]]"), shape},
      {cat("[[1,\"\",\"" + std::string(65, 'c') + "\",\"\",0,0]]"), shape},
      {cat("[[1,\"\",\"\",\"" + std::string(65, 's') + "\",0,0]]"), shape},
      {cat(R"([[1,"a\nb","","",0,0]])"), range},
      {cat(R"([[1,"a\u007fb","","",0,0]])"), range},
      {cat(R"([[1,"","","",6,0]])"), range},
      {cat(R"([[1,"","","",0,10000000000001]])"), range},
      {cat(R"([[0,"","","",0,0]])"), range},
      {cat(R"([[10000001,"","","",0,0]])"), range},
      {cat(R"([[1,"\ude00","","",0,0]])"), shape},
      {cat(R"([[1,"\q","","",0,0]])"), shape},
      {cat(R"([[1,"","",0,0]])"), shape},
      {cat(R"([[1,"","","",0,0,0]])"), shape},
      {cat(R"([[1,"","","",-1,0]])"), shape},
      {cat(R"([[1,"","","",0,0])"), "the catalog's item list is not closed"},
      {cat(R"([[1,"","","",0,0] [2,"","","",0,0]])"), "the catalog's item list is not closed"},
      {cat(R"([[2,"","","",0,0],[2,"","","",0,0]])"), "the catalog is not in item order"},
      {cat(R"([[1,"","","",0,0)"), shape},
      {R"({"format":3,"updated":1,"items":[]})", "the item catalog has another format"},
      {R"({"format":2,"updated":0,"items":[]})", "the item catalog does not say when it was made"},
      {R"({"format":2,"updated":1,"items":[]},)", "the item catalog is not JSON"},
  };
  for (const Case& k : cases) EXPECT_EQ(catalog_error(k.text), k.error) << k.text.substr(0, 120);

  std::string capped = cat("[]");
  capped.resize(qv::kV2CatalogMaxBytes, ' ');
  EXPECT_EQ(catalog_error(capped), "(none)");
  capped += ' ';
  EXPECT_EQ(catalog_error(capped), "the item catalog is empty or too big");

  // Ids run from 1 to 200001 in order and stay within the id limit, so only the count can cause
  // the refusal.
  std::string many = "[";
  for (int i = 1; i <= 200001; ++i) many += (i > 1 ? ",[" : "[") + std::to_string(i) + ",\"\",\"\",\"\",0,0]";
  many += "]";
  EXPECT_EQ(catalog_error(cat(many)), "the catalog has too many items");
}

TEST(MarketHouses, ReadsAndSkips) {
  // The default head has an update time of 0. The list of houses accepts that, unlike the other
  // three answers, but refuses a missing or negative time.
  auto list = [](const std::string& houses, const std::string& head = R"("format":2,"updated":0)") {
    return "{" + head + ",\"houses\":" + houses + "}";
  };
  // A minimal valid house; the skipping test puts it behind each bad one.
  const std::string good = R"({"id":"1-horde","faction":"Horde","name":"One","updated":5})";
  std::string err;
  auto h = qv::v2_houses_from_answer(
      list(
          "[" + good +
              R"(,{"id":"2-alliance","faction":"Alliance","updated":6,"houseId":2,"itemCount":3,"listingCount":4,)"
              R"("commodityCount":5,"summaryUpdated":7,"rulesets":[1,999999],"realms":["Frost Hollow","Kel'Dorn"]},)"
              R"({"id":"1-horde","faction":"Horde","name":"Again","updated":9},)"
              R"({"id":"3-all","faction":"All","updated":8,"houseId":1000000000,"itemCount":1.5,"rulesets":5,"realms":null}])",
          R"("format":2,"region":"tw","updated":0,"nextRefresh":100)"),
      &err);
  ASSERT_TRUE(h) << err;
  EXPECT_EQ(h->region, "tw");
  EXPECT_EQ(h->updated, 0);
  EXPECT_EQ(h->next_refresh, 100);
  // Four entries give three houses: the second 1-horde is dropped and the first, named "One", is
  // kept.
  ASSERT_EQ(h->houses.size(), 3u);
  EXPECT_EQ(h->houses[0].name, "One");
  const qv::V2HouseInfo& b = h->houses[1];
  EXPECT_EQ(b.id, "2-alliance");
  EXPECT_EQ(b.house_id, 2);
  EXPECT_EQ(b.item_count, 3);
  EXPECT_EQ(b.listing_count, 4);
  EXPECT_EQ(b.commodity_count, 5);
  EXPECT_EQ(b.summary_updated, 7);
  EXPECT_EQ(b.rulesets, (std::vector<int>{1, 999999}));
  EXPECT_EQ(b.realms, (std::vector<std::string>{"Frost Hollow", "Kel'Dorn"}));
  const qv::V2HouseInfo& c = h->houses[2];
  EXPECT_EQ(c.house_id, 0);  // out of range falls back to 0
  // A count with a fraction reads as 0, and values that are not lists give empty lists. A list
  // with a bad entry in it is treated more strictly: the tests below expect the whole house to be
  // skipped.
  EXPECT_EQ(c.item_count, 0);
  EXPECT_TRUE(c.rulesets.empty() && c.realms.empty());

  // Each name and number is valid and different, so 65 entries can be refused only for being too
  // many.
  std::string realms65 = "[", rules65 = "[";
  for (int i = 0; i < 65; ++i) {
    realms65 += (i ? ",\"r" : "\"r") + std::to_string(i) + "\"";
    rules65 += (i ? "," : "") + std::to_string(i + 1);
  }
  realms65 += "]";
  rules65 += "]";
  // Each of these houses is skipped; the good one stays.
  const std::vector<std::string> skipped = {
      R"({"id":"9-horde","faction":"Horde","updated":0})",
      R"({"id":"9-horde","faction":"horde","updated":1})",
      R"({"id":"9-Horde","faction":"Horde","updated":1})",
      R"({"faction":"Horde","updated":1})",
      R"({"id":"9-horde","faction":"Horde","name":"a\tb","updated":1})",
      R"({"id":"9-horde","faction":"Horde","name":")" + std::string(201, 'n') + R"(","updated":1})",
      R"({"id":"9-horde","faction":"Horde","updated":1,"realms":)" + realms65 + "}",
      R"({"id":"9-horde","faction":"Horde","updated":1,"realms":[")" + std::string(65, 'r') + R"("]})",
      R"({"id":"9-horde","faction":"Horde","updated":1,"realms":[""]})",
      R"({"id":"9-horde","faction":"Horde","updated":1,"realms":[5]})",
      R"({"id":"9-horde","faction":"Horde","updated":1,"rulesets":[0]})",
      R"({"id":"9-horde","faction":"Horde","updated":1,"rulesets":[1000000]})",
      R"({"id":"9-horde","faction":"Horde","updated":1,"rulesets":)" + rules65 + "}",
      R"("9-horde")",
      R"([1,2])",
  };
  for (const std::string& s : skipped) {
    // The bad house comes first, so finding the good one proves that reading goes on behind it.
    auto r = qv::v2_houses_from_answer(list("[" + s + "," + good + "]"), &err);
    ASSERT_TRUE(r) << s;
    ASSERT_EQ(r->houses.size(), 1u) << s;
    EXPECT_EQ(r->houses[0].id, "1-horde") << s;
  }

  struct Case {
    std::string text;
    std::string error;
  };
  // A bare 5 is refused as not JSON, while an empty array gets as far as the format check. The
  // format must be a number, not the text "2". A number in place of the houses counts as no list,
  // an object as something that is not a list.
  const std::vector<Case> cases = {
      {"", "the list of houses is empty or too big"},
      {"{", "the list of houses is not JSON"},
      {"5", "the list of houses is not JSON"},
      {"[]", "the list of houses has another format"},
      {list("[]", R"("format":"2","updated":0)"), "the list of houses has another format"},
      {R"({"format":2,"updated":0})", "the answer has no list of houses"},
      {list("5"), "the answer has no list of houses"},
      {list("[]"), "(none)"},
      {list("{\"a\":" + good + "}"), "the houses are not a list"},
      {list("[]", R"("format":2)"), "the list of houses does not say when it was made"},
      {list("[]", R"("format":2,"updated":-1)"), "the list of houses does not say when it was made"},
  };
  for (const Case& c : cases) EXPECT_EQ(houses_error(c.text), c.error) << c.text;

  // Builds 5001 valid houses with different ids and leaves the closing bracket off, so both
  // lengths can be made from the same text.
  std::string five = "[";
  for (int i = 1; i <= 5001; ++i)
    five += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) +
            R"(-horde","faction":"Horde","updated":1})";
  std::string five_ok = five + "]";
  // Cuts from the last ",{" up to, but not including, the closing bracket. That removes exactly
  // the last house and leaves 5000, because ",{" occurs only between houses.
  five_ok.erase(five_ok.rfind(",{"), five_ok.size() - five_ok.rfind(",{") - 1);
  auto r = qv::v2_houses_from_answer(list(five_ok));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->houses.size(), 5000u);
  EXPECT_EQ(houses_error(list(five + "]")), "the list of houses is too long");

  std::string capped = list("[]");
  // Padding with spaces to the exact limit must pass, and the one extra byte below must not.
  capped.resize(qv::kV2HousesMaxBytes, ' ');
  EXPECT_EQ(houses_error(capped), "(none)");
  capped += ' ';
  EXPECT_EQ(houses_error(capped), "the list of houses is empty or too big");
}

}  // namespace
