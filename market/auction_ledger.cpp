#include "market/auction_ledger.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/saved_vars_reader.h"
#include "market/ledger_import_marks.h"
#include "roster/saved_roster.h"

namespace qv {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

bool usable_name(std::string_view s) { return roster_name_usable(s); }

std::string identity_key(std::string_view flavor, std::string_view account, std::string_view realm,
                         std::string_view character) {
  std::string k;
  k.reserve(flavor.size() + account.size() + realm.size() + character.size() + 3);
  k.append(flavor).push_back('\0');
  k.append(account).push_back('\0');
  k.append(realm).push_back('\0');
  k.append(character);
  return k;
}

bool same_auction(const LedgerRow& a, const LedgerRow& b, LedgerKind kind) {
  if (a.time != b.time || a.quantity != b.quantity) return false;
  if (a.item_id != b.item_id && a.item_id != 0 && b.item_id != 0) return false;
  if (a.item_key != b.item_key && !a.item_key.empty() && !b.item_key.empty()) return false;
  if (kind == LedgerKind::Unsold && a.reason != b.reason) return false;
  return true;
}

// One kind's stored lines and what an import did to them.
struct KindMerge {
  LedgerKind kind;
  LedgerLines& lines;
  std::size_t count;  // stored lines before the merge; appended ones are never twins
  std::size_t first_changed = kNone;
  int added = 0;
  int updated = 0;
  bool indexed = false;
  // Time key -> stored positions, rising. Built on the first miss at the cursor.
  std::unordered_map<std::int64_t, std::vector<std::size_t>> by_time;

  KindMerge(LedgerKind k, LedgerLines& l) : kind(k), lines(l), count(l.size()) {}

  void note(std::size_t pos) { first_changed = std::min(first_changed, pos); }

  void build_index() {
    indexed = true;
    by_time.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::int64_t key = ledger_time_key(lines[i]);
      if (key > 0) by_time[key].push_back(i);
    }
  }

  // The first stored position from the cursor on that holds the same auction.
  std::size_t find_twin(const LedgerRow& row, std::size_t cursor, LedgerRow& twin) {
    if (cursor >= count) return kNone;
    const auto t = static_cast<std::int64_t>(row.time);
    // The usual case: the saved list repeats the stored one, so the twin is
    // the line at the cursor.
    if (ledger_time_key(lines[cursor]) == t) {
      if (auto c = decode_ledger_row(kind, lines[cursor]); c && same_auction(row, *c, kind)) {
        twin = std::move(*c);
        return cursor;
      }
    }
    if (!indexed) build_index();
    auto it = by_time.find(t);
    if (it == by_time.end()) return kNone;
    const auto& pos = it->second;
    for (auto p = std::upper_bound(pos.begin(), pos.end(), cursor); p != pos.end(); ++p) {
      auto c = decode_ledger_row(kind, lines[*p]);
      if (c && same_auction(row, *c, kind)) {
        twin = std::move(*c);
        return *p;
      }
    }
    return kNone;
  }

