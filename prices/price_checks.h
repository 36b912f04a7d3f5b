// Small checks shared by the price features: region codes, ruleset numbers,
// entity tags, faction words and house ids.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Exactly "us", "eu", "kr" or "tw".
bool price_region_valid(std::string_view region);
// A whole ruleset number 1 to 999999.
bool price_ruleset_valid(int ruleset);
// An entity tag as kept by the price and icon caches and sent back in
// "If-None-Match": 1 to 256 bytes, each printable ASCII 0x20 to 0x7E.
bool price_etag_valid(std::string_view etag);
// Exactly "Alliance", "Horde", "Neutral" or "All".
bool price_faction_valid(std::string_view faction);
// "commodities", or 1 to 9 decimal digits, "-" and one of "alliance",
// "horde", "neutral", "all" with nothing after it (e.g. "1234-horde").
bool price_house_id_valid(std::string_view id);
// The faction word of a house id ("Alliance", "Horde", "Neutral", "All");
// empty for "commodities" and for an id that is not valid.
std::string house_id_faction(std::string_view id);

}  // namespace qv
