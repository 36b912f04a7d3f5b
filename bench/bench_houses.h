// The house table answers the price benchmarks read: one row per item,
// [item, lowest, market, supply], made from a hash of the row and the house,
// so that every run reads the same text.
#pragma once

#include <cstdint>
#include <string>

namespace kivbench {

// A 64-bit finaliser: spreads the bits of x.
inline std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

// How one benchmark's tables look. Row i (from 1) has r = mix(i * hash_step +
// house) and the values item i * item_step, lowest lowest_base + r % lowest_span,
// market market_base + r % market_span, supply 1 + (r >> supply_shift) % supply_span.
struct HouseTableShape {
  int rows = 0;
  long long updated = 0;
  std::uint64_t hash_step = 0;
  int item_step = 0;
  std::uint64_t lowest_base = 0, lowest_span = 1;
  std::uint64_t market_base = 0, market_span = 1;
  int supply_shift = 0;
  std::uint64_t supply_span = 1;
};

// The answer text of the Horde table "<house>-horde"; realm empty: no realms.
inline std::string house_table_text(int house, const HouseTableShape& shape, const std::string& realm = "") {
  std::string out = "{\"format\":1,\"id\":\"" + std::to_string(house) +
                    "-horde\",\"faction\":\"Horde\",\"updated\":" + std::to_string(shape.updated) + ",\"realms\":[" +
                    (realm.empty() ? std::string() : "\"" + realm + "\"") + "],\"items\":[";
  for (int i = 1; i <= shape.rows; ++i) {
    const std::uint64_t r = mix(static_cast<std::uint64_t>(i) * shape.hash_step + static_cast<std::uint64_t>(house));
    if (i > 1) out += ',';
    out += '[';
    out += std::to_string(i * shape.item_step);
    out += ',';
    out += std::to_string(shape.lowest_base + r % shape.lowest_span);
    out += ',';
    out += std::to_string(shape.market_base + r % shape.market_span);
    out += ',';
    out += std::to_string(1 + (r >> shape.supply_shift) % shape.supply_span);
    out += ']';
  }
  out += "]}";
  return out;
}

}  // namespace kivbench
