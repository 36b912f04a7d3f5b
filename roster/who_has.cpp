#include "roster/who_has.h"

#include <algorithm>
#include <set>

#include "roster/muster_data.h"

namespace qv {

namespace {

bool query_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool name_holds(const std::string& link, const std::string& text) {
  if (link.empty()) return false;
  return lower(item_name_from_link(link)).find(text) != std::string::npos;
}

}  // namespace

ItemHolders who_has(const std::vector<CharacterRecord>& records, const ItemQuery& query) {
  std::size_t b = 0, e = query.text.size();
  while (b < e && query_space(query.text[b])) ++b;
  while (e > b && query_space(query.text[e - 1])) --e;
  const std::string text = lower(query.text.substr(b, e - b));

  std::set<long long> ids;
  if (query.item_id >= 1) ids.insert(query.item_id);
  if (text.size() >= 2) {
    for (const CharacterRecord& r : records) {
      for (const auto* list : {&r.bags, &r.bank})
        for (const Bag& bag : *list)
          for (const BagSlot& slot : bag.slots)
            if (slot.item_id >= 1 && name_holds(slot.link, text)) ids.insert(slot.item_id);
      for (const auto& [slot, link] : r.gear) {
        const long long id = item_id_from_link(link);
        if (id >= 1 && name_holds(link, text)) ids.insert(id);
      }
    }
  }
  ItemHolders out;
  out.item_ids.assign(ids.begin(), ids.end());
  if (ids.empty()) return out;

  auto stacks = [&](const std::vector<Bag>& bags) {
    long long n = 0;
    for (const Bag& bag : bags)
      for (const BagSlot& slot : bag.slots)
        if (ids.count(slot.item_id)) n = kiv::muster_add(n, slot.count);
    return n;
  };
  for (const CharacterRecord& r : records) {
    ItemHolder h;
    h.in_bags = stacks(r.bags);
    h.in_bank = stacks(r.bank);
    for (const auto& [slot, link] : r.gear)
      if (ids.count(item_id_from_link(link))) ++h.equipped;
    if (r.mail)
      for (const auto& [id, count] : r.mail->items)
        if (ids.count(id)) h.in_mail = kiv::muster_add(h.in_mail, count);
    h.total = kiv::muster_add(kiv::muster_add(h.in_bags, h.in_bank), kiv::muster_add(h.equipped, h.in_mail));
    if (h.total < 1) continue;
    h.flavor_dir = r.flavor_dir;
    h.account = r.account;
    h.realm = r.realm;
    h.name = r.name;
    h.label = r.label;
    h.faction = r.faction;
    h.class_file = r.class_file;
    h.bags_saved_at = r.bags_saved_at;
    h.bank_seen = r.bank_seen;
    h.mail_visited_at = r.mail ? r.mail->visited_at : 0;
    out.total = kiv::muster_add(out.total, h.total);
    out.holders.push_back(std::move(h));
  }
  std::stable_sort(out.holders.begin(), out.holders.end(), [](const ItemHolder& a, const ItemHolder& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.name != b.name) return a.name < b.name;
    return a.realm < b.realm;
  });
  return out;
}

}  // namespace qv
