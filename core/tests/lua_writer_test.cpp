/*
 * Pins the exact text the Lua writer produces and checks that the reader turns it back into an
 * equal value. Tests build tables with tbl, then either compare the output of
 * serialize_assignment, lua_number_text or lua_quoted byte for byte, or pass the value through
 * round_trip. The two directions are checked apart because some values do not survive the trip:
 * not-a-number is lost, while boolean keys and very deep nesting are written but refused on
 * reading.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "lua_test_dump.h"

using qv::Table;
using qv::Value;

namespace {

// Sets the pairs in the order they are listed, which the layout test relies on when it expects 2
// before 1 in the output.
Value tbl(std::initializer_list<std::pair<Value, Value>> kv) {
  Table t;
  for (const auto& [k, v] : kv) t.set(k, v);
  return qv::table_value(std::move(t));
}

// Writes the value, reads it back, and returns what was read.
Value round_trip(const Value& v) {
  // The parser hands back either a file or an error. On an error the test is marked failed and nil
  // is returned, so the caller's own checks still run instead of reading a missing file.
  auto o = qv::parse_saved_variables(qv::serialize_assignment("X", v));
  if (!o.file) {
    ADD_FAILURE() << o.error->message << " @" << o.error->offset;
    return Value();
  }
  return o.file->assignments.at(0).value;
}

}  // namespace

TEST(LuaWriter, GameLayout) {
  Value db = tbl({{"list", tbl({{1, "x"}, {2, true}})}});
  EXPECT_EQ(qv::serialize_assignment("DB", db),
            "DB = {\n"
            "\t[\"list\"] = {\n"
            "\t\t[1] = \"x\",\n"
            "\t\t[2] = true,\n"
            "\t},\n"
            "}");

  // An empty table stays on one line at any depth; only a table with entries gets line breaks, one
  // more tab per level and a comma after each entry.
  EXPECT_EQ(qv::serialize_assignment("E", tbl({})), "E = {}");
  EXPECT_EQ(qv::serialize_assignment("E", tbl({{1, tbl({})}, {"a", tbl({{"b", tbl({})}})}})),
            "E = {\n\t[1] = {},\n\t[\"a\"] = {\n\t\t[\"b\"] = {},\n\t},\n}");
  EXPECT_EQ(qv::serialize_assignment("n", Value()), "n = nil");
  EXPECT_EQ(qv::serialize_assignment("b", false), "b = false");
  EXPECT_EQ(qv::serialize_assignment("s", "x"), "s = \"x\"");

  // Entry order is the table's, never sorted.
  EXPECT_EQ(qv::serialize_assignment("O", tbl({{2, "b"}, {1, "a"}, {"z", 1}, {"a", 2}})),
            "O = {\n\t[2] = \"b\",\n\t[1] = \"a\",\n\t[\"z\"] = 1,\n\t[\"a\"] = 2,\n}");
}

TEST(LuaWriter, NumberText) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},
      {-0.0, "0"},
      {3.0, "3"},
      {-3, "-3"},
      {1.5, "1.5"},
      {2.5, "2.5"},
      {0.1, "0.10000000000000001"},
      {999999999999999, "999999999999999"},
      {-999999999999999, "-999999999999999"},
      {1e15, "1000000000000000"},
      {1e17, "1e+17"},
      {-1e17, "-1e+17"},
      {1e-5, "1.0000000000000001e-05"},
      {5e-324, "4.9406564584124654e-324"},
      {123456.789, "123456.789"},
      {inf, "1e999"},
      {-inf, "-1e999"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  // Whole numbers print without an exponent at 1e15 but with one at 1e17. Other values carry up to
  // 17 significant digits, enough to get the same double back, hence 0.10000000000000001 for 0.1.
  // Negative zero loses its sign, and so does not-a-number.
  for (const auto& [x, want] : cases) EXPECT_EQ(qv::lua_number_text(x), want) << want;

  // A decimal-comma locale changes nothing (when one is installed).
  for (const char* loc : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"}) {
    // setlocale returns null for a locale that is not installed, and that one is skipped.
    if (!std::setlocale(LC_ALL, loc)) continue;
    EXPECT_EQ(qv::lua_number_text(2.5), "2.5") << loc;
    EXPECT_EQ(qv::lua_number_text(0.1), "0.10000000000000001") << loc;
  }
  // The locale belongs to the whole process, so it is put back before other tests run.
  std::setlocale(LC_ALL, "C");
}

TEST(LuaWriter, QuotedStrings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {std::string("\t\0\"\xC3\xA9", 5), "\"\\t\\000\\\"\xC3\xA9\""},
      {"a\nb\rc\\d", "\"a\\nb\\rc\\\\d\""},
      {"\x07\x1f\x7f\x80\xff", "\"\\007\\031\\127\x80\xff\""},
      {"it's", "\"it's\""},
      {"\x01"
       "9",
       "\"\\0019\""},  // three digits, so a following digit stays a digit
  };
  // Control bytes without a short escape become a backslash and three decimal digits: 0x1f is 31
  // and gives \031. Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable.
  for (const auto& [bytes, want] : cases) EXPECT_EQ(qv::lua_quoted(bytes), want) << want;
}

TEST(LuaWriter, ReaderReadsBackWhatWasWritten) {
  std::string all_bytes;
  // The counter is an int because a one-byte counter could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  Value v = tbl({
      {"bytes", all_bytes},
      {all_bytes, "key with every byte"},
      {"numbers", tbl({{1, 0.1},
                       {2, -3},
                       {3, 1e300},
                       {4, 5e-324},
                       {5, 999999999999999.0},
                       {6, 1e15},
                       {7, -123.456e-7},
                       {8, 9007199254740993.0}})},
      {0.5, tbl({{-2, true}, {1e20, false}})},
      {"empty", tbl({})},
      {"deep", tbl({{1, tbl({{1, tbl({{1, "bottom"}})}})}})},
  });
  EXPECT_TRUE(qv::equal(round_trip(v), v));

  // The exceptions: not-a-number vanishes, negative zero comes back as 0.
  // Infinities come back (as 1e999, which lua5.1 reads so too).
  const double inf = std::numeric_limits<double>::infinity();
  const Value back = round_trip(tbl({{1, inf}, {2, -inf}, {3, std::nan("")}, {4, -0.0}}));
  ASSERT_TRUE(back.is_table());
  EXPECT_EQ(back.as_table().find_key(Value(1))->as_number(), inf);
  EXPECT_EQ(back.as_table().find_key(Value(2))->as_number(), -inf);
  // The key itself must be gone, not present with some other value.
  EXPECT_EQ(back.as_table().find_key(Value(3)), nullptr);
  EXPECT_EQ(round_trip(inf).as_number(), inf);

  // Nesting deeper than the reader's cap is written but refused on reading.
  Value deep = tbl({});
  // 200 wraps around the empty table make 201 levels.
  for (int i = 0; i < 200; ++i) deep = tbl({{1, deep}});
  auto o = qv::parse_saved_variables(qv::serialize_assignment("D", deep));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->message, "tables are nested too deep");
}

TEST(LuaWriter, BooleanKeysAreWrittenAndRefusedOnReading) {
  // No reader makes such a table; if code ever did, reading back shows it.
  Value v = tbl({{true, 1}});
  // The writer puts a boolean key in brackets without quotes; refusing it is left to the reader.
  EXPECT_EQ(qv::serialize_assignment("B", v), "B = {\n\t[true] = 1,\n}");
  auto o = qv::parse_saved_variables(qv::serialize_assignment("B", v));
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->message, "a table key must be a string or a number");
}
