/*
 * Decides whether an address points to an item picture on the configured host, and derives a file
 * name and a list address. file_part_for_host peels the address from the left, one segment at a
 * time, and gives up at the first segment that breaks its rule. The other icon functions rest on
 * that one check, so a change to the accepted form reaches them all.
 */
#include "market/icon_address.h"

#include "build_settings.h"
#include "prices/price_checks.h"
#include "prices/price_config.h"

namespace qv {

const char* const kIconHost = KIV_ICON_HOST;

namespace {

bool lower_letter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return lower_letter(c) || (c >= 'A' && c <= 'Z'); }

// The host itself, or its first label + "-" + two lower-case letters + the rest.
bool icon_host_matches(std::string_view got, std::string_view host) {
  if (got == host) return true;
  std::size_t dot = host.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // Exactly three more bytes, the "-" and two letters: label "pics" also admits "pics-eu". This
  // length check also keeps the indexing below within got.
  if (got.size() != host.size() + 3) return false;
  std::string_view label = host.substr(0, dot);
  if (got.substr(0, dot) != label) return false;
  if (got[dot] != '-' || !lower_letter(got[dot + 1]) || !lower_letter(got[dot + 2])) return false;
  return got.substr(dot + 3) == host.substr(dot);
}

std::optional<std::string_view> file_part_for_host(std::string_view a, std::string_view host) {
  if (a.size() < 2 || a.size() > 200) return std::nullopt;
  // Needed because the name rule further down allows dots, and would let two in a row through.
  if (a.find("..") != std::string_view::npos) return std::nullopt;
  constexpr std::string_view scheme = "https://";
  if (a.substr(0, scheme.size()) != scheme) return std::nullopt;
  std::string_view rest = a.substr(scheme.size());

  std::size_t slash = rest.find('/');
  // Everything before the first "/" must match, so a port or user part makes the host fail.
  if (slash == std::string_view::npos || !icon_host_matches(rest.substr(0, slash), host)) return std::nullopt;
  rest = rest.substr(slash + 1);

  slash = rest.find('/');
  // The slash's position is the segment's length, so below 1 means an empty region.
  if (slash == std::string_view::npos || slash < 1 || slash > 24) return std::nullopt;
  for (char c : rest.substr(0, slash))
    if (!lower_letter(c) && !digit(c) && c != '-') return std::nullopt;
  rest = rest.substr(slash + 1);

  if (rest.substr(0, 6) != "icons/") return std::nullopt;
  rest = rest.substr(6);

  slash = rest.find('/');
  if (slash == std::string_view::npos || slash < 1 || slash > 4) return std::nullopt;
  for (char c : rest.substr(0, slash))
    if (!digit(c)) return std::nullopt;
  rest = rest.substr(slash + 1);

  // One name character plus a four-byte extension; shorter input would also make the next
  // subtraction wrap.
  if (rest.size() < 5) return std::nullopt;
  std::string_view ext = rest.substr(rest.size() - 4);
  if (ext != ".jpg" && ext != ".png") return std::nullopt;
  std::string_view name = rest.substr(0, rest.size() - 4);
  if (name.size() > 96) return std::nullopt;
  for (char c : name)
    if (!letter(c) && !digit(c) && c != '.' && c != '_' && c != '-') return std::nullopt;
  return rest;
}

}  // namespace

std::optional<std::string_view> icon_file_part(std::string_view address) {
  return file_part_for_host(address, kIconHost);
}

bool icon_address_allowed(std::string_view address) { return icon_file_part(address).has_value(); }

std::string icon_file_name(std::string_view address) {
  std::optional<std::string_view> part = icon_file_part(address);
  if (!part) return {};
  std::string name(*part);
  // Addresses whose file parts differ only in letter case share one file name, as do equal file
  // parts under different regions or sizes.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

std::optional<std::string> icon_list_url(std::string_view endpoint, std::string_view region) {
  std::optional<std::string> base = price_api_base(endpoint, region, 2);
  if (!base) return std::nullopt;
  return *base + "/icons";
}

}  // namespace qv
