/*
 * Writes plan files as Lua text, computes their checksum and reads their plans back.
 * make_plan_file builds the file table and seals it with plan_checksum, which runs plan_sum over a
 * canonical text that does not depend on how entries are stored. plans_file_text then lays the
 * table out for the disk, keeping the stored entry order for named keys. The canonical text and
 * the file text are separate forms: changing the layout leaves the checksum alone, while changing
 * canonical changes the sum of existing files.
 */
#include "plans/plan_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/lua_reader.h"
#include "core/lua_writer.h"

namespace qv {

namespace {

// The outermost value has depth 0, so the deepest one that passes, scalar or table, is at depth
// 12.
constexpr int kMaxDepth = 13;                 // a value this deep or deeper fails
constexpr double kMaxWhole = 2147483647.0;    // largest magnitude of a number
constexpr std::size_t kInlineMax = 96;        // longest inline table text
constexpr std::size_t kInlineMaxEntries = 6;  // most entries of an inline table

const char* const kTooDeep = "the table is nested too deep";
const char* const kMissing = "a value is missing";
const char* const kNotWhole = "a number is not a whole number in range";
const char* const kMixed = "a table mixes a list with names";

// Positions of the entries in key order 1..n when the table is a list.
bool list_order(const Table& t, std::vector<std::size_t>* order) {
  const auto& es = t.entries();
  const std::size_t n = es.size();
  // order may be null when only the yes or no is wanted, as in plan_is_list.
  if (order) order->assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& k = es[i].key;
    if (!k.is_number()) return false;
    const double d = k.as_number();
    // Written as a negated range so that NaN fails too, and tested before the cast below turns d
    // into an index. Entries stored under keys 2, 1 give the order {1, 0}. An empty table never
    // gets here and counts as a list.
    if (!(d >= 1.0 && d <= static_cast<double>(n)) || d != std::floor(d)) return false;
    // Table keys are distinct, so n keys within 1..n are each present once.
    if (order) (*order)[static_cast<std::size_t>(d) - 1] = i;
  }
  return true;
}

void append_decimal(std::string& out, long long v) {
  char buf[32];
  // 32 bytes are enough: a 64-bit number takes at most 20 characters with its sign.
  int len = std::snprintf(buf, sizeof buf, "%lld", v);
  out.append(buf, static_cast<std::size_t>(len));
}

// Appends a form in which each value shows where it ends: numbers end in ";", strings carry their
// byte count, tables have brackets. The list 5, true gives "[n5;t]" and the table a = 1 gives
// "{s1:an1;}". On failure err is set and out is left with a partial text, so the caller must drop
// it.
bool canonical(const Value& v, int depth, std::string& out, const char*& err) {
  if (depth >= kMaxDepth) {
    err = kTooDeep;
    return false;
  }
  switch (v.kind()) {
    case Value::Kind::Nil: err = kMissing; return false;
    case Value::Kind::Boolean: out.push_back(v.as_bool() ? 't' : 'f'); return true;
    case Value::Kind::Number: {
      const double d = v.as_number();
      // An infinity equals its own floor and is caught by the second test.
      if (d != std::floor(d) || std::fabs(d) > kMaxWhole) {  // NaN fails the first test
        err = kNotWhole;
        return false;
      }
      out.push_back('n');
      // Going through an integer makes negative zero read "n0;", the same as zero.
      append_decimal(out, static_cast<long long>(d));
      out.push_back(';');
      return true;
    }
    case Value::Kind::String: {
      const std::string_view s = v.as_string();
      out.push_back('s');
      append_decimal(out, static_cast<long long>(s.size()));
      out.push_back(':');
      out += s;
      return true;
    }
    case Value::Kind::Table: break;
  }
  const Table& t = v.as_table();
  const auto& es = t.entries();
  // An empty table could be a list or a set of names; it has this one form for both.
  if (es.empty()) {
    out += "[]";
    return true;
  }
  std::vector<std::size_t> order;
  // List items go in key order and without their keys, since their places already tell them.
  if (list_order(t, &order)) {
    out.push_back('[');
    for (std::size_t pos : order)
      if (!canonical(es[pos].value, depth + 1, out, err)) return false;
    out.push_back(']');
    return true;
  }
  std::vector<const Table::Entry*> named;
  named.reserve(es.size());
  for (const auto& e : es) {
    // Number keys with a gap, such as 1 and 3, are no list and end up here as well.
    if (!e.key.is_string()) {
      err = kMixed;
      return false;
    }
    named.push_back(&e);
  }
  // Sorting makes two tables with the same entries in a different order give the same text, and so
  // the same checksum.
  std::sort(named.begin(), named.end(), [](const Table::Entry* a, const Table::Entry* b) {
    return a->key.as_string() < b->key.as_string();  // byte-wise, unsigned
  });
  out.push_back('{');
  for (const Table::Entry* e : named) {
    const std::string_view k = e->key.as_string();
    out.push_back('s');
    append_decimal(out, static_cast<long long>(k.size()));
    out.push_back(':');
    out += k;
    if (!canonical(e->value, depth + 1, out, err)) return false;
  }
  out.push_back('}');
  return true;
}

// ---- text writer ----------------------------------------------------------

bool is_reserved(std::string_view s) {
  // Lua takes none of these as a bare key, so append_key writes such a name as ["end"].
  static const char* const kWords[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                       "for", "function", "if",     "in",   "local",  "nil",   "not",
                                       "or",  "repeat",   "return", "then", "true",   "until", "while"};
  for (const char* w : kWords)
    if (s == w) return true;
  return false;
}

// The digits of the whole part of a number. Validated plans hold only whole
// numbers within 32 bits; anything else is still written as readable text
// (not-finite numbers as nil), and the read-back check of the writer catches
// the difference.
void append_whole(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "nil";
    return;
  }
  double w = std::trunc(d);
  // Also catches negative zero and fractions such as -0.5, which would otherwise print as "-0".
  if (w == 0) {
    out.push_back('0');
    return;
  }
  // The largest double has 309 digits before the point, so it fits with its sign.
  char buf[400];
  int len = std::snprintf(buf, sizeof buf, "%.0f", w);
  out.append(buf, static_cast<std::size_t>(len));
}

