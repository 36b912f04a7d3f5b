// The price server's version-1 answers about a region: the list of its
// auction houses and one house's price table. Pure readers of the answer
// text; they never throw and keep no state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"

namespace qv {

// One house of the house list.
struct PriceHouseInfo {
  std::string id;                   // a valid house id
  std::string faction;              // "Alliance", "Horde", "Neutral" or "All"
  std::vector<std::string> realms;  // 0 to 64 names of 1 to 64 bytes
  std::vector<int> rulesets;        // 0 to 64 numbers, 1 to 999999
  double updated = 0;               // data time, whole seconds since 1970, 1 to 1e11
};

// One row of a house price table: item id, lowest unit price, second unit
// price (copper) and quantity.
using PriceItemRow = std::array<std::int64_t, 4>;

// One house's price table: the five house fields and its rows, at most
// 100,000 in strictly rising item id.
struct PriceHouseTable : PriceHouseInfo {
  std::vector<PriceItemRow> items;
};

inline constexpr std::size_t kHouseListMaxBytes = 1048576;    // 1 MiB
inline constexpr std::size_t kHouseTableMaxBytes = 16777216;  // 16 MiB
inline constexpr std::size_t kHouseListMaxHouses = 5000;
inline constexpr std::size_t kHouseTableMaxRows = 100000;

// The houses of a house-list answer, in answer order; houses that break a
// rule and later houses with an id already kept are left out. Nothing, with
// the reason in *error (when given), when the answer as a whole is refused.
std::optional<std::vector<PriceHouseInfo>> houses_from_answer(std::string_view answer, std::string* error = nullptr);

// The price table of a house-table answer for the house asked for. The rows
// are scanned straight from the text; only the rest of the document, with the
// items replaced by "[]", goes through the JSON reader.
std::optional<PriceHouseTable> house_from_answer(std::string_view answer, std::string_view expected_id,
                                                 std::string* error = nullptr);

// Writes message into *error when error is not null and empties result; the
// readers return through it.
template <class T>
std::optional<T>& fail_with_error(std::optional<T>& result, std::string* error, std::string_view message) {
  result.reset();
  if (error) *error = std::string(message);
  return result;
}

// Reads the five house fields of one house object; false when any rule is
// broken (out is then partly filled).
bool read_price_house(const Value& house, PriceHouseInfo& out);

// Reads one whole number of a row at text[pos]: blanks, then 1 to 15 decimal
// digits without a leading zero; pos moves past what was read.
bool read_whole_number(std::string_view text, std::size_t& pos, std::int64_t& out);

}  // namespace qv
