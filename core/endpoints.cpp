/*
 * Ties each feature's address check to its own host list. Both go through the shared URL check,
 * and the one-argument forms fill in the build's policy.
 */
#include "core/endpoints.h"

#include "build_settings.h"

namespace qv {

const char* const kInstallPingHosts[1] = {KIV_INSTALL_HOST};

bool report_endpoint_allowed(std::string_view address) {
  return report_endpoint_allowed(address, build_endpoint_policy());
}

bool report_endpoint_allowed(std::string_view address, EndpointPolicy policy) {
  return endpoint_allowed(address, policy);
}

bool install_ping_endpoint_allowed(std::string_view address) {
  return install_ping_endpoint_allowed(address, build_endpoint_policy());
}

bool install_ping_endpoint_allowed(std::string_view address, EndpointPolicy policy) {
  // The 1 must match the length of kInstallPingHosts.
  return endpoint_allowed_for_hosts(address, policy, kInstallPingHosts, 1);
}

}  // namespace qv
