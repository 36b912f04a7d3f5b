/*
 * Checks and reads server answers: the list of houses, a house's summary, an item's history and
 * the item catalog. The long arrays of the last three are found by find_top_array and scanned
 * straight from the text into records, then blank_arrays shrinks them to "[]" so that the general
 * JSON reader sees only the small remainder. The list of houses goes through that reader whole. A
 * bad row or required field refuses the whole answer with a text in error, whereas a bad house is
 * only left out of its list.
 */
#include "market/market_answers.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "core/utf8.h"
#include "core/value.h"
#include "prices/price_checks.h"

namespace qv {

namespace {

// Upper bounds for numbers in rows: kE7 for item ids, kE11 for times, kE13 for prices, and the
// others for amounts and changes. The largest has 14 digits, so the 15-digit limit of
// scan_whole_number refuses no value in range.
constexpr std::int64_t kE7 = 10000000;
constexpr std::int64_t kE9 = 1000000000;
constexpr std::int64_t kE11 = 100000000000;
constexpr std::int64_t kE12 = 1000000000000;
constexpr std::int64_t kE13 = 10000000000000;

// These are the four characters JSON allows between tokens; others, such as a non-breaking space,
// make the scan fail.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_blanks(std::string_view t, std::size_t& pos) {
  while (pos < t.size() && blank(t[pos])) ++pos;
}

bool in(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v >= lo && v <= hi; }

// The caller names T, since it cannot be deduced from the arguments. error may be null, and it is
// written only on failure.
template <class T>
std::optional<T> fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return std::nullopt;
}

// The shape of one kind of row array.
struct RowSpec {
  int min_numbers;
  int max_numbers;  // at most kMaxRowNumbers
  std::size_t row_limit;
  std::uint64_t minus_at = 0;  // bit i: a "-" is allowed at position i
};

// The longest row in use is an item id with 64 daily values. read_rows has a buffer of exactly
// this size, so a RowSpec with a larger max_numbers would write past its end.
constexpr int kMaxRowNumbers = 65;

// Reads the row array whose "[" is at open. on_row(values, count) checks a
// row and stores it; false means out of range or out of order. Returns null
// and the position past the closing "]" in end, or the failure's text.
template <class OnRow>
const char* read_rows(std::string_view t, std::size_t open, const RowSpec& spec, OnRow&& on_row, std::size_t& end) {
  std::size_t pos = open + 1;
  std::size_t rows = 0;
  // One buffer serves all rows, so on_row must copy what it wants to keep before it returns.
  std::int64_t values[kMaxRowNumbers];
  skip_blanks(t, pos);
  if (pos < t.size() && t[pos] == ']') {
    end = pos + 1;
    return nullptr;
  }
  for (;;) {
    skip_blanks(t, pos);
    // Also refuses a comma before the closing bracket: after "[[1]," a new row must follow. An
    // empty row fails just below, where a number is required.
    if (pos >= t.size() || t[pos] != '[') return "a row is not a list of whole numbers";
    ++pos;
    int n = 0;
    for (;;) {
      // A row may hold more numbers than minus_at has bits; past them no "-" is allowed.
      const bool minus = n < 64 && ((spec.minus_at >> n) & 1u);
      if (!scan_whole_number(t, pos, values[n], minus)) return "a row is not a list of whole numbers";
      ++n;
      skip_blanks(t, pos);
      if (pos >= t.size()) return "a row is not closed";
      char c = t[pos];
      if (c == ',') {
        // Tested before the next number is read, so n stays below max_numbers whenever values[n]
        // is written. With a maximum of 3, the comma after the third number already fails.
        if (n >= spec.max_numbers) return "a row has too many numbers";
        ++pos;
        continue;
      }
      if (c == ']') {
        if (n < spec.min_numbers) return "a row has too few numbers";
        ++pos;
        break;
      }
      return "a row is not closed";
    }
    // Tested before on_row, so at most row_limit rows are ever stored, and a list of exactly
    // row_limit rows passes.
    if (rows >= spec.row_limit) return "too many rows";
    if (!on_row(static_cast<const std::int64_t*>(values), n)) return "a row is out of range or out of order";
    ++rows;
    skip_blanks(t, pos);
    if (pos >= t.size()) return "a list of rows is not closed";
    if (t[pos] == ',') {
      ++pos;
      continue;
    }
    if (t[pos] == ']') {
      end = pos + 1;
      return nullptr;
    }
    return "a list of rows is not closed";
  }
}