  void merge(const Value* saved) {
    const Table* list = saved ? saved->table_or_null() : nullptr;
    if (!list) return;
    std::size_t cursor = 0;
    for (const auto& e : list->entries()) {
      if (!e.value.is_string()) continue;
      const std::string_view text = e.value.as_string();
      // A saved line equal to the stored line at the cursor is that line's
      // twin and merges into it unchanged: stored lines are already in the
      // encoder's form, and one with a time key decodes.
      if (cursor < count && text == lines[cursor] && ledger_time_key(text) > 0) {
        ++cursor;
        continue;
      }
      auto decoded = decode_ledger_row(kind, text);
      if (!decoded) continue;
      // Compared in the form the store keeps (texts cut to 120 bytes), so a
      // long key still meets its own stored line.
      std::string line = encode_ledger_row(*decoded);
      if (cursor >= count) {  // no stored line left to be its twin
        lines.push_back(std::move(line));
        note(lines.size() - 1);
        ++added;
        continue;
      }
      LedgerRow row = *decode_ledger_row(kind, line);

      LedgerRow stored;
      std::size_t j = find_twin(row, cursor, stored);
      if (j == kNone) {
        lines.push_back(std::move(line));
        note(lines.size() - 1);
        ++added;
        continue;
      }
      const bool stored_wins = stored.source == "m" && row.source != "m";
      LedgerRow merged = stored_wins ? stored : row;
      const LedgerRow& donor = stored_wins ? row : stored;
      if (merged.item_id == 0) merged.item_id = donor.item_id;
      if (merged.item_name.empty()) merged.item_name = donor.item_name;
      if (merged.item_key.empty()) merged.item_key = donor.item_key;
      if (merged.counterparty.empty()) merged.counterparty = donor.counterparty;
      if (kind == LedgerKind::Sold && merged.received == 0 && donor.received >= 1) {
        merged.received = donor.received;
        if (merged.price == 0) merged.price = donor.price;
      }
      std::string merged_line = encode_ledger_row(merged);
      if (merged_line != lines[j]) {
        lines.set(j, std::move(merged_line));
        ++updated;
        note(j);
      }
      cursor = j + 1;
    }
  }
};

const Value* field(const Table& t, std::string_view key) { return t.find(key); }

void add_counts(LedgerImportResult& into, const LedgerImportResult& r) {
  into.files_read += r.files_read;
  into.characters_seen += r.characters_seen;
  into.sold_added += r.sold_added;
  into.bought_added += r.bought_added;
  into.unsold_added += r.unsold_added;
  into.rows_updated += r.rows_updated;
  into.problems.insert(into.problems.end(), r.problems.begin(), r.problems.end());
}

// The index and the stored rows of one account's characters, read under the
// index's lock on a second thread while the saved file is read.
struct StoredRows {
  bool index_read = false;
  StoreStatus index_status = StoreStatus::missing;
  std::string message;
  std::vector<LedgerIndexEntry> index;
  struct Rows {
    bool read = false;  // read for this import and not handed out yet
    bool ok = false;
    std::string message;
    LedgerStoredLines lines;
  };
  std::vector<Rows> rows;  // by index position

  void fill(const KivStore& store, std::string_view flavor, std::string_view account) {
    StoreLoadResult load;
    index_read = read_ledger_index(store, index, load, message);
    index_status = load.status;
    if (!index_read) return;
    load = StoreLoadResult();
    rows.resize(index.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
      const LedgerIndexEntry& e = index[i];
      if (e.flavor != flavor || e.account != account) continue;
      Rows& r = rows[i];
      r.ok = read_ledger_part_lines(store, e, r.lines, r.message);
      r.read = true;
    }
  }
};

// The stored rows of one character: those read ahead (`ready`), else read
// now. False with `message` when they could not be read.
bool take_stored_lines(const KivStore& store, const LedgerIndexEntry& entry, StoredRows::Rows* ready,
                       LedgerStoredLines& lines, std::string& message) {
  if (!ready) return read_ledger_part_lines(store, entry, lines, message);
  ready->read = false;
  lines = std::move(ready->lines);
  if (!ready->ok) message = ready->message;
  return ready->ok;
}

// The listings snapshot of one character's saved table, taken when it is
// no older than the kept one. True when the entry changed.
bool merge_listings(LedgerIndexEntry& entry, const Table& ct) {
  double snap = 0;
  if (const Value* s = field(ct, "seen"); s && s->is_number() && std::isfinite(s->as_number())) snap = s->as_number();
  bool entry_changed = false;
  if (snap >= entry.seen) {
    std::vector<std::string> listed;
    if (const Value* l = field(ct, "listed"); l && l->is_table()) {
      for (const auto& le : l->as_table().entries()) {
        if (!le.value.is_string()) continue;
        if (auto d = decode_ledger_listing(le.value.as_string())) listed.push_back(encode_ledger_listing(*d));
      }
    }
    const Value* f = field(ct, "f");
    const bool faction_usable = f && f->is_string() && usable_name(f->as_string());
    if (listed != entry.listed || snap != entry.seen || (faction_usable && f->as_string() != entry.faction))
      entry_changed = true;
    entry.listed = std::move(listed);
    entry.seen = snap;
    if (faction_usable) entry.faction = f->as_string();
  }
  return entry_changed;
}

