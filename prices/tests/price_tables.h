// Builders of house price tables and their answer texts for the price tests.
#pragma once

#include <string>
#include <vector>

#include "prices/house_tables.h"

namespace pricetest {

inline qv::PriceHouseTable house(const std::string& id, const std::string& faction,
                                 std::vector<std::string> realms, double updated,
                                 std::vector<qv::PriceItemRow> rows = {{1, 100, 110, 5}}) {
  qv::PriceHouseTable t;
  t.id = id;
  t.faction = faction;
  t.realms = std::move(realms);
  t.updated = updated;
  t.items = std::move(rows);
  return t;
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
