#include "prices/price_checks.h"

#include "reports/endpoints.h"

namespace qv {

bool price_etag_valid(std::string_view etag) {
  if (etag.empty() || etag.size() > 256) return false;
  for (unsigned char c : etag)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool price_region_valid(std::string_view region) {
  return region == "us" || region == "eu" || region == "kr" || region == "tw";
}

bool price_faction_valid(std::string_view faction) {
  return faction == "Alliance" || faction == "Horde" || faction == "Neutral" || faction == "All";
}

bool price_house_id_valid(std::string_view id) {
  if (id == "commodities") return true;
  std::size_t dash = id.find('-');
  if (dash == std::string_view::npos || dash < 1 || dash > 9) return false;
  for (std::size_t i = 0; i < dash; ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  std::string_view word = id.substr(dash + 1);
  return word == "alliance" || word == "horde" || word == "neutral" || word == "all";
}

std::optional<std::string> price_api_base(std::string_view endpoint, std::string_view region, int version) {
  if (version < 1 || version > 9 || !report_endpoint_allowed(endpoint) || !price_region_valid(region))
    return std::nullopt;
  std::string_view origin = endpoint;
  std::size_t scheme = endpoint.find("://");
  if (scheme != std::string_view::npos) {
    std::size_t end = endpoint.find_first_of("/?#", scheme + 3);
    if (end != std::string_view::npos) origin = endpoint.substr(0, end);
  }
  std::string base(origin);
  base += "/v";
  base += static_cast<char>('0' + version);
  base += "/prices/";
  base += region;
  return base;
}

std::optional<std::string> price_houses_url(std::string_view endpoint, std::string_view region) {
  auto base = price_api_base(endpoint, region, 1);
  if (!base) return std::nullopt;
  return *base + "/houses";
}

std::optional<std::string> price_house_url(std::string_view endpoint, std::string_view region,
                                           std::string_view house_id) {
  if (!price_house_id_valid(house_id)) return std::nullopt;
  auto base = price_api_base(endpoint, region, 1);
  if (!base) return std::nullopt;
  return *base + "/house/" + std::string(house_id);
}

}  // namespace qv
