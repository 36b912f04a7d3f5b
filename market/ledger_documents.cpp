/*
 * Reads the ledger's index and part documents out of the store and builds the values to be stored
 * in them. The index gives each character's number and part count, from which the part names are
 * made and the row lines gathered by kind. A bad field inside a document mostly falls back to 0 or
 * an empty text, while an unreadable document, a newer format or an unusable character number ends
 * the read with a message. Nothing here writes to the store.
 */
#include "market/ledger_documents.h"

#include <cmath>

namespace qv {
namespace {

// Gives 0 for a missing, non-numeric or non-finite value; present lets a caller tell that from a
// real 0.
double finite_number(const Table& t, std::string_view key, bool* present = nullptr) {
  const Value* v = t.find(key);
  bool ok = v && v->is_number() && std::isfinite(v->as_number());
  if (present) *present = ok;
  return ok ? v->as_number() : 0.0;
}

std::string text(const Table& t, std::string_view key) {
  const Value* v = t.find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// A count cut toward zero and held to 0 .. 2^53, so it converts exactly.
std::int64_t count_of(const Table& t, std::string_view key) {
  double d = std::trunc(finite_number(t, key));
  if (d <= 0) return 0;
  // Compared before the cast, because casting a double too large for 64 bits is undefined.
  if (d >= static_cast<double>(kLedgerMaxNumber)) return kLedgerMaxNumber;
  return static_cast<std::int64_t>(d);
}

void append_strings(const Table& t, std::string_view key, std::vector<std::string>& out) {
  const Value* v = t.find(key);
  if (!v || !v->is_table()) return;
  const Table& list = v->as_table();
  out.reserve(out.size() + list.size());
  // Entries that are not strings are skipped, so the result can be shorter than the stored list.
  for (const auto& e : list.entries())
    if (e.value.is_string()) out.emplace_back(e.value.as_string());
}

}  // namespace

bool read_ledger_index(const KivStore& store, std::vector<LedgerIndexEntry>& entries, StoreLoadResult& load,
                       std::string& message) {
  // Cleared first and filled only at the very end, so after a failure the caller holds no entries
  // rather than some of them.
  entries.clear();
  message.clear();
  load = store.load(kLedgerIndexName);
  // No index yet counts as an empty ledger; the caller can tell the two apart by load.status.
  if (load.status == StoreStatus::missing) return true;
  if (load.status != StoreStatus::ok) {
    message = std::string(kLedgerUnreadable);
    return false;
  }
  const Table& doc = load.value.as_table();
  bool has_format = false;
  double format = finite_number(doc, "format", &has_format);
  // A missing or non-numeric format is let through; only a number above 1 is refused.
  if (has_format && format > 1) {
    message = std::string(kLedgerNewer);
    return false;
  }
  const Value* chars = doc.find("chars");
  if (!chars || !chars->is_table()) return true;
  std::vector<LedgerIndexEntry> read;
  for (const auto& e : chars->as_table().entries()) {
    // An entry that is no table is passed over, unlike a table with a bad number, which fails the
    // whole read.
    if (!e.value.is_table()) continue;
    const Table& c = e.value.as_table();
    LedgerIndexEntry x;
    // Only numbers the index can hold exactly are accepted, so every n
    // converts without loss and a new one (largest + 1) stays exact.
    double n = std::trunc(finite_number(c, "n"));
    // A missing n reads as 0 and is refused here, as is 0.9, which truncates to 0. The number
    // names the part documents, so no substitute could be chosen for it.
    if (!(n >= 1) || n > static_cast<double>(kLedgerMaxNumber)) {
      message = std::string(kLedgerCannotPlace);
      return false;
    }
    x.n = static_cast<std::int64_t>(n);
    x.flavor = text(c, "flavor");
    x.account = text(c, "account");
    x.realm = text(c, "realm");
    x.character = text(c, "character");
    x.faction = text(c, "faction");
    x.seen = finite_number(c, "seen");
    double parts = finite_number(c, "parts");
    // Held to the range before the cast, as converting a negative double to unsigned is undefined:
    // -3 gives 0 and 2.7 gives 2.
    if (parts < 0) parts = 0;
    if (parts > static_cast<double>(kLedgerMaxParts)) parts = static_cast<double>(kLedgerMaxParts);
    x.parts = static_cast<std::uint64_t>(std::trunc(parts));
    append_strings(c, "listed", x.listed);
    // In the index these three keys hold counts; in a part document the same keys hold the lists
    // of lines.
    x.sold_count = count_of(c, "sold");
    x.bought_count = count_of(c, "bought");
    x.unsold_count = count_of(c, "unsold");
    read.push_back(std::move(x));
  }
  entries = std::move(read);
  return true;
}

bool read_ledger_parts(const KivStore& store, const LedgerIndexEntry& entry, std::vector<std::string>& sold,
                       std::vector<std::string>& bought, std::vector<std::string>& unsold, std::string& message) {
  LedgerStoredLines stored;
  // The result is kept for the end: when a part fails, the lines of the parts before it are still
  // appended.
  const bool ok = read_ledger_part_lines(store, entry, stored, message);
  std::vector<std::string>* const out[3] = {&sold, &bought, &unsold};
  for (int kind = 0; kind < 3; ++kind) {
    const LedgerLines& lines = stored.kinds[kind];
    out[kind]->reserve(out[kind]->size() + lines.size());
    // Copied into strings because the views point into stored, which ends with this function.
    for (std::size_t i = 0; i < lines.size(); ++i) out[kind]->emplace_back(lines[i]);
  }
  return ok;
}

void LedgerLines::push_back(std::string line) {
  own_.push_back(std::move(line));
  // The view points into own_, a deque, where adding at the end leaves existing strings in place.
  // In a vector, growth would move short strings and break their views.
  lines_.push_back(own_.back());
}

void LedgerLines::set(std::size_t i, std::string line) {
  own_.push_back(std::move(line));
  // The index must be below size(). A line replaced this way stays in own_ until the object goes,
  // so views taken of it earlier remain valid.
  lines_[i] = own_.back();
}

bool read_ledger_part_lines(const KivStore& store, const LedgerIndexEntry& entry, LedgerStoredLines& out,
                            std::string& message) {
  message.clear();
  // Each part's lines are copied into one block and the part let go before
  // the next is read; the views are made once the block holds them all.
  std::vector<std::pair<std::size_t, std::size_t>> spans[3];
  bool ok = true;
  for (std::uint64_t k = 0; k < entry.parts && ok; ++k) {
    StoreLoadResult r = store.load(ledger_part_name(entry.n, k));
    if (r.status != StoreStatus::ok) {
      message = std::string(kLedgerPartUnreadable);
      ok = false;
      break;
    }
    const Table& doc = r.value.as_table();
    for (int kind = 0; kind < 3; ++kind) {
      const Value* v = doc.find(kind == 0 ? "sold" : kind == 1 ? "bought" : "unsold");
      // A part need not hold all three kinds; an absent list simply adds nothing.
      if (!v || !v->is_table()) continue;
      for (const auto& e : v->as_table().entries()) {
        if (!e.value.is_string()) continue;
        const std::string_view line = e.value.as_string();
        // The offset is taken before the bytes go in: with 10 bytes held, a line of 5 is noted as
        // from 10, size 5.
        spans[kind].emplace_back(out.text.size(), line.size());
        out.text.insert(out.text.end(), line.begin(), line.end());
      }
    }
  }
  // Runs after a failure too, for the parts already read. From here on the text block must not
  // grow, or the views would dangle.
  for (int kind = 0; kind < 3; ++kind)
    for (const auto& [from, size] : spans[kind]) out.kinds[kind].view(std::string_view(out.text.data() + from, size));
  return ok;
}

namespace {

template <class Texts>
Value list_of(const Texts& texts, std::size_t begin, std::size_t end) {
  if (end > texts.size()) end = texts.size();
  Table t;
  // The test also protects the subtraction, which would wrap around if begin lay past the clamped
  // end.
  if (begin < end) t.reserve(end - begin);
  double key = 1;
  // Keys restart at 1 whatever begin is, so texts 200 to 399 are stored under 1 to 200.
  for (std::size_t i = begin; i < end; ++i) t.set(Value(key++), Value(texts[i]));
  return table_value(std::move(t));
}

}  // namespace

Value text_list_value(const std::vector<std::string>& texts, std::size_t begin, std::size_t end) {
  return list_of(texts, begin, end);
}

Value text_list_value(const LedgerLines& texts, std::size_t begin, std::size_t end) {
  return list_of(texts, begin, end);
}

Value ledger_index_value(const std::vector<LedgerIndexEntry>& entries) {
  Table chars;
  chars.reserve(entries.size());
  double key = 1;
  for (const auto& e : entries) {
    Table c;
    // The keys must match those read_ledger_index looks up; a misspelt one would read back as 0 or
    // empty, and a missing n would make the index unusable.
    c.set("n", Value(e.n));
    c.set("flavor", Value(e.flavor));
    c.set("account", Value(e.account));
    c.set("realm", Value(e.realm));
    c.set("character", Value(e.character));
    c.set("faction", Value(e.faction));
    c.set("seen", Value(e.seen));
    c.set("parts", Value(e.parts));
    c.set("sold", Value(e.sold_count));
    c.set("bought", Value(e.bought_count));
    c.set("unsold", Value(e.unsold_count));
    c.set("listed", text_list_value(e.listed, 0, e.listed.size()));
    chars.set(Value(key++), table_value(std::move(c)));
  }
  Table doc;
  // The highest format read_ledger_index accepts; a larger number here would make it refuse the
  // index.
  doc.set("format", Value(1));
  doc.set("chars", table_value(std::move(chars)));
  return table_value(std::move(doc));
}

std::string ledger_part_name(std::int64_t n, std::uint64_t k) {
  // Character 3 has its first part in "auction-ledger-c3-p0". Reading goes by this same name, so a
  // change would leave stored parts unfound.
  return "auction-ledger-c" + std::to_string(n) + "-p" + std::to_string(k);
}

}  // namespace qv