void append_scalar(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Nil: out += "nil"; break;
    case Value::Kind::Boolean: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::Number: append_whole(out, v.as_number()); break;
    case Value::Kind::String: append_lua_quoted(out, v.as_string()); break;
    // Writes nothing for a table; append_inline and append_value deal with tables before they call
    // this.
    case Value::Kind::Table: break;
  }
}

void append_key(std::string& out, const Value& k) {
  if (k.is_string()) {
    const std::string_view s = k.as_string();
    if (is_identifier(s) && !is_reserved(s)) {
      out += s;
    } else {
      out.push_back('[');
      append_lua_quoted(out, s);
      out.push_back(']');
    }
    return;
  }
  out.push_back('[');
  append_scalar(out, k);  // numbers; booleans never reach here from a valid plan
  out.push_back(']');
}

// Tries to put the value on one line. On false, out already holds part of the text, so the caller
// must pass a scratch string.
bool append_inline(std::string& out, const Value& v, int level) {
  if (!v.is_table()) {
    append_scalar(out, v);
    return true;
  }
  const Table& t = v.as_table();
  const auto& es = t.entries();
  // Comes before the level test, so an empty table fits inline at any level.
  if (es.empty()) {
    out += "{}";
    return true;
  }
  // The outer table is level 0 and a table within it level 1; a filled table inside that one rules
  // out the single line. So { a = { b = {} } } fits, but not with an item in the innermost table.
  if (level >= 2 || es.size() > kInlineMaxEntries) return false;
  std::vector<std::size_t> order;
  const bool list = list_order(t, &order);
  out += "{ ";
  for (std::size_t i = 0; i < es.size(); ++i) {
    if (i) out += ", ";
    if (list) {
      if (!append_inline(out, es[order[i]].value, level + 1)) return false;
    } else {
      append_key(out, es[i].key);
      out += " = ";
      if (!append_inline(out, es[i].value, level + 1)) return false;
    }
  }
  out += " }";
  return true;
}

void append_value(std::string& out, const Value& v, int indent) {
  if (!v.is_table()) {
    append_scalar(out, v);
    return;
  }
  // The file table, at indent 0, is spread over lines even when it is short; one line is tried
  // from the next level down.
  if (indent >= 1) {
    std::string line;
    // The length covers the table's own text alone, not the tabs or the key before it.
    if (append_inline(line, v, 0) && line.size() <= kInlineMax) {
      out += line;
      return;
    }
  }
  const Table& t = v.as_table();
  const auto& es = t.entries();
  if (es.empty()) {
    out += "{}";
    return;
  }
  std::vector<std::size_t> order;
  const bool list = list_order(t, &order);
  out += "{\n";
  for (std::size_t i = 0; i < es.size(); ++i) {
    const Table::Entry& e = list ? es[order[i]] : es[i];
    out.append(static_cast<std::size_t>(indent) + 1, '\t');
    if (!list) {
      append_key(out, e.key);
      out += " = ";
    }
    append_value(out, e.value, indent + 1);
    // The comma follows the last entry too, which Lua allows.
    out += ",\n";
  }
  out.append(static_cast<std::size_t>(indent), '\t');
  out.push_back('}');
}

}  // namespace

bool plan_is_list(const Table& table) { return list_order(table, nullptr); }

// Value 0 gives "era" and any other value "forever"; plan_game in plan.cpp turns the words back
// into flavors.
std::string plan_flavor_word(Flavor flavor) { return static_cast<int>(flavor) == 0 ? "era" : "forever"; }

// error may be null and is written only on failure.
std::optional<std::string> plan_canonical(const Value& value, std::string* error) {
  std::string out;
  const char* err = nullptr;
  if (!canonical(value, 0, out, err)) {
    if (error) *error = err;
    return std::nullopt;
  }
  return out;
}

