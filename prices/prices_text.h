// The text of "Prices.lua" as far as the plans add-on folder needs it: the
// two fixed sentences the file carries and the whole text of a file with no
// prices. Pure text builders; no file access.
#pragma once

#include <string>

namespace qv {

// The credit and the disclaimer the price file carries (and the auction
// page's footer shows, joined by one blank).
extern const char kPriceCredit[];
extern const char kPriceDisclaimer[];

// The whole "Prices.lua" of a file with no region, no realms and no houses,
// and an empty stamp: what the plans add-on folder gets when it has no price
// file yet, for either game version. Lines end in a line feed alone. Made by
// the one writer of the file (prices_file.cpp).
std::string prices_default_text();

}  // namespace qv
