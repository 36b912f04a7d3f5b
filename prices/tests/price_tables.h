// Builders of house price tables and their answer texts for the price tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prices/house_tables.h"

namespace pricetest {

inline qv::PriceHouseTable house(const std::string& id, const std::string& faction, std::vector<std::string> realms,
                                 double updated, std::vector<qv::PriceItemRow> rows = {{1, 100, 110, 5}}) {
  qv::PriceHouseTable t;
  t.id = id;
  t.faction = faction;
  t.realms = std::move(realms);
  t.updated = updated;
  t.items = std::move(rows);
  return t;
}

inline std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

// A house table of items 1 to n whose prices and quantities depend on the
// seed; the faction is read from the id.
inline qv::PriceHouseTable generated_table(const std::string& id, int seed, int n, double updated) {
  std::vector<qv::PriceItemRow> rows;
  for (int i = 1; i <= n; ++i) {
    const std::int64_t price = 1000 + static_cast<std::int64_t>(mix(i * 1000003ULL + seed) % 1000000);
    const std::int64_t quantity = 1 + static_cast<std::int64_t>(mix(i * 7919ULL + seed * 31ULL) % 200);
    rows.push_back({i, price, price, quantity});
  }
  const std::string word = id.substr(id.find('-') + 1);
  const std::string faction = word == "horde"      ? "Horde"
                              : word == "alliance" ? "Alliance"
                              : word == "neutral"  ? "Neutral"
                                                   : "All";
  return house(id, faction, {}, updated, rows);
}

// The version-1 answer text of a table.
inline std::string table_answer(const qv::PriceHouseTable& t) {
  std::string s = "{\"format\":1,\"id\":\"" + t.id + "\",\"faction\":\"" + t.faction + "\",\"updated\":";
  s += std::to_string(static_cast<long long>(t.updated));
  s += ",\"realms\":[";
  for (std::size_t i = 0; i < t.realms.size(); ++i) s += (i ? ",\"" : "\"") + t.realms[i] + "\"";
  s += "],\"rulesets\":[";
  for (std::size_t i = 0; i < t.rulesets.size(); ++i) s += (i ? "," : "") + std::to_string(t.rulesets[i]);
  s += "],\"items\":[";
  for (std::size_t i = 0; i < t.items.size(); ++i) {
    if (i) s += ',';
    s += '[';
    for (int c = 0; c < 4; ++c) {
      if (c) s += ',';
      s += std::to_string(t.items[i][c]);
    }
    s += ']';
  }
  s += "]}";
  return s;
}

}  // namespace pricetest
