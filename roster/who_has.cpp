/*
 * Answers an item search in two stages. The constructor walks the records once and gathers names
 * and counts into flat lists; find() then turns the query into item ids, looks up who holds each
 * id, merges the counts into one holder per record and sorts them. Counts are kept by a record's
 * position, so find() must get the same records in the same order as the constructor did.
 */
#include "roster/who_has.h"

#include <algorithm>
#include <string_view>

#include "roster/muster_data.h"

namespace qv {

namespace {

bool query_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Only ASCII letters fold. The bytes of other UTF-8 letters pass unchanged, so an accented capital
// does not match its small form.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string s) {
  for (char& c : s) c = lower_ascii(c);
  return s;
}

// Whether a folded name holds the folded text.
bool holds(std::string_view name, std::string_view text) { return name.find(text) != std::string_view::npos; }

}  // namespace

WhoHasIndex::WhoHasIndex(const std::vector<CharacterRecord>& records) : record_count_(records.size()) {
  // Each (item, folded name) once; a link without a name gives no name.
  std::unordered_map<long long, std::vector<std::string>> seen;
  auto note_name = [&](long long id, std::string_view link) {
    if (id < 1 || link.empty()) return;
    const std::string_view name = item_name_in_link(link);
    if (name.empty()) return;  // a search needs at least two letters
    std::vector<std::string>& known = seen[id];
    // Known names are folded already, so only the new name is folded here, letter by letter; a
    // copy is made just for a name not yet known.
    for (const std::string& k : known)
      if (k.size() == name.size() &&
          std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) { return a == lower_ascii(b); }))
        return;
    known.push_back(lower(std::string(name)));
  };
  auto held_by = [&](long long id, std::size_t record) -> Held& {
    std::vector<Held>& list = held_[id];
    // Records are visited in ascending order, so this record's entry, if there is one, is the
    // last. That also leaves each list sorted by record.
    if (list.empty() || list.back().record != record) list.push_back(Held{record, 0, 0, 0, 0});
    return list.back();
  };
  // Adds an item's count at a record to one of the four places it is held.
  auto add = [&](long long id, std::size_t record, long long Held::*place, long long count) {
    Held& h = held_by(id, record);
    h.*place = kiv::muster_add(h.*place, count);
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CharacterRecord& r = records[i];
    for (const auto& [bags, place] : {std::pair{&r.bags, &Held::in_bags}, std::pair{&r.bank, &Held::in_bank}})
      for (const Bag& bag : *bags)
        for (const BagSlot& slot : bag.slots) {
          note_name(slot.item_id, slot.link);
          // A slot without a link still counts under its id, though it adds no name to search by.
          if (slot.item_id >= 1) add(slot.item_id, i, place, slot.count);
        }
    for (const auto& [slot, link] : r.gear) {
      const long long id = item_id_from_link(link);
      note_name(id, link);
      // Worn gear has no count of its own: two slots with the same item give 2.
      if (id >= 1) add(id, i, &Held::equipped, 1);
    }
    // Mail gives ids and counts but no names. A text search finds a mailed item only if a bag,
    // bank or gear link of some record named it.
    if (r.mail)
      for (const auto& [id, count] : r.mail->items)
        if (id >= 1) add(id, i, &Held::in_mail, count);
  }
  for (const auto& [id, list] : seen)
    for (const std::string& name : list) {
      // The offset is taken before the name is appended, so it points at the name's first byte.
      names_.push_back(Name{id, names_text_.size(), name.size()});
      names_text_ += name;
    }
}

ItemHolders WhoHasIndex::find(const std::vector<CharacterRecord>& records, const ItemQuery& query) const {
  std::size_t b = 0, e = query.text.size();
  while (b < e && query_space(query.text[b])) ++b;
  while (e > b && query_space(query.text[e - 1])) --e;
  const std::string text = lower(query.text.substr(b, e - b));

  ItemHolders out;
  if (query.item_id >= 1) out.item_ids.push_back(query.item_id);
  if (text.size() >= 2) {
    const std::string_view all = names_text_;
    for (const Name& n : names_)
      if (holds(all.substr(n.at, n.size), text)) out.item_ids.push_back(n.item_id);
  }
  // An id can come in twice, from the query's id and its text or from two matching names. Left in,
  // it would count its holders twice.
  std::sort(out.item_ids.begin(), out.item_ids.end());
  out.item_ids.erase(std::unique(out.item_ids.begin(), out.item_ids.end()), out.item_ids.end());
  if (out.item_ids.empty()) return out;

  // Each record's counts over every matched item, in record order.
  std::vector<Held> sums;
  for (const long long id : out.item_ids) {
    const auto it = held_.find(id);
    if (it != held_.end()) sums.insert(sums.end(), it->second.begin(), it->second.end());
  }
  // Brings one record's entries for different items together for the merge below: 2 of one item in
  // the bags and 5 of another in the mail become one holder with a total of 7.
  std::stable_sort(sums.begin(), sums.end(), [](const Held& a, const Held& b) { return a.record < b.record; });
  for (std::size_t k = 0; k < sums.size();) {
    Held h = sums[k];
    for (++k; k < sums.size() && sums[k].record == h.record; ++k) {
      h.in_bags = kiv::muster_add(h.in_bags, sums[k].in_bags);
      h.in_bank = kiv::muster_add(h.in_bank, sums[k].in_bank);
      h.equipped = kiv::muster_add(h.equipped, sums[k].equipped);
      h.in_mail = kiv::muster_add(h.in_mail, sums[k].in_mail);
    }
    if (h.record >= records.size()) continue;
    ItemHolder holder;
    holder.record = h.record;
    holder.in_bags = h.in_bags;
    holder.in_bank = h.in_bank;
    holder.equipped = h.equipped;
    holder.in_mail = h.in_mail;
    holder.total = kiv::muster_add(kiv::muster_add(h.in_bags, h.in_bank), kiv::muster_add(h.equipped, h.in_mail));
    if (holder.total < 1) continue;
    const CharacterRecord& r = records[h.record];
    holder.flavor_dir = r.flavor_dir;
    holder.account = r.account;
    holder.realm = r.realm;
    holder.name = r.name;
    holder.label = r.label;
    holder.faction = r.faction;
    holder.class_file = r.class_file;
    holder.bags_saved_at = r.bags_saved_at;
    holder.bank_seen = r.bank_seen;
    holder.mail_visited_at = r.mail ? r.mail->visited_at : 0;
    out.total = kiv::muster_add(out.total, holder.total);
    out.holders.push_back(std::move(holder));
  }
  // Holders equal in total, name and realm stay in record order.
  std::stable_sort(out.holders.begin(), out.holders.end(), [](const ItemHolder& a, const ItemHolder& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.name != b.name) return a.name < b.name;
    return a.realm < b.realm;
  });
  return out;
}

ItemHolders who_has(const std::vector<CharacterRecord>& records, const ItemQuery& query) {
  return WhoHasIndex(records).find(records, query);
}

}  // namespace qv
