// The writing reading (the kept table written out entry by entry instead of
// built) must accept and refuse exactly what the keeping reading does, with
// the same places, and its entries must join into exactly the text the
// serializer makes of the table the keeping reading builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/tests/lua_large_texts.h"

namespace {

// The table's text from the written entries, built ones serialized in place.
std::string joined(const qv::WrittenEntries& w) {
  if (w.entries.empty()) return "{}";
  std::string out = "{\n";
  for (const auto& e : w.entries) {
    if (e.built)
      qv::append_lua_entry(out, e.key, e.value, 0);
    else
      out.append(w.text, e.begin, e.end - e.begin);
  }
  return out + "}";
}

// Whether the kept table was written; checks everything against the keeping reading.
bool expect_same(const std::string& text, const std::function<bool(const qv::Value&)>& build = {},
                 const qv::ParseLimits& limits = qv::ParseLimits{}) {
  SCOPED_TRACE(text.substr(0, 200));
  const qv::ParseOutcome want = qv::parse_saved_variables_keeping(text, "A", limits);
  qv::WrittenEntries w;
  w.build = build;
  const qv::ParseOutcome got = qv::parse_saved_variables_writing(text, "A", w, limits);
  EXPECT_EQ(got.file.has_value(), want.file.has_value());
  if (!want.file || !got.file) {
    if (want.error && got.error) {
      EXPECT_EQ(got.error->message, want.error->message);
      EXPECT_EQ(got.error->offset, want.error->offset);
    }
    EXPECT_FALSE(w.done);
    return false;
  }
  EXPECT_EQ(got.file->assignments.size(), want.file->assignments.size());
  if (got.file->assignments.size() != want.file->assignments.size()) return false;
  for (std::size_t i = 0; i < want.file->assignments.size(); ++i) {
    const auto& g = got.file->assignments[i];
    const auto& x = want.file->assignments[i];
    EXPECT_EQ(g.name, x.name);
    EXPECT_EQ(g.begin, x.begin);
    EXPECT_EQ(g.end, x.end);
    EXPECT_EQ(g.values, x.values);
    if (x.name != "A" || !w.done) {
      EXPECT_TRUE(qv::equal(g.value, x.value));
    }
    if (x.name == "A" && w.done) {
      EXPECT_TRUE(g.value.is_nil());
      EXPECT_EQ("A = " + joined(w), qv::serialize_assignment("A", x.value));
      const std::size_t size = x.value.as_table().size();
      EXPECT_EQ(w.entries.size(), size);
      for (std::size_t k = 0; k < w.entries.size() && k < size; ++k) {
        EXPECT_TRUE(qv::equal(w.entries[k].key, x.value.as_table().entries()[k].key));
        EXPECT_EQ(w.entries[k].built, build && build(w.entries[k].key));
        if (w.entries[k].built) {
          EXPECT_TRUE(qv::equal(w.entries[k].value, x.value.as_table().entries()[k].value));
        }
      }
    }
  }
  return w.done;
}

TEST(LuaReaderWriting, JoinsIntoTheSerializersTextOfTheKeptTable) {
  const char* texts[] = {
      "A = {}", "A = { }",
      "A = { 1, 2, 'three', { }, { nil }, x = 1.5, [\"y\"] = true, [-0] = false, [2.5] = \"\\t\\\"\\200\" }",
      // The game's own layout: tabs, "-- [n]" comments, shortest floats.
      "X = 1\nA = {\n\t[\"profileKeys\"] = {\n\t\t[\"Élodie - Firemaw\"] = \"Default\",\n\t},\n"
      "\t[\"scans\"] = {\n\t\t\"1,2,3;4,5,6\", -- [1]\n\t\t\"7,8\", -- [2]\n\t},\n"
      "\t[\"ratio\"] = 1e-07,\n\t[\"played\"] = 123456.78901234567,\n\t[\"big\"] = 3e+20,\n} ;\nB = { 1 }\n",
      "A = { a = { b = { c = { d = {} } } }, e = nil, [3] = nil, 'x', nil, 'z' }",  // nils dropped
      "A = { x = inf, y = -nan, z = 0x10, [1] = 1e400, w = -1e400 }",               // inf and nan read as nil
      "A = { [\"a\\\n b\"] = 'c\\65\\066', [ 'k' ] = 1 }",                          // escapes and a line end
  };
  for (const char* t : texts) {
    EXPECT_TRUE(expect_same(t));
    EXPECT_TRUE(expect_same(t, [](const qv::Value& k) { return k.is_string() && k.as_string() != "x"; }));
    EXPECT_TRUE(expect_same(t, [](const qv::Value&) { return true; }));
  }
}

TEST(LuaReaderWriting, HandsBackToTheBuiltReadingWhereItMustAndKeepsItsErrors) {
  // A repeated key, in the kept table or deeper, is the built reading's to resolve.
  EXPECT_FALSE(expect_same("A = { a = 1, a = 2 }"));
  EXPECT_FALSE(expect_same("A = { x = { [1] = 'a', 'b' } }"));
  EXPECT_FALSE(expect_same("A = { a = 1, a = nil }"));
  // So is a key that a listed field before it overrules (even a listed nil).
  EXPECT_FALSE(expect_same("A = { 'pos', [1] = 'explicit' }"));
  EXPECT_FALSE(expect_same("A = { nil, [1] = 'x' }"));
  // A kept value that is no table is built as usual; no A at all writes nothing.
  EXPECT_FALSE(expect_same("A = 5"));
  EXPECT_FALSE(expect_same("A = 'text'"));
  EXPECT_FALSE(expect_same("B = { 1 }"));
  // Errors, in the kept table and elsewhere, come with their places.
  for (const char* t : {"A = { x = ", "A = { [{}] = 1 }", "A = { 1 } B = { [nil] = 1 }", "A = { 1 } A = { 2 }",
                        "A = { x = os.exit() }", "A = { \"\\400\" }", "A = { 1 } +"})
    EXPECT_FALSE(expect_same(t));
  // Limits count the same (a repeat within the entry limit of an unbuilt table, too).
  qv::ParseLimits small;
  small.max_values = 9;
  small.max_string_bytes = 4;
  small.max_table_entries = 3;
  small.max_depth = 3;
  EXPECT_TRUE(expect_same("A = { 1, 2, 3 }", {}, small));
  for (const char* t : {"A = { 1, 2, 3, 4 }", "A = { 'abcde' }", "A = { { { { 1 } } } }",
                        "A = { 1, 2 } B = { 1, 2, 3 }", "A = { 1 } B = { a = 1, a = 2, a = 3, a = 4 }"})
    expect_same(t, {}, small);
  // Values nested as deep as Lua reads them: at most 2 tables around a
  // value, around a negative number 1.
  qv::ParseLimits shallow;
  shallow.max_value_depth = 2;
  EXPECT_TRUE(expect_same("A = { { 1, {} }, -2 }", {}, shallow));
  for (const char* t : {"A = { { { 1 } } }", "A = { { -1 } }", "A = { { [-1] = 1 } }", "A = { x = { { {} } } }",
                        "A = { 1 } B = { { { 1 } } }"})
    EXPECT_FALSE(expect_same(t, {}, shallow));
}

// In a large text the assignments after the kept one are read on a thread of
// their own from the first line that looks like one; the whole must read as
// one reading from the start does, whatever that rest holds or however the
// guess of its place goes.
TEST(LuaReaderWriting, ALargeTextReadInTwoPiecesReadsAsOneReading) {
  const luatest::LargeTexts t = luatest::large_texts();
  const std::string& kept = t.kept;
  const std::string& rest = t.rest;
  for (const auto& c : t.cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(expect_same(c.text), c.reads);
  }
  // A value limit that the two pieces pass only together.
  const qv::ParseOutcome whole = qv::parse_saved_variables(kept + rest);
  ASSERT_TRUE(whole.file);
  qv::ParseLimits limits;
  limits.max_values = whole.file->assignments[0].values + whole.file->assignments[1].values - 1;
  EXPECT_FALSE(expect_same(kept + rest, {}, limits));
  limits.max_values += 1;
  EXPECT_TRUE(expect_same(kept + rest, {}, limits));
}

// A large table of the kept assignment is written in stretches on threads of
// their own (from field lines at about equal steps, in the game's layout or
// its unindented one; a stretch whose table ends first goes on in the next
// one); whatever a stretch holds, the whole must be written exactly as one
// reading from the start writes it, or handed back as that reading would.
// That reading is the one of the same text with every line feed a blank: of
// the same length and meaning, it offers no line to start a stretch at.
TEST(LuaReaderWriting, ALargeKeptTableWrittenInStretchesReadsAsOneReading) {
  // The fields of three tables, of about 3.6, 1.9 and 2.7 MiB: records, a
  // list, and number-keyed records. Each of the first two ends well before
  // the stretch it ends in does.
  const luatest::StretchTables fields((std::size_t(36) << 20) / 10, (std::size_t(55) << 20) / 10,
                                      (std::size_t(82) << 20) / 10);
  const auto& tables = fields.tables;
  const std::size_t n = tables[0].size();
  const std::size_t listed = tables[1].size();
  const std::size_t more = tables[2].size();
  using Extra = luatest::StretchTables::Extra;
  auto text = [&](bool indented, const std::vector<Extra>& extra) { return fields.text(indented, extra); };
  auto expect_written = [&](bool indented, const std::vector<Extra>& extra,
                            const qv::ParseLimits& limits = qv::ParseLimits{}) {
    const std::string got = text(indented, extra);
    std::string want = got;
    std::replace(want.begin(), want.end(), '\n', ' ');
    qv::WrittenEntries w, r;
    // What the reading tells as final on the way stays the front of its text.
    std::string told;
    std::size_t told_begin = 0;
    int tellings = 0;
    w.settled = [&](std::size_t begin, std::string_view final_text) {
      ++tellings;
      told_begin = begin;
      EXPECT_TRUE(final_text.size() >= told.size() && final_text.compare(0, told.size(), told) == 0);
      if (final_text.size() > told.size()) told.append(final_text.substr(told.size()));
    };
    const qv::ParseOutcome g = qv::parse_saved_variables_writing(got, "A", w, limits);
    if (w.done) {
      EXPECT_GT(tellings, 1);
      EXPECT_TRUE(w.text.compare(0, told.size(), told) == 0);
      EXPECT_EQ(told_begin, 0u);  // A is the text's first assignment
    }
    const qv::ParseOutcome x = qv::parse_saved_variables_writing(want, "A", r, limits);
    EXPECT_EQ(g.file.has_value(), x.file.has_value());
    if (g.error && x.error) {
      EXPECT_EQ(g.error->message, x.error->message);
      EXPECT_EQ(g.error->offset, x.error->offset);
    }
    if (g.file && x.file) {
      EXPECT_EQ(g.file->assignments.size(), x.file->assignments.size());
      for (std::size_t i = 0; i < g.file->assignments.size() && i < x.file->assignments.size(); ++i) {
        EXPECT_EQ(g.file->assignments[i].begin, x.file->assignments[i].begin);
        EXPECT_EQ(g.file->assignments[i].end, x.file->assignments[i].end);
        EXPECT_EQ(g.file->assignments[i].values, x.file->assignments[i].values);
        EXPECT_TRUE(qv::equal(g.file->assignments[i].value, x.file->assignments[i].value));
      }
    }
    EXPECT_EQ(w.done, r.done);
    EXPECT_TRUE(w.text == r.text);
    EXPECT_EQ(w.entries.size(), r.entries.size());
    for (std::size_t i = 0; i < w.entries.size() && i < r.entries.size(); ++i) {
      EXPECT_TRUE(qv::equal(w.entries[i].key, r.entries[i].key));
      EXPECT_EQ(w.entries[i].begin, r.entries[i].begin);
      EXPECT_EQ(w.entries[i].end, r.entries[i].end);
    }
    return w.done;
  };
  std::string nils;  // more than a group of listed fields that Lua sets at once
  for (int i = 0; i < 60; ++i) nils += "nil, ";
  nils += "\n";
  std::string fifty;  // a whole group
  for (int i = 0; i < 50; ++i) fifty += "\"x\", ";
  fifty += "\n";
  const struct {
    const char* what;
    std::vector<Extra> extra;
    bool written;
  } cases[] = {
      {"plain", {}, true},
      {"a key of a field far before, again", {{0, n * 9 / 10, "[\"c10\"] = 1,\n"}}, false},
      {"a key again in one stretch", {{0, n / 2, "[\"d\"] = 1,\n"}, {0, n / 2, "[\"d\"] = 2,\n"}}, false},
      {"a listed field among them", {{0, n / 2, "\"loose\",\n"}}, true},
      {"a nil field, then its key again", {{0, n / 10, "[\"z\"] = nil,\n"}, {0, n * 8 / 10, "[\"z\"] = 1,\n"}}, true},
      {"a listed nil, then its number far after", {{0, 0, "nil,\n"}, {0, n * 6 / 10, "[1] = 1,\n"}}, false},
      {"60 listed nils, then listed fields far after",
       {{0, 0, nils}, {0, n * 6 / 10, "\"loose\",\n"}, {0, n * 8 / 10, "nil, \"last\",\n"}},
       true},
      {"60 listed nils, 50 listed fields far after, then the first one's number",
       {{0, 0, nils}, {0, n * 6 / 10, fifty}, {0, n * 9 / 10, "[61] = 1,\n"}},
       false},
      {"a fault late in the table", {{0, n * 7 / 10, "[\"bad\"] = ,\n"}}, false},
      {"listed nils in the list", {{1, listed / 3, "nil,\n"}, {1, listed * 2 / 3, nils}}, true},
      {"a number key in a stretch of the list", {{1, listed / 2, "[7] = \"seven\",\n"}}, false},
      {"a number key past the list's numbers", {{1, listed / 2, "[100000000] = 1,\n"}}, true},
      {"a number key of the last listed field after it",
       {{1, listed, "[" + std::to_string(listed) + "] = 1,\n"}},
       false},
      {"a number key of a listed field far before, after the list",
       {{1, listed, "[" + std::to_string(listed * 3 / 4) + "] = 1,\n"}},
       false},
      {"a number key before the list, named again by a listed field far after",
       {{1, 0, "[" + std::to_string(listed * 3 / 4) + "] = 1,\n"}},
       false},
      {"a string key in the list, again far after",
       {{1, listed / 5, "[\"k\"] = 1,\n"}, {1, listed * 4 / 5, "[\"k\"] = 2,\n"}},
       false},
      {"a listed field far among number keys", {{2, more / 2, "\"loose\",\n"}}, false},
      {"a listed field first, then a number key and a listed field far after",
       {{0, 0, "\"first\",\n"}, {0, n / 2, "[5] = 5,\n"}, {0, n / 2, "\"loose\",\n"}},
       true},
  };
  for (const bool indented : {true, false}) {
    SCOPED_TRACE(indented ? "indented" : "unindented");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(expect_written(indented, c.extra), c.written);
    }
  }
  // The written text is the serializer's text of the table built.
  EXPECT_TRUE(expect_same(text(true, cases[6].extra)));
  // The entry limit of the largest table and the value limit, each passed
  // only by all the stretches together.
  const std::string plain = text(true, {});
  const qv::ParseOutcome whole = qv::parse_saved_variables(plain);
  ASSERT_TRUE(whole.file);
  qv::ParseLimits limits;
  limits.max_table_entries = std::max({n, listed, more}) - 1;
  EXPECT_FALSE(expect_written(true, {}, limits));
  limits.max_table_entries += 1;
  EXPECT_TRUE(expect_written(true, {}, limits));
  limits.max_values = whole.file->assignments[0].values + whole.file->assignments[1].values - 1;
  EXPECT_FALSE(expect_written(true, {}, limits));
  limits.max_values = whole.file->assignments[0].values / 2;  // passed in the middle of the stretches
  EXPECT_FALSE(expect_written(false, {}, limits));
  limits.max_values = whole.file->assignments[0].values + whole.file->assignments[1].values;
  EXPECT_TRUE(expect_written(false, {}, limits));
}

