// The check-only reading must accept and refuse exactly what the full reading
// does, with the same places, and build only the kept value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/lua_reader.h"
#include "core/tests/lua_large_texts.h"

namespace {

// Whether both readings read the text. Where neither did, both must stop with
// the same error at the same place; where both did, with as many assignments.
bool both_read(const qv::ParseOutcome& got, const qv::ParseOutcome& want) {
  if (got.file.has_value() != want.file.has_value()) {
    ADD_FAILURE() << "one reading read the text, the other did not";
    return false;
  }
  if (!want.file) {
    EXPECT_EQ(got.error->message, want.error->message);
    EXPECT_EQ(got.error->offset, want.error->offset);
    return false;
  }
  EXPECT_EQ(got.file->assignments.size(), want.file->assignments.size());
  return got.file->assignments.size() == want.file->assignments.size();
}

void expect_same(const std::string& text, const qv::ParseLimits& limits = qv::ParseLimits{}) {
  SCOPED_TRACE(text);
  const qv::ParseOutcome full = qv::parse_saved_variables(text, limits);
  for (const char* keep : {"", "A", "B"}) {
    SCOPED_TRACE(keep);
    const qv::ParseOutcome part = qv::parse_saved_variables_keeping(text, keep, limits);
    if (!both_read(part, full)) continue;
    for (std::size_t i = 0; i < full.file->assignments.size(); ++i) {
      const auto& f = full.file->assignments[i];
      const auto& p = part.file->assignments[i];
      EXPECT_EQ(p.name, f.name);
      EXPECT_EQ(p.begin, f.begin);
      EXPECT_EQ(p.end, f.end);
      if (f.name == keep)
        EXPECT_TRUE(qv::equal(p.value, f.value));
      else
        EXPECT_TRUE(p.value.is_nil());
    }
  }
}

TEST(LuaReaderKeeping, SameAcceptanceErrorsAndPlaces) {
  const char* texts[] = {
      "A = { x = \"a\\\"b\", [1] = { 1, 2, \"three\" }, y = 1.5 } ; B = { \"q\", z = { } }",
      "A = 1 B = \"s\" C = { [\"k\"] = true }",
      "A = { 1, 2 } B = { [{}] = 1 }",                    // table as a key
      "A = 1 B = { [\"k\"] = 1, [\"k\"] = nil, k = 2 }",  // duplicates and nil
      "A = { \"x\" B = 2",                                // unfinished
      "A = \"\\400\"",                                    // bad escape
      "A = { [nil] = 1 }",
      "A = 1 A = 2",
      "B = { x = inf, y = -nan, z = 0x10 }",
      "B = { [ 'k' ] = 1, [ -2 ] = 2, [\"a\" ] = { 1 } }",  // keys known without building them
      "B = { [ 'k' ] = 1, [true] = 2 }",
      "B = { [\"a\"] = { [{ \"s\" }] = 2 } }",
      "B = { [-inf] = 1 }",
  };
  for (const char* t : texts) expect_same(t);
}

TEST(LuaReaderKeeping, LimitsCountTheSameWithoutValues) {
  qv::ParseLimits small;
  small.max_values = 8;
  small.max_string_bytes = 4;
  small.max_table_entries = 3;
  const char* texts[] = {
      "B = { 1, 2, 3, 4 }",
      "B = { a = 1, b = 2, a = nil, c = 3 }",  // entries counted after a later nil
      "B = { a = 1, a = 2, a = 3, a = 4 }",
      "B = \"abcde\"",
      "B = \"ab\\ncd\"",
      "A = { { { { 1 } } } } B = { 1, 2, 3 }",
      "B = { [{ 1, 2, 3, 4 }] = 1 }",  // a key table over the limit
      "B = { { 1, 1, 1 }, { 2, 2, 2, 2 } }",
  };
  for (const char* t : texts) expect_same(t, small);
}

// In a large text the assignments after the kept one are read on a thread of
// their own from the first line that looks like one; whatever that rest holds
// or however the guess of its place goes, the reading is the plain one's.
TEST(LuaReaderKeeping, ALargeTextWithItsRestReadMeanwhileReadsAsOneReading) {
  const luatest::LargeTexts t = luatest::large_texts();
  const std::string& kept = t.kept;
  const std::string& rest = t.rest;
  for (const auto& c : t.cases) {
    SCOPED_TRACE(c.what);
    expect_same(c.text);
    EXPECT_EQ(qv::parse_saved_variables_keeping(c.text, "A").file.has_value(), c.reads);
  }
  // A value limit that the two pieces pass only together.
  const qv::ParseOutcome whole = qv::parse_saved_variables(kept + rest);
  ASSERT_TRUE(whole.file);
  qv::ParseLimits limits;
  limits.max_values = whole.file->assignments[0].values + whole.file->assignments[1].values - 1;
  expect_same(kept + rest, limits);
  EXPECT_FALSE(qv::parse_saved_variables_keeping(kept + rest, "A", limits).file);
  limits.max_values += 1;
  expect_same(kept + rest, limits);
  EXPECT_TRUE(qv::parse_saved_variables_keeping(kept + rest, "A", limits).file);
}

// The reading never looks back before an offset it has passed: the text
// before it is spoilt as soon as it is passed, and the outcome is still
// exactly the plain reading's.
TEST(LuaReaderPassing, NeverLooksBackBeforeAPassedOffset) {
  std::string text = "A = 1\nBig = {\n";
  for (int i = 0; text.size() < (std::size_t(13) << 20); ++i)
    text += "\t[\"item:" + std::to_string(i) + "\"] = { \"a note of some length, \\\"quoted\\\"\", " +
            std::to_string(i * 3) + ", k = true },\n";
  text += "}\nC = { \"last\" }\n";
  for (const std::string& t : {text, text + "D = { x = }"}) {
    const qv::ParseOutcome plain = qv::parse_saved_variables(t);
    std::string spoilt = t;
    std::vector<std::size_t> offsets;
    const qv::ParseOutcome passing = qv::parse_saved_variables_passing(spoilt, [&](std::size_t at) {
      ASSERT_LE(at, spoilt.size());
      if (!offsets.empty()) {
        ASSERT_GT(at, offsets.back());
      }
      offsets.push_back(at);
      std::fill(spoilt.begin(), spoilt.begin() + static_cast<std::ptrdiff_t>(at), '\xff');
    });
    EXPECT_GE(offsets.size(), 3u);
    if (!both_read(passing, plain)) continue;
    for (std::size_t i = 0; i < plain.file->assignments.size(); ++i) {
      EXPECT_EQ(passing.file->assignments[i].name, plain.file->assignments[i].name);
      EXPECT_EQ(passing.file->assignments[i].end, plain.file->assignments[i].end);
      EXPECT_TRUE(qv::equal(passing.file->assignments[i].value, plain.file->assignments[i].value));
    }
  }
}

}  // namespace
