// What an import of a saved file found when it changed nothing: the digest of
// the saved file's bytes and of the ledger documents the import reads for its
// account. The import depends on nothing else, so a later import that finds
// both digests unchanged would change nothing again, and is answered from the
// mark without reading the saved data. Kept in the store document
// "auction-ledger-imports", one mark per game version folder and account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kiv_store.h"

namespace qv {

inline constexpr std::string_view kLedgerImportMarksName = "auction-ledger-imports";

struct LedgerImportMark {
  std::string input;   // SHA-256 of the saved file's bytes, hexadecimal
  std::string ledger;  // ledger_state_digest at that import
  int characters_seen = 0;
};

// The SHA-256 (hexadecimal) of the merge rules' version, the index
// document's bytes, the rows per part, and the name and bytes of every part
// document of the index's characters of this game version folder and
// account, in index order. Nothing when the index or one of those parts
// cannot be read.
std::optional<std::string> ledger_state_digest(const KivStore& store, std::string_view flavor, std::string_view account,
                                               std::uint64_t rows_per_part);

// The SHA-256 of a saved file's bytes, hexadecimal.
std::string ledger_input_digest(std::string_view bytes);

// The mark kept for this folder and account, or nothing.
std::optional<LedgerImportMark> find_ledger_import_mark(const KivStore& store, std::string_view flavor,
                                                        std::string_view account);

// Keeps the mark for this folder and account (the others stay). A mark that
// cannot be saved is only a later import's lost shortcut: false, and nothing
// else changes. The caller holds the ledger index's lock.
bool keep_ledger_import_mark(const KivStore& store, std::string_view flavor, std::string_view account,
                             const LedgerImportMark& mark);

}  // namespace qv
