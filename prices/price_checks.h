// Small checks shared by the price features.
#pragma once

#include <string_view>

namespace qv {

// An entity tag as kept by the price and icon caches and sent back in
// "If-None-Match": 1 to 256 bytes, each printable ASCII 0x20 to 0x7E.
bool price_etag_valid(std::string_view etag);

}  // namespace qv
