/*
 * Checks which server addresses the address policy lets through, by running one table of URLs
 * under policies 0 and 1 against a small host list made for the test. The expected answer for
 * policy 1 depends on the build setting KIV_ADDRESS_POLICY, so the same table serves both kinds of
 * build. Further tests vary the length of the host list, then check the hosts and policy compiled
 * into the program. The tests share constant data only, so they can run in any order.
 */
#include "core/address_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"

namespace {

// The null first entry checks that an empty slot is passed over and does not end the search. The
// order matters: HostListLimits cuts this list short by count.
const char* const kHosts[] = {nullptr, "api.maker.example", "prices.maker.example"};

struct Case {
  std::string url;
  bool policy0;
  bool policy1;
};

// H is api.maker.example.
const Case kCases[] = {
    {"https://api.maker.example", true, true},
    {"https://api.maker.example/v1/reports", true, true},
    {"https://api.maker.example:443/x?y=1#z", true, true},
    {"https://api.maker.example?x", true, true},
    {"https://api.maker.example#frag", true, true},
    {"https://prices.maker.example/icons", true, true},
    {"http://api.maker.example", false, false},
    {"HTTPS://api.maker.example", false, false},
    {"Https://api.maker.example", false, false},
    {"https://API.maker.example", false, false},
    {"https://api.maker.example.", false, false},
    {"https://api.maker.example:4443", false, false},
    {"https://api.maker.example:444", false, false},
    {"https://api.maker.example:0443", false, false},
    {"https://api.maker.example:44a", false, false},
    {"https://api.maker.example:443443", false, false},
    {"https://api.maker.example:", false, false},
    {"https://api.maker.example:443:1", false, false},
    {"https://:443", false, false},
    {"https://", false, false},
    {"https:///x", false, false},
    {"https://user@api.maker.example", false, false},
    {"https://user:pw@api.maker.example/", false, false},
    {"https://api.maker.example/a b", false, false},
    {"https://api.maker.example/a\tb", false, false},
    {"https://api.maker.example/a\\b", false, false},
    {"https://api.maker.example\\@evil.example", false, false},
    {"https://api.maker.example/\x7F", false, false},
    {"https://api.maker.example/caf\xC3\xA9", false, false},
    {"https://api.maker.example/?q=\xFF", false, false},
    {"ftp://api.maker.example", false, false},
    {"api.maker.example", false, false},
    {"//api.maker.example", false, false},
    {"", false, false},
    {"https://api.maker.example.evil.example", false, false},
    {"https://evil.example/api.maker.example", false, false},
    {"https://evil.example?api.maker.example", false, false},
    {"https://localhost", false, true},
    {"https://localhost:8443/x", false, true},
    {"http://localhost:1/", false, true},
    {"http://127.0.0.1", false, true},
    {"http://127.0.0.1:54321/v1/prices", false, true},
    {"https://127.0.0.1:1", false, true},
    {"http://127.0.0.1:0443", false, true},
    {"http://127.0.0.1:", false, false},
    {"http://127.0.0.1:123456", false, false},
    {"http://127.0.0.2", false, false},
    {"http://LOCALHOST", false, false},
    {"http://localhost.", false, false},
    {"http://me@127.0.0.1", false, false},
    {"http://[::1]:80", false, false},
};

TEST(AddressPolicy, AllowedAndRefusedAddresses) {
  // Loopback servers count only in a test build; elsewhere policy 1 is policy 0.
  const bool loopback_build = KIV_ADDRESS_POLICY == 1;
  for (const auto& c : kCases) {
    EXPECT_EQ(qv::endpoint_allowed_for_hosts(c.url, 0, kHosts, 3), c.policy0) << c.url << " (policy 0)";
    bool p1 = loopback_build ? c.policy1 : c.policy0;
    EXPECT_EQ(qv::endpoint_allowed_for_hosts(c.url, 1, kHosts, 3), p1) << c.url << " (policy 1)";
  }
}

TEST(AddressPolicy, HostListLimits) {
  // A count of 1 covers just the null slot, so the host at index 1 must not be found; reading past
  // the count would make this pass the address.
  EXPECT_FALSE(qv::endpoint_allowed_for_hosts("https://api.maker.example", 0, kHosts, 1));
  EXPECT_TRUE(qv::endpoint_allowed_for_hosts("https://api.maker.example", 0, kHosts, 2));
  // The prices host sits at index 2, one past a count of 2.
  EXPECT_FALSE(qv::endpoint_allowed_for_hosts("https://prices.maker.example", 0, kHosts, 2));
  EXPECT_FALSE(qv::endpoint_allowed_for_hosts("https://api.maker.example", 0, nullptr, 0));
  const char* const none[] = {nullptr};
  EXPECT_FALSE(qv::endpoint_allowed_for_hosts("https://x", 0, none, 1));
}

TEST(AddressPolicy, BuildHostsAndPolicy) {
  EXPECT_STREQ(qv::kAllowedServerHosts[0], KIV_REPORT_HOST);
  EXPECT_STREQ(qv::kAllowedServerHosts[1], KIV_PRICE_HOST);
  EXPECT_TRUE(qv::endpoint_allowed(std::string("https://") + KIV_REPORT_HOST + "/v1/reports", 0));
  EXPECT_TRUE(qv::endpoint_allowed(std::string("https://") + KIV_PRICE_HOST + ":443/p", 0));
  // The install and icon hosts are known to the build but are not report or price servers. This
  // holds only while the build settings give them names different from those two.
  EXPECT_FALSE(qv::endpoint_allowed(std::string("https://") + KIV_INSTALL_HOST, 0));
  EXPECT_FALSE(qv::endpoint_allowed(std::string("https://") + KIV_ICON_HOST, 0));
  EXPECT_EQ(qv::build_endpoint_policy(), KIV_ADDRESS_POLICY);
}

}  // namespace
