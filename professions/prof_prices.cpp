#include "professions/prof_prices.h"

#include <cmath>

#include "professions/prof_data.h"

namespace kiv {

std::optional<std::int64_t> ProfPrices::price(std::int64_t item) const {
  auto it = prices.find(item);
  if (it == prices.end() || it->second <= 0) return std::nullopt;
  return it->second;
}

std::string prof_age_text(double time, double now) {
  if (!(time > 0)) return "at a time Dovrane Kiv does not know";
  double age = now - time;
  if (!(age > 0)) age = 0;
  if (age < 120) return "just now";
  if (age < 3600) return std::to_string(static_cast<long long>(age / 60)) + " minutes ago";
  if (age < 7200) return "an hour ago";
  if (age < 86400) return std::to_string(static_cast<long long>(age / 3600)) + " hours ago";
  const double days = std::trunc(age / 86400);
  const long long d = days >= 9.2e18 ? 9223372036854775807LL : static_cast<long long>(days);
  return prof_count_text(d, "day ago", "days ago");
}

std::string prof_price_words(const ProfPrices& prices, std::string_view game, double now) {
  if (prices.source == "house") {
    const std::string house = prices.faction.empty() ? "auction house" : prices.faction + " auction house";
    std::string s = prices.guessed ? "Prices: Dovrane Kiv's best guess at your " + house +
                                         " (open the auction house in the game once to confirm it)"
                                   : "Prices: your " + house;
    return s + ", fetched " + prof_age_text(prices.as_of, now) +
           ". Lowest buyout each. Market data via the Blizzard Developer API.";
  }
  if (prices.source == "scan") {
    return "Prices: your own " + (prices.faction.empty() ? std::string() : prices.faction + " ") +
           "auction scan in the game, from " + prof_age_text(prices.as_of, now) + ". Lowest buyout each.";
  }
  if (game == "forever")
    return "No auction prices yet. Dovrane Kiv gets them on the Auctions page, about once an hour while it is open. "
           "Vendor prices are still shown.";
  return "No auction prices here: Classic has no shared price data, and Dovrane Kiv found no auction scan of yours. "
         "Vendor prices are still shown.";
}

}  // namespace kiv
