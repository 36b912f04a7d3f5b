// What the Muster page shows for one character: title, subtitle, last-seen
// sentence and nine sections (bags, bank, gear, gold, professions, other
// skills, reputation, played time, mail), each with its freshness note,
// summary, columns and rows, or its empty-state text. Pure; no Qt, no clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "roster/characters.h"
#include "roster/muster_data.h"

namespace kiv {

struct MusterDetailRow {
  std::vector<std::string> cells;
  std::int64_t item_id = 0;  // the row's item; 0 for rows that are no item
  std::int32_t quality = -1;
  double share = -1.0;  // progress 0..1 drawn as a bar in the last column; -1 none
};

struct MusterSection {
  std::string key;  // "bags", "bank", "gear", "gold", "professions", "skills", "reputation", "played", "mail"
  std::string title;
  std::string fresh;    // how old the data is; empty when it was not saved
  std::string summary;  // one sentence or empty
  std::string empty;    // shown instead of the table when there are no rows
  std::vector<std::string> columns;
  std::vector<MusterDetailRow> rows;
  std::vector<qv::GoldPoint> points;  // the gold section's chart
};

struct MusterDetail {
  std::string title;
  std::string subtitle;
  std::string last_seen;
  std::string class_file;
  std::vector<MusterSection> sections;  // nine, or none for an index past the roster
};

MusterDetail muster_detail(const MusterData& data, std::size_t index, double now);

// Item rows of a list of containers, merged by item id and sorted by name;
// adds the filled and the total slots to the two counters.
void add_container_rows(const MusterData& data, const std::vector<qv::Bag>& bags, MusterSection& section,
                        std::int64_t& used, std::int64_t& slots);
// One row per profession: name, kind, skill and its share.
void add_profession_rows(MusterSection& section, const std::vector<qv::ProfessionEntry>& list, const std::string& kind);
// "300 / 300", or "300" when there is no maximum.
std::string progress_text(std::int64_t value, std::int64_t max);

}  // namespace kiv
