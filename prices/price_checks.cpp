/*
 * Answers yes-or-no questions about price values by exact comparison, with no trimming or case
 * folding. House ids go through one parser that gives a faction word or null, and both the
 * validity test and the faction lookup rest on it. "commodities" is accepted beside that parser
 * and so has no faction.
 */
#include "prices/price_checks.h"

namespace qv {

namespace {

// The faction word of the lower-case part after the dash, or null.
const char* faction_of_suffix(std::string_view s) {
  if (s == "alliance") return "Alliance";
  if (s == "horde") return "Horde";
  if (s == "neutral") return "Neutral";
  if (s == "all") return "All";
  return nullptr;
}

// The faction word of a digits-dash-faction id, or null.
const char* numbered_house_faction(std::string_view id) {
  const std::size_t dash = id.find('-');
  // The dash's index equals the digit count, so 1 to 9 digits pass. Only the first dash splits the
  // id: "12-horde-x" leaves "horde-x", which is refused.
  if (dash == std::string_view::npos || dash == 0 || dash > 9) return nullptr;
  for (std::size_t i = 0; i < dash; ++i)
    if (id[i] < '0' || id[i] > '9') return nullptr;
  return faction_of_suffix(id.substr(dash + 1));
}

}  // namespace

bool price_region_valid(std::string_view region) {
  return region == "us" || region == "eu" || region == "kr" || region == "tw";
}

bool price_ruleset_valid(int ruleset) { return ruleset >= 1 && ruleset <= 999999; }

bool price_etag_valid(std::string_view etag) {
  if (etag.empty() || etag.size() > 256) return false;
  for (unsigned char c : etag)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool price_faction_valid(std::string_view faction) {
  return faction == "Alliance" || faction == "Horde" || faction == "Neutral" || faction == "All";
}

bool price_house_id_valid(std::string_view id) { return id == "commodities" || numbered_house_faction(id) != nullptr; }

std::string house_id_faction(std::string_view id) {
  const char* f = numbered_house_faction(id);
  return f ? std::string(f) : std::string();
}

}  // namespace qv