// A large table that is not kept is read in stretches on threads of their
// own (from lines "\t[" on); the places, counts and limits must come out as
// one reading from the start gives them.
TEST(LuaReaderWriting, ALargeUnkeptTableReadInStretchesReadsAsOneReading) {
  std::vector<std::string> lines;  // the fields of B, over 9 MiB
  std::size_t bytes = 0;
  for (int i = 0; bytes < (std::size_t(19) << 19); ++i) {
    lines.push_back("\t[\"k" + std::to_string(i) + "\"] = {\n\t\t1, -- [1]\n\t\t\"" + std::string(40, 's') +
                    "\", -- [2]\n\t},\n");
    bytes += lines.back().size();
  }
  const std::size_t n = lines.size();
  auto text = [&](std::size_t at, const std::string& extra) {
    std::string t = "A = {\n\t[\"x\"] = 1,\n}\nB = {\n";
    t.reserve(bytes + 4096);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == at) t += extra;
      t += lines[i];
    }
    return t + "}\nC = 2\n";
  };
  EXPECT_TRUE(expect_same(text(n, "")));
  EXPECT_TRUE(expect_same(text(n / 2, "\t[\"k1\"] = 5,\n")));  // a key again, in a table read unbuilt
  EXPECT_FALSE(expect_same(text(n * 7 / 10, "\t[\"bad\"] = ,\n")));
  EXPECT_FALSE(expect_same(text(n * 7 / 10, "\t[\"deep\"] = { { { 1 } } },\n"), {}, [] {
    qv::ParseLimits l;
    l.max_depth = 3;
    return l;
  }()));
  // A fault inside a stretch read on another thread is told with the words
  // and place a reading that builds every value gives.
  qv::ParseLimits short_strings;
  short_strings.max_string_bytes = 45;
  const struct {
    const char* what;
    std::string field;
    qv::ParseLimits limits;
  } faults[] = {
      {"a bad escape", "\t[\"e\"] = \"a\\q\",\n", {}},
      {"a number too large for an escape", "\t[\"e\"] = { \"x\\256\" },\n", {}},
      {"a string past its limit", "\t[\"e\"] = { { \"" + std::string(46, 'z') + "\" } },\n", short_strings},
      {"an escaped one past it", "\t[\"e\"] = \"" + std::string(44, 'z') + "\\n\\n\",\n", short_strings},
      {"a string over a line end", "\t[\"e\"] = { \"a\n\" },\n", {}},
      {"a name as a value", "\t[\"e\"] = { x = y },\n", {}},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.what);
    const std::string t = text(n * 7 / 10, f.field);
    const qv::ParseOutcome built = qv::parse_saved_variables(t, f.limits);
    ASSERT_FALSE(built.file);
    EXPECT_FALSE(expect_same(t, {}, f.limits));
    // B read after A by a reading of its own, and by the reading of the
    // places alone.
    for (const char* keep : {"A", ""}) {
      SCOPED_TRACE(keep);
      const qv::ParseOutcome skimmed = qv::parse_saved_variables_keeping(t, keep, f.limits);
      ASSERT_FALSE(skimmed.file);
      EXPECT_EQ(skimmed.error->message, built.error->message);
      EXPECT_EQ(skimmed.error->offset, built.error->offset);
    }
  }
  // Escaped strings and nested tables inside the stretches read as they do
  // where every value is built.
  EXPECT_TRUE(expect_same(text(n / 3, "\t[\"e\"] = { \"a\\\"b\\n\\065\", { [2] = \"q\", 'x' } },\n")));

  const std::string plain = text(n, "");
  const qv::ParseOutcome whole = qv::parse_saved_variables(plain);
  ASSERT_TRUE(whole.file);
  qv::ParseLimits limits;
  limits.max_table_entries = n - 1;
  EXPECT_FALSE(expect_same(plain, {}, limits));
  limits.max_table_entries = n;
  EXPECT_TRUE(expect_same(plain, {}, limits));
  std::uint64_t values = 0;
  for (const auto& a : whole.file->assignments) values += a.values;
  limits.max_values = values - 1;
  EXPECT_FALSE(expect_same(plain, {}, limits));
  limits.max_values = values;
  EXPECT_TRUE(expect_same(plain, {}, limits));
}