// A JSON number that is whole, finite and within lo..hi.
bool whole_value(const Value* v, double lo, double hi, double& out) {
  if (!v || !v->is_number()) return false;
  double d = v->as_number();
  // out is written only after all tests pass, so a default set by the caller survives a failure.
  if (!std::isfinite(d) || std::floor(d) != d || d < lo || d > hi) return false;
  out = d;
  return true;
}

bool format_is_2(const Table& t) {
  const Value* v = t.find("format");
  return v && v->is_number() && v->as_number() == 2.0;
}

// The region is optional: an absent or invalid one becomes empty text and does not refuse the
// answer.
std::string region_of(const Table& t) {
  const Value* v = t.find("region");
  if (v && v->is_string() && price_region_valid(v->as_string())) return std::string(v->as_string());
  return {};
}

// 0 means that the answer names no usable time.
double next_refresh_of(const Table& t) {
  double d = 0;
  return whole_value(t.find("nextRefresh"), 0, 1e11, d) ? d : 0;
}

// An absent or unusable window counts as 30 days, which is also the largest accepted.
int window_days_of(const Table& t) {
  double d = 0;
  return whole_value(t.find("windowDays"), 1, 30, d) ? static_cast<int>(d) : 30;
}

// The limit counts bytes, not characters. Bytes from 0x80 up pass, so UTF-8 names are kept; only
// control characters and 0x7F are refused.
bool plain_text(std::string_view s, std::size_t max_bytes) {
  if (s.size() > max_bytes) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string string_or_empty(const Table& t, std::string_view key) {
  const Value* v = t.find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The rest of an answer outside its row arrays, as a table; none when it is
// not JSON or neither an object nor an array.
std::optional<Value> read_rest(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>> spans) {
  // The arrays were looked up by key, not in the order they stand in the text. If "spark" comes
  // before "items" the spans arrive backwards, and blank_arrays would skip the earlier one and
  // leave that whole array for the JSON reader.
  std::sort(spans.begin(), spans.end());
  std::optional<Value> v = from_json(blank_arrays(text, spans));
  if (!v || !v->is_table()) return std::nullopt;
  return v;
}

}  // namespace

// Reads one number in JSON's whole-number form; pos and out change only on success. "0" passes and
// "-0" gives 0, but "07" fails, and "12.5" fails rather than stopping at 12.
bool scan_whole_number(std::string_view t, std::size_t& pos, std::int64_t& out, bool allow_minus) {
  std::size_t p = pos;
  skip_blanks(t, p);
  bool minus = false;
  if (allow_minus && p < t.size() && t[p] == '-') {
    minus = true;
    ++p;
  }
  std::size_t start = p;
  std::int64_t v = 0;
  while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
    // Fifteen digits can overflow neither the sum nor its negation, and such a value is also exact
    // as a double, which the history's times rely on.
    if (p - start == 15) return false;  // a 16th digit
    v = v * 10 + (t[p] - '0');
    ++p;
  }
  std::size_t digits = p - start;
  if (digits == 0) return false;
  if (digits > 1 && t[start] == '0') return false;
  if (p < t.size() && (t[p] == '.' || t[p] == 'e' || t[p] == 'E')) return false;
  out = minus ? -v : v;
  pos = p;
  return true;
}

