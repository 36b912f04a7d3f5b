/*
 * Turns the stored price settings into values the price features can act on, and builds server
 * addresses from them. Loading starts from defaults, overlays the entries that have the right type
 * and stops at the first refusal, so a caller must look at ok before using the rest. Saving reads
 * the same document again and replaces just the house and the ruleset. The address builders check
 * region and endpoint themselves, so they also hold for values that did not come through loading.
 */
#include "prices/price_config.h"

#include <cmath>
#include <vector>

#include "build_settings.h"
#include "core/endpoints.h"
#include "plans/prices_text.h"
#include "prices/price_checks.h"

namespace qv {

namespace {

constexpr char kConfigDoc[] = "price-config";
constexpr std::size_t kConfigWtfLimit = 1048576;

}  // namespace

std::string default_price_endpoint() { return std::string("https://") + KIV_PRICE_HOST; }

PriceConfigRead load_price_config(const KivStore& store) {
  PriceConfigRead r;
  r.endpoint = default_price_endpoint();
  const StoreLoadResult loaded = store.load(kConfigDoc);
  // This is the one refusal that also switches enabled off; the later ones leave the stored flag
  // as it was, so enabled alone does not tell whether prices may be asked for.
  if (static_cast<int>(loaded.status) >= 2) {
    r.ok = false;
    r.enabled = false;
    r.message = "Dovrane Kiv's price settings could not be read, so no prices are downloaded.";
    return r;
  }
  // A missing document, or one that is not a table, is no refusal: the defaults stand and ok stays
  // true.
  if (loaded.status == StoreStatus::missing || !loaded.value.is_table()) return r;
  const Table& t = loaded.value.as_table();
  if (const Value* v = t.find("enabled"); v && v->is_bool()) r.enabled = v->as_bool();
  if (const Value* v = t.find("endpoint"); v && v->is_string()) r.endpoint = v->as_string();
  if (const Value* v = t.find("region"); v && v->is_string()) r.region = v->as_string();
  if (const Value* v = t.find("house_id"); v && v->is_string()) r.house_id = v->as_string();
  // A bad ruleset is only noted here and reported after the house id check, so when both are wrong
  // the message is about the house.
  bool bad_ruleset = false;
  if (const Value* v = t.find("ruleset"); v && !v->is_nil()) {
    const double n = v->number_or(-1);
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. 12.5 fails the floor test, and a value that is no number fails is_number.
    if (v->is_number() && std::isfinite(n) && n == std::floor(n) && n >= 1 && n <= 999999)
      r.ruleset = static_cast<int>(n);
    else
      bad_ruleset = true;
  }
  // "commodities" passes the general id check but is not a house one can choose, so it is refused
  // by name.
  if (!r.house_id.empty() && (r.house_id == "commodities" || !price_house_id_valid(r.house_id))) {
    r.ok = false;
    r.house_id.clear();
    r.message =
        "The auction house in Dovrane Kiv's price settings is not one Dovrane Kiv knows, so no prices are "
        "downloaded.";
    return r;
  }
  if (bad_ruleset) {
    r.ok = false;
    r.message = "The ruleset in Dovrane Kiv's price settings is not a ruleset number, so no prices are downloaded.";
    return r;
  }
  if (!report_endpoint_allowed(r.endpoint)) {
    r.ok = false;
    r.message = "The price address in Dovrane Kiv's price settings is not allowed, so no prices are downloaded.";
    return r;
  }
  if (!r.region.empty() && !price_region_valid(r.region)) {
    r.ok = false;
    r.message =
        "The region in Dovrane Kiv's price settings is not one of us, eu, kr or tw, so no prices are "
        "downloaded.";
  }
  return r;
}

StoreSaveResult save_price_house(const KivStore& store, std::string_view house_id, int ruleset) {
  StoreSaveResult r;
  if (!house_id.empty() && (house_id == "commodities" || !price_house_id_valid(house_id))) {
    r.status = StoreStatus::not_a_store;
    r.message = "not an auction house Dovrane Kiv knows";
    return r;
  }
  // 0 is let through because it means "remove the ruleset"; it is not written as a value.
  if (ruleset < 0 || ruleset > 999999) {
    r.status = StoreStatus::not_a_store;
    r.message = "not a ruleset number";
    return r;
  }
  const StoreLoadResult loaded = store.load(kConfigDoc);
  // Saving stops when the document could not be read; going on would replace it with one holding
  // only the two new entries.
  if (static_cast<int>(loaded.status) >= 2) {
    r.status = loaded.status;
    r.message = loaded.message;
    return r;
  }
  Table out;
  if (loaded.value.is_table()) {
    for (const auto& e : loaded.value.as_table().entries()) {
      // Both old entries are dropped first and set again below only when given, which is how an
      // empty id or ruleset 0 removes them.
      if (e.key.is_string() && (e.key.as_string() == "house_id" || e.key.as_string() == "ruleset")) continue;
      out.set(e.key, e.value);
    }
  }
  if (!house_id.empty()) out.set("house_id", std::string(house_id));
  if (ruleset != 0) out.set("ruleset", ruleset);
  return store.save(kConfigDoc, table_value(std::move(out)), loaded.status == StoreStatus::missing);
}

std::string game_region(const IFileSystem& fs, const WowFlavor& flavor) {
  const std::string path = join_path(flavor.dir, "WTF/Config.wtf");
  if (!fs.is_file(path)) return {};
  std::string text;
  if (!fs.read_limited(path, text, kConfigWtfLimit) || text.size() > kConfigWtfLimit) return {};
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 11 && line.substr(0, 11) == "SET portal ") {
      // The first portal line decides, even when its value is no known region; later lines are not
      // looked at. SET portal "EU" gives "eu", and the quotes may be missing.
      std::string_view value = line.substr(11);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      std::string lowered(value);
      for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      return price_region_valid(lowered) ? lowered : std::string();
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return {};
}

std::optional<std::string> price_api_base(std::string_view endpoint, std::string_view region, int version) {
  if (version < 1 || version > 9 || !report_endpoint_allowed(endpoint) || !price_region_valid(region)) return {};
  std::string_view origin = endpoint;
  const std::size_t scheme = endpoint.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t cut = endpoint.find_first_of("/?#", scheme + 3);
    if (cut != std::string_view::npos) origin = endpoint.substr(0, cut);
  }
  std::string out(origin);
  out += "/v";
  out += std::to_string(version);
  out += "/prices/";
  out += region;
  return out;
}

