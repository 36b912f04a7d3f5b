/*
 * Fingerprints the inputs of an import and keeps the result as one mark per owner in a shared
 * store document. The state digest reads raw document bytes through the store's file system, while
 * marks go through the store's own load and save. Finding and keeping agree on one layout: a
 * "marks" table whose entries carry their own flavor and account. Keeping rewrites the whole
 * document from what it has just loaded, so two keepers must not run at once.
 */
#include "market/ledger_import_marks.h"

#include <vector>

#include "install/sha.h"
#include "market/ledger_documents.h"

namespace qv {
namespace {

// Each piece with its length first, so that no two lists of pieces hash alike.
void add_piece(Sha256& h, std::string_view piece) {
  // Without the lengths, "ab" then "c" would feed the same bytes as "a" then "bc". The length goes
  // in as raw integer memory, so the digest depends on the machine's byte order.
  const std::uint64_t n = piece.size();
  h.update(&n, sizeof n);
  h.update(piece.data(), piece.size());
}

std::string hex(const Sha256::Digest& d) { return to_hex(d.data(), d.size()); }

std::string text_of(const Table& t, std::string_view key) {
  const Value* v = t.find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

bool same_owner(const Table& mark, std::string_view flavor, std::string_view account) {
  return text_of(mark, "flavor") == flavor && text_of(mark, "account") == account;
}

}  // namespace

std::optional<std::string> ledger_state_digest(const KivStore& store, std::string_view flavor, std::string_view account,
                                               std::uint64_t rows_per_part) {
  const IFileSystem* fs = store.fs();
  std::string bytes;
  if (!fs || !fs->read(store.path_of(kLedgerIndexName), bytes)) return std::nullopt;
  Sha256 h;
  // The merge's own rules are part of what an import depends on: a program
  // that merges differently names another version here.
  add_piece(h, "ledger import 1");
  // The whole index is hashed, so a change to another account's entry also alters this digest.
  // That costs a needless import, not a wrong shortcut.
  add_piece(h, bytes);
  add_piece(h, std::to_string(rows_per_part));
  std::vector<LedgerIndexEntry> index;
  StoreLoadResult load;
  std::string message;
  if (!read_ledger_index(store, index, load, message) || load.status != StoreStatus::ok) return std::nullopt;
  for (const LedgerIndexEntry& e : index) {
    if (e.flavor != flavor || e.account != account) continue;
    for (std::uint64_t k = 0; k < e.parts; ++k) {
      const std::string name = ledger_part_name(e.n, k);
      if (!fs->read(store.path_of(name), bytes)) return std::nullopt;
      add_piece(h, name);
      add_piece(h, bytes);
    }
  }
  return hex(h.finish());
}

std::string ledger_input_digest(std::string_view bytes) { return hex(sha256(bytes)); }

std::optional<LedgerImportMark> find_ledger_import_mark(const KivStore& store, std::string_view flavor,
                                                        std::string_view account) {
  const StoreLoadResult load = store.load(kLedgerImportMarksName);
  if (load.status != StoreStatus::ok) return std::nullopt;
  const Value* marks = load.value.as_table().find("marks");
  if (!marks || !marks->is_table()) return std::nullopt;
  for (const auto& e : marks->as_table().entries()) {
    if (!e.value.is_table() || !same_owner(e.value.as_table(), flavor, account)) continue;
    const Table& t = e.value.as_table();
    const Value* seen = t.find("characters");
    // Written as !(x >= 0) so that NaN fails too; the upper bound keeps the cast to int in range.
    // The first mark of this owner decides, so a bad one ends the search.
    if (!seen || !seen->is_number() || !(seen->as_number() >= 0) || seen->as_number() > 1e9) return std::nullopt;
    LedgerImportMark m;
    m.input = text_of(t, "input");
    m.ledger = text_of(t, "ledger");
    m.characters_seen = static_cast<int>(seen->as_number());
    // Empty also covers a field that is absent or not a string, as text_of returns the same for
    // all three.
    if (m.input.empty() || m.ledger.empty()) return std::nullopt;
    return m;
  }
  return std::nullopt;
}

bool keep_ledger_import_mark(const KivStore& store, std::string_view flavor, std::string_view account,
                             const LedgerImportMark& mark) {
  const StoreLoadResult load = store.load(kLedgerImportMarksName);
  // Only a missing document may be started anew; after another load failure, saving would replace
  // the other owners' marks with ours alone.
  if (load.status != StoreStatus::ok && load.status != StoreStatus::missing) return false;
  // Entries are numbered again from 1 without gaps: if mark 2 of 3 is ours, the others become 1
  // and 2 and the new one 3.
  Table kept;
  if (const Value* marks = load.value.as_table().find("marks"); marks && marks->is_table())
    for (const auto& e : marks->as_table().entries())
      if (e.value.is_table() && !same_owner(e.value.as_table(), flavor, account))
        kept.set(Value(static_cast<double>(kept.size() + 1)), e.value);
  Table ours;
  ours.set("flavor", Value(flavor));
  ours.set("account", Value(account));
  ours.set("input", Value(mark.input));
  ours.set("ledger", Value(mark.ledger));
  ours.set("characters", Value(mark.characters_seen));
  kept.set(Value(static_cast<double>(kept.size() + 1)), table_value(std::move(ours)));
  Table doc;
  doc.set("format", Value(1));
  doc.set("marks", table_value(std::move(kept)));
  return store.save(kLedgerImportMarksName, table_value(std::move(doc)), load.status == StoreStatus::missing).status ==
         StoreStatus::ok;
}

}  // namespace qv