// Reads one quoted string and decodes its escapes. max_bytes limits the decoded length. On failure
// pos is unchanged but out may hold a part of the text.
bool scan_json_string(std::string_view t, std::size_t& pos, std::string& out, std::size_t max_bytes) {
  std::size_t p = pos;
  skip_blanks(t, p);
  if (p >= t.size() || t[p] != '"') return false;
  ++p;
  out.clear();
  for (;;) {
    if (p >= t.size()) return false;
    unsigned char c = static_cast<unsigned char>(t[p]);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c != '\\') {
      // Copy the run of plain bytes at once.
      std::size_t run = p;
      // The run holds at least one byte, as the current one was just found to be plain, so the
      // outer loop always moves on.
      while (run < t.size()) {
        unsigned char r = static_cast<unsigned char>(t[run]);
        if (r == '"' || r == '\\' || r < 0x20) break;
        ++run;
      }
      if (out.size() + (run - p) > max_bytes) return false;
      out.append(t.data() + p, run - p);
      p = run;
      continue;
    }
    const char* const begin = t.data();
    // The decoder starts after the backslash and appends to out. The decoded length is not known
    // beforehand, so the limit is tested after this call, unlike for a plain run.
    const char* next = decode_json_escape(begin + p + 1, begin + t.size(), out);
    if (next == nullptr) return false;
    p = static_cast<std::size_t>(next - begin);
    if (out.size() > max_bytes) return false;
  }
  pos = p + 1;
  return true;
}

// Finds the "[" of a top-level array by counting brackets, without building values. In
// {"name":"items","items":[1]} the first "items" is followed by a comma, so the search goes on to
// the second. Keys are compared as written, so one spelled with escapes does not match. The text
// is not validated here; read_rest does that for what lies outside the arrays.
std::optional<std::size_t> find_top_array(std::string_view t, std::string_view key) {
  int depth = 0;
  std::size_t p = 0;
  const std::size_t n = t.size();
  while (p < n) {
    char c = t[p];
    if (c == '[' || c == '{') {
      ++depth;
      ++p;
    } else if (c == ']' || c == '}') {
      --depth;
      ++p;
    } else if (c == '"') {
      // Strings are stepped over whole so that brackets inside them do not change the depth. A
      // backslash takes the next character with it, so an escaped quote does not end the string.
      std::size_t start = p + 1;
      std::size_t q = start;
      while (q < n && t[q] != '"') q += (t[q] == '\\') ? 2 : 1;
      if (q >= n) return std::nullopt;  // a string that never ends
      p = q + 1;
      if (depth == 1 && t.substr(start, q - start) == key) {
        std::size_t r = p;
        skip_blanks(t, r);
        if (r < n && t[r] == ':') {
          ++r;
          skip_blanks(t, r);
        }
        if (r < n && t[r] == '[') return r;
      }
    } else {
      ++p;
    }
  }
  return std::nullopt;
}

// Each span runs from its "[" to just past its "]". In {"a":[1,2],"b":3} the span 5 to 10 leaves
// {"a":[],"b":3}. The spans must come in rising order.
std::string blank_arrays(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  std::string out;
  std::size_t keep = text.size();
  for (const auto& s : spans) keep -= std::min(s.second, text.size()) - std::min(s.first, s.second);
  out.reserve(keep + 2 * spans.size());
  std::size_t at = 0;
  for (const auto& [first, second] : spans) {
    // A span that overlaps an earlier one, runs past the text or is reversed is ignored, and its
    // text stays in the output.
    if (first < at || second > text.size() || first > second) continue;
    out.append(text.data() + at, first - at);
    out += "[]";
    at = second;
  }
  out.append(text.data() + at, text.size() - at);
  return out;
}

