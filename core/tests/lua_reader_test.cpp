#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/tests/lua_large_texts.h"
#include "lua_test_dump.h"

using luatest::dump;
using qv::parse_saved_variables;
using qv::ParseLimit;
using qv::ParseLimits;

namespace {

// The value of the single assignment "x = <value>", as compact text.
std::string value_of(const std::string& value_text, const ParseLimits& limits = ParseLimits{}) {
  auto o = parse_saved_variables("x = " + value_text, limits);
  if (o.error) return "error: " + o.error->message + " @" + std::to_string(o.error->offset);
  if (o.file->assignments.size() != 1) return "wrong count";
  return dump(o.file->assignments[0].value);
}

struct ErrorCase {
  std::string text;
  std::string message;
  std::uint64_t offset;
};

void expect_errors(const std::vector<ErrorCase>& cases, const ParseLimits& limits = ParseLimits{}) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto o = parse_saved_variables(c.text, limits);
    ASSERT_TRUE(o.error.has_value());
    EXPECT_FALSE(o.file.has_value());
    EXPECT_EQ(o.error->message, c.message);
    EXPECT_EQ(o.error->offset, c.offset);
  }
}

}  // namespace

TEST(LuaReader, AssignmentsAndSpans) {
  struct Span {
    std::string name;
    std::uint64_t begin, end;
  };
  struct Case {
    std::string text;
    std::vector<Span> spans;
  };
  const std::vector<Case> cases = {
      {"DB = {}", {{"DB", 0, 7}}},
      {"DB = {};", {{"DB", 0, 8}}},
      {"DB = {} --[[c]] ; -- after\n", {{"DB", 0, 17}}},
      {"  DB = {}\n\n", {{"DB", 2, 9}}},
      {"DB = 1 Other = 2", {{"DB", 0, 6}, {"Other", 7, 16}}},
      {"A = 1;B = 'x'\r\n_c9 = {\r\n\t[1] = 2,\r\n}\r\n", {{"A", 0, 6}, {"B", 6, 13}, {"_c9", 15, 36}}},
      {"", {}},
      {" \t\r\n-- only a comment\n--[==[ and ]] a long one ]==]", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto o = parse_saved_variables(c.text);
    ASSERT_TRUE(o.file.has_value()) << o.error->message;
    EXPECT_FALSE(o.error.has_value());
    ASSERT_EQ(o.file->assignments.size(), c.spans.size());
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(o.file->assignments[i].name, c.spans[i].name);
      EXPECT_EQ(o.file->assignments[i].begin, c.spans[i].begin);
      EXPECT_EQ(o.file->assignments[i].end, c.spans[i].end);
    }
  }
}

TEST(LuaReader, FindAndIdentifier) {
  auto o = parse_saved_variables("A = 1 B = 2");
  ASSERT_TRUE(o.file);
  ASSERT_NE(o.file->find("B"), nullptr);
  EXPECT_EQ(o.file->find("B")->value.as_number(), 2);
  EXPECT_EQ(o.file->find("b"), nullptr);
  EXPECT_EQ(o.file->find("A "), nullptr);

  EXPECT_TRUE(qv::is_identifier("DovraneSuiteDB"));
  EXPECT_TRUE(qv::is_identifier("_x9"));
  EXPECT_TRUE(qv::is_identifier("end"));  // reserved words are not excluded
  EXPECT_FALSE(qv::is_identifier(""));
  EXPECT_FALSE(qv::is_identifier("9x"));
  EXPECT_FALSE(qv::is_identifier("a.b"));
  EXPECT_FALSE(qv::is_identifier("a b"));
  EXPECT_FALSE(qv::is_identifier("\xC3\xA9t\xC3\xA9"));
}

