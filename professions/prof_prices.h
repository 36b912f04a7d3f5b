// Auction prices for profession plans: by item id, with where and when they
// came from, and the line that says so on the page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform.h"
#include "market/auction_inputs.h"

namespace kiv {

struct ProfPrices {
  std::map<std::int64_t, std::int64_t> prices;  // only values of at least 1
  std::string source;                           // "house", "scan" or empty
  std::string faction;
  bool guessed = false;
  double as_of = 0;

  // The stored price when it is above 0.
  std::optional<std::int64_t> price(std::int64_t item) const;
};

// One set of auction prices for a game word ("forever" or else Classic Era)
// and a side (empty: the sides of the saved characters, main side first),
// from what is already on disk: the kept price server answers of the market
// cache (WoW Forever only), then the player's own scans. Never downloads,
// never writes the add-on's files and reports no errors: what cannot be read
// gives no prices.
ProfPrices read_prof_prices(const qv::IFileSystem& fs, const std::string& data_dir, const AuctionInputs& inputs,
                            std::string_view game, std::string_view side, double now);

// "just now", "5 minutes ago", "1 day ago", ...
std::string prof_age_text(double time, double now);
// Where the plan's prices come from, for the line under the plan.
std::string prof_price_words(const ProfPrices& prices, std::string_view game, double now);

}  // namespace kiv