std::optional<V2Houses> v2_houses_from_answer(std::string_view text, std::string* error) {
  using R = V2Houses;
  if (text.empty() || text.size() > kV2HousesMaxBytes) return fail<R>(error, "the list of houses is empty or too big");
  std::optional<Value> doc = from_json(text);
  if (!doc || !doc->is_table()) return fail<R>(error, "the list of houses is not JSON");
  const Table& top = doc->as_table();
  if (!format_is_2(top)) return fail<R>(error, "the list of houses has another format");
  const Value* list = top.find("houses");
  if (!list || !list->is_table()) return fail<R>(error, "the answer has no list of houses");
  const Table& entries = list->as_table();
  // Bounds the list before anything is reserved or checked per house.
  if (entries.size() > 5000) return fail<R>(error, "the list of houses is too long");
  V2Houses out;
  if (!whole_value(top.find("updated"), 0, 1e11, out.updated))
    return fail<R>(error, "the list of houses does not say when it was made");
  out.next_refresh = next_refresh_of(top);
  out.region = region_of(top);
  out.houses.reserve(entries.size());
  for (const Table::Entry& e : entries.entries()) {
    // Arrays and objects both arrive as tables; a key that is not a number shows that "houses" was
    // an object, which refuses the whole answer.
    if (!e.key.is_number()) return fail<R>(error, "the houses are not a list");
    const Table* h = e.value.table_or_null();
    if (!h) continue;
    V2HouseInfo house;
    house.id = string_or_empty(*h, "id");
    house.faction = string_or_empty(*h, "faction");
    if (!price_house_id_valid(house.id) || !price_faction_valid(house.faction)) continue;
    house.name = string_or_empty(*h, "name");
    if (!plain_text(house.name, 200)) continue;
    if (!whole_value(h->find("updated"), 1, 1e11, house.updated)) continue;
    double d = 0;
    // The summary time and the counts below are optional: a missing or unusable one becomes 0 and
    // the house stays.
    house.summary_updated = whole_value(h->find("summaryUpdated"), 0, 1e11, d) ? d : 0;
    house.house_id = whole_value(h->find("houseId"), 0, 999999999, d) ? static_cast<std::int64_t>(d) : 0;
    house.item_count = whole_value(h->find("itemCount"), 0, 1e9, d) ? static_cast<std::int64_t>(d) : 0;
    house.listing_count = whole_value(h->find("listingCount"), 0, 1e12, d) ? static_cast<std::int64_t>(d) : 0;
    house.commodity_count = whole_value(h->find("commodityCount"), 0, 1e12, d) ? static_cast<std::int64_t>(d) : 0;
    // A continue inside the inner loops would only skip one ruleset or realm. The flag carries the
    // failure out, so that a single bad entry drops the whole house instead of leaving its list
    // incomplete.
    bool ok = true;
    if (const Value* rs = h->find("rulesets"); rs && rs->is_table()) {
      const Table& list_rs = rs->as_table();
      if (list_rs.size() > 64) continue;
      for (const Table::Entry& r : list_rs.entries()) {
        if (!whole_value(&r.value, 1, 999999, d)) {
          ok = false;
          break;
        }
        house.rulesets.push_back(static_cast<int>(d));
      }
    }
    if (!ok) continue;
    if (const Value* rl = h->find("realms"); rl && rl->is_table()) {
      const Table& list_rl = rl->as_table();
      if (list_rl.size() > 64) continue;
      for (const Table::Entry& r : list_rl.entries()) {
        if (!r.value.is_string() || r.value.as_string().empty() || !plain_text(r.value.as_string(), 64)) {
          ok = false;
          break;
        }
        house.realms.emplace_back(r.value.as_string());
      }
    }
    if (!ok) continue;
    // For a repeated house id the first valid entry stays and later ones are dropped.
    if (out.find(house.id)) continue;
    out.houses.push_back(std::move(house));
  }
  return out;
}