TEST(LuaReader, TableFieldsDuplicatesAndNil) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{1, 2, nil, 4}", "{1=1,2=2,4=4}"},
      {"{[1]='a', 'b'}", "{1='b'}"},
      {"{'b', [1]='a'}", "{1='b'}"},  // the listed field is set after the key (as Lua does)
      {"{a = 1, a = nil}", "{}"},
      {"{a = 1, a = nil, a = 2}", "{'a'=2}"},
      {"{a = nil, b = 1, a = 2}", "{'b'=1,'a'=2}"},
      {"{a = 1, b = 2, a = nil, a = 3}", "{'a'=3,'b'=2}"},
      {"{[1] = 'a', [1.0] = 'b', [1e0] = 'c'}", "{1='c'}"},
      {"{[0] = 1, [-0] = 2}", "{0=2}"},  // one key, as in Lua
      {"{[-0] = 1}", "{0=1}"},
      {"{['1'] = 's', [1] = 'n'}", "{'1'='s',1='n'}"},
      {"{inf}", "{}"},
      {"{inf, 5}", "{2=5}"},
      {"{a = 1; b = 2,}", "{'a'=1,'b'=2}"},
      {"{a \t\r\n= 1}", "{'a'=1}"},
      {"{ x = { y = { } } }", "{'x'={'y'={}}}"},
      {"{true, false, nil}", "{1=true,2=false}"},
      {"{[2] = 'two', [1] = 'one'}", "{2='two',1='one'}"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;

  // Keys past the reader's linear scan go through its hash index.
  std::string text = "{";
  std::string want = "{";
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    text.append("k").append(n).append(" = ").append(n).append(", ");
    if (i < 39) want.append(i ? ",'k" : "'k").append(n).append("'=").append(i == 7 ? "'again'" : n);
  }
  text.append("k7 = 'again', [3] = 3, k39 = nil, k0 = nil, k0 = 0}");
  want.append(",3=3}");
  EXPECT_EQ(value_of(text), want);
}

TEST(LuaReader, Numbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"inf", "nil"},
      {"-inf", "nil"},
      {"nan", "nil"},
      {"-nan", "nil"},
      {"1e999", "1e999"},  // an infinity, as lua5.1 reads it
      {"-1e999", "-1e999"},
      {"1e-999", "0"},
      {"-0", "-0"},
      {"0x1F", "31"},
      {"0XaB", "171"},
      {"-0x10", "-16"},
      {"5.", "5"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"1E+2", "100"},
      {"2.5e-1", "0.25"},
      {"007", "7"},
      {"999999999999999", "999999999999999"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"9007199254740993", "9007199254740992"},  // 16 digits: rounded like the stream does
      {"0x" + std::string(300, 'f'), "1e999"},   // too large for a double: an infinity
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;

  // Anything that is not a short integer is converted as the classic-locale
  // stream converts it, including results at the edges of the double range.
  for (const char* text : {"0.1", "3.14159265358979323846", "1e-310", "4.9e-324", "2e-324", "2.2250738585072011e-308",
                           "1.7976931348623157e308", "123456789012345678", "0.30000000000000004", "1e22", "1e23"}) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double want = -1;
    in >> want;
    auto o = parse_saved_variables(std::string("x = ") + text);
    ASSERT_TRUE(o.file) << text;
    ASSERT_TRUE(o.file->assignments[0].value.is_number()) << text;
    EXPECT_EQ(o.file->assignments[0].value.as_number(), want) << text;
  }
  EXPECT_EQ(value_of("1.7976931348623159e308"), "1e999");  // rounds to infinity
  // Too large stays too large with a negative exponent; too small gives 0.
  EXPECT_EQ(value_of("1" + std::string(400, '0') + "e-1"), "1e999");
  EXPECT_EQ(value_of("-1" + std::string(400, '0') + ".5e-2"), "-1e999");
  EXPECT_EQ(value_of("0." + std::string(400, '0') + "1"), "0");
  EXPECT_EQ(value_of("1e-400"), "0");
}

TEST(LuaReader, StringsAndEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"'it\"s'", "'it\"s'"},
      {"\"it's\"", "'it's'"},
      {"'\\065\\66\\0677'",
       "'AB\x43"
       "7'"},
      {"'\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\\''", "'\a\b\f\n\r\t\v\\\"''"},
      {"'a\\\nb'", "'a\nb'"},
      {"'a\\\r\nb'", "'a\nb'"},
      {"'a\\\rb'", "'a\nb'"},
      {"'a\rb'", "'a\rb'"},  // a raw carriage return stays in the string
      {std::string("'a\0b\xff\xfe'", 7), std::string("'a\0b\xff\xfe'", 7)},
      {"'caf\xC3\xA9'", "'caf\xC3\xA9'"},
      {"''", "''"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;
}

