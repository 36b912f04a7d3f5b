// The auction ledger's record types: the player's sold, bought and unsold
// auctions, the listings of a character's last snapshot, and one character as
// the ledger and the saved roster hold it. Plain values with no code of their
// own, so every library that passes characters around can hold them; the line
// codec is in market/ledger_codec.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Also the position of the row list in the saved and stored tables.
enum class LedgerKind : std::int32_t { Sold = 0, Bought = 1, Unsold = 2 };

struct LedgerRow {
  LedgerKind kind = LedgerKind::Sold;
  double time = 0;           // whole seconds since 1970, above 0
  std::int64_t item_id = 0;  // 0 when not known
  std::int64_t quantity = 0;
  std::int64_t price = 0;     // copper; the whole auction
  std::int64_t received = 0;  // sold rows: copper that reached the character
  std::int64_t deposit = 0;   // unsold rows: the deposit that was lost
  std::string counterparty;   // sold: buyer, bought: seller
  std::string source;         // sold and bought: origin tag; "m" wins a merge
  std::string reason;         // unsold: "c" cancelled, anything else expired
  std::string item_key;       // the add-on's item key; identifies the item when item_id is 0
  std::string item_name;

  bool operator==(const LedgerRow&) const = default;
};

struct LedgerListing {
  double time = 0;
  std::int64_t item_id = 0;
  std::int64_t quantity = 0;
  std::int64_t price = 0;
  std::int64_t extra_copper_1 = 0;  // carried unchanged
  std::int64_t extra_number = 0;    // carried unchanged
  std::int64_t extra_copper_2 = 0;  // carried unchanged
  std::string extra_text;           // carried unchanged
  std::string item_name;

  bool operator==(const LedgerListing&) const = default;
};

// One character: who it is, and (from the ledger) its listings and rows.
struct LedgerCharacter {
  std::string flavor;  // "_classic_era_" or "_forever_"
  std::string account;
  std::string realm;  // may be empty
  std::string character;
  std::string faction;  // may be empty
  double seen = 0;      // time of the listings snapshot (ledger) or last seen (roster); 0 = none
  std::vector<LedgerListing> listed;
  std::vector<LedgerRow> sold;
  std::vector<LedgerRow> bought;
  std::vector<LedgerRow> unsold;
};

}  // namespace qv
