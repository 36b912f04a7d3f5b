/*
 * Checks how JSON text about auction houses is read into price tables, house lists, single houses
 * and whole numbers, down to the exact error texts. Helpers build the JSON by joining strings, so
 * a case can break one part and keep the rest valid. table_error and list_error fold a reader's
 * result and its error into one string, "ok" or the refusal, which the case tables compare. The
 * tests share only constant text and these helpers, so their order does not matter.
 */
#include "prices/house_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"

namespace {

// Ends after a comma with the object still open, so whatever uses it must add another member and
// the closing brace. The id equals the default id of table_error.
const std::string kHead =
    R"({"format":1,"id":"12-horde","faction":"Horde","updated":1700000000,"realms":["Storm Reach"],)";

std::string table_with_items(const std::string& items) { return kHead + R"("items":)" + items + "}"; }

// id is the house that was asked for, which the reader compares with the id in the text. A refusal
// that set no error would come back as "untouched", which no case expects, so it would fail.
std::string table_error(const std::string& text, const std::string& id = "12-horde") {
  std::string error = "untouched";
  auto t = qv::house_from_answer(text, id, &error);
  if (t) return "ok";
  return error;
}

TEST(HouseTable, ReadsAValidTable) {
  // The note object has an items key of its own before the real list, so a plain search for the
  // first "items" would land on the 5. The unknown member after the list must not cause a refusal.
  const std::string text =
      R"({"format":1,"note":{"items":5},"id":"12-horde","faction":"Horde","updated":1700000000,)"
      R"("realms":["Storm Reach","Kel'Dorn"],"rulesets":[3,7],"items":[[1,2,3,4],[9,10,11,12]],"extra":[1,2]})";
  std::string error = "untouched";
  auto t = qv::house_from_answer(text, "12-horde", &error);
  ASSERT_TRUE(t);
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(t->id, "12-horde");
  EXPECT_EQ(t->faction, "Horde");
  EXPECT_EQ(t->updated, 1700000000);
  EXPECT_EQ(t->realms, (std::vector<std::string>{"Storm Reach", "Kel'Dorn"}));
  EXPECT_EQ(t->rulesets, (std::vector<int>{3, 7}));
  ASSERT_EQ(t->items.size(), 2u);
  EXPECT_EQ(t->items[1], (qv::PriceItemRow{9, 10, 11, 12}));
}

// A text with several faults gets one error, so the cases also fix the order of the checks.
// {"items":[]} x has no format either, but is reported as not JSON.
TEST(HouseTable, EveryErrorText) {
  struct Case {
    std::string text;
    std::string error;
  };
  // 16 * 1024 * 1024 + 1 bytes. The text is only spaces, yet the size error is expected, not the
  // one for missing items.
  const std::string big(16777217, ' ');
  // Ids go up to 10000000, the second value to 10000000000000 and the fourth to 1000000000; the
  // last case takes these maximums, and one more is refused. A sign, fraction, exponent, leading
  // zero or 16th digit means "not whole", so 1234567890123456 gets another error than
  // 10000000000001. Ids must rise strictly: 5 after 5 fails like 4 after 5. Only a list under a
  // top-level items key counts; a string there is passed over and a later list used.
  const std::vector<Case> cases = {
      {"", "the house table is empty or too big"},
      {big, "the house table is empty or too big"},
      {R"({"format":1,"id":"12-horde"})", "the house table has no items"},
      {R"({"x":{"items":[[1,2,3,4]]}})", "the house table has no items"},
      {R"({"items":"[[1,2,3,4]]")", "the house table has no items"},
      {R"({"a":"unclosed string, "items":[])", "the house table has no items"},
      {table_with_items("[[1,2,3]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,2,3,4,5]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,-2,3,4]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,2.5,3,4]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,2e3,3,4]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,02,3,4]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,1234567890123456,3,4]]"), "an item is not four whole numbers"},
      {table_with_items("[[1,2,3,4],]"), "an item is not four whole numbers"},
      {table_with_items("[1,2,3,4]"), "an item is not four whole numbers"},
      {table_with_items("[[0,2,3,4]]"), "an item is out of range"},
      {table_with_items("[[10000001,2,3,4]]"), "an item is out of range"},
      {table_with_items("[[1,10000000000001,3,4]]"), "an item is out of range"},
      {table_with_items("[[1,2,0,4]]"), "an item is out of range"},
      {table_with_items("[[1,2,3,0]]"), "an item is out of range"},
      {table_with_items("[[1,2,3,1000000001]]"), "an item is out of range"},
      {table_with_items("[[5,2,3,4],[5,2,3,4]]"), "the items are not in id order"},
      {table_with_items("[[5,2,3,4],[4,2,3,4]]"), "the items are not in id order"},
      {table_with_items("[[1,2,3,4] [2,2,3,4]]"), "the item list is not closed"},
      {kHead + R"("items":[[1,2,3,4])", "the item list is not closed"},
      {table_with_items("[[1,2,3,4]]") + ",", "the house table is not JSON"},
      {R"(["items",{"items":[]}])", "the house table has no items"},
      {R"({"items":[]} x)", "the house table is not JSON"},
      {R"({"id":"12-horde","faction":"Horde","updated":1,"realms":[],"items":[]})",
       "the house table has another format"},
      {R"({"format":"1","id":"12-horde","faction":"Horde","updated":1,"realms":[],"items":[]})",
       "the house table has another format"},
      {R"({"format":2,"id":"12-horde","faction":"Horde","updated":1,"realms":[],"items":[]})",
       "the house table has another format"},
      {R"({"format":1,"id":"12-horde","faction":"horde","updated":1,"realms":[],"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":0,"realms":[],"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1.5,"realms":[],"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":[""],"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":[],"rulesets":[0],"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":[],"rulesets":[1000000],"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":{"a":"x"},"items":[]})",
       "the house table's details are not valid"},
      {R"({"format":1,"id":"13-horde","faction":"Horde","updated":1,"realms":[],"items":[]})",
       "the server sent another house"},
      // Accepted shapes.
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":[],"items":[]})", "ok"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":[],"rulesets":"x","items":[]})", "ok"},
      {R"({"format":1,"id":"12-horde","faction":"Horde","updated":1,"realms":[],"rulesets":{},"items":[]})", "ok"},
      {R"({"format":1,"items":"no","id":"12-horde","faction":"Horde","updated":1,"realms":[],"items":[]})", "ok"},
      {" \n{ \"format\" : 1 , \"items\" \t:\r\n [ \n[ 1 ,\t2 ,\n3 , 4 ] ,\r\n[2,2,3,4]\n ] , \"id\":\"12-horde\","
       "\"faction\":\"Horde\",\"updated\":1,\"realms\":[]}\n",
       "ok"},
      {R"({"format":1,"na\"me":"items","items":[[1,2,3,4]],"id":"12-horde","faction":"Horde","updated":1,"realms":[]})",
       "ok"},
      {table_with_items("[[10000000,10000000000000,10000000000000,1000000000]]"), "ok"},
  };
  for (const auto& c : cases) {
    // Cut short so that a failure does not print the 16 MiB text.
    SCOPED_TRACE(c.text.substr(0, 200));
    EXPECT_EQ(table_error(c.text), c.error);
  }
  // No error string given: still refused, nothing written anywhere.
  EXPECT_FALSE(qv::house_from_answer("{}", "12-horde"));
}

