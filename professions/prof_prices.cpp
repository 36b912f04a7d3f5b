/*
 * Fills one ProfPrices from the first source and side that has something to give, and words its
 * origin and age for the page. read_prof_prices settles the game folders and the order of the
 * sides; for WoW Forever it then tries prices_from_cache, and goes on to the player's own scans
 * when that returns false. Sides are alternatives: the first usable one ends the search, and
 * prices of two sides or two sources are not merged. The source word set on the way, "house" or
 * "scan", is what prof_price_words branches on, so both ends must use the same words.
 */
#include "professions/prof_prices.h"

#include <cmath>
#include <vector>

#include "core/kiv_store.h"
#include "core/saved_vars.h"
#include "market/auction_market.h"
#include "market/local_scans.h"
#include "prices/house_matches.h"
#include "prices/price_checks.h"
#include "prices/price_config.h"
#include "roster/saved_roster.h"

#include "professions/prof_data.h"

namespace kiv {

// The map is public, so the value is checked again here: a stored 0 or negative number reads as no
// price, just like an absent id.
std::optional<std::int64_t> ProfPrices::price(std::int64_t item) const {
  auto it = prices.find(item);
  if (it == prices.end() || it->second <= 0) return std::nullopt;
  return it->second;
}

namespace {

// In seconds, and given to both market requests below, so the house list and the summary are held
// to the same age.
constexpr double kCacheAge = 3600;

// The house summary's prices for the sides in order; true when one was found.
bool prices_from_cache(const qv::IFileSystem& fs, const std::string& data_dir, const AuctionInputs& inputs,
                       const std::vector<qv::WowFlavor>& folders, const std::vector<std::string>& sides, double now,
                       ProfPrices& out) {
  const qv::KivStore store(&fs, data_dir);
  const qv::PriceConfigRead config = qv::load_price_config(store);
  // The region comes from the settings if valid there, else from the first game folder with a
  // valid one, else it is "us". The loop condition stops at the first hit.
  std::string region;
  if (qv::price_region_valid(config.region)) region = config.region;
  for (std::size_t i = 0; region.empty() && i < folders.size(); ++i) {
    std::string r = qv::game_region(fs, folders[i]);
    if (qv::price_region_valid(r)) region = std::move(r);
  }
  if (region.empty()) region = "us";

  const qv::AuctionMarket market(false, fs, &store);
  const qv::MarketResult<qv::V2Houses> houses = market.houses(config, region, nullptr, now, kCacheAge);
  // A list that was read but holds no houses counts as no list, so it cannot rule out a remembered
  // match below.
  const bool list_usable = houses.record && !houses.record->houses.empty();

  const qv::HouseMatches matches = qv::load_house_matches(store);
  std::vector<std::string> keys;
  // Realms that give an empty key are left out of the match.
  for (const std::string& realm : inputs.realms) {
    std::string key = qv::realm_match_key(realm);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  const int ruleset = config.ruleset;  // 0 when the settings could not be read

  for (const std::string& side : sides) {
    std::string house;
    bool guessed = false;
    if (matches.ok) {
      const qv::HouseMatch* m = qv::house_for_faction(matches, region, side, keys);
      // A remembered house is dropped only when a usable list lacks it. Without a list there is
      // nothing to check it against, and it is kept.
      if (m && !(list_usable && !houses.record->find(m->house))) house = m->house;
    }
    // With no remembered house the busiest one of the side stands in. It counts as a guess only
    // when count is above 1, so a side with a single candidate is worded as certain.
    if (house.empty() && list_usable) {
      int count = 0;
      const qv::V2HouseInfo* busiest = qv::v2_busiest_of_faction(*houses.record, side, ruleset, now, &count);
      if (busiest) {
        house = busiest->id;
        guessed = count > 1;
      }
    }
    if (house.empty()) continue;
    const qv::MarketResult<qv::V2Summary> summary = market.summary(config, region, house, nullptr, now, kCacheAge);
    if (!summary.record || summary.record->items.empty()) continue;
    for (const qv::V2SummaryItem& row : summary.record->items) {
      // The lowest price goes first and the market value fills in for it: lowest 0 and market 450
      // stores 450, while 0 and 0 stores nothing.
      const std::int64_t p = row.lowest > 0 ? row.lowest : row.market;
      if (p >= 1) out.prices[row.item_id] = p;
    }
    out.source = "house";
    out.faction = side;
    out.guessed = guessed;
    // The age shown later is that of the summary's own data, not of this read.
    out.as_of = summary.record->updated;
    return true;
  }
  return false;
}

}  // namespace

ProfPrices read_prof_prices(const qv::IFileSystem& fs, const std::string& data_dir, const AuctionInputs& inputs,
                            std::string_view game, std::string_view side, double now) {
  const qv::Flavor flavor = game == "forever" ? qv::Flavor::Forever : qv::Flavor::ClassicEra;
  std::vector<qv::WowFlavor> folders;
  for (const qv::WowFlavor& f : inputs.flavors)
    if (f.flavor == flavor) folders.push_back(f);

  std::vector<std::string> sides;
  // A side that is given is the only one tried; there is no falling back to the other.
  if (!side.empty()) {
    sides.emplace_back(side);
  } else {
    // Characters of all matching folders are gathered before the sides are ordered, so the order
    // reflects them together.
    std::vector<qv::CharacterFaction> seen;
    for (const qv::WowFlavor& f : folders)
      for (const qv::LedgerCharacter& c : qv::read_saved_roster(fs, f)) seen.push_back({c.faction, c.seen});
    sides = qv::faction_order(seen);
  }

  ProfPrices out;
  if (flavor == qv::Flavor::Forever && !data_dir.empty() &&
      prices_from_cache(fs, data_dir, inputs, folders, sides, now, out))
    return out;

  std::vector<qv::LocalScan> scans;
  for (const qv::WowFlavor& f : folders)
    for (const qv::SavedVarsFile& file : qv::list_saved_vars(fs, f)) {
      // Only account files without the old_name mark are searched for scans.
      if (file.kind != qv::SavedVarsKind::Account || file.old_name) continue;
      for (qv::LocalScan& scan : qv::read_local_scans(fs, file)) scans.push_back(std::move(scan));
    }
  for (const std::string& s : sides) {
    const qv::LocalScan* scan = qv::newest_local_scan(scans, s);
    if (!scan) continue;
    // Starts empty for each side, so a scan without usable prices leaves nothing behind when the
    // next side is tried.
    ProfPrices found;
    for (const auto& [id, item] : scan->items) {
      const std::int64_t p = item.price > 0 ? item.price : item.second_price;
      if (p >= 1) found.prices[id] = p;
    }
    if (found.prices.empty()) continue;
    found.source = "scan";
    found.faction = s;
    found.as_of = scan->time;
    return found;
  }
  return ProfPrices{};
}

std::string prof_age_text(double time, double now) {
  // Written as a negated comparison so that NaN is caught along with 0 and negative times.
  if (!(time > 0)) return "at a time Dovrane Kiv does not know";
  double age = now - time;
  // A time ahead of the clock counts as age 0 and reads "just now".
  if (!(age > 0)) age = 0;
  if (age < 120) return "just now";
  // Cut down, not rounded: 150 seconds give "2 minutes ago". The bounds at 120 and 7200 keep the
  // number at 2 or more here and in the hours below, so no singular is needed.
  if (age < 3600) return std::to_string(static_cast<long long>(age / 60)) + " minutes ago";
  if (age < 7200) return "an hour ago";
  if (age < 86400) return std::to_string(static_cast<long long>(age / 3600)) + " hours ago";
  const double days = std::trunc(age / 86400);
  // Converting a double beyond the 64-bit range is undefined in C++, so huge ages are held at the
  // maximum first.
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
