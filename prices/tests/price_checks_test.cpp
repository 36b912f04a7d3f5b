/*
 * Checks the small validators that the price code puts in front of outside text: entity tags,
 * regions, rulesets, factions and house ids. Each test feeds accepted values next to near misses
 * such as wrong case, stray spaces and lengths one past the limit. The tests share no state and
 * need no files.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "prices/price_checks.h"

namespace {

// Space and ~ are the two ends of printable ASCII, and both pass. The NUL case gives its length of
// 4, because a std::string built from the bare literal would stop before the NUL and hold a valid
// tag.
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

}  // namespace

namespace {

TEST(PriceChecks, RegionsRulesetsAndFactions) {
  for (const char* r : {"us", "eu", "kr", "tw"}) EXPECT_TRUE(qv::price_region_valid(r)) << r;
  for (const char* r : {"", "US", "uk", "usa", "u", " us"}) EXPECT_FALSE(qv::price_region_valid(r)) << r;
  EXPECT_FALSE(qv::price_ruleset_valid(0));
  EXPECT_TRUE(qv::price_ruleset_valid(1));
  EXPECT_TRUE(qv::price_ruleset_valid(999999));
  EXPECT_FALSE(qv::price_ruleset_valid(1000000));
  EXPECT_FALSE(qv::price_ruleset_valid(-5));
  for (const char* f : {"Alliance", "Horde", "Neutral", "All"}) EXPECT_TRUE(qv::price_faction_valid(f)) << f;
  for (const char* f : {"alliance", "HORDE", "", "Alliance "}) EXPECT_FALSE(qv::price_faction_valid(f)) << f;
}

// One to nine digits are allowed before the hyphen, so 123456789 passes and 1234567890 fails. An
// empty faction alone doesn't mean a bad id, as commodities is valid and has none.
TEST(PriceChecks, HouseIdsAndTheirFactions) {
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"commodities", true, ""},
      {"1-all", true, "All"},
      {"123456789-alliance", true, "Alliance"},
      {"1234-horde", true, "Horde"},
      {"7-neutral", true, "Neutral"},
      {"1234567890-horde", false, ""},
      {"-horde", false, ""},
      {"12-Horde", false, ""},
      {"12-horde ", false, ""},
      {"12a-horde", false, ""},
      {"12-hordes", false, ""},
      {"12", false, ""},
      {"12-", false, ""},
      {"+12-horde", false, ""},
      {"Commodities", false, ""},
  };
  for (const auto& [id, valid, faction] : cases) {
    EXPECT_EQ(qv::price_house_id_valid(id), valid) << id;
    EXPECT_EQ(qv::house_id_faction(id), faction) << id;
  }
}

}  // namespace