std::optional<V2Summary> v2_summary_from_answer(std::string_view text, std::string_view house, std::string* error) {
  using R = V2Summary;
  if (text.empty() || text.size() > kV2SummaryMaxBytes) return fail<R>(error, "the house summary is empty or too big");
  std::optional<std::size_t> items_at = find_top_array(text, "items");
  if (!items_at) return fail<R>(error, "the house summary has no items");

  V2Summary out;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // Guesses about 40 bytes of text per item, so 4,000 bytes reserve 101 places; the cap is the row
  // limit, so a big text cannot reserve more.
  out.items.reserve(std::min<std::size_t>(100000, text.size() / 40 + 1));
  std::int64_t last = 0;
  std::size_t end = 0;
  // Each row has exactly 16 numbers. The set bits allow a minus at positions 7, 8 and 9, the three
  // changes; anywhere else a minus refuses the answer.
  const RowSpec item_rows{16, 16, 100000, (1u << 7) | (1u << 8) | (1u << 9)};
  const char* err = read_rows(
      text, *items_at, item_rows,
      [&](const std::int64_t* v, int) {
        // Ids must rise strictly, so a repeated id is refused as well. The spark pass below and
        // blend_quotes walk the items in this order.
        if (!in(v[0], 1, kE7) || v[0] <= last) return false;
        // The positions are grouped by limit, not by order in the row: prices here, then amounts,
        // then the two counts up to kE9, then the signed changes.
        for (int i : {1, 2, 3, 4, 10, 11, 12, 13})
          if (!in(v[i], 0, kE13)) return false;
        for (int i : {5, 15})
          if (!in(v[i], 0, kE12)) return false;
        for (int i : {6, 14})
          if (!in(v[i], 0, kE9)) return false;
        for (int i : {7, 8, 9})
          if (!in(v[i], -kE9, kE9)) return false;
        last = v[0];
        V2SummaryItem& r = out.items.emplace_back();
        r.item_id = v[0];
        r.lowest = v[1];
        r.market = v[2];
        r.mid_low = v[3];
        r.mid_high = v[4];
        r.supply = v[5];
        r.listings = v[6];
        r.change_24h_bps = v[7];
        r.change_7d_bps = v[8];
        r.change_30d_bps = v[9];
        r.avg_14d = v[10];
        r.avg_30d = v[11];
        r.low_30d = v[12];
        r.high_30d = v[13];
        r.volatility_bps = v[14];
        r.turnover_24h = v[15];
        return true;
      },
      end);
  if (err) return fail<R>(error, std::string("the house summary's items: ") + err);
  spans.emplace_back(*items_at, end);

  if (std::optional<std::size_t> spark_at = find_top_array(text, "spark")) {
    // Both lists rise by id, so the cursor only moves forward. With items 3, 8, 9 and lines for 8
    // and 10, the first fills item 8 and the second runs to the end and is dropped, though its
    // numbers are still checked.
    std::size_t cursor = 0;
    last = 0;
    // The minimum of 1 lets a row hold an id alone, which gives that item an empty line.
    const RowSpec spark_rows{1, 65, 100000, 0};
    err = read_rows(
        text, *spark_at, spark_rows,
        [&](const std::int64_t* v, int n) {
          if (!in(v[0], 1, kE7) || v[0] <= last) return false;
          for (int i = 1; i < n; ++i)
            if (!in(v[i], 0, kE13)) return false;
          last = v[0];
          while (cursor < out.items.size() && out.items[cursor].item_id < v[0]) ++cursor;
          if (cursor < out.items.size() && out.items[cursor].item_id == v[0])
            out.items[cursor].spark.assign(v + 1, v + n);
          return true;
        },
        end);
    if (err) return fail<R>(error, std::string("the house summary's daily lines: ") + err);
    spans.emplace_back(*spark_at, end);
  }

  std::optional<Value> doc = read_rest(text, std::move(spans));
  if (!doc) return fail<R>(error, "the house summary is not JSON");
  const Table& top = doc->as_table();
  if (!format_is_2(top)) return fail<R>(error, "the house summary has another format");
  out.id = string_or_empty(top, "id");
  out.faction = string_or_empty(top, "faction");
  out.name = string_or_empty(top, "name");
  if (!price_house_id_valid(out.id) || !price_faction_valid(out.faction) || !plain_text(out.name, 200))
    return fail<R>(error, "the house summary's details are not valid");
  // Compared with the house that was asked for, so that one house's prices are not taken for
  // another's.
  if (out.id != house) return fail<R>(error, "the server sent another house");
  if (!whole_value(top.find("updated"), 1, 1e11, out.updated))
    return fail<R>(error, "the house summary does not say when it was made");
  out.next_refresh = next_refresh_of(top);
  out.window_days = window_days_of(top);
  out.region = region_of(top);
  return out;
}

