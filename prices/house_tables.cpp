/*
 * Turns the price server's JSON answers into checked house records. Both public readers follow the
 * same path: a size check, the format check, then read_price_house for the house fields. They
 * differ in how they treat a fault: in a house list a broken house costs only itself, while in a
 * house table any broken row or field refuses the whole table. For a table the rows are read
 * first, because the place where their array closes is needed to cut it out before the remaining
 * text is parsed.
 */
#include "prices/house_tables.h"

#include <cmath>
#include <unordered_set>

#include "core/json.h"
#include "prices/price_checks.h"

namespace qv {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_blanks(std::string_view text, std::size_t& pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
}

// Both bounds are inclusive. Null gives false, so callers can pass the result of find() directly
// and may dereference the pointer once this returned true.
bool whole_in(const Value* v, double lo, double hi) {
  if (!v || !v->is_number()) return false;
  const double n = v->as_number();
  return std::isfinite(n) && n == std::floor(n) && n >= lo && n <= hi;
}

// A table whose keys are all numbers (what the JSON reader makes of an array).
bool is_array(const Value& v) {
  // An empty table passes, since it has no key to object to; that is how an empty realm or ruleset
  // list is accepted.
  if (!v.is_table()) return false;
  for (const auto& e : v.as_table().entries())
    if (!e.key.is_number()) return false;
  return true;
}

// The length is counted in bytes, not characters. The loop uses unsigned char because bytes above
// 0x7F, as in UTF-8 names, would be negative in a signed char and fail the 0x20 test.
bool realm_name_ok(const Value& v) {
  if (!v.is_string()) return false;
  const std::string_view s = v.as_string();
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool format_is_one(const Table& t) { return whole_in(t.find("format"), 1, 1); }

// Inclusive lowest and highest value per column, in the order of PriceItemRow. The largest has 14
// digits, within the 15 that read_whole_number takes, so a slightly too large value is reported as
// out of range and not as malformed.
constexpr std::int64_t kRowLimits[4][2] = {
    {1, 10000000}, {1, 10000000000000LL}, {1, 10000000000000LL}, {1, 1000000000}};

}  // namespace

// Fills out field by field and stops at the first broken rule, so on false the caller must drop
// out. Both lists are cleared before filling, so an object used before keeps no old entries.
bool read_price_house(const Value& house, PriceHouseInfo& out) {
  if (!house.is_table()) return false;
  const Table& t = house.as_table();
  const Value* id = t.find("id");
  const Value* faction = t.find("faction");
  out.id = id && id->is_string() ? std::string(id->as_string()) : std::string();
  out.faction = faction && faction->is_string() ? std::string(faction->as_string()) : std::string();
  if (!price_house_id_valid(out.id) || !price_faction_valid(out.faction)) return false;
  const Value* updated = t.find("updated");
  if (!whole_in(updated, 1, 1e11)) return false;
  out.updated = updated->as_number();
  const Value* realms = t.find("realms");
  if (!realms || !is_array(*realms) || realms->as_table().size() > 64) return false;
  out.realms.clear();
  for (const auto& e : realms->as_table().entries()) {
    if (!realm_name_ok(e.value)) return false;
    out.realms.emplace_back(e.value.as_string());
  }
  out.rulesets.clear();
  const Value* rulesets = t.find("rulesets");
  // Rulesets are optional, unlike realms: a missing or non-table value leaves the list empty, but
  // a table with a bad entry refuses the house.
  if (rulesets && rulesets->is_table()) {
    if (!is_array(*rulesets) || rulesets->as_table().size() > 64) return false;
    for (const auto& e : rulesets->as_table().entries()) {
      if (!whole_in(&e.value, 1, 999999)) return false;
      out.rulesets.push_back(static_cast<int>(e.value.as_number()));
    }
  }
  return true;
}

// Stops at the first non-digit and leaves it to the caller: "12.5" yields 12 with pos at the dot,
// and the row reader then fails for want of a comma or bracket. A lone "0" is read, "07" is
// refused. On failure out is unchanged, though pos may have moved.
bool read_whole_number(std::string_view text, std::size_t& pos, std::int64_t& out) {
  skip_blanks(text, pos);
  std::size_t start = pos;
  std::int64_t n = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // A sixteenth digit is refused before it is added, which keeps n below 10^15 and the
    // multiplication clear of overflow.
    if (pos - start == 15) return false;
    n = n * 10 + (text[pos] - '0');
    ++pos;
  }
  const std::size_t digits = pos - start;
  if (digits == 0) return false;
  if (digits > 1 && text[start] == '0') return false;
  out = n;
  return true;
}

