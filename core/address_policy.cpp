/*
 * Decides whether a URL may be contacted by cutting it into scheme, host and port and refusing at
 * the first part that does not fit. The loopback exception is tested before the HTTPS, port and
 * host list rules, because it admits addresses those rules refuse.
 */
#include "core/address_policy.h"

#include <cstring>

#include "build_settings.h"

namespace qv {

const char* const kAllowedServerHosts[2] = {KIV_REPORT_HOST, KIV_PRICE_HOST};

bool endpoint_allowed_for_hosts(std::string_view url, EndpointPolicy policy, const char* const* hosts,
                                std::size_t count) {
  if (url.empty()) return false;
  for (unsigned char c : url) {
    // Some URL parsers treat a backslash as a slash and would see a different host than the one
    // cut out below.
    if (c < 0x21 || c > 0x7E || c == '\\') return false;
  }
  bool https;
  std::string_view rest;
  if (url.substr(0, 8) == "https://") {
    https = true;
    rest = url.substr(8);
  } else if (url.substr(0, 7) == "http://") {
    https = false;
    rest = url.substr(7);
  } else {
    return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return false;
  if (authority.find('@') != std::string_view::npos) return false;

  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  // Splitting at the first colon also refuses IPv6 literals: [::1] leaves ":1]" as the port, which
  // is not all digits.
  std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    has_port = true;
    if (host.empty()) return false;
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
  }

  // Loopback servers only ever in a test build.
  if (policy == kPolicyLoopback && KIV_ADDRESS_POLICY == kPolicyLoopback &&
      (host == "127.0.0.1" || host == "localhost"))
    return true;

  if (!https) return false;
  // The port is compared as text, so :443 passes and :0443 does not.
  if (has_port && port != "443") return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (hosts[i] && host == std::string_view(hosts[i])) return true;
  }
  return false;
}

bool endpoint_allowed(std::string_view url, EndpointPolicy policy) {
  return endpoint_allowed_for_hosts(url, policy, kAllowedServerHosts, 2);
}

EndpointPolicy build_endpoint_policy() { return KIV_ADDRESS_POLICY; }

}  // namespace qv
