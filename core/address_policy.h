// The one check of a server address before any request: HTTPS only, to an
// exact host from a short list, on the default port, with no user
// information and only printable ASCII.
#pragma once

#include <cstddef>
#include <string_view>

namespace qv {

// 0: only the listed hosts over HTTPS. 1: in addition 127.0.0.1 and
// localhost over HTTP or HTTPS on any port; honoured only by test builds
// (configured with KIV_ALLOW_LOOPBACK), anywhere else it counts as 0.
using EndpointPolicy = int;
constexpr EndpointPolicy kPolicyNormal = 0;
constexpr EndpointPolicy kPolicyLoopback = 1;

// The maker's servers, from the build settings: the report server's host,
// then the price server's host (which also serves the item icon list).
extern const char* const kAllowedServerHosts[2];

// Whether url may be contacted under policy, against count host names
// (null entries skipped; hosts compared byte for byte).
bool endpoint_allowed_for_hosts(std::string_view url, EndpointPolicy policy, const char* const* hosts,
                                std::size_t count);
// The same check against kAllowedServerHosts.
bool endpoint_allowed(std::string_view url, EndpointPolicy policy);
// The policy in force in this build: 0, or 1 in a test build.
EndpointPolicy build_endpoint_policy();

}  // namespace qv
