// Which server addresses the report features, the price features and the
// install count may contact.
#pragma once

#include <string_view>

#include "core/address_policy.h"

namespace qv {

// The install-count endpoint's host (a build setting): the one host the
// anonymous install count may be sent to.
extern const char* const kInstallPingHosts[1];

// The report server, the ticket status lookup, the price server and the
// icon list: HTTPS on port 443 to the report server's or the price server's
// host (qv::kAllowedServerHosts). Uses the build's address policy, so only a
// test build also admits loopback servers.
bool report_endpoint_allowed(std::string_view address);
bool report_endpoint_allowed(std::string_view address, EndpointPolicy policy);

// The anonymous install count: the same rule with kInstallPingHosts only.
bool install_ping_endpoint_allowed(std::string_view address);
bool install_ping_endpoint_allowed(std::string_view address, EndpointPolicy policy);

}  // namespace qv