// Ids rise from 1, so the rows pass the order check. A count of 2 gives
// [[1,100,120,5],[2,100,120,5]], and 0 gives [].
std::string rows_text(int count) {
  std::string items = "[";
  for (int i = 1; i <= count; ++i) {
    if (i > 1) items += ",";
    items += '[';
    items += std::to_string(i);
    items += ",100,120,5]";
  }
  return items + "]";
}

// One row over the limit refuses the whole table instead of cutting it off. The id of the last row
// shows that the tail was read too.
TEST(HouseTable, HundredThousandRowsAndNoMore) {
  auto t = qv::house_from_answer(table_with_items(rows_text(100000)), "12-horde");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->items.size(), 100000u);
  EXPECT_EQ(t->items.back()[0], 100000);
  EXPECT_EQ(table_error(table_with_items(rows_text(100001))), "too many items");
}

// id and faction go in without escaping, so they must not hold quotes or backslashes.
std::string house_json(const std::string& id, const std::string& faction = "Horde") {
  return R"({"id":")" + id + R"(","faction":")" + faction + R"(","updated":1700000000,"realms":[]})";
}

// ids is optional and is added to only on success. It is the way to notice dropped houses, since a
// list with bad entries still gives "ok".
std::string list_error(const std::string& text, std::vector<std::string>* ids = nullptr) {
  std::string error = "untouched";
  auto houses = qv::houses_from_answer(text, &error);
  if (!houses) return error;
  if (ids)
    for (const auto& h : *houses) ids->push_back(h.id);
  return "ok";
}

