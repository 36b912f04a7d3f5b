// Small checks shared by the price features, and the price server's
// addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// An entity tag as kept by the price and icon caches and sent back in
// "If-None-Match": 1 to 256 bytes, each printable ASCII 0x20 to 0x7E.
bool price_etag_valid(std::string_view etag);

// Exactly "us", "eu", "kr" or "tw".
bool price_region_valid(std::string_view region);
// Exactly "Alliance", "Horde", "Neutral" or "All".
bool price_faction_valid(std::string_view faction);
// "commodities", or 1 to 9 digits, "-" and one of "alliance", "horde",
// "neutral", "all" (for example "1234-horde").
bool price_house_id_valid(std::string_view house_id);

// The base of the prices path of a region: the endpoint's origin, "/v", the
// version and "/prices/" + region. None unless the version is 1 to 9, the
// endpoint is an allowed server address and the region a valid code.
std::optional<std::string> price_api_base(std::string_view endpoint, std::string_view region, int version);
// Version-1 addresses: the house list, and one house's price table.
std::optional<std::string> price_houses_url(std::string_view endpoint, std::string_view region);
std::optional<std::string> price_house_url(std::string_view endpoint, std::string_view region,
                                           std::string_view house_id);

}  // namespace qv