// Reads up to three optional lists and then the details; a list that is absent stays empty without
// an error. The house and the item must both be the ones asked for.
std::optional<V2ItemHistory> v2_history_from_answer(std::string_view text, std::string_view house, long long item,
                                                    std::string* error) {
  using R = V2ItemHistory;
  if (text.empty() || text.size() > kV2HistoryMaxBytes) return fail<R>(error, "the item history is empty or too big");
  V2ItemHistory out;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t end = 0;
  double last = 0;

  if (std::optional<std::size_t> at = find_top_array(text, "hourly")) {
    const char* err = read_rows(
        text, *at, RowSpec{6, 6, 4096},
        [&](const std::int64_t* v, int) {
          if (!in(v[0], 1, kE11) || static_cast<double>(v[0]) <= last) return false;
          if (!in(v[1], 0, kE13) || !in(v[2], 0, kE13) || !in(v[3], 0, kE12) || !in(v[4], 0, kE9) || !in(v[5], 0, kE12))
            return false;
          last = static_cast<double>(v[0]);
          // The values are placed by position, so the row's order and the record's field order
          // must change together.
          out.hourly.push_back({static_cast<double>(v[0]), v[1], v[2], v[3], v[4], v[5]});
          return true;
        },
        end);
    if (err) return fail<R>(error, std::string("the item history's hours: ") + err);
    spans.emplace_back(*at, end);
  }
  if (std::optional<std::size_t> at = find_top_array(text, "daily")) {
    // The hours leave their last time here. Without the reset, a first day no later than the last
    // hour would be refused as out of order.
    last = 0;
    const char* err = read_rows(
        text, *at, RowSpec{8, 8, 128},
        [&](const std::int64_t* v, int) {
          if (!in(v[0], 1, kE11) || static_cast<double>(v[0]) <= last) return false;
          for (int i = 1; i <= 5; ++i)
            if (!in(v[i], 0, kE13)) return false;
          if (!in(v[6], 0, kE12) || !in(v[7], 0, kE12)) return false;
          last = static_cast<double>(v[0]);
          out.daily.push_back({static_cast<double>(v[0]), v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
          return true;
        },
        end);
    if (err) return fail<R>(error, std::string("the item history's days: ") + err);
    spans.emplace_back(*at, end);
  }
  if (std::optional<std::size_t> at = find_top_array(text, "depth")) {
    // Starts below zero so that a first price of 0 is accepted; after it prices must rise
    // strictly, so two steps of one price are refused.
    std::int64_t last_price = -1;
    const char* err = read_rows(
        text, *at, RowSpec{3, 3, 128},
        [&](const std::int64_t* v, int) {
          if (!in(v[0], 0, kE13) || v[0] <= last_price || !in(v[1], 0, kE12) || !in(v[2], 0, kE12)) return false;
          last_price = v[0];
          out.depth.push_back({v[0], v[1], v[2]});
          return true;
        },
        end);
    if (err) return fail<R>(error, std::string("the item history's depth: ") + err);
    spans.emplace_back(*at, end);
  }

  std::optional<Value> doc = read_rest(text, std::move(spans));
  if (!doc) return fail<R>(error, "the item history is not JSON");
  const Table& top = doc->as_table();
  if (!format_is_2(top)) return fail<R>(error, "the item history has another format");
  out.house = string_or_empty(top, "id");
  if (!price_house_id_valid(out.house) || out.house != house) return fail<R>(error, "the server sent another house");
  double d = 0;
  // The id is known to be whole and within range before the cast, so the comparison with the asked
  // item is exact.
  if (!whole_value(top.find("itemId"), 1, 1e7, d) || static_cast<long long>(d) != item)
    return fail<R>(error, "the server sent another item");
  out.item_id = static_cast<std::int64_t>(d);
  if (!whole_value(top.find("updated"), 1, 1e11, out.updated))
    return fail<R>(error, "the item history does not say when it was made");
  out.window_days = window_days_of(top);
  out.region = region_of(top);
  return out;
}

// Rows here mix numbers and strings, so read_rows cannot serve and the list is walked by hand with
// the same rules: strictly rising ids and no comma before the closing bracket.
std::optional<V2Catalog> v2_catalog_from_answer(std::string_view text, std::string* error) {
  using R = V2Catalog;
  static const char* const kShape = "a catalog item is not [id, name, category, subclass, quality, vendor price]";
  if (text.empty() || text.size() > kV2CatalogMaxBytes) return fail<R>(error, "the item catalog is empty or too big");
  std::optional<std::size_t> at = find_top_array(text, "items");
  if (!at) return fail<R>(error, "the item catalog has no items");

  V2Catalog out;
  std::size_t p = *at + 1;
  skip_blanks(text, p);
  std::size_t end = 0;
  if (p < text.size() && text[p] == ']') {
    end = p + 1;
  } else {
    // One place more than the limit of 200,000, because the size is tested only after an item has
    // been added.
    out.items.reserve(std::min<std::size_t>(200001, text.size() / 40 + 1));
    // Skips blanks and takes one expected character. It may move p past blanks even when it fails,
    // which does no harm as each failure ends the read.
    auto expect = [&](char c) {
      skip_blanks(text, p);
      if (p >= text.size() || text[p] != c) return false;
      ++p;
      return true;
    };
    std::int64_t last = 0;
    for (;;) {
      V2CatalogItem item;
      std::int64_t quality = 0;
      // The chain stops at its first failure, and its order is the order of the fields in the
      // text. A name longer than 200 bytes fails here too and gets the shape message, not the
      // range one.
      if (!expect('[') || !scan_whole_number(text, p, item.item_id, false) || !expect(',') ||
          !scan_json_string(text, p, item.name, 200) || !expect(',') || !scan_json_string(text, p, item.category, 64) ||
          !expect(',') || !scan_json_string(text, p, item.subclass, 64) || !expect(',') ||
          !scan_whole_number(text, p, quality, false) || !expect(',') ||
          !scan_whole_number(text, p, item.vendor_price, false) || !expect(']'))
        return fail<R>(error, kShape);
      // quality and vendor_price need no lower bound, as no minus was allowed. plain_text is still
      // needed: the string scan refuses raw control characters, but an escape such as \n decodes
      // into one.
      if (!in(item.item_id, 1, kE7) || quality > 5 || item.vendor_price > kE13 || !plain_text(item.name, 200) ||
          !plain_text(item.category, 64) || !plain_text(item.subclass, 64))
        return fail<R>(error, "a catalog item is out of range");
      if (item.item_id <= last) return fail<R>(error, "the catalog is not in item order");
      last = item.item_id;
      item.quality = static_cast<int>(quality);
      out.items.push_back(std::move(item));
      if (out.items.size() > 200000) return fail<R>(error, "the catalog has too many items");
      skip_blanks(text, p);
      if (p < text.size() && text[p] == ',') {
        ++p;
        continue;
      }
      if (p < text.size() && text[p] == ']') {
        end = p + 1;
        break;
      }
      return fail<R>(error, "the catalog's item list is not closed");
    }
  }

  // The list's syntax was checked above, so only its span is cut out; for an empty list this swaps
  // "[]" for "[]".
  std::optional<Value> doc = read_rest(text, {{*at, end}});
  if (!doc) return fail<R>(error, "the item catalog is not JSON");
  const Table& top = doc->as_table();
  if (!format_is_2(top)) return fail<R>(error, "the item catalog has another format");
  if (!whole_value(top.find("updated"), 1, 1e11, out.updated))
    return fail<R>(error, "the item catalog does not say when it was made");
  out.region = region_of(top);
  return out;
}

}  // namespace qv