std::optional<std::string> price_houses_url(std::string_view endpoint, std::string_view region) {
  auto base = price_api_base(endpoint, region, 1);
  if (!base) return {};
  return *base + "/houses";
}

std::optional<std::string> price_house_url(std::string_view endpoint, std::string_view region,
                                           std::string_view house_id) {
  // A valid id holds only digits, one dash and lower-case letters, or is "commodities", so it can
  // go into the address without escaping.
  if (!price_house_id_valid(house_id)) return {};
  auto base = price_api_base(endpoint, region, 1);
  if (!base) return {};
  return *base + "/house/" + std::string(house_id);
}

std::string realm_match_key(std::string_view realm) {
  std::string out;
  out.reserve(realm.size());
  for (char c : realm) {
    // Only ASCII is folded. Bytes of other letters pass unchanged, so names that differ in the
    // case of an accented letter get different keys.
    if (c == '\t' || c == ' ' || c == '\'' || c == '-') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

std::string realm_of_character(std::string_view character, std::string_view folder_realm) {
  const std::size_t dash = character.find('-');
  // Only the first dash counts: "Ann-Storm-Reach" gives "Storm-Reach", while "Ann-" and
  // "-Ann-Reach" fall back to the folder's realm.
  if (dash != std::string_view::npos && dash != 0 && dash != character.size() - 1)
    return std::string(character.substr(dash + 1));
  bool all_digits = true;
  for (char c : folder_realm)
    if (c < '0' || c > '9') all_digits = false;
  if (folder_realm.empty() || all_digits) return {};
  return std::string(folder_realm);
}

std::string price_footer_text() { return std::string(kPriceCredit) + " " + kPriceDisclaimer; }

}  // namespace qv
