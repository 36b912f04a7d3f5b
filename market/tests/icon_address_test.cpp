/*
 * Checks which icon addresses are accepted and what is derived from them: the file part, the
 * lower-case file name and the address of the icon list. The sample addresses are put together by
 * icon() and regional() from the configured image host, so the tables hold when that host changes.
 * The same rule of acceptance stands behind the first three tests, where a refused address gives
 * no file part and an empty file name. The list address is checked apart, against the configured
 * price host.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "market/icon_address.h"

namespace {

const std::string kHost = qv::kIconHost;

// The host's regional form: first label, "-" + suffix, then the rest.
std::string regional(const std::string& suffix) {
  // The host needs a dot, or the second substr throws. With the suffix "eu", a host "a.b.c"
  // becomes "a-eu.b.c".
  std::size_t dot = kHost.find('.');
  return kHost.substr(0, dot) + "-" + suffix + kHost.substr(dot);
}

// Joins the parts unchecked, so a case can put an empty or malformed part in one place and keep
// the rest valid.
std::string icon(const std::string& host, const std::string& region, const std::string& size, const std::string& file) {
  return "https://" + host + "/" + region + "/icons/" + size + "/" + file;
}

// The cases come in pairs on either side of a limit: a size of 4 digits passes and 5 fails, a
// region of 24 characters passes and 25 fails, and a name of 96 before the extension passes and 97
// fails. A regional suffix has to be two lower-case letters. Capitals are allowed in the file name
// but not in its extension.
TEST(IconAddress, FollowsTheImageHostLayout) {
  struct Case {
    std::string address;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {icon(kHost, "us", "56", "item_42.jpg"), true},
      {icon(kHost, "us", "56", "Item_42.jpg"), true},
      {icon(kHost, "us", "56", "Item_42.JPG"), false},
      {icon(kHost, "us", "56", "item.png"), true},
      {icon(kHost, "us", "56", "item.gif"), false},
      {icon(kHost, "us", "56", ".jpg"), false},
      {icon(regional("eu"), "eu", "56", "a.jpg"), true},
      {icon(regional("EU"), "eu", "56", "a.jpg"), false},
      {icon(regional("e"), "eu", "56", "a.jpg"), false},
      {icon(regional("eur"), "eu", "56", "a.jpg"), false},
      {icon(regional("e1"), "eu", "56", "a.jpg"), false},
      {icon("other.example", "us", "56", "a.jpg"), false},
      {icon(kHost, "us", "5678", "a.jpg"), true},
      {icon(kHost, "us", "56789", "a.jpg"), false},
      {icon(kHost, "us", "", "a.jpg"), false},
      {icon(kHost, "us", "5a", "a.jpg"), false},
      {icon(kHost, std::string(24, 'r'), "56", "a.jpg"), true},
      {icon(kHost, std::string(25, 'r'), "56", "a.jpg"), false},
      {icon(kHost, "Us", "56", "a.jpg"), false},
      {icon(kHost, "u_s", "56", "a.jpg"), false},
      {icon(kHost, "wow-classic-1", "56", "a.jpg"), true},
      {icon(kHost, "", "56", "a.jpg"), false},
      {icon(kHost, "us", "56", std::string(96, 'n') + ".jpg"), true},
      {icon(kHost, "us", "56", std::string(97, 'n') + ".jpg"), false},
      {icon(kHost, "us", "56", "a..b.png"), false},
      {icon(kHost, "us", "56", "a.b.png"), true},
      {icon(kHost, "us", "56", "a b.png"), false},
      {"http://" + kHost + "/us/icons/56/a.jpg", false},
      {"https://" + kHost + ":443/us/icons/56/a.jpg", false},
      {icon(kHost, "us", "56", "a.jpg") + "?x=1", false},
      {icon(kHost, "us", "56", "a.jpg") + "#f", false},
      {icon(kHost, "us", "56", "a.jpg/b.jpg"), false},
      {icon(kHost, "us", "icons/56", "a.jpg"), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qv::icon_address_allowed(c.address), c.allowed) << c.address;
    // Both functions have to agree on every case, so a file part exists exactly when the address
    // is allowed.
    EXPECT_EQ(qv::icon_file_part(c.address).has_value(), c.allowed) << c.address;
  }
}

TEST(IconAddress, FilePartIsTheLastSegment) {
  // The address is kept in a variable because the file part points into it and would dangle after
  // a temporary.
  const std::string a = icon(kHost, "us", "56", "Item_42.jpg");
  auto part = qv::icon_file_part(a);
  ASSERT_TRUE(part.has_value());
  EXPECT_EQ(*part, "Item_42.jpg");
  EXPECT_EQ(part->data() + part->size(), a.data() + a.size());  // a view into the address
}

// Acceptance is decided on the address as given, before lowering: "Item_42.JPG" gives an empty
// name and not "item_42.jpg". Digits, dots, hyphens and underscores pass through unchanged.
TEST(IconAddress, FileNameLowersOnlyAsciiLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {icon(kHost, "us", "56", "item_42.jpg"), "item_42.jpg"},
      {icon(kHost, "us", "56", "Item_42.jpg"), "item_42.jpg"},
      {icon(kHost, "us", "56", "INV-Misc.Ore_9.png"), "inv-misc.ore_9.png"},
      {icon(regional("kr"), "kr", "18", "A.jpg"), "a.jpg"},
      {icon(kHost, "us", "56", "Item_42.JPG"), ""},
      {icon(kHost, "us", "56", "a..b.png"), ""},
      {icon(kHost, std::string(200, 'r'), "56", "a.jpg"), ""},
      {"", ""},
  };
  for (const auto& [address, name] : cases) EXPECT_EQ(qv::icon_file_name(address), name) << address;
}

TEST(IconAddress, ListAddressIsOnTheVersion2PricesPath) {
  const std::string ep = std::string("https://") + KIV_PRICE_HOST;
  EXPECT_EQ(qv::icon_list_url(ep, "eu"), ep + "/v2/prices/eu/icons");
  // Whatever follows the host in the endpoint, path and query alike, is dropped before the list
  // path is added.
  EXPECT_EQ(qv::icon_list_url(ep + "/v1/x?y", "tw"), ep + "/v2/prices/tw/icons");
  // An unknown region and a host other than the price host both give no address at all.
  EXPECT_FALSE(qv::icon_list_url(ep, "xx"));
  EXPECT_FALSE(qv::icon_list_url("https://elsewhere.example", "eu"));
}

}  // namespace
