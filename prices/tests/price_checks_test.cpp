#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