// Saves the parts of one character's rows from the one holding row `first`
// on. False, with the problem in `result`, when one could not be saved.
bool save_parts(const KivStore& store, const LedgerIndexEntry& entry, const LedgerLines* lines, std::size_t first,
                std::uint64_t per_part, std::uint64_t new_parts, const std::string& name, LedgerImportResult& result) {
  for (std::uint64_t k = first / per_part; k < new_parts; ++k) {
    const std::size_t from = k * per_part, to = (k + 1) * per_part;
    Table part;
    part.set("format", Value(1));
    part.set("sold", text_list_value(lines[0], from, to));
    part.set("bought", text_list_value(lines[1], from, to));
    part.set("unsold", text_list_value(lines[2], from, to));
    const std::string part_name = ledger_part_name(entry.n, k);
    bool only_if_new = false;
    if (k >= entry.parts) only_if_new = store.load(part_name).status == StoreStatus::missing;
    StoreSaveResult sr = store.save(part_name, table_value(std::move(part)), only_if_new);
    if (sr.status != StoreStatus::ok) {
      result.problems.push_back(name + ": the auction ledger could not be saved (" + sr.message + ")");
      return false;
    }
  }
  return true;
}

// The index to merge into: the one read ahead (`stored`), else read now.
// False, with the reason in `message`, when it could not be read.
bool take_index(const KivStore& store, StoredRows* stored, std::vector<LedgerIndexEntry>& index, bool& index_missing,
                std::string& message) {
  if (stored) {
    if (!stored->index_read) {
      message = stored->message;
      return false;
    }
    index = std::move(stored->index);
    index_missing = stored->index_status == StoreStatus::missing;
    return true;
  }
  StoreLoadResult load;
  if (!read_ledger_index(store, index, load, message)) return false;
  index_missing = load.status == StoreStatus::missing;
  return true;
}

// The entry's part and row counts after a merge. True when they changed.
bool set_counts(LedgerIndexEntry& entry, const LedgerLines* lines, std::uint64_t new_parts) {
  const auto n0 = static_cast<std::int64_t>(lines[0].size());
  const auto n1 = static_cast<std::int64_t>(lines[1].size());
  const auto n2 = static_cast<std::int64_t>(lines[2].size());
  const bool changed =
      entry.parts != new_parts || entry.sold_count != n0 || entry.bought_count != n1 || entry.unsold_count != n2;
  entry.parts = new_parts;
  entry.sold_count = n0;
  entry.bought_count = n1;
  entry.unsold_count = n2;
  return changed;
}

