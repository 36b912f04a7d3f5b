// The normalised text of market records (the answer format, compact, keys in
// a fixed order, fixed source, credit and disclaimer) and the purges that cut
// market data older than 30 days out of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "market/market_records.h"

namespace qv {

// Market data older than this is not kept (30 days).
inline constexpr double kMarketAgeLimit = 2592000.0;

std::string v2_houses_json(const V2Houses& houses);
std::string v2_summary_json(const V2Summary& summary);
std::string v2_history_json(const V2ItemHistory& history);
std::string v2_catalog_json(const V2Catalog& catalog);

// Each changes the record in place. Houses and catalog: false (and emptied)
// when the list itself is older than 30 days. Summary: the same, and spark
// lines are cut to the days still inside the window. History: old rows go,
// 720 hourly rows, 30 daily bars and 16 depth tiers at most stay; false when
// nothing worth keeping is left.
bool v2_purge_houses(V2Houses& houses, double now);
bool v2_purge_summary(V2Summary& summary, double now);
bool v2_purge_history(V2ItemHistory& history, double now);
bool v2_purge_catalog(V2Catalog& catalog, double now);

// The opening shared by the houses and catalog texts, without its closing
// brace: format, region, updated, nextRefresh (only when above 0), source,
// credit and disclaimer.
std::string v2_header_json(std::string_view region, double updated, double next_refresh);
// Appends "[" n numbers in decimal separated by "," "]".
void append_number_row(std::string& text, const std::int64_t* numbers, std::size_t n);

}  // namespace qv