TEST(HouseList, EveryErrorText) {
  struct Case {
    std::string text;
    std::string error;
  };
  // 1048577 is 1024 * 1024 + 1. A bare string or number is valid JSON, but gets the same error as
  // broken text. The format must be the number 1 and is checked before the houses. An empty object
  // passes for houses, while one with a member does not.
  const std::vector<Case> cases = {
      {"", "the list of houses is empty or too big"},
      {std::string(1048577, ' '), "the list of houses is empty or too big"},
      {"{", "the list of houses is not JSON"},
      {"\"text\"", "the list of houses is not JSON"},
      {"5", "the list of houses is not JSON"},
      {R"({"houses":[]})", "the list of houses has another format"},
      {R"({"format":"1","houses":[]})", "the list of houses has another format"},
      {R"({"format":1.5,"houses":[]})", "the list of houses has another format"},
      {R"({"format":1})", "the answer has no list of houses"},
      {R"({"format":1,"houses":"none"})", "the answer has no list of houses"},
      {R"({"format":1,"houses":{"a":{}}})", "the houses are not a list"},
      {R"({"format":1,"houses":[]})", "ok"},
      {R"({"format":1,"houses":{}})", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    EXPECT_EQ(list_error(c.text), c.error);
  }
}

TEST(HouseList, BadHousesAreLeftOutAndTheFirstOfAnIdStays) {
  // Three of the six entries stay, in their order. 2-alliance goes for its lower-case faction, the
  // second 1-horde as a duplicate, and 4-neutral has no realms.
  const std::string text = R"({"format":1,"other":true,"houses":[)" + house_json("1-horde") + "," +
                           house_json("2-alliance", "alliance") + "," + house_json("3-all", "All") + "," +
                           R"({"id":"1-horde","faction":"Horde","updated":5,"realms":["Second"]})" + "," +
                           R"({"id":"commodities","faction":"All","updated":5,"realms":[],"rulesets":[2]})" + "," +
                           R"({"id":"4-neutral","faction":"Neutral","updated":5})" + "]}";
  std::string error = "untouched";
  auto houses = qv::houses_from_answer(text, &error);
  ASSERT_TRUE(houses);
  EXPECT_EQ(error, "untouched");
  ASSERT_EQ(houses->size(), 3u);
  EXPECT_EQ((*houses)[0].id, "1-horde");
  // The second 1-horde entry has 5 here, so this value tells which of the two was kept.
  EXPECT_EQ((*houses)[0].updated, 1700000000);
  EXPECT_EQ((*houses)[1].id, "3-all");
  EXPECT_EQ((*houses)[2].id, "commodities");
  EXPECT_EQ((*houses)[2].rulesets, std::vector<int>{2});
}

TEST(HouseList, FiveThousandHousesAndNoMore) {
  std::string text = R"({"format":1,"houses":[)";
  for (int i = 1; i <= 5000; ++i) {
    if (i > 1) text += ',';
    // The counter keeps the ids distinct; repeated ones would be dropped and the count below would
    // fall short.
    text += house_json(std::to_string(i) + "-horde");
  }
  std::vector<std::string> ids;
  EXPECT_EQ(list_error(text + "]}", &ids), "ok");
  EXPECT_EQ(ids.size(), 5000u);
  // 5,001 entries fail even when most are not valid houses.
  std::string bad = R"({"format":1,"houses":[)" + house_json("1-horde");
  for (int i = 2; i <= 5001; ++i) bad += ",{}";
  EXPECT_EQ(list_error(bad + "]}"), "the list of houses is too long");
}

TEST(HouseFields, RealmsAndRulesetsRules) {
  struct Case {
    std::string extra;
    bool ok;
  };
  // Left without its closing bracket, so one case can close it at 64 names and another can add a
  // 65th.
  std::string sixty_four = "[";
  for (int i = 0; i < 64; ++i) sixty_four += std::string(i ? "," : "") + "\"r" + std::to_string(i) + "\"";
  // A realm name may have 64 characters but not 65, and no control characters. Rulesets must be
  // whole numbers, with 999999 still accepted. A plain value such as true in place of the rulesets
  // list is let through, but an object with a member is refused.
  const std::vector<Case> cases = {
      {R"("realms":[])", true},
      {R"("realms":[")" + std::string(64, 'x') + "\"]", true},
      {R"("realms":[")" + std::string(65, 'x') + "\"]", false},
      {R"("realms":["a\u0001"])", false},
      {R"("realms":["a\u007f"])", false},
      {R"("realms":["Caf\u00e9"])", true},
      {R"("realms":[5])", false},
      {R"("realms":)" + sixty_four + "]", true},
      {R"("realms":)" + sixty_four + R"(,"one more"])", false},
      {R"("realms":[],"rulesets":[1,999999])", true},
      {R"("realms":[],"rulesets":[1.5])", false},
      {R"("realms":[],"rulesets":["3"])", false},
      {R"("realms":[],"rulesets":{"a":3})", false},
      {R"("realms":[],"rulesets":true)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto v = qv::from_json(R"({"id":"9-all","faction":"All","updated":100000000000,)" + c.extra + "}");
    ASSERT_TRUE(v);
    qv::PriceHouseInfo h;
    EXPECT_EQ(qv::read_price_house(*v, h), c.ok);
  }
}

TEST(WholeNumber, DigitsOnly) {
  struct Case {
    std::string text;
    bool ok;
    std::int64_t value;
    std::size_t end;
  };
  // end is the position just past the last digit: " \t\r\n42," has four blanks and two digits, so
  // reading stops at 6, on the comma. 15 digits are the limit, and a 16th refuses the number
  // instead of cutting it. What follows the digits is not judged, so 12x gives 12.
  const std::vector<Case> cases = {
      {"0", true, 0, 1},
      {" \t\r\n42,", true, 42, 6},
      {"007", false, 0, 0},
      {"-1", false, 0, 0},
      {"999999999999999", true, 999999999999999, 15},
      {"1000000000000000", false, 0, 0},
      {"", false, 0, 0},
      {"12x", true, 12, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::size_t pos = 0;
    // A digits-only reader cannot produce -5, so the case for 0 passes only if v was really
    // written.
    std::int64_t v = -5;
    EXPECT_EQ(qv::read_whole_number(c.text, pos, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(pos, c.end);
    }
  }
}

}  // namespace