// Merges one character's saved rows (its table `ct`) into its stored lines
// and saves the parts that changed. False, with the problem in `result`,
// when its stored lines could not be read or its parts saved; else
// `entry_changed` says whether its index entry changed. `wrote` (when given)
// is set when a part is about to be saved.
bool merge_character(const KivStore& store, LedgerIndexEntry& entry, StoredRows::Rows* ready, const Table& ct,
                     std::uint64_t per_part, const std::string& name, LedgerImportResult& result, bool* wrote,
                     bool& entry_changed) {
  LedgerStoredLines stored_lines;
  std::string message;
  if (!take_stored_lines(store, entry, ready, stored_lines, message)) {
    result.problems.push_back(name + ": " + message);
    return false;
  }
  LedgerLines* const lines = stored_lines.kinds;
  KindMerge kinds[3] = {{LedgerKind::Sold, lines[0]}, {LedgerKind::Bought, lines[1]}, {LedgerKind::Unsold, lines[2]}};
  kinds[0].merge(field(ct, "sold"));
  kinds[1].merge(field(ct, "bought"));
  kinds[2].merge(field(ct, "unsold"));

  const bool listings_changed = merge_listings(entry, ct);

  const std::size_t longest = std::max({lines[0].size(), lines[1].size(), lines[2].size()});
  const std::uint64_t new_parts = (longest + per_part - 1) / per_part;
  const std::size_t first = std::min({kinds[0].first_changed, kinds[1].first_changed, kinds[2].first_changed});
  result.rows_updated += kinds[0].updated + kinds[1].updated + kinds[2].updated;

  // Rows count as added once their parts are saved.
  if (first != kNone && wrote) *wrote = true;
  if (first != kNone && !save_parts(store, entry, lines, first, per_part, new_parts, name, result)) return false;
  result.sold_added += kinds[0].added;
  result.bought_added += kinds[1].added;
  result.unsold_added += kinds[2].added;
  const bool counts_changed = set_counts(entry, lines, new_parts);
  entry_changed = counts_changed || listings_changed;
  return true;
}

// The merge of import_table; `stored` (with the lock held by the caller)
// gives the index and rows already read, else they are read here under the lock.
// `wrote` (when given) is set when a document was saved.
LedgerImportResult import_merged(const AuctionLedger& ledger, const Value& table, std::string_view flavor,
                                 std::string_view account, StoredRows* stored, bool* wrote = nullptr) {
  const KivStore* store = ledger.store;
  LedgerImportResult result;
  if (!usable_name(flavor) || !usable_name(account)) {
    result.ok = false;
    result.message = std::string(kLedgerNotAName);
    return result;
  }
  const Table* db = table.table_or_null();
  const Value* rec = db ? db->find("rec") : nullptr;
  if (!rec || !rec->is_table()) return result;

  // The index and its parts are read, changed and saved under the index's
  // lock, so an import of another process never loses this one's rows.
  std::optional<FileLock> lock;
  if (!stored) lock.emplace(store->lock(kLedgerIndexName));
  std::vector<LedgerIndexEntry> index;
  std::string message;
  bool index_missing = false;
  if (!take_index(*store, stored, index, index_missing, message)) {
    result.ok = false;
    result.message = message;
    return result;
  }

  std::unordered_map<std::string, std::size_t> where;
  std::int64_t largest = 0;
  for (std::size_t i = 0; i < index.size(); ++i) {
    where[identity_key(index[i].flavor, index[i].account, index[i].realm, index[i].character)] = i;
    largest = std::max(largest, index[i].n);
  }
  const std::uint64_t per_part = ledger.rows_per_part > 0 ? ledger.rows_per_part : 1;
  bool index_changed = false;
  bool out_of_numbers = false;

  for (const auto& r : rec->as_table().entries()) {
    if (out_of_numbers) break;
    if (!r.key.is_string() || !r.value.is_table()) continue;
    const std::string_view realm = r.key.as_string();
    if (!realm.empty() && !usable_name(realm)) continue;
    for (const auto& c : r.value.as_table().entries()) {
      if (!c.key.is_string() || !c.value.is_table() || !usable_name(c.key.as_string())) continue;
      const std::string name(c.key.as_string());
      const Table& ct = c.value.as_table();
      ++result.characters_seen;

      const std::string key = identity_key(flavor, account, realm, name);
      auto found = where.find(key);
      LedgerIndexEntry fresh;
      const bool is_new = found == where.end();
      if (is_new) {
        if (largest >= kLedgerMaxNumber) {
          // No number left that the index could hold exactly.
          out_of_numbers = true;
          break;
        }
        fresh.n = largest + 1;
        fresh.flavor = std::string(flavor);
        fresh.account = std::string(account);
        fresh.realm = realm;
        fresh.character = name;
      }
      LedgerIndexEntry& entry = is_new ? fresh : index[found->second];

      StoredRows::Rows* ready = nullptr;
      if (stored && !is_new && found->second < stored->rows.size() && stored->rows[found->second].read)
        ready = &stored->rows[found->second];
      bool entry_changed = false;
      if (!merge_character(*store, entry, ready, ct, per_part, name, result, wrote, entry_changed)) continue;
      if (entry_changed || is_new) index_changed = true;
      if (is_new) {
        largest = entry.n;
        where.emplace(key, index.size());
        index.push_back(std::move(fresh));
      }
    }
  }

  if (index_changed) {
    if (wrote) *wrote = true;
    StoreSaveResult sr = store->save(kLedgerIndexName, ledger_index_value(index), index_missing);
    if (sr.status != StoreStatus::ok) {
      result.ok = false;
      result.message = "Dovrane Kiv's auction ledger could not be saved: " + sr.message;
      return result;
    }
  }
  if (out_of_numbers) {
    result.ok = false;
    result.message = std::string(kLedgerCannotPlace);
  }
  return result;
}

}  // namespace

