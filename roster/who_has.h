// Which of the user's characters hold an item, and where: the item ids a
// query means (an id, and every item whose name holds the text), counted in
// each character's bags, bank, worn gear and mailbox. Pure; no Qt, no files.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "roster/characters.h"

namespace qv {

struct ItemQuery {
  long long item_id = 0;  // 0 or less: none
  std::string text;       // part of an item name; used from 2 bytes after trimming
};

struct ItemHolder {
  std::size_t record = 0;  // position in the records searched
  std::string flavor_dir;
  std::string account;
  std::string realm;
  std::string name;
  std::string label;
  std::string faction;
  std::string class_file;
  long long in_bags = 0;   // by stack size
  long long in_bank = 0;   // by stack size
  long long equipped = 0;  // worn slots
  long long in_mail = 0;   // by the mailbox's counts
  long long total = 0;     // the four together; at least 1
  double bags_saved_at = 0;
  double bank_seen = 0;
  double mail_visited_at = 0;  // 0 without a mailbox summary
};

struct ItemHolders {
  std::vector<long long> item_ids;  // every id matched, ascending
  std::vector<ItemHolder> holders;  // the largest total first, then by name, then realm
  long long total = 0;
};

// What the search reads of a roster, gathered once when the roster is loaded
// so that a search (run at each keystroke) reads only this: every distinct
// name an item's links give it, and per item the records holding it with
// their counts.
class WhoHasIndex {
 public:
  WhoHasIndex() = default;
  explicit WhoHasIndex(const std::vector<CharacterRecord>& records);
  // How many records it was built over.
  std::size_t record_count() const { return record_count_; }
  // The answer over the records it was built from (passed again for their
  // names and times).
  ItemHolders find(const std::vector<CharacterRecord>& records, const ItemQuery& query) const;

 private:
  struct Name {
    long long item_id = 0;
    std::size_t at = 0;  // in names_text_
    std::size_t size = 0;
  };
  struct Held {
    std::size_t record = 0;
    long long in_bags = 0;
    long long in_bank = 0;
    long long equipped = 0;
    long long in_mail = 0;
  };
  std::string names_text_;  // each name once per item, ASCII letters in lower case, back to back
  std::vector<Name> names_;
  std::unordered_map<long long, std::vector<Held>> held_;  // item id -> holders, by record
  std::size_t record_count_ = 0;
};

// Counts never overflow: every sum holds at the largest 64-bit value.
ItemHolders who_has(const std::vector<CharacterRecord>& records, const ItemQuery& query);

}  // namespace qv