// Joins two sums modulo 65521, as in Adler-32, with a hash that multiplies by 33 and wraps at 32
// bits. The 16 lowercase hex digits are b, a, then the high and low halves of h. For the single
// byte "a" (97), a and b are both 98 and h is 5381 * 33 + 97 = 177670, giving "006200620002b606".
std::string plan_sum(std::string_view bytes) {
  std::uint32_t a = 1, b = 0, h = 5381;
  // Unsigned, so a byte above 127 adds 128 to 255 and not a negative number.
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
    h = h * 33u + c;
  }
  // Sixteen digits and the closing zero; a and b stay below 65521, so four digits hold each.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%04x%04x%04x%04x", static_cast<unsigned>(b), static_cast<unsigned>(a),
                static_cast<unsigned>(h >> 16), static_cast<unsigned>(h & 0xFFFFu));
  return std::string(buf, 16);
}

std::optional<std::string> plan_checksum(const Value& file, std::string* error) {
  if (!file.is_table()) {
    if (error) *error = "not a table";
    return std::nullopt;
  }
  // The sum cannot cover itself, so the outer "checksum" is left out and a file gives the same
  // result with or without it. A key of that name deeper down still counts.
  std::vector<Table::Entry> kept;
  kept.reserve(file.as_table().size());
  for (const auto& e : file.as_table().entries())
    if (!(e.key.is_string() && e.key.as_string() == "checksum")) kept.push_back(e);
  Value copy = table_value(Table::from_entries(std::move(kept)));
  auto text = plan_canonical(copy, error);
  if (!text) return std::nullopt;
  return plan_sum(*text);
}

Value make_plan_file(const std::vector<Value>& plans, std::string_view stamp) {
  Table list;
  list.reserve(plans.size());
  // Lua lists start at 1, so plan 0 of the vector goes under key 1.
  for (std::size_t i = 0; i < plans.size(); ++i) list.set(Value(static_cast<double>(i + 1)), plans[i]);
  Table file;
  file.set("format", 1);
  file.set("stamp", Value(stamp));
  file.set("plans", table_value(std::move(list)));
  Value v = table_value(std::move(file));
  // Plans without a canonical form give an empty checksum and no error here, so a caller has to
  // check the result before it is written.
  std::string sum = plan_checksum(v).value_or(std::string());
  Table with_sum(v.as_table());
  with_sum.set("checksum", Value(std::move(sum)));
  return table_value(std::move(with_sum));
}

std::string plans_file_text(const Value& file) {
  std::string out;
  out += "-- Dovrane Suite plan data. It is written outside the game; the game never writes it.\n";
  out +=
      "-- Do not change it by hand: the check at the end would no longer match and the game would "
      "take no plan from it.\n";
  out += "DovraneSuitePlans = ";
  // Indent 0 makes this the outer table, directly after the name it is assigned to.
  append_value(out, file, 0);
  out.push_back('\n');
  return out;
}

// Looks at the shape alone: one assignment of the right name with a list of plans in it. The
// checksum, the stamp and the plan rules are left to the caller. An empty list gives an empty
// vector, not a failure.
std::optional<std::vector<Value>> plans_from_text(std::string_view text, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<std::vector<Value>> {
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  ParseLimits limits;
  limits.max_values = 2000000;
  limits.max_string_bytes = 1048576;
  limits.max_table_entries = 1000000;
  ParseOutcome parsed = parse_saved_variables(text, limits);
  if (!parsed.file)
    return fail("the file is not plain data: " + (parsed.error ? parsed.error->message : std::string()));
  const auto& as = parsed.file->assignments;
  if (as.size() != 1 || as[0].name != "DovraneSuitePlans" || !as[0].value.is_table())
    return fail("the file does not hold exactly one DovraneSuitePlans table");
  const Value* plans = as[0].value.as_table().find("plans");
  if (!plans || !plans->is_table() || !plan_is_list(plans->as_table())) return fail("the file has no list of plans");
  const Table& list = plans->as_table();
  std::vector<Value> out;
  out.reserve(list.size());
  // plan_is_list has shown that keys 1 to n are all present, so find cannot return null here.
  for (std::size_t i = 1; i <= list.size(); ++i) out.push_back(*list.find(static_cast<double>(i)));
  return out;
}

// Works on a copy, so the given plan is unchanged and its old checksum or file is not touched. A
// value that is no table starts from an empty one.
Value plan_with(const Value& plan, std::string_view key, std::string_view text) {
  Table t = plan.is_table() ? Table(plan.as_table()) : Table();
  t.set(Value(key), Value(text));
  return table_value(std::move(t));
}

// An absent key, a value that is no string and an empty string all give the same empty result.
std::string plan_text_field(const Value& plan, std::string_view key) {
  if (!plan.is_table()) return std::string();
  const Value* v = plan.as_table().find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace qv
