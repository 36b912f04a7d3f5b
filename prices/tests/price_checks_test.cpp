#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "prices/price_checks.h"

namespace {

TEST(PriceEtag, OneTo256PrintableAsciiBytes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"a", true},
      {"\"33a64df5\"", true},
      {"W/\"weak tag\"", true},
      {" ", true},
      {"~", true},
      {std::string(256, 'x'), true},
      {std::string(257, 'x'), false},
      {"tab\there", false},
      {"line\n", false},
      {std::string("nul\0", 4), false},
      {"del\x7f", false},
      {"caf\xc3\xa9", false},
  };
  for (const auto& [tag, valid] : cases) EXPECT_EQ(qv::price_etag_valid(tag), valid) << tag;
}

TEST(PriceChecks, RegionsFactionsAndHouseIds) {
  for (const char* r : {"us", "eu", "kr", "tw"}) EXPECT_TRUE(qv::price_region_valid(r)) << r;
  for (const char* r : {"", "US", "xx", "eu ", "e"}) EXPECT_FALSE(qv::price_region_valid(r)) << r;
  for (const char* f : {"Alliance", "Horde", "Neutral", "All"}) EXPECT_TRUE(qv::price_faction_valid(f)) << f;
  for (const char* f : {"", "horde", "HORDE", "Horde "}) EXPECT_FALSE(qv::price_faction_valid(f)) << f;
  const std::vector<std::pair<std::string, bool>> ids = {
      {"commodities", true},       {"1-all", true},         {"123456789-alliance", true},
      {"12-horde", true},          {"7-neutral", true},     {"1234567890-horde", false},
      {"-horde", false},           {"12-Horde", false},     {"12-horde ", false},
      {"12a-horde", false},        {"12-", false},          {"12", false},
      {"Commodities", false},      {"12-horde-x", false},   {"", false},
  };
  for (const auto& [id, valid] : ids) EXPECT_EQ(qv::price_house_id_valid(id), valid) << id;
}

TEST(PriceChecks, AddressesOnTheEndpointOrigin) {
  const std::string ep = std::string("https://") + KIV_PRICE_HOST;
  EXPECT_EQ(qv::price_api_base(ep, "eu", 1), ep + "/v1/prices/eu");
  EXPECT_EQ(qv::price_api_base(ep + "/some/path?q#f", "us", 2), ep + "/v2/prices/us");
  EXPECT_EQ(qv::price_api_base(ep, "eu", 9), ep + "/v9/prices/eu");
  EXPECT_FALSE(qv::price_api_base(ep, "eu", 0));
  EXPECT_FALSE(qv::price_api_base(ep, "eu", 10));
  EXPECT_FALSE(qv::price_api_base(ep, "EU", 1));
  EXPECT_FALSE(qv::price_api_base("https://elsewhere.example", "eu", 1));
  EXPECT_FALSE(qv::price_api_base("http://" + std::string(KIV_PRICE_HOST), "eu", 1));
  EXPECT_EQ(qv::price_houses_url(ep, "kr"), ep + "/v1/prices/kr/houses");
  EXPECT_EQ(qv::price_house_url(ep, "tw", "commodities"), ep + "/v1/prices/tw/house/commodities");
  EXPECT_EQ(qv::price_house_url(ep, "tw", "12-horde"), ep + "/v1/prices/tw/house/12-horde");
  EXPECT_FALSE(qv::price_house_url(ep, "tw", "12-Horde"));
}

}  // namespace
