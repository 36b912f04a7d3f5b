// The price server's icon list answer read without Qt, in one pass over the
// text, for answers in the plain form servers send; and the item id to icon
// address table it fills. The Auctions page's icon helpers read the same
// answers through this reader first (market/page/icon_list.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

inline constexpr std::size_t kIconListAnswerMaxBytes = 8388608;  // the list answer
inline constexpr std::size_t kIconListMaxEntries = 200000;       // entries of "icons"

// Item id to icon address, for lists of up to 200,000 icons: the addresses
// lie one after another in one block, found by id in a sorted index.
class IconAddresses {
 public:
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  void clear();
  bool contains(long long id) const { return find(id) != nullptr; }
  // The address of the id; empty when it has none. Valid until the next change.
  std::string_view value(long long id) const;

  // Sets one id's address (replacing any it had).
  void insert(long long id, std::string_view address);

  // Building: room for n entries and their text, add in answer order (a
  // later id replaces an earlier one), then finish.
  void reserve(std::size_t n, std::size_t text_bytes);
  void add(long long id, std::string_view address);
  void finish();

 private:
  struct Slot {
    long long id;
    std::uint32_t from;
    std::uint32_t size;
  };
  const Slot* find(long long id) const;
  std::vector<Slot> index_;
  std::string text_;
};

// The accepted content of an icon list answer.
struct IconListAnswer {
  std::string region;
  long long updated = 0;
  IconAddresses icons;
};

// What the one-pass reading made of an answer.
enum class IconListRead {
  Accepted = 0,  // of the plain form and accepted: `list` holds it
  Refused = 1,   // of the plain form and refused by the answer's rules
  NotPlain = 2,  // outside the plain form (or broken): only a full JSON reader can decide
};
const char* icon_list_read_name(IconListRead r);

struct IconListScan {
  IconListRead read = IconListRead::NotPlain;
  IconListAnswer list;
};

// Reads an icon list answer of the plain form: printable ASCII strings with
// the standard escapes, whole numbers of at most 15 digits, true, false and
// null, no repeated top-level names and no nesting deeper than 64 levels.
// Every answer of that form reads here as a full JSON reader reads it under
// the answer's rules (a JSON object with "format" 2, a valid "region", a
// whole "updated" in 1..1e11, an "icons" array of at most 200,000 [id,
// address] entries; entries that break a rule are skipped, a later id
// replaces an earlier one). An empty answer or one above 8 MiB is refused.
// Any thread; the result owns its text.
IconListScan scan_icon_list(std::string_view answer);

}  // namespace qv
