/*
 * Checks which addresses the two endpoint filters let through, one for reports and one for the
 * install count. Hosts come from the build settings, so the cases follow whatever the build names.
 * Most checks pass the address policy explicitly to keep the result independent of the build; the
 * last test leaves it out to see which policy the build picks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "core/endpoints.h"

namespace {

const std::string kReport = std::string("https://") + KIV_REPORT_HOST;
const std::string kPrice = std::string("https://") + KIV_PRICE_HOST;
const std::string kInstall = std::string("https://") + KIV_INSTALL_HOST;

TEST(ReportEndpoint, AllowsOnlyTheTwoServerHostsOverHttpsOnPort443) {
  struct Case {
    std::string address;
    bool allowed;
  };
  std::string upper = KIV_REPORT_HOST;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The port must be absent or exactly "443": "0443" has the same value and "443443" starts with
  // the same digits, yet both are refused, as is an empty port. The host must match in case as
  // well, and a user part, a space or a non-ASCII byte refuses the whole address.
  const std::vector<Case> cases = {
      {kReport + "/v1/reports", true},
      {kReport, true},
      {kReport + ":443/v1/reports", true},
      {kPrice + "/v2/prices/eu/icons", true},
      {kInstall + "/v1/install", false},
      {kReport + ":8443/v1/reports", false},
      {kReport + ":0443/v1/reports", false},
      {kReport + ":443443/v1/reports", false},
      {kReport + ":/v1/reports", false},
      {"https://user@" + std::string(KIV_REPORT_HOST) + "/v1/reports", false},
      {kReport + "/v1/re ports", false},
      {kReport + "/v1/r\xc3\xa9ports", false},
      {"https://" + upper + "/v1/reports", false},
      {"http://" + std::string(KIV_REPORT_HOST) + "/v1/reports", false},
      {"https://", false},
      {"https://127.0.0.1:8443/v1/reports", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::report_endpoint_allowed(c.address, 0), c.allowed) << c.address;
}

// The report and price hosts are refused here just as the install host is refused for reports, so
// neither filter can stand in for the other.
TEST(InstallPingEndpoint, AllowsOnlyTheInstallCountHost) {
  EXPECT_TRUE(qv::install_ping_endpoint_allowed(kInstall + "/v1/install", 0));
  EXPECT_TRUE(qv::install_ping_endpoint_allowed(kInstall + ":443/v1/install", 0));
  EXPECT_FALSE(qv::install_ping_endpoint_allowed(kReport + "/v1/install", 0));
  EXPECT_FALSE(qv::install_ping_endpoint_allowed(kPrice + "/v1/install", 0));
  EXPECT_FALSE(qv::install_ping_endpoint_allowed("http://" + std::string(KIV_INSTALL_HOST) + "/v1/install", 0));
}

TEST(Endpoints, LoopbackOnlyUnderTheTestPolicyAndTheBuildPicksThePolicy) {
  const std::string local = "https://127.0.0.1:8443/v1/reports";
  EXPECT_FALSE(qv::report_endpoint_allowed(local, 0));
  EXPECT_FALSE(qv::install_ping_endpoint_allowed(local, 0));
  const bool test_build = KIV_ADDRESS_POLICY == 1;
  // Asking for policy 1 is not enough by itself: a build whose own policy is not 1 still refuses
  // loopback.
  EXPECT_EQ(qv::report_endpoint_allowed(local, 1), test_build);
  EXPECT_EQ(qv::install_ping_endpoint_allowed(local, 1), test_build);
  // Without a second argument the build's policy applies, so loopback gives the same answer as
  // above.
  EXPECT_EQ(qv::report_endpoint_allowed(local), test_build);
  EXPECT_EQ(qv::install_ping_endpoint_allowed(local), test_build);
  EXPECT_TRUE(qv::report_endpoint_allowed(kReport + "/v1/reports"));
}

}  // namespace
