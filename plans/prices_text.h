// The fixed parts of "Prices.lua": its head, the source lines every file
// carries, and the whole text of a file with no prices (what the plans
// add-on folder starts with). The price writer (prices/prices_file.h) builds
// every other file from the same parts. Pure text builders; no file access.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// The credit and the disclaimer the price file carries (and the auction
// page's footer shows, joined by one blank).
extern const char kPriceCredit[];
extern const char kPriceDisclaimer[];

// The comment lines, the table's opening line, its format and its stamp.
std::string prices_file_head(std::string_view stamp);
// The region, source, credit and disclaimer lines of the table.
void append_prices_source_lines(std::string& out, std::string_view region);

// The whole "Prices.lua" of a file with no region, no realms and no houses,
// and an empty stamp: what the plans add-on folder gets when it has no price
// file yet, for either game version. Lines end in a line feed alone; the
// writer's text of an empty file is the same (its tests check that).
std::string prices_default_text();

}  // namespace qv
