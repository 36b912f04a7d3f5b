/*
 * Checks that plans survive being written as Lua text and read back. A seeded generator builds
 * random plans that keep the plan rules, and expect_round_trip wraps them in a file table,
 * validates it, writes it, reads it by two routes and compares the results with the input. Where
 * lua5.1 is installed, a script loads such text in a separate process and recomputes the checksum
 * with its own code. The last test feeds hand-written text to the reader and pins its error
 * messages.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "core/lua_reader.h"
#include "plan_builders.h"
#include "plans/plan_file.h"
#include "plans/plan_rules.h"
#include "testsupport/tempdir.h"

using plantest::list;
using plantest::tbl;
using qv::Value;

namespace {

// Valid plans with awkward content: reserved words and odd bytes as keys,
// strings holding tabs, bells, NUL, quotes, backslashes and UTF-8.
class PlanGenerator {
 public:
  // The seed fixes the whole sequence of draws, so adding, removing or reordering a pick changes
  // the plans a seed gives from that point on.
  explicit PlanGenerator(unsigned seed) : rng_(seed) {}

  // The index goes into the id because a file with two equal ids is refused: with the same random
  // part, indexes 3 and 12 still give plan-3.57 and plan-12.57.
  Value plan(int index, std::size_t steps) {
    static const char* const kTypes[] = {"leveling", "hunt", "spec", "auction", "places", "profession"};
    const std::string type = kTypes[pick(6)];
    qv::Table t;
    t.set("id", "plan-" + std::to_string(index) + "." + std::to_string(pick(1000)));
    t.set("type", type);
    t.set("title", title());
    t.set("character", pick(2) ? "Kaela" : "Zo\xc3\xab");
    t.set("realm", pick(3) ? "" : "Red water");
    t.set("flavor", pick(2) ? "era" : "forever");
    t.set("mode", pick(2) ? "replan" : "side-trip");
    t.set("keep", pick(2) ? "saved" : "once");
    if (type == "profession") {
      t.set("home", "professions");
      t.set("profession", "First Aid");
      t.set("strategy", "fastest");
      t.set("from", "scratch");
      t.set("goal", 1 + static_cast<int>(pick(300)));
    }
    // Extra fields the rules do not name, under awkward keys.
    static const char* const kKeys[] = {"end", "nil",      "function",          "and",  "while", "a b", "1x", "_a1",
                                        "",    "tab\tkey", "\xc3\xa9t\xc3\xa9", "q\"k", "Not"};
    // n is drawn once, in the initialiser, giving zero to four extras. The 13 must match the
    // number of entries in kKeys.
    for (int i = 0, n = static_cast<int>(pick(5)); i < n; ++i) t.set(kKeys[pick(13)], scalar_or_table(0));
    std::vector<Value> st;
    for (std::size_t i = 0; i < steps; ++i) st.push_back(step(type));
    // A profession plan is valid without steps, so an empty list is left out there; the other
    // types need the field.
    if (!st.empty() || type != "profession") t.set("steps", list(std::move(st)));
    return qv::table_value(std::move(t));
  }

 private:
  // Gives 0 to n - 1. n must be above zero, as the unsigned n - 1 would wrap round to the largest
  // value.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string text() {
    static const char* const kPieces[] = {"a",  "Z",  " ", "\t",   "\a",    "\n",       "\r",
                                          "\"", "\\", "'", "\x7f", "(NUL)", "\xc3\xa9", "\xe2\x82\xac",
                                          "]]", "--", "{", "}",    "=",     ","};
    std::string s;
    for (int i = 0, n = static_cast<int>(pick(12)); i < n; ++i) {
      const std::size_t k = pick(20);
      // Entry 11 only holds the place of a NUL byte. += on a C string stops at the terminator and
      // would add nothing, so the byte goes in with push_back.
      if (k == 11)
        s.push_back('\0');
      else
        s += kPieces[k];
    }
    return s;
  }

  std::string title() {
    // Stays within the 120 bytes a title may have: 9 here plus at most 49 letters of two bytes
    // makes 107.
    std::string s = "Leveling ";
    for (int i = 0, n = static_cast<int>(pick(50)); i < n; ++i) s += pick(4) ? "x" : "\xc3\xa9";
    return s;
  }

  double whole() {
    switch (pick(5)) {
      // The two ends of the range the canonical form accepts; one step further, 2147483648, is
      // refused.
      case 0: return 2147483647.0;
      case 1: return -2147483647.0;
      case 2: return 0;
      default: return static_cast<double>(static_cast<long>(pick(2000000)) - 1000000);
    }
  }

  // depth is 0 for a plan's extra field. From 8 on only the three scalar cases can be drawn, so
  // the deepest value sits 11 levels below the file table, where 12 are allowed. The cut also ends
  // the recursion: a value has (3.5 + 4 + 4) / 6, about 1.9, children on average, so growth would
  // not die out by itself.
  Value scalar_or_table(int depth) {
    // Kept within the depth the file's own check allows (the file table and
    // its list of plans are two levels above each plan).
    switch (pick(depth >= 8 ? 3 : 6)) {
      case 0: return Value(text());
      case 1: return Value(whole());
      case 2: return Value(pick(2) == 1);
      case 3: {
        std::vector<Value> items;
        for (int i = 0, n = static_cast<int>(pick(8)); i < n; ++i) items.push_back(scalar_or_table(depth + 1));
        return list(std::move(items));
      }
      default: {
        qv::Table t;
        for (int i = 0, n = static_cast<int>(pick(9)); i < n; ++i) t.set(text(), scalar_or_table(depth + 1));
        return qv::table_value(std::move(t));
      }
    }
  }

  Value step(const std::string& type) {
    static const char* const kKinds[] = {"quest", "place", "item", "talent", "recipe", "stop"};
    static const char* const kActions[] = {"accept", "complete", "turnin"};
    // A spec plan accepts talent steps only, so the kind is not left to chance there.
    const std::string kind = type == "spec" ? "talent" : kKinds[pick(6)];
    qv::Table target;
    target.set("kind", kind);
    // The sum is done in double and ranges from 1 to 2147483647, the largest whole number the file
    // may hold.
    if (kind == "quest" || kind == "talent") target.set("id", 1 + static_cast<double>(pick(2147483647)));
    if (kind == "quest") target.set("action", kActions[pick(3)]);
    if (kind == "place") {
      target.set("x", whole());
      target.set("note", text());
    }
    qv::Table s;
    s.set("target", qv::table_value(std::move(target)));
    if (pick(4) == 0) {
      qv::Table when;
      when.set("minLevel", 1 + static_cast<double>(pick(60)));
      if (pick(2)) when.set("haveItem", tbl({{"id", 1 + static_cast<double>(pick(100000))}, {"count", 2}}));
      s.set("when", qv::table_value(std::move(when)));
    }
    if (pick(8) == 0) s.set("text", text());
    return qv::table_value(std::move(s));
  }

  std::mt19937 rng_;
};

// Reads the text with the general parser, not plans_from_text, so the caller can compare the whole
// file table, checksum included. ASSERT macros work only in void functions, hence ADD_FAILURE and
// an empty Value on failure.
Value parse_whole_file(const std::string& text) {
  qv::ParseOutcome parsed = qv::parse_saved_variables(text);
  if (!parsed.file) {
    ADD_FAILURE() << "not readable: " << parsed.error->message << " at " << parsed.error->offset;
    return Value();
  }
  EXPECT_EQ(parsed.file->assignments.size(), 1u);
  return parsed.file->assignments.at(0).value;
}

// A failed ASSERT leaves only this helper, so a loop in the calling test goes on with its next
// seed.
void expect_round_trip(const std::vector<Value>& plans) {
  const Value file = qv::make_plan_file(plans, "2024-03-05_14-07-09");
  // The input must be valid first, with its checksum required; otherwise a later mismatch could
  // come from a bad plan and not from writing or reading.
  ASSERT_EQ(qv::validate_plan_file(file, nullptr, true), std::vector<qv::PlanProblem>{});
  const std::string text = qv::plans_file_text(file);

  std::string err;
  auto back = qv::plans_from_text(text, &err);
  ASSERT_TRUE(back.has_value()) << err;
  ASSERT_EQ(back->size(), plans.size());
  for (std::size_t i = 0; i < plans.size(); ++i) EXPECT_TRUE(qv::equal((*back)[i], plans[i])) << "plan " << i + 1;

  const Value whole = parse_whole_file(text);
  EXPECT_TRUE(qv::equal(whole, file));
  EXPECT_TRUE(qv::validate_plan_file(whole, nullptr, true).empty());
  // The reader keeps the file's order, so writing again gives the same bytes.
  EXPECT_EQ(qv::plans_file_text(whole), text);
}

// The in-game side, in Debian's Lua 5.1: load the file, rebuild the canonical
// text of the table without "checksum", sum it, compare with "checksum".
const char* kLuaCheck = R"LUA(
local path = arg[1]
dofile(path)
local f = DovraneSuitePlans
assert(type(f) == "table", "no table")
local function canon(v, depth, out)
  assert(depth < 13, "too deep")
  local t = type(v)
  if t == "boolean" then out[#out + 1] = v and "t" or "f"
  elseif t == "number" then
    assert(v == math.floor(v) and math.abs(v) <= 2147483647, "number")
    out[#out + 1] = string.format("n%d;", v)
  elseif t == "string" then out[#out + 1] = "s" .. #v .. ":" .. v
  elseif t == "table" then
    local n = 0
    for _ in pairs(v) do n = n + 1 end
    if n == 0 then out[#out + 1] = "[]" return end
    local islist = true
    for k in pairs(v) do
      if type(k) ~= "number" or k < 1 or k > n or k ~= math.floor(k) then islist = false break end
    end
    if islist then
      out[#out + 1] = "["
      for i = 1, n do canon(v[i], depth + 1, out) end
      out[#out + 1] = "]"
    else
      local keys = {}
      for k in pairs(v) do assert(type(k) == "string", "mixed") keys[#keys + 1] = k end
      table.sort(keys)
      out[#out + 1] = "{"
      for _, k in ipairs(keys) do
        out[#out + 1] = "s" .. #k .. ":" .. k
        canon(v[k], depth + 1, out)
      end
      out[#out + 1] = "}"
    end
  else error("kind " .. t) end
end
local copy = {}
for k, v in pairs(f) do if k ~= "checksum" then copy[k] = v end end
local out = {}
canon(copy, 0, out)
local s = table.concat(out)
local a, b, h = 1, 0, 5381
for i = 1, #s do
  local c = string.byte(s, i)
  a = (a + c) % 65521
  b = (b + a) % 65521
  h = (h * 33 + c) % 4294967296
end
local sum = string.format("%04x%04x%04x%04x", b, a, math.floor(h / 65536), h % 65536)
assert(sum == f.checksum, "check " .. sum .. " ~= " .. tostring(f.checksum))
print("ok " .. #f.plans .. " " .. #s)
)LUA";

const char* kLua = "/usr/bin/lua5.1";

// Returns what the script printed. A nonzero status is put in front of the output, so a failed run
// can never match the "ok" text the callers expect.
std::string run_lua_check(const kivtest::TempDir& dir, const std::string& text) {
  const std::string plans = dir.write("Plans.lua", text);
  const std::string script = dir.write("check.lua", kLuaCheck);
  const std::string out = dir.sub("out.txt");
  // Lua 5.1 compares strings by locale, and the C locale keeps the script's sorted keys in byte
  // order. 2>&1 sends Lua's error message to the same file, so it shows up in the test failure.
  const std::string cmd = std::string("LC_ALL=C ") + kLua + " '" + script + "' '" + plans + "' > '" + out + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string result = kivtest::TempDir::read(out);
  if (rc != 0) result = "exit " + std::to_string(rc) + ": " + result;
  return result;
}

}  // namespace

TEST(PlanRoundTrip, GeneratedPlansSurviveTextAndParse) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    PlanGenerator gen(seed);
    std::mt19937 sizes(seed);
    std::vector<Value> plans;
    // Gives 0 to 40 plans, from the empty file up to the largest number a file may hold.
    const int count = static_cast<int>(sizes() % 41);
    for (int i = 0; i < count; ++i) plans.push_back(gen.plan(i, 1 + sizes() % 30));
    expect_round_trip(plans);
  }
}

// Both limits at once: 40 plans is the most a file may hold and 400 steps the most a plan may
// have.
TEST(PlanRoundTrip, FullFileOfFortyPlansOf400Steps) {
  PlanGenerator gen(99);
  std::vector<Value> plans;
  for (int i = 0; i < 40; ++i) plans.push_back(gen.plan(i, 400));
  expect_round_trip(plans);
}

TEST(PlanRoundTrip, WrittenTextLoadsInLua51) {
  if (access(kLua, X_OK) != 0) GTEST_SKIP() << "lua5.1 is not installed";
  kivtest::TempDir dir;
  // The script prints the number of plans and then the length of the canonical text, so a field
  // added to the file table changes the 35.
  EXPECT_EQ(run_lua_check(dir, qv::plans_file_text(qv::make_plan_file({}, ""))), "ok 0 35\n");

  PlanGenerator gen(7);
  std::vector<Value> plans;
  // The first plan has the full 400 steps, the others 1 to 60: plan 10 gets 1 + 70 % 60 = 11.
  for (int i = 0; i < 40; ++i) plans.push_back(gen.plan(i, i == 0 ? 400 : 1 + i * 7 % 60));
  const std::string text = qv::plans_file_text(qv::make_plan_file(plans, "2024-03-05_14-07-09"));
  const std::string result = run_lua_check(dir, text);
  // Only the plan count is pinned, since the length after it depends on the generated content.
  EXPECT_EQ(result.substr(0, 6), "ok 40 ") << result;
}

TEST(PlanRoundTrip, ReaderRefusals) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"DovraneSuitePlans = f()", "the file is not plain data: "},
      {"", "the file does not hold exactly one DovraneSuitePlans table"},
      {"DovraneSuitePlans = 1", "the file does not hold exactly one DovraneSuitePlans table"},
      {"Other = { plans = {} }", "the file does not hold exactly one DovraneSuitePlans table"},
      {"DovraneSuitePlans = { plans = {} }\nX = 1", "the file does not hold exactly one DovraneSuitePlans table"},
      {"DovraneSuitePlans = { }", "the file has no list of plans"},
      {"DovraneSuitePlans = { plans = 5 }", "the file has no list of plans"},
      {"DovraneSuitePlans = { plans = { [1] = {}, [3] = {} } }", "the file has no list of plans"},
      {"DovraneSuitePlans = { plans = { a = {} } }", "the file has no list of plans"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string err;
    EXPECT_FALSE(qv::plans_from_text(c.text, &err).has_value());
    // Compares only the beginning, because the "not plain data" message goes on with details after
    // its colon.
    EXPECT_EQ(err.substr(0, std::string(c.error).size()), c.error);
    // The error pointer is optional, and the refusal must be the same without it.
    EXPECT_FALSE(qv::plans_from_text(c.text).has_value());
  }
  // Plans are returned in key order whatever the file's order; nothing else
  // is checked here.
  auto plans = qv::plans_from_text("DovraneSuitePlans = { format = 9, plans = { [2] = \"b\", [1] = 7 } }");
  ASSERT_TRUE(plans.has_value());
  ASSERT_EQ(plans->size(), 2u);
  EXPECT_EQ((*plans)[0].as_number(), 7);
  EXPECT_EQ((*plans)[1].as_string(), "b");
  EXPECT_TRUE(qv::plans_from_text("DovraneSuitePlans = { plans = {} }").value().empty());
}
