// Strict readers of the price server's version-2 answers (also the bodies of
// the market cache files). A reader returns the record, or nothing and one
// English text in *error (when error is given). Row arrays are scanned
// straight into the records; only the rest of the text, each row array
// replaced by "[]", goes through the general JSON reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/market_records.h"

namespace qv {

// Size caps of the answers.
inline constexpr std::size_t kV2HousesMaxBytes = 1048576;
inline constexpr std::size_t kV2SummaryMaxBytes = 50331648;
inline constexpr std::size_t kV2HistoryMaxBytes = 1048576;
inline constexpr std::size_t kV2CatalogMaxBytes = 33554432;

std::optional<V2Houses> v2_houses_from_answer(std::string_view text, std::string* error = nullptr);
// house: the house id that was asked for.
std::optional<V2Summary> v2_summary_from_answer(std::string_view text, std::string_view house,
                                                std::string* error = nullptr);
// house and item: what was asked for.
std::optional<V2ItemHistory> v2_history_from_answer(std::string_view text, std::string_view house, long long item,
                                                    std::string* error = nullptr);
std::optional<V2Catalog> v2_catalog_from_answer(std::string_view text, std::string* error = nullptr);

// Skips blanks (space, tab, line feed, carriage return) from pos and reads one
// whole number: an optional "-" (only when allow_minus), then 1 to 15 digits
// without a leading zero, not followed by ".", "e" or "E". On success pos is
// past the last digit; on failure pos and out are unchanged.
bool scan_whole_number(std::string_view text, std::size_t& pos, std::int64_t& out, bool allow_minus);

// Skips blanks and reads one JSON string (escapes decoded, surrogate pairs
// joined, other bytes copied unchecked) of at most max_bytes decoded bytes.
// On success pos is past the closing quote.
bool scan_json_string(std::string_view text, std::size_t& pos, std::string& out, std::size_t max_bytes);

// The position of the "[" that opens the array value of a top-level key
// (the key's raw bytes compared, no unescaping), or none.
std::optional<std::size_t> find_top_array(std::string_view text, std::string_view key);

// A copy of text with each span [first, second) replaced by "[]"; the spans
// are in text order and do not overlap.
std::string blank_arrays(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans);

}  // namespace qv
