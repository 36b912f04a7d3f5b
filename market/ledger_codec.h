// The one-line text form of the auction ledger's records, shared with the
// in-game add-on: comma-separated fields, numbers in plain decimal digits,
// texts cut to 120 bytes and percent-escaped. Encoding normalises: a decoded
// and re-encoded line is the form the store keeps and compares. Pure code.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "roster/ledger_types.h"

namespace qv {

// Texts are cut to this many bytes when written.
inline constexpr std::size_t kLedgerTextMax = 120;

// The first 120 bytes, with bytes below 32, '%', ',', ';', '|' and 127 written
// as '%' and two lower-case hex digits.
std::string escape_ledger_text(std::string_view text);
// '%' and two hex digits (either case) give that byte; everything else is
// taken as it is. Nothing is cut.
std::string unescape_ledger_field(std::string_view field);
// Cut at every comma, empty fields kept (an empty line is one empty field).
std::vector<std::string_view> split_ledger_fields(std::string_view line);

// Nothing when the first field (the time) is not 1 to 15 ASCII digits above 0.
std::optional<LedgerRow> decode_ledger_row(LedgerKind kind, std::string_view line);
std::string encode_ledger_row(const LedgerRow& row);
std::optional<LedgerListing> decode_ledger_listing(std::string_view line);
std::string encode_ledger_listing(const LedgerListing& listing);

// The whole seconds a stored line begins with: its leading 1 to 15 ASCII
// digits when a comma or the end follows them, else 0.
std::int64_t ledger_time_key(std::string_view line);

}  // namespace qv