LedgerImportResult AuctionLedger::import_table(const Value& table, std::string_view flavor,
                                               std::string_view account) const {
  return import_merged(*this, table, flavor, account, nullptr);
}

LedgerImportResult AuctionLedger::import_file(const SavedVarsFile& file) const {
  LedgerImportResult result;
  if (file.kind != SavedVarsKind::Account || file.old_name || !file.valid()) {
    result.ok = false;
    result.message = std::string(kLedgerNotAccountFile);
    return result;
  }
  const std::string flavor = flavor_dir_name(file.flavor);
  // The stored rows are read on a second thread while this one reads the
  // saved file, both under the index's lock (taken first, as the merge
  // would), when there is a file to import into usable names and a ledger
  // holding rows already.
  std::optional<FileLock> lock;
  StoredRows stored;
  std::jthread reading;
  if (usable_name(flavor) && usable_name(file.account) && store->fs()->is_file(file.path()) &&
      store->fs()->is_file(store->path_of(kLedgerIndexName))) {
    lock.emplace(store->lock(kLedgerIndexName));
  }
  SavedVarsReader reader(store->fs());
  ReadResult r = reader.read_unparsed(file.path());
  // An import that changed nothing left a mark of what it read; the same
  // saved bytes over the same ledger would change nothing again.
  std::optional<LedgerImportMark> seen;
  if (lock && r.status == ReadStatus::ok) {
    std::optional<std::string> ledger_digest;
    std::jthread digesting([&] { ledger_digest = ledger_state_digest(*store, flavor, file.account, rows_per_part); });
    seen = LedgerImportMark{ledger_input_digest(r.text), {}, 0};
    digesting.join();
    if (!ledger_digest) {
      seen.reset();
    } else {
      seen->ledger = std::move(*ledger_digest);
      const std::optional<LedgerImportMark> kept = find_ledger_import_mark(*store, flavor, file.account);
      if (kept && kept->input == seen->input && kept->ledger == seen->ledger) {
        result.characters_seen = kept->characters_seen;
        result.files_read = 1;
        return result;
      }
    }
    reading = std::jthread([&] { stored.fill(*store, flavor, file.account); });
  }
  reader.parse_read(r, "DovraneSuiteAuctionDB");
  if (reading.joinable()) reading.join();
  if (r.status == ReadStatus::missing) return result;
  if (r.status != ReadStatus::ok) {
    result.problems.push_back(file.relative_path() + ": " + r.message);
    return result;
  }
  const Value* db = r.table("DovraneSuiteAuctionDB");
  bool wrote = false;
  if (db && db->is_table()) result = import_merged(*this, *db, flavor, file.account, lock ? &stored : nullptr, &wrote);
  result.files_read = 1;
  const bool unchanged = result.ok && result.problems.empty() && !wrote && result.sold_added == 0 &&
                         result.bought_added == 0 && result.unsold_added == 0 && result.rows_updated == 0;
  if (seen && unchanged) {
    seen->characters_seen = result.characters_seen;
    keep_ledger_import_mark(*store, flavor, file.account, *seen);
  }
  return result;
}