std::optional<std::vector<PriceHouseInfo>> houses_from_answer(std::string_view answer, std::string* error) {
  std::optional<std::vector<PriceHouseInfo>> result;
  if (answer.empty() || answer.size() > kHouseListMaxBytes)
    return fail_with_error(result, error, "the list of houses is empty or too big");
  std::optional<Value> doc = from_json(answer);
  if (!doc || !doc->is_table()) return fail_with_error(result, error, "the list of houses is not JSON");
  const Table& top = doc->as_table();
  if (!format_is_one(top)) return fail_with_error(result, error, "the list of houses has another format");
  const Value* houses = top.find("houses");
  if (!houses || !houses->is_table()) return fail_with_error(result, error, "the answer has no list of houses");
  const Table& list = houses->as_table();
  if (list.size() > kHouseListMaxHouses) return fail_with_error(result, error, "the list of houses is too long");
  std::vector<PriceHouseInfo> out;
  std::unordered_set<std::string> seen;
  for (const auto& e : list.entries()) {
    if (!e.key.is_number()) return fail_with_error(result, error, "the houses are not a list");
    PriceHouseInfo h;
    if (!read_price_house(e.value, h)) continue;
    // The id is noted only after the house passed its checks, so a broken entry does not block a
    // later good one with the same id.
    if (!seen.insert(h.id).second) continue;
    out.push_back(std::move(h));
  }
  result = std::move(out);
  return result;
}

