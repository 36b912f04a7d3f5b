// The auction ledger: the player's own auction records, imported from the
// add-on's account-wide saved data ("DovraneSuiteAuctionDB"."rec") into the
// program's store and kept there for good. Saved rows that the store already
// holds are merged into their stored twin, never added twice; nothing is ever
// removed. Only the part documents from the first changed row on are
// rewritten, and the index only when it changed. Not thread-safe; keeps no
// state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/saved_vars.h"
#include "core/value.h"
#include "market/ledger_codec.h"
#include "market/ledger_documents.h"
#include "roster/ledger_types.h"

namespace qv {

struct LedgerImportResult {
  bool ok = true;
  std::string message;  // empty when ok
  int files_read = 0;
  int characters_seen = 0;
  int sold_added = 0;
  int bought_added = 0;
  int unsold_added = 0;
  int rows_updated = 0;
  std::vector<std::string> problems;  // "<file or character>: <reason>"
};

inline constexpr std::string_view kLedgerNotAName = "not a game version or an account Dovrane Kiv knows";
inline constexpr std::string_view kLedgerNotAccountFile = "not an account's Dovrane Suite saved file";

struct AuctionLedger {
  const KivStore* store = nullptr;      // not owned
  std::uint64_t rows_per_part = 20000;  // rows of each kind per part document

  // Merges a saved "DovraneSuiteAuctionDB" value of one account.
  LedgerImportResult import_table(const Value& table, std::string_view flavor, std::string_view account) const;
  // Reads one account-wide "DovraneSuite.lua" and imports its auction table.
  LedgerImportResult import_file(const SavedVarsFile& file) const;
  // Every account-wide file of the current add-on name in the folder; summed.
  LedgerImportResult import_flavor(const WowFlavor& flavor) const;
  // The whole ledger, one character per index entry in index order.
  std::vector<LedgerCharacter> characters(StoreStatus* status) const;

  // The characters of the index (naming fields only); empty when it cannot be read.
  std::vector<LedgerCharacter> roster() const;
  // roster() merged with the saved roster of each folder, index entries first.
  std::vector<LedgerCharacter> roster(const std::vector<WowFlavor>& flavors) const;
};

}  // namespace qv
