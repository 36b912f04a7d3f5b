/*
 * Turns typed text into an item query, finds the characters holding a match and words the answer
 * for display. muster_search trims and classifies the text, asks the search index or the plain
 * scan, then builds the names, rows and headline from the answer. It leans on muster_item for
 * names, which tries a link first and the roster's item map second.
 */
#include "roster/muster_search.h"

#include "roster/muster_rows.h"
#include "roster/muster_texts.h"
#include "roster/who_has.h"

namespace kiv {

namespace {

bool query_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::size_t kListedItems = 12;

}  // namespace

MusterItem muster_item(const MusterData& data, long long item_id, std::string_view link, int quality) {
  MusterItem item;
  item.name = qv::item_name_from_link(link);
  item.quality = quality >= 0 ? quality : link_quality(link);
  if (item.name.empty() || item.quality < 0) {
    const auto it = data.items.find(item_id);
    if (it != data.items.end()) {
      if (item.name.empty()) item.name = it->second.name;
      if (item.quality < 0) item.quality = it->second.quality;
    }
  }
  if (item.name.empty()) item.name = muster_item_fallback(item_id);
  return item;
}

MusterSearch muster_search(const MusterData& data, const std::string& query) {
  std::size_t b = 0, e = query.size();
  while (b < e && query_space(query[b])) ++b;
  while (e > b && query_space(query[e - 1])) --e;
  const std::string trimmed = query.substr(b, e - b);

  std::string id_text = trimmed;
  if (muster_fold(trimmed).rfind("item:", 0) == 0) id_text = trimmed.substr(5);
  // Twelve digits at most keep std::stoll inside long long, so it cannot throw; a longer run of
  // digits is searched as a name.
  bool digits = !id_text.empty() && id_text.size() <= 12;
  for (char c : id_text) digits = digits && c >= '0' && c <= '9';
  qv::ItemQuery q;
  if (digits)
    q.item_id = std::stoll(id_text);
  else
    q.text = trimmed;

  MusterSearch out;
  // The length is in bytes, so one accented letter in UTF-8 passes. "0" leaves the text empty and
  // ends here too.
  if (q.item_id < 1 && q.text.size() <= 1) {
    out.headline = muster_search_too_short();
    return out;
  }
  out.searched = true;
  // The index answers only while it covers as many records as the roster holds; otherwise the
  // records themselves are scanned.
  const qv::ItemHolders answer = data.search_index.record_count() == data.characters.size()
                                     ? data.search_index.find(data.characters, q)
                                     : qv::who_has(data.characters, q);
  out.total = answer.total;
  if (answer.holders.empty()) {
    out.headline = muster_search_nothing(trimmed);
    return out;
  }
  for (std::size_t i = 0; i < answer.item_ids.size(); ++i) {
    // Fifteen matches give twelve names and then "and 3 more".
    if (i == kListedItems) {
      out.items.push_back(muster_more_items(answer.item_ids.size() - kListedItems));
      break;
    }
    out.items.push_back(muster_item(data, answer.item_ids[i], "", -1).name);
  }
  for (const qv::ItemHolder& h : answer.holders) {
    MusterSearchRow row;
    row.index = h.record;
    row.label = h.label;
    row.game = muster_game_title(h.flavor_dir);
    row.class_file = h.class_file;
    row.in_bags = h.in_bags;
    row.in_bank = h.in_bank;
    row.equipped = h.equipped;
    row.in_mail = h.in_mail;
    row.total = h.total;
    out.rows.push_back(std::move(row));
  }
  const std::string what =
      answer.item_ids.size() == 1 ? muster_item(data, answer.item_ids[0], "", -1).name : muster_search_many(trimmed);
  out.headline = muster_search_headline(answer.total, what, out.rows.size());
  out.note = muster_search_fresh();
  return out;
}

}  // namespace kiv