// Under a sanitizer its own bookkeeping of each allocation takes memory too.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainMemory = false;
#else
constexpr bool kPlainMemory = true;
#endif

// How much more memory than at its start this process held at most while
// `run` ran, in KiB (the system's high-water mark set back first), or -1
// where the mark cannot be set back.
long peak_growth_kib(const std::function<void()>& run) {
  auto status_kib = [](const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1L;
  };
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.flush();
    if (!reset) return -1;
  }
  const long before = status_kib("VmRSS:");
  run();
  const long peak = status_kib("VmHWM:");
  return before < 0 || peak < 0 ? -1 : peak - before;
}

// A kept table of many small tables (an auction house's items, say): a
// stretch ends with the item it starts in, and the next item's stretch
// would end as soon. The readings go on through such items themselves after
// a few, in little more memory than the text takes; taking a stretch of
// each, each with room for the rest of its stretch, took gigabytes.
TEST(LuaReaderWriting, AKeptTableOfManySmallTablesIsReadInLittleMemory) {
  std::string text = "A = {\n";
  for (int i = 0; text.size() < (std::size_t(8) << 20); ++i)
    text += "\t[\"item:" + std::to_string(100000 + i) + "\"] = {\n\t\t[\"count\"] = " + std::to_string(i % 200) +
            ",\n\t\t[\"note\"] = \"bought from a seller\",\n\t\t[\"prices\"] = {\n\t\t\t" + std::to_string(i) +
            ", -- [1]\n\t\t\t" + std::to_string(i * 3) + ", -- [2]\n\t\t},\n\t},\n";
  text += "}\nB = 1\n";
  const auto n = static_cast<long>(text.size() >> 10);
  const long keeping = peak_growth_kib([&text] { EXPECT_TRUE(qv::parse_saved_variables_keeping(text, "A").file); });
  const bool measured = kPlainMemory && keeping >= 0;
  if (measured) {
    EXPECT_LT(keeping, 16 * n);
  }
  const long writing = peak_growth_kib([&text] {
    qv::WrittenEntries w;
    EXPECT_TRUE(qv::parse_saved_variables_writing(text, "A", w).file);
    EXPECT_TRUE(w.done);
  });
  if (measured) {
    EXPECT_LT(writing, 16 * n);
  }
  EXPECT_TRUE(expect_same(text));
}

}  // namespace