TEST(LuaReader, CommentsAndBlanks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--[==[ holds ]] and ]=] ]==] 1", "1"}, {"--[[ a ]] --[=[ b ]=] 2", "2"},           {"--[ not long\n3", "3"},
      {"--[= not long either\n4", "4"},        {"{ -- c\n 1, --[[ d ]] 2 }", "{1=1,2=2}"}, {"\r\n\t 5", "5"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(value_of(text), want) << text;
  // "--[==" at the very end is a line comment.
  auto o = parse_saved_variables("x = 1 --[==");
  ASSERT_TRUE(o.file);
  EXPECT_EQ(o.file->assignments[0].end, 5u);
}

TEST(LuaReader, RefusedTexts) {
  const std::string bom = "\xEF\xBB\xBF";
  expect_errors({
      {"local DB = {}", "expected = after local (code is not accepted)", 6},
      {"return {}", "expected = after return (code is not accepted)", 7},
      {"DB.x = 1", "expected = after DB (code is not accepted)", 2},
      {"DB == 1", "expected = after DB (code is not accepted)", 3},
      {"DB --c\n", "expected = after DB (code is not accepted)", 7},
      {"DB = 1,2", "unexpected text after a value", 6},
      {"DB = 1;;", "unexpected text after a value", 7},
      {"DB = 1 2", "unexpected text after a value", 7},
      {bom + "DB = 1", "only \"Name = value\" lines are accepted", 0},
      {"1 = 2", "only \"Name = value\" lines are accepted", 0},
      {std::string("\0A = 1", 6), "only \"Name = value\" lines are accepted", 0},
      {std::string("A = 1\0", 6), "unexpected text after a value", 5},
      {"A = 1\nA = 2\n", "table A is written twice", 12},
      {"A = 1 A = 2 B = 3", "table A is written twice", 12},
      {"A = 1 --[[ never closed", "unfinished comment", 23},
      {"A = --[==[ ]] ]=]", "unfinished comment", 17},
      {"A = ", "a value is missing", 4},
      {"A = -- c\n", "a value is missing", 9},
      {"A = {[1] = }", "unexpected '}'", 11},
      {"A = foo", "a name used as a value (code is not accepted)", 4},
      {"A = infinity", "a name used as a value (code is not accepted)", 4},
      {"A = function() end", "a name used as a value (code is not accepted)", 4},
      {"A = {a --c\n = 1}", "a name used as a value (code is not accepted)", 5},
      {"A = +1", "unexpected '+'", 4},
      {"A = [[long]]", "unexpected '['", 4},
      {"A = {,}", "unexpected ','", 5},
      {"A = {1,,}", "unexpected ','", 7},
      {"A = - 1", "unexpected '-'", 4},
      {"A = \xff", "unexpected '\xff'", 4},
      // A control byte is named by its code: as itself it would not show.
      {std::string("A = {1,\0}", 9), "unexpected control byte 0x00", 7},
      {"A = \x7f", "unexpected control byte 0x7f", 4},
      {"A = {\x1b}", "unexpected control byte 0x1b", 5},
      {"A = {", "unfinished table", 5},
      {"A = {1,", "unfinished table", 7},
      {"A = {[true] = 1}", "a table key must be a string or a number", 6},
      {"A = {[nil] = 1}", "a table key must be a string or a number", 6},
      {"A = {[{}] = 1}", "a table key must be a string or a number", 6},
      {"A = {[ nan ] = 1}", "a table key must be a string or a number", 7},
      {"A = {[-inf] = 1}", "a table key must be a string or a number", 6},
      {"A = {[1 = 2}", "expected ]", 8},
      {"A = {[1", "expected ]", 7},
      {"A = {[1]", "expected =", 8},
      {"A = {[1] == 2}", "expected =", 9},
      {"A = {[1] 2}", "expected =", 9},
      {"A = {1 2}", "expected , or }", 7},
      {"A = {1", "expected , or }", 6},
      {"A = {a = 1 b = 2}", "expected , or }", 11},
      {"A = 'abc", "unfinished string", 8},
      {"A = 'abc\\", "unfinished string", 8},
      {"A = \"abc'", "unfinished string", 9},
      {"A = 'ab\ncd'", "a string runs over the end of the line", 7},
      {"A = '\\x41'", "bad escape", 5},
      {"A = 'ab\\256'", "bad escape", 7},
      {"A = '\\z'", "bad escape", 5},
      {"A = '\\u{41}'", "bad escape", 5},
      {"A = 1.2.3", "bad number", 4},
      {"A = 12px", "bad number", 4},
      {"A = -12px", "bad number", 4},
      {"A = 0x1g", "bad number", 4},
      {"A = 1e5x", "bad number", 4},
      {"A = 0x1.8", "bad number", 4},
      {"A = 5..", "bad number", 4},
      {"A = 0x", "bad number", 6},
      {"A = -0xg", "bad number", 7},
      {"A = 1e", "bad number", 6},
      {"A = 1e+", "bad number", 7},
      {"A = 1E-x", "bad number", 7},
      {"A = .", "unexpected character", 5},
      {"A = -.", "unexpected character", 6},
      {"A = -.e1", "unexpected character", 6},
      {"A = -infinity", "unexpected character", 5},
      {"A = -nil", "unexpected character", 5},
  });
}

TEST(LuaReader, SmallLimits) {
  ParseLimits lim;
  lim.max_values = 3;
  expect_errors({{"A = {1, 2, 3}", "the file holds more than 3 values", 11},
                 {"A = 1 B = 2 C = 3 D = 4", "the file holds more than 3 values", 22},
                 {"A = {[1] = 2, [3] = 4}", "the file holds more than 3 values", 15}},
                lim);
  lim.max_values = 1;  // a name key counts, reported just past its "="
  expect_errors({{"A = {x = 1}", "the file holds more than 1 values", 8}}, lim);
  EXPECT_EQ(value_of("{1, 2}", ParseLimits{3, 10, 10}), "{1=1,2=2}");

  ParseLimits entries;
  entries.max_table_entries = 2;
  expect_errors({{"A = {1, 2, 3}", "a table has more than 2 entries", 12},
                 // an entry later set to nil still counts; a dropped nil does not
                 {"A = {a = 1, b = 2, a = nil, c = 3}", "a table has more than 2 entries", 33},
                 {"A = {[5] = {1, 2}, x = {1, 2, 'three' }}", "a table has more than 2 entries", 37}},
                entries);
  EXPECT_EQ(value_of("{1, nil, 2, a = nil}", entries), "{1=1,3=2}");
  EXPECT_EQ(value_of("{1, 2, 1, 2}", entries), "error: a table has more than 2 entries @12");

  ParseLimits strings;
  strings.max_string_bytes = 3;
  EXPECT_EQ(value_of("'abc'", strings), "'abc'");
  EXPECT_EQ(value_of("'a\\tc'", strings), "'a\tc'");
  expect_errors({{"A = 'abcd'", "a string is longer than 3 bytes", 9},
                 {"A = 'abcdefgh", "a string is longer than 3 bytes", 9},
                 {"A = 'ab\\tc'", "a string is longer than 3 bytes", 10},
                 {"A = 'abc\\065'", "a string is longer than 3 bytes", 12},
                 {"A = '\\tabcd'", "a string is longer than 3 bytes", 10},
                 {"A = {['abcd'] = 1}", "a string is longer than 3 bytes", 11}},
                strings);
}

TEST(LuaReader, ACapGoneOverIsNamed) {
  ParseLimits small{2, 3, 2};
  small.max_value_depth = 2;
  ParseLimits roomy_values = small;
  roomy_values.max_values = 10;
  const struct {
    const char* text;
    const ParseLimits& limits;
    ParseLimit limit;
  } cases[] = {
      {"A = 1 B = 2 C = 3", small, ParseLimit::Values},
      {"A = 'abcd'", small, ParseLimit::StringBytes},
      {"A = {1, 'ab', 'c'}", roomy_values, ParseLimit::TableEntries},
      {"A = {{{1}}}", roomy_values, ParseLimit::Depth},
      {"A = {{-1}}", roomy_values, ParseLimit::Depth},
      {"A = 'ab", small, ParseLimit::None},
      {"A = +", small, ParseLimit::None},
  };
  for (const auto& c : cases) {
    const auto o = parse_saved_variables(c.text, c.limits);
    ASSERT_TRUE(o.error) << c.text;
    EXPECT_EQ(o.error->limit, c.limit) << c.text << ": " << o.error->message;
  }
}

TEST(LuaReader, DefaultLimits) {
  const ParseLimits def;
  EXPECT_EQ(def.max_values, 2000000u);
  EXPECT_EQ(def.max_string_bytes, 1048576u);
  EXPECT_EQ(def.max_table_entries, 1000000u);

  // A string of exactly 1 MiB reads; one byte more fails just after that byte.
  const std::string mib(1048576, 'a');
  auto ok = parse_saved_variables("S = '" + mib + "'");
  ASSERT_TRUE(ok.file);
  EXPECT_EQ(ok.file->assignments[0].value.as_string().size(), 1048576u);
  expect_errors({{"S = '" + mib + "a'", "a string is longer than 1048576 bytes", 5 + 1048576 + 1},
                 {"S = '" + mib + "\\n'", "a string is longer than 1048576 bytes", 5 + 1048576 + 2}});

  // 200 nested tables read; the 201st "{" is refused.
  const auto nest = [](int n) { return "N = " + std::string(n, '{') + std::string(n, '}'); };
  EXPECT_TRUE(parse_saved_variables(nest(200)).file);
  expect_errors({{nest(201), "tables are nested too deep", 4 + 200}});
  expect_errors(
      {{"N = {[" + std::string(200, '{') + std::string(200, '}') + "] = 1}", "tables are nested too deep", 6 + 199}});

  // 2,000,000 values read; the next one is refused where it starts.
  std::string values = "V = {";
  values.reserve(8000010);
  for (int i = 0; i < 1999999; ++i) values += "nil,";
  EXPECT_TRUE(parse_saved_variables(values + "}").file);
  expect_errors({{values + "nil}", "the file holds more than 2000000 values", 5 + 4 * 1999999}});

  // 1,000,000 entries in one table read; the next one is refused after its value.
  std::string entries = "E = {";
  entries.reserve(2000010);
  for (int i = 0; i < 1000000; ++i) entries += "0,";
  auto full = parse_saved_variables(entries + "}");
  ASSERT_TRUE(full.file);
  EXPECT_EQ(full.file->assignments[0].value.as_table().size(), 1000000u);
  expect_errors({{entries + "7}", "a table has more than 1000000 entries", 5 + 2 * 1000000 + 1}});
}

// A read text's values live in blocks shared by the whole parse: they must
// outlive the parse result, be shared and dropped from several threads, and
// change through the copy-on-write convention like any other value.
TEST(LuaReader, ValuesOutliveTheirParse) {
  std::string text = "A = { name = 'a name longer than sixteen bytes', list = {";
  for (int i = 1; i <= 5000; ++i) text += std::to_string(i) + ",";
  text += "}, nested = { deep = { 'x' } } }\nB = 'b'";
  qv::Value name, list, nested;
  {
    auto o = parse_saved_variables(text);
    ASSERT_TRUE(o.file);
    const qv::Table& a = o.file->assignments[0].value.as_table();
    name = *a.find("name");
    list = *a.find("list");
    nested = *a.find("nested");
  }
  EXPECT_EQ(name.as_string(), "a name longer than sixteen bytes");
  ASSERT_EQ(list.as_table().size(), 5000u);
  EXPECT_EQ(list.as_table().find(4321.0)->as_number(), 4321);
  EXPECT_EQ(list.as_table().find(5001.0), nullptr);
  EXPECT_EQ(list.as_table().find("1"), nullptr);

  // Changing a copy (and growing it well past its room) leaves the read table as it was.
  qv::Table grown = list.as_table();
  for (int i = 5001; i <= 6000; ++i) grown.set(qv::Value(i), qv::Value("more"));
  grown.set(qv::Value("k"), qv::Value(1));
  EXPECT_EQ(grown.find(5500.0)->as_string(), "more");
  EXPECT_EQ(grown.find("k")->as_number(), 1);
  EXPECT_EQ(list.as_table().size(), 5000u);

  // A table reached through its shared pointer can still be changed by its only holder.
  auto ptr = nested.as_table().find("deep")->table_ptr();
  for (int i = 2; i <= 100; ++i) ptr->set(qv::Value(i), qv::Value(std::to_string(i)));
  EXPECT_EQ(ptr->size(), 100u);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([list, nested, name] {
      for (int i = 0; i < 200; ++i) {
        qv::Value a = list, b = nested, c = name;
        EXPECT_TRUE(qv::equal(a, list));
        EXPECT_EQ(c.as_string().size(), 32u);
      }
    });
  for (auto& t : threads) t.join();
  list = qv::Value();
  nested = qv::Value();
  EXPECT_EQ(name.as_string(), "a name longer than sixteen bytes");
}

namespace {

// The same reading of two texts that differ only in blanks of the same
// length: the same error at the same place, or the same assignments at the
// same places with values written alike (entries in the same order).
void expect_same_reading(const qv::ParseOutcome& got, const qv::ParseOutcome& want) {
  ASSERT_EQ(got.file.has_value(), want.file.has_value()) << (want.error ? want.error->message : got.error->message);
  if (!want.file) {
    EXPECT_EQ(got.error->message, want.error->message);
    EXPECT_EQ(got.error->offset, want.error->offset);
    return;
  }
  ASSERT_EQ(got.file->assignments.size(), want.file->assignments.size());
  for (std::size_t i = 0; i < want.file->assignments.size(); ++i) {
    const auto& g = got.file->assignments[i];
    const auto& w = want.file->assignments[i];
    EXPECT_EQ(g.name, w.name);
    EXPECT_EQ(g.begin, w.begin);
    EXPECT_EQ(g.end, w.end);
    EXPECT_EQ(g.values, w.values);
    EXPECT_TRUE(qv::serialize_assignment(g.name, g.value) == qv::serialize_assignment(w.name, w.value));
  }
}

}  // namespace

// A large table that is built is read in stretches on threads of their own,
// each starting at a field line of a table one level down: in the game's
// layout a line of two tabs, in its unindented one a line at that depth as
// the braces that end and start lines tell. A stretch whose table ends first
// goes on into the next table of that depth. The same text with every line
// feed a blank reads the same and offers no line, so one reader reads it
// from the start: whatever a stretch holds, the two readings must come out
// the same.
TEST(LuaReader, ALargeTableBuiltInStretchesReadsAsOneReading) {
  // The fields of three tables, over 4, 2 and 2 MiB: records, a list, and
  // number-keyed records.
  const luatest::StretchTables fields(std::size_t(4) << 20, std::size_t(6) << 20, std::size_t(8) << 20);
  const auto& tables = fields.tables;
  const std::size_t n = tables[0].size();
  const std::size_t listed = tables[1].size();
  const std::size_t more = tables[2].size();
  using Extra = luatest::StretchTables::Extra;
  auto text = [&](bool indented, const std::vector<Extra>& extra) { return fields.text(indented, extra); };
  auto expect_same = [&](bool indented, const std::vector<Extra>& extra, bool reads,
                         const ParseLimits& limits = ParseLimits{}) {
    const std::string got = text(indented, extra);
    std::string want = got;
    std::replace(want.begin(), want.end(), '\n', ' ');
    const qv::ParseOutcome w = parse_saved_variables(want, limits);
    EXPECT_EQ(w.file.has_value(), reads);
    expect_same_reading(parse_saved_variables(got, limits), w);
    expect_same_reading(qv::parse_saved_variables_keeping(got, "A", limits),
                        qv::parse_saved_variables_keeping(want, "A", limits));
  };
  std::string nils;  // more than a group of listed fields that Lua sets at once
  for (int i = 0; i < 60; ++i) nils += "nil, ";
  nils += "\n";
  const std::string again = "[\"c" + std::to_string(n / 2) + "\"] = \"again\",\n";
  const struct {
    const char* what;
    std::vector<Extra> extra;
    bool reads;
  } cases[] = {
      {"plain", {}, true},
      {"a key of a field far before, again", {{0, n * 9 / 10, "[\"c10\"] = 1,\n"}}, true},
      {"a key of a middle field again after the last", {{0, n, again}}, true},
      {"a key again in one stretch", {{0, n / 2, "[\"d\"] = 1,\n"}, {0, n / 2, "[\"d\"] = 2,\n"}}, true},
      {"a listed field among them", {{0, n / 2, "\"loose\",\n"}}, true},
      {"a nil field, then its key again", {{0, n / 10, "[\"z\"] = nil,\n"}, {0, n * 8 / 10, "[\"z\"] = 1,\n"}}, true},
      {"a key of a field before, set to nil", {{0, n * 6 / 10, "[\"c3\"] = nil,\n"}}, true},
      {"a listed nil, then its number far after", {{0, 0, "nil,\n"}, {0, n * 6 / 10, "[1] = 1,\n"}}, true},
      {"60 listed nils, then a listed field far after", {{0, 0, nils}, {0, n * 6 / 10, "\"loose\",\n"}}, true},
      {"a fault late in the table", {{0, n * 7 / 10, "[\"bad\"] = ,\n"}}, false},
      {"listed nils in the list", {{1, listed / 3, "nil,\n"}, {1, listed * 2 / 3, nils}}, true},
      {"a number key in a stretch of the list", {{1, listed / 2, "[7] = \"seven\",\n"}}, true},
      {"a number key of a listed field after the list's last",
       {{1, listed, "[" + std::to_string(listed - 1) + "] = \"last but one\",\n"}},
       true},
      {"a number key of the last listed field, still waiting, after it",
       {{1, listed, "[" + std::to_string(listed) + "] = \"last\",\n"}},
       true},
      {"a number key before the list, named again by a listed field far after",
       {{1, 0, "[" + std::to_string(listed * 3 / 4) + "] = 1,\n"}},
       true},
      {"a string key in the list, again far after",
       {{1, listed / 5, "[\"k\"] = 1,\n"}, {1, listed * 4 / 5, "[\"k\"] = 2,\n"}},
       true},
      {"listed fields before number keys, and one among them far after",
       {{2, 0, "\"a\", \"b\", \"c\",\n"}, {2, more / 4, "\"loose\",\n"}},
       true},
      {"a listed field first, then a number key and a listed field far after",
       {{0, 0, "\"first\",\n"}, {0, n / 2, "[5] = 5,\n"}, {0, n / 2, "\"loose\",\n"}},
       true},
  };
  for (const bool indented : {true, false}) {
    SCOPED_TRACE(indented ? "indented" : "unindented");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      expect_same(indented, c.extra, c.reads);
    }
  }
  // The entry limit of "chars" and the value limit, each passed only by all
  // the stretches together.
  const qv::ParseOutcome whole = parse_saved_variables(text(true, {}));
  ASSERT_TRUE(whole.file);
  ParseLimits limits;
  limits.max_table_entries = n - 1;
  expect_same(true, {}, false, limits);
  limits.max_table_entries = n;
  expect_same(true, {}, true, limits);
  limits.max_values = whole.file->assignments[0].values + whole.file->assignments[1].values - 1;
  expect_same(true, {}, false, limits);
  limits.max_values += 1;
  expect_same(true, {}, true, limits);
  limits.max_values /= 2;  // passed in the middle of the stretches
  expect_same(true, {}, false, limits);

  // Read with the text before each passed place spoilt, as a caller that
  // lets the text go as it is passed does: still the same reading.
  const std::vector<Extra> again_far = {{0, n * 9 / 10, "[\"c10\"] = 1,\n"}};
  std::string spoilt = text(false, again_far);
  std::string plain = spoilt;
  std::replace(plain.begin(), plain.end(), '\n', ' ');
  // The stretches read ahead on other threads are told as they are done.
  std::size_t last = 0;
  std::mutex told;
  std::vector<std::pair<std::size_t, std::size_t>> read_ahead;
  const qv::ParseOutcome passing = qv::parse_saved_variables_passing(
      spoilt,
      [&](std::size_t at) {
        last = at;
        std::fill(spoilt.begin(), spoilt.begin() + static_cast<std::ptrdiff_t>(at), '\xff');
      },
      [&](std::size_t from, std::size_t to) {
        const std::lock_guard<std::mutex> lock(told);
        read_ahead.emplace_back(from, to);
      });
  EXPECT_GT(last, 0u);
  expect_same_reading(passing, parse_saved_variables(plain));
  if (std::thread::hardware_concurrency() >= 3) {
    EXPECT_FALSE(read_ahead.empty());
  }
  for (const auto& [from, to] : read_ahead) {
    EXPECT_LT(from, to);
    EXPECT_LE(to, spoilt.size());
  }
}
