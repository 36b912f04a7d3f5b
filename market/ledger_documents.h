// The auction ledger's store documents: the index "auction-ledger" (every
// character with its number, counts, parts and current listings) and the part
// documents "auction-ledger-c<n>-p<k>" that hold a character's row lines, at
// most rows_per_part of each kind per part. Free functions over a KivStore;
// they keep no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "core/value.h"

namespace qv {

inline constexpr std::string_view kLedgerIndexName = "auction-ledger";
// The largest character number and row count the index can hold exactly.
inline constexpr std::int64_t kLedgerMaxNumber = 9007199254740992;  // 2^53
inline constexpr std::uint64_t kLedgerMaxParts = 1000000;

inline constexpr std::string_view kLedgerUnreadable =
    "Dovrane Kiv's auction ledger could not be read; it was left as it is.";
inline constexpr std::string_view kLedgerNewer =
    "Dovrane Kiv's auction ledger was written by a newer Dovrane Kiv; it was left as it is.";
inline constexpr std::string_view kLedgerCannotPlace =
    "Dovrane Kiv's auction ledger has an entry it cannot place; it was left as it is.";
inline constexpr std::string_view kLedgerPartUnreadable =
    "a file of the auction ledger could not be read; it was left as it is";

struct LedgerIndexEntry {
  std::int64_t n = 0;  // 1 or more; names the part documents
  std::string flavor;
  std::string account;
  std::string realm;  // may be empty
  std::string character;
  std::string faction;
  double seen = 0;          // time of the listings snapshot; 0 = none yet
  std::uint64_t parts = 0;  // part documents, 0 to 1,000,000
  std::vector<std::string> listed;
  std::int64_t sold_count = 0;
  std::int64_t bought_count = 0;
  std::int64_t unsold_count = 0;
};

// True with the entries (none when the index does not exist); false with a
// message when it cannot be used. `load` receives the store's answer.
bool read_ledger_index(const KivStore& store, std::vector<LedgerIndexEntry>& entries, StoreLoadResult& load,
                       std::string& message);
// The row lines of parts 0 .. parts-1, appended in order; false with the part
// message when one of them is missing or unreadable.
bool read_ledger_parts(const KivStore& store, const LedgerIndexEntry& entry, std::vector<std::string>& sold,
                       std::vector<std::string>& bought, std::vector<std::string>& unsold, std::string& message);

// One kind's row lines as an import merges them: views of the lines of the
// part documents read, and the lines it adds or changes, held here.
class LedgerLines {
 public:
  std::size_t size() const { return lines_.size(); }
  std::string_view operator[](std::size_t i) const { return lines_[i]; }
  void push_back(std::string line);
  void set(std::size_t i, std::string line);
  void view(std::string_view stored) { lines_.push_back(stored); }

 private:
  std::vector<std::string_view> lines_;
  std::deque<std::string> own_;
};

// A character's stored rows for an import: the stored lines one after
// another (which the views point into) and the lines of each kind (sold,
// bought, unsold).
struct LedgerStoredLines {
  std::vector<char> text;
  LedgerLines kinds[3];
};

// The same read as read_ledger_parts, the lines kept in one block.
bool read_ledger_part_lines(const KivStore& store, const LedgerIndexEntry& entry, LedgerStoredLines& out,
                            std::string& message);
Value ledger_index_value(const std::vector<LedgerIndexEntry>& entries);
std::string ledger_part_name(std::int64_t n, std::uint64_t k);
// A list keyed 1, 2, 3 ... of texts[begin .. end) (clamped to the texts).
Value text_list_value(const std::vector<std::string>& texts, std::size_t begin, std::size_t end);
Value text_list_value(const LedgerLines& texts, std::size_t begin, std::size_t end);

}  // namespace qv
