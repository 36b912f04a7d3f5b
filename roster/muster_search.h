// The Muster page's item search ("Who has it?"): the text as typed becomes an
// item id ("42", "item:42") or a part of a name, and the answer is worded
// with its headline, the matched item names and one row per holder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "roster/muster_data.h"

namespace kiv {

struct MusterSearchRow {
  std::size_t index = 0;  // position in MusterData::characters
  std::string label;
  std::string game;
  std::string class_file;
  long long in_bags = 0;
  long long in_bank = 0;
  long long equipped = 0;
  long long in_mail = 0;
  long long total = 0;
};

struct MusterSearch {
  bool searched = false;  // false when the query was too short
  std::string headline;
  std::string note;                // muster_search_fresh after a search with hits
  std::vector<std::string> items;  // at most 12 names, then "and N more"
  std::vector<MusterSearchRow> rows;
  long long total = 0;
};

MusterSearch muster_search(const MusterData& data, const std::string& query);
// The name and quality of an item from its link, else from the roster's item
// map; an item named nowhere is "Item <id>". The quality may stay -1.
MusterItem muster_item(const MusterData& data, long long item_id, std::string_view link, int quality);

}  // namespace kiv
