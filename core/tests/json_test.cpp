/*
 * Checks the JSON writer and reader through small tables of inputs with their exact expected texts
 * or values. Writer tests build a Value, mostly with tbl, and compare the text from to_json,
 * json_quoted, json_number_text, append_json or write_json byte for byte. Reader tests give
 * from_json a text and look at the value it returns, or expect a false result for a refused one.
 * The last two tests join both halves, one by writing a document and reading it back, the other by
 * reading a large object with many repeated names. The tests share no state except the process
 * locale, which one test changes and puts back.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using qv::Value;

// Sets the pairs in the order given, so a case can choose the insertion order apart from the key
// order. A pair whose value is nil leaves no entry: the row with {"k", Value()} below is expected
// to print as [].
Value tbl(std::vector<std::pair<Value, Value>> kv) {
  qv::Table t;
  for (auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// Each turn wraps the value so far as entry 1 of a new table, so the result prints as nested
// arrays. nested(0) is the bare 1 and nested(2) prints as [[1]].
Value nested(int levels) {  // levels tables, the innermost holding 1
  Value v = 1;
  for (int i = 0; i < levels; ++i) v = tbl({{1, v}});
  return v;
}

// Keys 1 to n without a gap give an array, whatever order they were set in; keys 1 and 3 leave a
// gap and give an object. Object keys are turned into text and sorted by byte, so "B" (0x42) comes
// before "a" (0x61), and the two-byte letter starting with 0xC3 comes after "z". An empty table
// has no keys to tell the two forms apart and is written as [].
TEST(JsonWriter, TablesAsArraysOrSortedObjects) {
  struct Case {
    Value v;
    const char* expect;
  } cases[] = {
      {tbl({{1, "a"}, {2, "b"}}), R"(["a","b"])"},
      {tbl({{2, "b"}, {1, "a"}}), R"(["a","b"])"},
      {tbl({{1, "a"}, {3, "b"}}), R"({"1":"a","3":"b"})"},
      {tbl({{1.5, true}}), R"({"1.5":true})"},
      {tbl({}), "[]"},
      {tbl({{"b", 1}, {"a", 2}, {"B", 3}}), R"({"B":3,"a":2,"b":1})"},
      {tbl({{"ab", 1}, {"a", 2}, {"\xC3\xA9", 3}, {"z", 4}}), "{\"a\":2,\"ab\":1,\"z\":4,\"\xC3\xA9\":3}"},
      {tbl({{true, 1}, {"x", tbl({})}, {0, false}}), R"({"0":false,"true":1,"x":[]})"},
      {tbl({{1, tbl({{"k", Value()}})}, {2, tbl({{"n", -2.5}})}}), R"([[],{"n":-2.5}])"},
      {Value(), "null"},
      {Value(false), "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::to_json(c.v), c.expect);
}

// The text must be short where that is exact enough and longer where it is not: 0.1 stays "0.1",
// while a third needs 17 digits. Whole numbers of 15 digits are written out, and 1e15, the first
// with 16, switches to exponent form. JSON has no infinity or NaN, so these become null.
TEST(JsonWriter, NumberTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    const char* expect;
  } cases[] = {
      {3, "3"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.33333333333333331"},
      {1e15, "1e+15"},
      {999999999999999, "999999999999999"},
      {-3, "-3"},
      {1.5, "1.5"},
      {1e-7, "1e-07"},
      {123456.789, "123456.789"},
      {inf, "null"},
      {-inf, "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::json_number_text(c.x), c.expect) << c.x;
}

TEST(JsonWriter, NumbersIgnoreTheUserLocale) {
  // A null locale only asks for the current name. The returned pointer may be overwritten by a
  // later setlocale call, which is why the name is copied before the locale is changed.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  // A setlocale call that fails leaves the locale as it was, so the skip has nothing to restore.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(qv::json_number_text(1.5), "1.5");
  // The text is parsed while the comma locale is still active, but the result is checked after the
  // old one is back. ASSERT_TRUE returns from the test on failure, and placed earlier it would
  // leave the comma locale set for the tests that follow.
  auto v = qv::from_json("2.25");
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_number(), 2.25);
}

TEST(JsonWriter, StringEscapesAndBadUtf8) {
  struct Case {
    std::string in;
    std::string expect;
  } cases[] = {
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xE9", "\"\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {std::string("t\tn\nr\r\"q\\b/\x08\x1b\x7f\0", 15), R"("t\tn\nr\r\"q\\b/\u0008\u001b\u007f\u0000")"},
      {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut at the end
      {"\xE2\x82"
       "A",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD"
       "A\""},                                                                       // cut before ASCII
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                                  // U+1F600
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
      {"\xF5\xFF\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xEF\xBF\xBF", "\"\xEF\xBF\xBF\""},
      {"\xE0\x9F\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong 3-byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::json_quoted(c.in), c.expect);
    // A string value must come out the same through to_json as through json_quoted, so both paths
    // are held to one expectation.
    EXPECT_EQ(qv::to_json(Value(c.in)), c.expect);
  }
  // Texts that must read back byte for byte keep such bytes; the escapes stay.
  EXPECT_EQ(qv::json_quoted(std::string("\xC0\x80\xFF\xE2\x82\"\x01", 7), qv::JsonBadBytes::Keep),
            std::string("\"\xC0\x80\xFF\xE2\x82\\\"\\u0001\""));
}

// Each byte that needs care, at every place of a text longer than the
// writer and reader take at once, and the printable bytes at either edge.
TEST(JsonWriter, EscapesAtEveryPlaceOfALongText) {
  struct Case {
    std::string byte;
    std::string written;
    // Differs from byte in the last row alone: the lone 0xE9 is written as U+FFFD, and reading
    // gives back those three bytes, not the original one.
    std::string read_back;
  } cases[] = {
      {"\"", "\\\"", "\""},
      {"\\", "\\\\", "\\"},
      {"\x01", "\\u0001", "\x01"},
      {"\x1f", "\\u001f", "\x1f"},
      {"\x7f", "\\u007f", "\x7f"},
      {" ", " ", " "},
      {"~", "~", "~"},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"\xE9", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    // The letters before and after always add up to 40, so the tested byte moves through all 41
    // places while the text around it keeps its length.
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string before(at, 'a'), after(40 - at, 'b');
      const std::string quoted = qv::json_quoted(before + c.byte + after);
      EXPECT_EQ(quoted, "\"" + before + c.written + after + "\"") << at;
      auto back = qv::from_json(quoted);
      ASSERT_TRUE(back && back->is_string()) << at;
      EXPECT_EQ(back->as_string(), before + c.read_back + after) << at;
    }
  }
  for (std::size_t at = 0; at <= 40; ++at) {  // a control byte the reader refuses, at every place
    std::string text = "\"" + std::string(41, 'a') + "\"";
    // The text is a quote, 41 letters and a quote. Index 1 + at therefore runs from 1 to 41 and
    // hits each letter but neither quote.
    text[1 + at] = '\n';
    EXPECT_FALSE(qv::from_json(text)) << at;
  }
}

// The objects of a list are mostly keyed alike: each is still written in
// its own key order, whether its keys are the last one's or not.
TEST(JsonWriter, ObjectsOfAListKeyedAlikeOrNot) {
  // Neighbours here share their key order, hold the same keys in another order, or differ in their
  // keys. A sort order carried over wrongly from one object to the next would show up as swapped
  // or missing members.
  const std::string text =
      R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"c":8},{"b":9},{"b":10,"a":11},{"1":true,"b":0}])";
  const std::string expect =
      R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"b":7,"c":8},{"b":9},{"a":11,"b":10},{"1":true,"b":0}])";
  auto read = qv::from_json(text);  // the reader shares one payload per key text
  ASSERT_TRUE(read);
  EXPECT_EQ(qv::to_json(*read), expect);
  // The same check on tables made with set instead of by the reader. The third one mixes a number
  // key with a string key, and 2 sorts as the text "2", ahead of "a".
  Value built = tbl({{1, tbl({{"b", 1}, {"a", 2}})}, {2, tbl({{"b", 3}, {"a", 4}})}, {3, tbl({{2, 5}, {"a", 6}})}});
  EXPECT_EQ(qv::to_json(built), R"([{"a":2,"b":1},{"a":4,"b":3},{"2":5,"a":6}])");
}

// Written in pieces, the text is to_json's, cut only between values.
TEST(JsonWriter, InPieces) {
  qv::Table list;
  for (int i = 1; i <= 40000; ++i)
    list.set(Value(i), tbl({{"id", i}, {"name", "Item of the realm " + std::to_string(i)}, {"price", i * 1.25}}));
  const Value doc = qv::table_value(std::move(list));
  std::string whole;
  std::size_t pieces = 0;
  qv::write_json(doc, [&](std::string_view piece) {
    ++pieces;
    whole += piece;
  });
  // Without this the test would also pass if the whole text came in one call, and the joining of
  // pieces would go untested.
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(whole, qv::to_json(doc));
  // A value far too small to be split must still reach the callback.
  std::string small;
  qv::write_json(Value("x"), [&](std::string_view piece) { small += piece; });
  EXPECT_EQ(small, "\"x\"");
}

TEST(JsonWriter, DepthIsCutAt32) {
  std::string text = qv::to_json(nested(40));
  // 33 arrays open (depths 0..32), the value at depth 33 is null.
  std::string expect = std::string(33, '[') + "null" + std::string(33, ']');
  EXPECT_EQ(text, expect);
  // The 32 tables take depths 0 to 31, which puts the 1 at depth 32, the last depth still written.
  EXPECT_EQ(qv::to_json(nested(32)), std::string(32, '[') + "1" + std::string(32, ']'));

  // The third argument is the depth the value starts at. At 33 even a plain number is replaced by
  // null, and the text goes after what out already holds.
  std::string out = "x";
  qv::append_json(out, Value(1), 33);
  EXPECT_EQ(out, "xnull");
}

TEST(JsonReader, Documents) {
  auto v = qv::from_json(" \t\r\n[1, null, 3] \n");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->is_table());
  // The null uses up position 2 but stores nothing, so the 3 keeps key 3 and the table has two
  // entries with a gap.
  EXPECT_EQ(v->as_table().size(), 2u);
  EXPECT_EQ(v->as_table().find(1.0)->as_number(), 1);
  EXPECT_EQ(v->as_table().find(2.0), nullptr);
  EXPECT_EQ(v->as_table().find(3.0)->as_number(), 3);

  v = qv::from_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(qv::to_json(*v), R"({"a":2})");
  // A later null takes away the member set earlier under the same name.
  v = qv::from_json(R"({"a":1,"a":null})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->as_table().empty());
  for (const char* empty : {"[]", "{}", " [ ] ", "{ }"}) {
    v = qv::from_json(empty);
    ASSERT_TRUE(v) << empty;
    EXPECT_TRUE(v->as_table().empty());
  }

  // A repeated name keeps its first place; after a null it comes back last.
  v = qv::from_json(R"({"x":1,"y":2,"x":3,"z":4,"y":null,"y":5})");
  ASSERT_TRUE(v);
  // Setting "x" again changes its value in place. The null drops "y" and its place with it, so the
  // later "y" is appended after "z".
  const auto& es = v->as_table().entries();
  ASSERT_EQ(es.size(), 3u);
  EXPECT_EQ(es[0].key.as_string(), "x");
  EXPECT_EQ(es[0].value.as_number(), 3);
  EXPECT_EQ(es[1].key.as_string(), "z");
  EXPECT_EQ(es[2].key.as_string(), "y");
  EXPECT_EQ(es[2].value.as_number(), 5);
}

// Numbers too small for a double are accepted and become zero with their sign kept, unlike 1e400,
// which RefusedTexts expects to be refused.
TEST(JsonReader, ScalarsAndNumbers) {
  struct Case {
    const char* text;
    double expect;
  } nums[] = {{"0", 0},
              {"-0", -0.0},
              {"12", 12},
              {"-1.25", -1.25},
              {"1e2", 100},
              {"1E+2", 100},
              {"2.5e-1", 0.25},
              {"1e-400", 0},
              {"-1e-400", -0.0},
              {"999999999999999", 999999999999999},
              {"-123456789012345", -123456789012345},
              {"9007199254740993", 9007199254740992},  // 16 digits: rounded to the nearest double
              {"4.9e-324", 4.9e-324},
              {"1.7976931348623157e308", 1.7976931348623157e308}};
  for (const auto& c : nums) {
    auto v = qv::from_json(c.text);
    ASSERT_TRUE(v && v->is_number()) << c.text;
    EXPECT_EQ(v->as_number(), c.expect) << c.text;
    // 0.0 and -0.0 compare equal, so the check above cannot tell "-0" from "0"; the sign bit can.
    EXPECT_EQ(std::signbit(v->as_number()), std::signbit(c.expect)) << c.text;
  }
  EXPECT_EQ(qv::from_json("true")->as_bool(), true);
  EXPECT_EQ(qv::from_json(" false ")->as_bool(), false);
  EXPECT_TRUE(qv::from_json("null")->is_nil());
}

TEST(JsonReader, RefusedTexts) {
  // The rows cover broken number forms, stray or missing commas, text after the value, lone or
  // badly paired surrogates, short or wrong hex digits, raw control bytes inside strings, a byte
  // order mark, comments, and numbers too large for a double.
  for (const char* bad : {"",
                          " ",
                          "01",
                          "1.",
                          ".5",
                          "+1",
                          "1e",
                          "1e+",
                          "-",
                          "-a",
                          "[1,]",
                          "{\"a\" 1}",
                          "tru",
                          "truex",
                          "nul",
                          "[1] x",
                          "[1]]",
                          "{\"a\":1,}",
                          "{,}",
                          "[,1]",
                          "{a:1}",
                          "{'a':1}",
                          "1e400",
                          "-1e400",
                          "[1 2]",
                          "\"abc",
                          "\"\\x41\"",
                          "\"\\udc00\"",
                          "\"\\ud83d\"",
                          "\"\\ud83dx\"",
                          "\"\\ud83d\\u0041\"",
                          "\"\\u12\"",
                          "\"\\u12g4\"",
                          "\"a\tb\"",
                          "\"a\nb\"",
                          "[\"a\"",
                          "{\"a\":",
                          "NaN",
                          "Infinity",
                          "0x10",
                          "\xEF\xBB\xBF[]",
                          "//c\n1",
                          "[1,\n]"}) {
    EXPECT_FALSE(qv::from_json(bad)) << bad;
  }
  // The explicit length makes the zero byte part of the text. Passed as a plain C string, it would
  // end at "1" and be accepted.
  EXPECT_FALSE(qv::from_json(std::string_view("1\0", 2)));
  EXPECT_FALSE(qv::from_json(std::string_view("\"a\0\"", 4)));
}

// A surrogate pair is joined into one code point: d83d gives 0x3d and de00 gives 0x200, so 0x10000
// + 0x3d * 0x400 + 0x200 = 0x1F600, four bytes in UTF-8. Hex digits may be in either case.
TEST(JsonReader, StringEscapes) {
  struct Case {
    const char* text;
    std::string expect;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"\xE9\xFF raw\"", "\xE9\xFF raw"},  // high bytes pass unchecked
      {R"("/")", "/"},
  };
  for (const auto& c : cases) {
    auto v = qv::from_json(c.text);
    ASSERT_TRUE(v && v->is_string()) << c.text;
    EXPECT_EQ(v->as_string(), c.expect) << c.text;
  }
}

TEST(JsonReader, SixteenLevelsAtMost) {
  std::string ok = std::string(16, '[') + std::string(16, ']');
  EXPECT_TRUE(qv::from_json(ok));
  // A scalar counts as a level of its own: 16 arrays around a 1 make 17 and are refused, while 15
  // around it make 16 and pass.
  EXPECT_FALSE(qv::from_json(std::string(16, '[') + "1" + std::string(16, ']')));
  EXPECT_TRUE(qv::from_json(std::string(15, '[') + "1" + std::string(15, ']')));
  EXPECT_FALSE(qv::from_json(std::string(17, '[') + std::string(17, ']')));
  std::string objs;
  for (int i = 0; i < 16; ++i) objs += "{\"k\":";
  EXPECT_FALSE(qv::from_json(objs + "1" + std::string(16, '}')));
  EXPECT_FALSE(qv::from_json(objs + "{}" + std::string(16, '}')));
  // Five is the length of one {"k": opening, so this takes off exactly one object.
  objs.erase(0, 5);  // 15 objects around an empty one: 16 levels
  EXPECT_TRUE(qv::from_json(objs + "{}" + std::string(15, '}')));
  // A deep text never overflows the stack: it is refused at level 17.
  EXPECT_FALSE(qv::from_json(std::string(100000, '[')));
}

TEST(Json, WrittenTextReadsBack) {
  Value doc = tbl({{"name", "Thr\xC3\xA1ll"},
                   {"level", 60},
                   {"gold", 1234.5678},
                   {"alive", false},
                   {"tiny", 5e-324},
                   {"big", 1.7976931348623157e308},
                   {"items", tbl({{1, "a"}, {2, tbl({{"id", 19019}})}, {3, std::string("x\0y", 3)}})},
                   {"esc", "\"\\/\t\n\x01\x7f"}});
  std::string text = qv::to_json(doc);
  auto back = qv::from_json(text);
  ASSERT_TRUE(back);
  // The written text has its keys sorted, so the table read back holds them in another order than
  // doc. Equality must not depend on the order of entries.
  EXPECT_TRUE(qv::equal(doc, *back)) << text;
  // Writing again must give the same bytes, which shows that the text depends on the content and
  // not on the order in which it was set.
  EXPECT_EQ(qv::to_json(*back), text);
}

TEST(Json, LargeObjectsWithRepeatsStayCorrect) {
  // Enough members for the reader's position hash, with repeats and nulls.
  std::string text = "{";
  for (int i = 0; i < 500; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Removes all 250 even members.
  for (int i = 0; i < 500; i += 2) text += "\"k" + std::to_string(i) + "\":null,";
  // Brings back the 125 members divisible by 4 with negative values, so k4 ends as -4, while k2
  // stays removed.
  for (int i = 0; i < 500; i += 4) text += "\"k" + std::to_string(i) + "\":-" + std::to_string(i) + ",";
  // Gives the 250 odd members, still present, a new value: k3 goes from 3 to 30.
  for (int i = 1; i < 500; i += 2) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i * 10) + ",";
  // Each member was added with a comma after it, so the last comma becomes the closing brace.
  text.back() = '}';
  auto v = qv::from_json(text);
  ASSERT_TRUE(v);
  const qv::Table& t = v->as_table();
  EXPECT_EQ(t.size(), 250u + 125u);
  for (int i = 0; i < 500; ++i) {
    const Value* x = t.find(std::string("k").append(std::to_string(i)));
    if (i % 4 == 0) {
      ASSERT_TRUE(x) << i;
      // For k0 the text is -0, which reads as negative zero and still compares equal to 0.
      EXPECT_EQ(x->as_number(), -i);
    } else if (i % 2 == 0) {
      EXPECT_FALSE(x) << i;
    } else {
      ASSERT_TRUE(x) << i;
      EXPECT_EQ(x->as_number(), i * 10);
    }
  }
  // Odd members keep their first places; re-added even ones come after.
  EXPECT_EQ(t.entries()[0].key.as_string(), "k1");
  // The 250 odd members fill entries 0 to 249, so the first one added again stands at 250.
  EXPECT_EQ(t.entries()[250].key.as_string(), "k0");
}

}  // namespace
