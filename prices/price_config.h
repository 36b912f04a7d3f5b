// The price settings ("price-config" in the program's store) and the small
// rules every price feature shares: the chosen house, the game's own region
// from "WTF/Config.wtf", the price server addresses, the realm comparison key,
// the realm of a character and the market-data footer. Plain functions
// without state; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/platform.h"

namespace qv {

// The price settings as read.
struct PriceConfigRead {
  bool ok = true;        // prices may be asked for with these settings
  std::string endpoint;  // the price server address; only its origin is used
  bool enabled = true;   // whether prices are downloaded at all
  std::string region;    // as stored, possibly empty
  std::string house_id;  // as stored, or empty when it was refused
  int ruleset = 0;       // 1 to 999999, or 0 for none
  std::string message;   // empty, or the one refusal that made ok false
};

// "https://" followed by the price server's host (a build setting).
std::string default_price_endpoint();

// Reads "price-config". Never fails: a refusal is ok false with one text,
// checked in the order unreadable document, house id, ruleset, address,
// region. A disabled setting is not a refusal.
PriceConfigRead load_price_config(const KivStore& store);

// Stores the chosen house and ruleset in "price-config": an empty id removes
// the stored house, ruleset 0 the stored ruleset; every other entry is kept.
// Status 2 for a house id that is not a known house ("commodities" included)
// or a ruleset outside 0 to 999999; otherwise the store's load or save result.
StoreSaveResult save_price_house(const KivStore& store, std::string_view house_id, int ruleset);

// The region code ("us", "eu", "kr", "tw") of the first "SET portal " line of
// the version folder's "WTF/Config.wtf" (1 MiB at most), or empty.
std::string game_region(const IFileSystem& fs, const WowFlavor& flavor);

// origin + "/v" + version + "/prices/" + region, or nothing unless the
// version is 1 to 9, the endpoint is allowed and the region is valid.
std::optional<std::string> price_api_base(std::string_view endpoint, std::string_view region, int version);
// The version-1 house list of the region.
std::optional<std::string> price_houses_url(std::string_view endpoint, std::string_view region);
// The version-1 price table of one house ("commodities" included).
std::optional<std::string> price_house_url(std::string_view endpoint, std::string_view region,
                                           std::string_view house_id);

// The name without tabs, blanks, apostrophes and hyphens, ASCII letters
// lowered: "Storm-Reach", "storm reach" and "StormReach" all give "stormreach".
std::string realm_match_key(std::string_view realm);

// The realm of a character: what follows the first "-" of its name when that
// dash is neither first nor last, else the saved-data folder's realm unless
// that is empty or all digits.
std::string realm_of_character(std::string_view character, std::string_view folder_realm);

// The credit and the disclaimer joined by one blank (276 characters).
std::string price_footer_text();

}  // namespace qv