namespace {

// Where the items array opens: after a key "items" of the top-level object
// followed by ":" and "[". Other brackets only change the depth; strings are
// skipped. npos when there is none (or a string is not closed).
std::size_t find_items_array(std::string_view answer) {
  // Depth 1 means directly inside the outermost bracket, so an "items" key in a nested object, at
  // depth 2, is passed over. Strings are consumed whole because a bracket inside one would upset
  // the depth.
  const std::size_t n = answer.size();
  int depth = 0;
  std::size_t pos = 0;
  while (pos < n) {
    const char c = answer[pos];
    if (c == '{' || c == '[') {
      ++depth;
      ++pos;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos;
    } else if (c == '"') {
      const std::size_t start = pos + 1;
      std::size_t q = start;
      bool closed = false;
      while (q < n) {
        const char d = answer[q];
        if (d == '\\') {
          // Skips the escaped character too, so \" does not end the string. This may step past the
          // end of the text; the loop then stops with closed still false.
          q += 2;
          continue;
        }
        if (d == '"') {
          closed = true;
          break;
        }
        ++q;
      }
      if (!closed) return std::string_view::npos;
      const std::string_view content = answer.substr(start, q - start);
      // Moved past the string before the key test, so the scan goes on from here when "items"
      // turns out to be a value or holds no array.
      pos = q + 1;
      if (depth == 1 && content == "items") {
        std::size_t k = pos;
        skip_blanks(answer, k);
        if (k < n && answer[k] == ':') {
          ++k;
          skip_blanks(answer, k);
          if (k < n && answer[k] == '[') return k;
        }
      }
    } else {
      ++pos;
    }
  }
  return std::string_view::npos;
}

// One row "[id, a, b, c]" at pos, checked against the limits; pos ends past
// it. Null, or what is wrong with it.
const char* read_item_row(std::string_view answer, std::size_t& pos, PriceItemRow& row) {
  const std::size_t n = answer.size();
  const char* const kNotFour = "an item is not four whole numbers";
  skip_blanks(answer, pos);
  if (pos >= n || answer[pos] != '[') return kNotFour;
  ++pos;
  row = PriceItemRow{};
  for (int col = 0; col < 4; ++col) {
    if (col > 0) {
      skip_blanks(answer, pos);
      if (pos >= n || answer[pos] != ',') return kNotFour;
      ++pos;
    }
    if (!read_whole_number(answer, pos, row[col])) return kNotFour;
  }
  skip_blanks(answer, pos);
  if (pos >= n || answer[pos] != ']') return kNotFour;
  ++pos;
  // Limits are checked only once the row has closed properly, so a fifth number is reported as a
  // malformed row, whatever the values.
  for (int col = 0; col < 4; ++col)
    if (row[col] < kRowLimits[col][0] || row[col] > kRowLimits[col][1]) return "an item is out of range";
  return nullptr;
}

// The rows of the items array opening at `open`, straight from the text;
// `close` is where the array closes. Null, or what is wrong with them.
const char* read_item_rows(std::string_view answer, std::size_t open, std::vector<PriceItemRow>& rows,
                           std::size_t& close) {
  const std::size_t n = answer.size();
  std::size_t pos = open + 1;
  skip_blanks(answer, pos);
  if (pos < n && answer[pos] == ']') {
    close = pos;
    return nullptr;
  }
  // Zero works as the start because kRowLimits puts every id at 1 or more.
  std::int64_t previous = 0;
  for (;;) {
    PriceItemRow row{};
    if (const char* wrong = read_item_row(answer, pos, row)) return wrong;
    // Strictly rising order also rules out duplicates: ids 5, 5 fail just as 5, 4 do.
    if (row[0] <= previous) return "the items are not in id order";
    previous = row[0];
    rows.push_back(row);
    if (rows.size() > kHouseTableMaxRows) return "too many items";
    skip_blanks(answer, pos);
    if (pos >= n) return "the item list is not closed";
    // After a comma the loop demands another row, so a trailing comma before the closing bracket
    // is refused.
    if (answer[pos] == ',') {
      ++pos;
      continue;
    }
    if (answer[pos] != ']') return "the item list is not closed";
    close = pos;
    return nullptr;
  }
}

}  // namespace

std::optional<PriceHouseTable> house_from_answer(std::string_view answer, std::string_view expected_id,
                                                 std::string* error) {
  std::optional<PriceHouseTable> result;
  if (answer.empty() || answer.size() > kHouseTableMaxBytes)
    return fail_with_error(result, error, "the house table is empty or too big");
  const std::size_t open = find_items_array(answer);
  if (open == std::string_view::npos) return fail_with_error(result, error, "the house table has no items");
  std::vector<PriceItemRow> rows;
  std::size_t close = std::string_view::npos;
  if (const char* wrong = read_item_rows(answer, open, rows, close)) return fail_with_error(result, error, wrong);

  // The rest of the document, with the items replaced by "[]".
  const std::size_t n = answer.size();
  std::string rest;
  // The text before the array, two bytes for "[]", and the text after it. With 100 bytes and the
  // array at 40 to 89, that is 40 + 2 + 10 = 52.
  rest.reserve(open + 2 + (n - close - 1));
  rest.append(answer.substr(0, open));
  rest += "[]";
  rest.append(answer.substr(close + 1));
  std::optional<Value> doc = from_json(rest);
  if (!doc || !doc->is_table()) return fail_with_error(result, error, "the house table is not JSON");
  if (!format_is_one(doc->as_table())) return fail_with_error(result, error, "the house table has another format");
  PriceHouseTable table;
  // Fills the house fields that the table inherits from PriceHouseInfo; the rows are moved in only
  // after the id matches the one asked for.
  if (!read_price_house(*doc, table)) return fail_with_error(result, error, "the house table's details are not valid");
  if (table.id != expected_id) return fail_with_error(result, error, "the server sent another house");
  table.items = std::move(rows);
  result = std::move(table);
  return result;
}

}  // namespace qv