LedgerImportResult AuctionLedger::import_flavor(const WowFlavor& flavor) const {
  LedgerImportResult result;
  for (const SavedVarsFile& file : list_saved_vars(*store->fs(), flavor)) {
    if (file.kind != SavedVarsKind::Account || file.old_name) continue;
    LedgerImportResult r = import_file(file);
    add_counts(result, r);
    if (!r.ok) {
      result.ok = false;
      result.message = r.message;
    }
  }
  return result;
}

std::vector<LedgerCharacter> AuctionLedger::characters(StoreStatus* status) const {
  // The index and its parts are read, changed and saved under the index's
  // lock, so an import of another process never loses this one's rows.
  const FileLock lock = store->lock(kLedgerIndexName);
  std::vector<LedgerIndexEntry> index;
  StoreLoadResult load;
  std::string message;
  if (!read_ledger_index(*store, index, load, message)) {
    if (status) {
      *status = (load.status != StoreStatus::ok && load.status != StoreStatus::missing) ? load.status
                                                                                        : StoreStatus::unreadable;
    }
    return {};
  }
  if (status) *status = load.status;
  std::vector<LedgerCharacter> out;
  out.reserve(index.size());
  for (const auto& e : index) {
    LedgerCharacter c;
    c.flavor = e.flavor;
    c.account = e.account;
    c.realm = e.realm;
    c.character = e.character;
    c.faction = e.faction;
    c.seen = e.seen;
    for (const auto& l : e.listed)
      if (auto d = decode_ledger_listing(l)) c.listed.push_back(std::move(*d));
    std::vector<std::string> lines[3];
    if (read_ledger_parts(*store, e, lines[0], lines[1], lines[2], message)) {
      std::vector<LedgerRow>* dest[3] = {&c.sold, &c.bought, &c.unsold};
      for (int k = 0; k < 3; ++k) {
        dest[k]->reserve(lines[k].size());
        for (const auto& line : lines[k])
          if (auto row = decode_ledger_row(static_cast<LedgerKind>(k), line)) dest[k]->push_back(std::move(*row));
      }
    } else if (status) {
      *status = StoreStatus::unreadable;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<LedgerCharacter> AuctionLedger::roster() const {
  std::vector<LedgerIndexEntry> index;
  StoreLoadResult load;
  std::string message;
  if (!read_ledger_index(*store, index, load, message)) return {};
  std::vector<LedgerCharacter> out;
  out.reserve(index.size());
  for (auto& e : index) {
    LedgerCharacter c;
    c.flavor = std::move(e.flavor);
    c.account = std::move(e.account);
    c.realm = std::move(e.realm);
    c.character = std::move(e.character);
    c.faction = std::move(e.faction);
    c.seen = e.seen;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<LedgerCharacter> AuctionLedger::roster(const std::vector<WowFlavor>& flavors) const {
  std::vector<LedgerCharacter> out = roster();
  std::unordered_map<std::string, std::size_t> where;  // the last entry of each character
  for (std::size_t i = 0; i < out.size(); ++i)
    where[identity_key(out[i].flavor, out[i].account, out[i].realm, out[i].character)] = i;
  for (const WowFlavor& flavor : flavors) {
    for (auto& s : read_saved_roster(*store->fs(), flavor)) {
      std::string key = identity_key(s.flavor, s.account, s.realm, s.character);
      auto it = where.find(key);
      if (it == where.end()) {
        where.emplace(std::move(key), out.size());
        out.push_back(std::move(s));
        continue;
      }
      LedgerCharacter& e = out[it->second];
      if (!s.faction.empty() && (e.faction.empty() || s.seen >= e.seen)) e.faction = s.faction;
      if (s.seen > e.seen) e.seen = s.seen;
    }
  }
  return out;
}

}  // namespace qv
