/*
 * Pins the bytes of the plan file, from the checksum up to the written Lua text. make_plan_file
 * puts format, stamp and checksum around the plans, the checksum is taken over the canonical text,
 * and plans_file_text writes the whole as Lua. The two texts follow different rules: the canonical
 * one sorts names and refuses odd values, the written one keeps the order of named entries and
 * writes such values anyway. The tests share only small builders and the expected head, so they
 * can run in any order.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>
#include <random>

#include "plan_builders.h"
#include "plans/plan_file.h"

using plantest::list;
using plantest::tbl;
using plantest::with;
using qv::Value;

namespace {

// A value nested `levels` tables deep around a scalar: levels = 0 is the
// scalar itself, which then sits at depth `levels`.
Value nested(int levels, Value inner = Value(1)) {
  for (int i = 0; i < levels; ++i) inner = tbl({{"a", inner}});
  return inner;
}

// Each value is ten times its key cut to a whole number, so 2 gives 20 and 1.5 gives 10. Keys go
// in as listed, which lets {2, 1} show that a list is taken in key order and not in order of
// insertion.
Value numkeys(std::initializer_list<double> keys) {
  qv::Table t;
  for (double k : keys) t.set(k, Value(static_cast<int>(k) * 10));
  return qv::table_value(std::move(t));
}

const char* kHead =
    "-- Dovrane Suite plan data. It is written outside the game; the game never writes it.\n"
    "-- Do not change it by hand: the check at the end would no longer match and the game would take no plan "
    "from it.\n";

}  // namespace

// The first eight digits can be followed by hand for "abc": 1 + 97 + 98 + 99 is 295, hex 0127, and
// the running totals 98, 196 and 295 add up to 589, hex 024d. The other eight digits are not
// covered by the zlib comparison below, so fixed values have to guard them.
TEST(PlanSum, KnownVectors) {
  EXPECT_EQ(qv::plan_sum(""), "0000000100001505");
  EXPECT_EQ(qv::plan_sum("abc"), "024d01270b885c8b");
}

TEST(PlanSum, FirstEightDigitsAreZlibAdler32) {
  std::mt19937 rng(11);
  // Lengths around zlib's 5552-byte block, and runs of 0xFF that push both
  // running sums over the modulus.
  for (std::size_t len : {1u, 2u, 255u, 5551u, 5552u, 5553u, 100000u}) {
    for (int fill : {-1, 0xFF}) {
      std::string bytes(len, '\0');
      for (auto& c : bytes) c = static_cast<char>(fill < 0 ? rng() & 0xFF : fill);
      const uLong z = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                              static_cast<uInt>(bytes.size()));
      // Room for eight hex digits and the closing NUL. The zero padding matters, as plan_sum keeps
      // leading zeros.
      char want[9];
      std::snprintf(want, sizeof want, "%08lx", static_cast<unsigned long>(z));
      const std::string sum = qv::plan_sum(bytes);
      ASSERT_EQ(sum.size(), 16u);
      EXPECT_EQ(sum.substr(0, 8), want) << "length " << len << " fill " << fill;
    }
  }
}

TEST(PlanFile, EmptyFileCanonicalTextChecksumAndText) {
  const Value file = qv::make_plan_file({}, "");
  // Names are sorted here, so plans comes before stamp, while the written file has stamp first. A
  // string is s, its length in bytes, a colon and the bytes; a number is n, its digits and a
  // semicolon.
  EXPECT_EQ(qv::plan_canonical(tbl({{"format", 1}, {"stamp", ""}, {"plans", tbl({})}})).value(),
            "{s6:formatn1;s5:plans[]s5:stamps0:}");
  // The bytes of the canonical text above add up to 3290; with the start value 1 that is 3291, the
  // 0cdb in the sum. The file already has its checksum entry and that text has none, so the entry
  // is left out of the sum.
  EXPECT_EQ(qv::plan_checksum(file).value(), "e8000cdbb554441f");
  EXPECT_EQ(qv::plan_text_field(file, "checksum"), "e8000cdbb554441f");
  EXPECT_EQ(qv::plans_file_text(file), std::string(kHead) +
                                           "DovraneSuitePlans = {\n"
                                           "\tformat = 1,\n"
                                           "\tstamp = \"\",\n"
                                           "\tplans = {},\n"
                                           "\tchecksum = \"e8000cdbb554441f\",\n"
                                           "}\n");
}

TEST(PlanFile, CanonicalTextCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value value;
    const char* text;   // expected canonical text, or null
    const char* error;  // expected failure, or null
  };
  // The range is the same on both sides, so -2147483648 is refused although a 32-bit integer holds
  // it. A table counts as a list only when its keys run from 1 without a gap, so keys 1 and 3
  // fail. Names sort by byte, which puts the one starting with c3 after z. Twelve tables around a
  // scalar still pass; inside thirteen even an empty table is refused.
  const Case cases[] = {
      {"true", Value(true), "t", nullptr},
      {"false", Value(false), "f", nullptr},
      {"largest", Value(2147483647.0), "n2147483647;", nullptr},
      {"most negative", Value(-2147483647.0), "n-2147483647;", nullptr},
      {"negative", Value(-5), "n-5;", nullptr},
      {"negative zero", Value(-0.0), "n0;", nullptr},
      {"2^31", Value(2147483648.0), nullptr, "a number is not a whole number in range"},
      {"-2^31", Value(-2147483648.0), nullptr, "a number is not a whole number in range"},
      {"fraction", Value(1.5), nullptr, "a number is not a whole number in range"},
      {"NaN", Value(nan), nullptr, "a number is not a whole number in range"},
      {"infinity", Value(inf), nullptr, "a number is not a whole number in range"},
      {"nil", Value(), nullptr, "a value is missing"},
      {"string", Value("stamp"), "s5:stamp", nullptr},
      {"empty string", Value(""), "s0:", nullptr},
      {"empty table", tbl({}), "[]", nullptr},
      {"list in key order", numkeys({2, 1}), "[n10;n20;]", nullptr},
      {"keys 1 and 3", numkeys({1, 3}), nullptr, "a table mixes a list with names"},
      {"key 0", numkeys({0}), nullptr, "a table mixes a list with names"},
      {"key 1.5", numkeys({1.5}), nullptr, "a table mixes a list with names"},
      {"list and name", with(numkeys({1}), "a", 1), nullptr, "a table mixes a list with names"},
      {"boolean key", tbl({{true, 1}}), nullptr, "a table mixes a list with names"},
      {"names sorted bytewise", tbl({{"b", 1}, {"\xc3\xa9", 2}, {"ab", 3}, {"a", 4}, {"z", 5}}),
       "{s1:an4;s2:abn3;s1:bn1;s1:zn5;s2:\xc3\xa9n2;}", nullptr},
      {"nested", tbl({{"l", list({Value("x"), tbl({})})}}), "{s1:l[s1:x[]]}", nullptr},
      {"scalar at depth 12", nested(12), "{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:a{s1:an1;}}}}}}}}}}}}",
       nullptr},
      {"scalar at depth 13", nested(13), nullptr, "the table is nested too deep"},
      {"empty table at depth 13", nested(13, tbl({})), nullptr, "the table is nested too deep"},
      // The first failure in sorted key order is the one reported.
      {"first failure wins", tbl({{"b", nested(13)}, {"a", 1.5}}), nullptr, "a number is not a whole number in range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string err = "untouched";
    auto text = qv::plan_canonical(c.value, &err);
    if (c.text) {
      ASSERT_TRUE(text.has_value()) << err;
      EXPECT_EQ(*text, c.text);
      EXPECT_EQ(err, "untouched");
    } else {
      EXPECT_FALSE(text.has_value());
      EXPECT_EQ(err, c.error);
      EXPECT_FALSE(qv::plan_canonical(c.value).has_value());  // no error text asked for
    }
  }
  // String bytes go in unchanged, NUL and 0xFF included.
  EXPECT_EQ(qv::plan_canonical(Value(std::string("a\0\xff", 3))).value(), std::string("s3:a\0\xff", 6));
}

TEST(PlanFile, ChecksumIgnoresFieldOrderAndItsOwnEntry) {
  const Value a = tbl({{"id", "p"}, {"type", "hunt"}, {"steps", list({Value(1)})}});
  const Value b = tbl({{"steps", list({Value(1)})}, {"type", "hunt"}, {"id", "p"}});
  const Value fa = qv::make_plan_file({a}, "2024-03-05_14-07-09");
  const Value fb = with(qv::make_plan_file({b}, "2024-03-05_14-07-09"), "checksum", "something else");
  EXPECT_EQ(qv::plan_checksum(fa).value(), qv::plan_checksum(fb).value());
  EXPECT_EQ(qv::plan_text_field(fa, "checksum"), qv::plan_checksum(fa).value());
  // A changed stamp changes the check.
  EXPECT_NE(qv::plan_checksum(qv::make_plan_file({a}, "x")).value(), qv::plan_checksum(fa).value());

  std::string err;
  EXPECT_FALSE(qv::plan_checksum(Value("x"), &err));
  EXPECT_EQ(err, "not a table");
}

TEST(PlanFile, UnsummableFileGetsEmptyChecksum) {
  // 1.5 has no canonical form, so no sum can be made. The file is still built with all four
  // entries in their usual order, and the empty checksum tells that the sum failed.
  const Value file = qv::make_plan_file({tbl({{"goal", 1.5}})}, "s");
  EXPECT_EQ(qv::plan_text_field(file, "checksum"), "");
  const auto& es = file.as_table().entries();
  ASSERT_EQ(es.size(), 4u);
  EXPECT_EQ(es[0].key.as_string(), "format");
  EXPECT_EQ(es[1].key.as_string(), "stamp");
  EXPECT_EQ(es[2].key.as_string(), "plans");
  EXPECT_EQ(es[3].key.as_string(), "checksum");
}

TEST(PlanFile, MakeFileSharesThePlans) {
  const Value p = plantest::leveling();
  const Value file = qv::make_plan_file({p, p}, "s");
  const qv::Table& plans = file.as_table().find("plans")->as_table();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans.find(1.0)->table_ptr(), p.table_ptr());
  EXPECT_EQ(plans.find(2.0)->table_ptr(), p.table_ptr());
}

namespace {
// The text written for {t = value}: the line of the entry without the head.
std::string entry_text(const Value& value) {
  // The four bytes cut from the end are the comma, a line break, the brace and the last line
  // break. ASSERT cannot be used in a function that returns a value, hence EXPECT.
  std::string text = qv::plans_file_text(tbl({{"t", value}}));
  const std::string start = std::string(kHead) + "DovraneSuitePlans = {\n\tt = ";
  EXPECT_EQ(text.substr(0, start.size()), start);
  EXPECT_EQ(text.substr(text.size() - 4), ",\n}\n");
  return text.substr(start.size(), text.size() - start.size() - 4);
}
}  // namespace

TEST(PlanFile, KeysAndStringsAreWrittenInTheirForms) {
  // A key is written bare only if it is a Lua name: end is a reserved word, and the other keys in
  // brackets hold a blank, start with a digit or are empty.
  EXPECT_EQ(entry_text(tbl({{"end", 1}, {"a b", 2}, {"_a1", 3}, {"1x", 4}, {"", 5}})),
            "{ [\"end\"] = 1, [\"a b\"] = 2, _a1 = 3, [\"1x\"] = 4, [\"\"] = 5 }");
  // Control bytes without a short escape get three decimal digits, so 0x7f becomes \127; with
  // fewer, Lua could take a digit that follows as part of the escape. UTF-8 bytes and the single
  // quote stay as they are.
  EXPECT_EQ(entry_text(Value("\t\a\xc3\xa9\n\r\"\\\x7f\x01'")), "\"\\t\\007\xc3\xa9\\n\\r\\\"\\\\\\127\\001'\"");
  EXPECT_EQ(entry_text(tbl({{true, 1}})), "{ [true] = 1 }");
  EXPECT_EQ(entry_text(numkeys({2, 1})), "{ 10, 20 }");
  EXPECT_EQ(entry_text(with(numkeys({1}), 7, 70)), "{ [1] = 10, [7] = 70 }");
  EXPECT_EQ(entry_text(Value(-0.0)), "0");
  // The writer does not refuse what plan_canonical refuses: fractions are cut toward zero, large
  // numbers are written out in full and NaN turns into nil.
  EXPECT_EQ(entry_text(Value(12.9)), "12");
  EXPECT_EQ(entry_text(Value(-12.9)), "-12");
  EXPECT_EQ(entry_text(Value(1e20)), "100000000000000000000");
  EXPECT_EQ(entry_text(Value(std::numeric_limits<double>::quiet_NaN())), "nil");
  EXPECT_EQ(entry_text(Value(false)), "false");
}

TEST(PlanFile, InlineFormLimits) {
  // Seven short scalars: over several lines although they would fit.
  qv::Table seven;
  for (char k = 'a'; k < 'h'; ++k) seven.set(std::string(1, k), 1);
  EXPECT_EQ(entry_text(qv::table_value(std::move(seven))),
            "{\n\t\ta = 1,\n\t\tb = 1,\n\t\tc = 1,\n\t\td = 1,\n\t\te = 1,\n\t\tf = 1,\n\t\tg = 1,\n\t}");

  // Six entries whose inline text is 96 bytes fit; 97 bytes do not.
  auto six = [](std::size_t total_len) {
    qv::Table t;
    // The other five strings take 5 * 7 = 35 characters, so total_len counts the characters of all
    // six. Names, equals signs, quotes, commas, blanks and braces add 6 * 6 + 5 * 2 + 4 = 50,
    // which makes 96 bytes for 46 and 97 for 47.
    for (char k = 'a'; k < 'g'; ++k) t.set(std::string(1, k), std::string(k == 'a' ? total_len - 35 : 7, 'x'));
    return qv::table_value(std::move(t));
  };
  const std::string fits = entry_text(six(46));
  EXPECT_EQ(fits.size(), 96u);
  EXPECT_EQ(fits.substr(0, 2), "{ ");
  const std::string over = entry_text(six(47));
  EXPECT_EQ(over.substr(0, 9), "{\n\t\ta = \"");
  EXPECT_EQ(over.substr(over.size() - 4), ",\n\t}");

  // A table inside an inline table may hold only scalars and empty tables.
  EXPECT_EQ(entry_text(tbl({{"target", tbl({{"kind", "quest"}, {"id", 5}})}})),
            "{ target = { kind = \"quest\", id = 5 } }");
  EXPECT_EQ(entry_text(tbl({{"a", tbl({{"b", tbl({})}})}})), "{ a = { b = {} } }");
  // The table in a holds b, which is a table with an entry, so the outer table has to open up. The
  // value of a is then judged by itself and stays inline.
  EXPECT_EQ(entry_text(tbl({{"a", tbl({{"b", tbl({{"c", 1}})}})}})), "{\n\t\ta = { b = { c = 1 } },\n\t}");
  EXPECT_EQ(entry_text(tbl({})), "{}");
}

TEST(PlanFile, TypicalFileLayout) {
  const Value plan = plantest::plan("p1", "leveling", {plantest::quest(176, "accept"), plantest::step("stop")});
  const Value file = qv::make_plan_file({plan}, "2024-03-05_14-07-09");
  // Computed and not fixed, as this test is about the layout: the plan has nine entries, over the
  // inline limit of six, and so opens up, while each step fits on one line.
  const std::string sum = qv::plan_checksum(file).value();
  EXPECT_EQ(qv::plans_file_text(file), std::string(kHead) +
                                           "DovraneSuitePlans = {\n"
                                           "\tformat = 1,\n"
                                           "\tstamp = \"2024-03-05_14-07-09\",\n"
                                           "\tplans = {\n"
                                           "\t\t{\n"
                                           "\t\t\tid = \"p1\",\n"
                                           "\t\t\ttype = \"leveling\",\n"
                                           "\t\t\ttitle = \"A plan\",\n"
                                           "\t\t\tcharacter = \"Kaela\",\n"
                                           "\t\t\trealm = \"Redwater\",\n"
                                           "\t\t\tflavor = \"forever\",\n"
                                           "\t\t\tmode = \"replan\",\n"
                                           "\t\t\tkeep = \"saved\",\n"
                                           "\t\t\tsteps = {\n"
                                           "\t\t\t\t{ target = { kind = \"quest\", id = 176, action = \"accept\" } },\n"
                                           "\t\t\t\t{ target = { kind = \"stop\" } },\n"
                                           "\t\t\t},\n"
                                           "\t\t},\n"
                                           "\t},\n"
                                           "\tchecksum = \"" +
                                           sum +
                                           "\",\n"
                                           "}\n");
}

TEST(PlanFile, PlanWithAndTextField) {
  const Value p = tbl({{"id", "a"}, {"n", 3}, {"sub", tbl({{"x", 1}})}});
  const Value q = qv::plan_with(p, "id", "b");
  const Value r = qv::plan_with(q, "new", "v");
  EXPECT_EQ(qv::plan_text_field(p, "id"), "a");  // the original is unchanged
  EXPECT_EQ(qv::plan_text_field(q, "id"), "b");
  ASSERT_EQ(r.as_table().size(), 4u);
  EXPECT_EQ(r.as_table().entries()[0].key.as_string(), "id");  // kept its place
  EXPECT_EQ(r.as_table().entries()[3].key.as_string(), "new");
  // Both copies are shallow: the nested table is still the one p holds, so a change made to it in
  // place would show in all three.
  EXPECT_EQ(r.as_table().find("sub")->table_ptr(), p.as_table().find("sub")->table_ptr());
  EXPECT_TRUE(qv::equal(qv::plan_with(Value(5), "k", "v"), tbl({{"k", "v"}})));

  // A number, a missing field and a value that is no table all give empty text, so a caller cannot
  // tell them from a field that is an empty string.
  EXPECT_EQ(qv::plan_text_field(p, "n"), "");
  EXPECT_EQ(qv::plan_text_field(p, "missing"), "");
  EXPECT_EQ(qv::plan_text_field(Value("id"), "id"), "");
}

TEST(PlanFile, FlavorWord) {
  EXPECT_EQ(qv::plan_flavor_word(qv::Flavor::ClassicEra), "era");
  EXPECT_EQ(qv::plan_flavor_word(qv::Flavor::Forever), "forever");
  // 7 is neither of the two flavors tested above; such a value gets the word of Forever.
  EXPECT_EQ(qv::plan_flavor_word(static_cast<qv::Flavor>(7)), "forever");
}
