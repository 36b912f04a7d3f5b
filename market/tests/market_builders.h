// Small builders of price-server records for the market analysis tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "market/market_records.h"

namespace mtest {

// Fills price-server records for tests from only the values a case cares about, leaving other
// fields as default construction sets them; row and entry make single lines, while summary and
// catalog wrap lists of them with the region fixed to "us".
inline qv::V2SummaryItem row(std::int64_t id, std::int64_t lowest, std::int64_t market = 0, std::int64_t supply = 0) {
  qv::V2SummaryItem r;
  r.item_id = id;
  r.lowest = lowest;
  r.market = market;
  r.supply = supply;
  return r;
}

// change runs last, on a row whose lowest, market and supply are 0, so it may overwrite any field,
// the id included.
template <class F>
qv::V2SummaryItem row_with(std::int64_t id, F change) {
  qv::V2SummaryItem r = row(id, 0);
  change(r);
  return r;
}

inline qv::V2Summary summary(std::string id, std::string faction, std::vector<qv::V2SummaryItem> rows,
                             double updated = 1000) {
  qv::V2Summary s;
  s.region = "us";
  s.id = std::move(id);
  s.faction = std::move(faction);
  s.updated = updated;
  s.items = std::move(rows);
  return s;
}

inline qv::V2CatalogItem entry(std::int64_t id, std::string name, std::string category = "", int quality = 1,
                               std::int64_t vendor = 0) {
  qv::V2CatalogItem e;
  e.item_id = id;
  e.name = std::move(name);
  e.category = std::move(category);
  e.quality = quality;
  e.vendor_price = vendor;
  return e;
}

inline qv::V2Catalog catalog(std::vector<qv::V2CatalogItem> items) {
  qv::V2Catalog c;
  c.region = "us";
  c.items = std::move(items);
  return c;
}

}  // namespace mtest
