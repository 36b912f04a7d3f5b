/*
 * Reads what the add-on saved about a character into one ProfSaved, and adds up the items the
 * character owns. read_prof_saved picks the files, takes one table from each and hands both to
 * prof_saved_from, which does the parsing and copes with either being null. An entry of the wrong
 * type or beyond a limit is skipped and the rest is still used. The later functions work on
 * character records already loaded; prof_owned and prof_other_characters share is_other, so the
 * number of characters named on the page agrees with the bags counted.
 */
#include "professions/prof_state.h"

#include <cmath>
#include <limits>

#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "professions/prof_data.h"

namespace kiv {

namespace {

// Limits in bytes, not letters. A longer text is left out whole, not cut, since a cut name would
// no longer match its recipe.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxSpecBytes = 64;
constexpr double kMaxObserved = 100000;

// Gives null for a null value, a value that is no table and a missing key alike, so lookups can be
// nested and tested once at the end.
const qv::Value* field(const qv::Value* v, std::string_view key) {
  if (!v) return nullptr;
  const qv::Table* t = v->table_or_null();
  return t ? t->find(key) : nullptr;
}

// NaN needs its own test because it compares false with the limit. The limit also rejects
// infinities and keeps the cast within 32 bits. Fractions are rounded: 74.6 becomes 75.
std::optional<std::int32_t> observed_number(const qv::Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->as_number();
  if (std::isnan(d) || std::fabs(d) > kMaxObserved) return std::nullopt;
  return static_cast<std::int32_t>(std::round(d));
}

bool has_mining(const qv::Value* list) {
  const qv::Table* t = list ? list->table_or_null() : nullptr;
  if (!t) return false;
  for (const auto& e : t->entries())
    if (e.value.is_string() && e.value.as_string() == "Mining") return true;
  return false;
}

// A name can occur on several realms, accounts and game folders, so all four fields must agree.
bool same_character(const qv::CharacterRecord& a, const qv::CharacterRecord& b) {
  return a.flavor_dir == b.flavor_dir && a.account == b.account && a.realm == b.realm && a.name == b.name;
}

// Accounts may differ here. An unknown side of the chosen character makes nobody an "other", as
// two empty sides would otherwise count as equal.
bool is_other(const qv::CharacterRecord& c, const qv::CharacterRecord& chosen) {
  return !same_character(c, chosen) && c.flavor_dir == chosen.flavor_dir && c.realm == chosen.realm &&
         !chosen.faction.empty() && c.faction == chosen.faction;
}

// Counts from saved data are held at the 64-bit maximum rather than wrapped.
void add_bags(std::map<std::int64_t, std::int64_t>& owned, const std::vector<qv::Bag>& bags) {
  for (const qv::Bag& bag : bags) {
    for (const qv::BagSlot& s : bag.slots) {
      // With only positive counts added, a sum can overflow at the top end alone, which is why the
      // maximum is the right value to hold.
      if (s.item_id <= 0 || s.count <= 0) continue;
      std::int64_t& n = owned[s.item_id];
      if (__builtin_add_overflow(n, s.count, &n)) n = std::numeric_limits<std::int64_t>::max();
    }
  }
}

}  // namespace

std::string prof_side(std::string_view faction) {
  if (faction == "Alliance") return "A";
  if (faction == "Horde") return "H";
  return {};
}

std::optional<qv::ProfessionEntry> prof_skill_of(const qv::CharacterRecord& character, std::string_view profession) {
  for (const auto& e : character.primary_professions)
    if (e.name == profession) return e;
  for (const auto& e : character.secondary_professions)
    if (e.name == profession) return e;
  return std::nullopt;
}

// The two has_ flags are set once a table was found, so a caller can tell "nothing saved" from
// "saved, but nothing about this profession".
ProfSaved prof_saved_from(const qv::Value* character_table, const qv::Value* account_table,
                          std::string_view profession) {
  ProfSaved out;
  if (character_table && character_table->is_table()) {
    out.has_character_table = true;
    if (const qv::Value* known = field(field(character_table, "knownRecipes"), profession)) {
      if (const qv::Table* t = known->table_or_null()) {
        for (const auto& e : t->entries()) {
          if (!e.key.is_string() || e.key.as_string().size() > kMaxNameBytes) continue;
          // The key is the recipe and the value a mark: nil and false mean not known, anything
          // else, even 0, means known.
          if (e.value.is_nil() || (e.value.is_bool() && !e.value.as_bool())) continue;
          out.known.emplace(e.key.as_string());
        }
      }
    }
    if (const qv::Value* spec = field(field(character_table, "profSpec"), profession)) {
      if (spec->is_string() && spec->as_string().size() <= kMaxSpecBytes) out.spec = spec->as_string();
    }
    const qv::Value* profs = field(character_table, "professions");
    // Looked up in both lists whichever profession was asked for, because Mining matters to plans
    // of other professions too.
    out.knows_mining = has_mining(field(profs, "primary")) || has_mining(field(profs, "secondary"));
  }
  if (account_table && account_table->is_table()) {
    out.has_account_table = true;
    if (const qv::Value* obs = field(field(account_table, "tradeObservations"), profession)) {
      if (const qv::Table* t = obs->table_or_null()) {
        for (const auto& e : t->entries()) {
          if (!e.key.is_string() || e.key.as_string().size() > kMaxNameBytes || !e.value.is_table()) continue;
          ProfObservation o;
          o.learn = observed_number(field(&e.value, "learn"));
          o.yellow = observed_number(field(&e.value, "yellow"));
          o.green = observed_number(field(&e.value, "green"));
          o.grey = observed_number(field(&e.value, "grey"));
          // One readable number is enough to keep the entry: with only yellow at 75, the other
          // three stay empty. With none, no entry is made.
          if (o.learn || o.yellow || o.green || o.grey) out.observed[std::string(e.key.as_string())] = o;
        }
      }
    }
  }
  return out;
}

ProfSaved read_prof_saved(const qv::IFileSystem& fs, const qv::WowFlavor& flavor, const qv::CharacterRecord& character,
                          std::string_view profession) {
  std::optional<qv::SavedVarsFile> account_file, char_file;
  int candidates = 0;
  for (const qv::SavedVarsFile& f : qv::list_saved_vars(fs, flavor)) {
    if (f.old_name || f.account != character.account) continue;
    if (f.kind == qv::SavedVarsKind::Account) {
      // If several account files pass the filter, the last one listed is used.
      account_file = f;
      continue;
    }
    if (f.character != character.name) continue;
    ++candidates;
    // The first file with the character's name is taken, and one whose realm also matches replaces
    // it. A later file from another realm cannot push out a match.
    if (!char_file || f.realm == character.realm) char_file = f;
  }
  // A lone file is accepted even if its realm text differs. With two or more and no matching realm
  // there is no telling whose they are, so none is used.
  if (char_file && candidates >= 2 && char_file->realm != character.realm) char_file.reset();

  qv::SavedVarsReader reader(&fs);
  reader.max_bytes = 33554432;
  reader.tries = 5;
  // Declared out here, not inside the blocks below, because the tables taken from these results
  // are still in use at the return.
  qv::ReadResult char_read, account_read;
  const qv::Value* char_table = nullptr;
  const qv::Value* account_table = nullptr;
  if (char_file) {
    char_read = reader.read_keeping(char_file->path(), "DovraneSuiteCharDB");
    // A failed read leaves the pointer null, so it counts the same as a file that was not found.
    if (char_read.status == qv::ReadStatus::ok) char_table = char_read.table("DovraneSuiteCharDB");
  }
  if (account_file) {
    account_read = reader.read_keeping(account_file->path(), "DovraneSuiteDB");
    if (account_read.status == qv::ReadStatus::ok) account_table = account_read.table("DovraneSuiteDB");
  }
  return prof_saved_from(char_table, account_table, profession);
}

// Sums counts per item id: stacks of 20 and 5 of one item give 25. Without a chosen character the
// result is empty, and the bank option applies to the other characters as well.
std::map<std::int64_t, std::int64_t> prof_owned(const std::vector<qv::CharacterRecord>& characters,
                                                const qv::CharacterRecord* chosen, const ProfOwnedOptions& options) {
  std::map<std::int64_t, std::int64_t> owned;
  if (!chosen) return owned;
  add_bags(owned, chosen->bags);
  if (options.bank) add_bags(owned, chosen->bank);
  if (options.others) {
    for (const qv::CharacterRecord& c : characters) {
      if (!is_other(c, *chosen)) continue;
      add_bags(owned, c.bags);
      if (options.bank) add_bags(owned, c.bank);
    }
  }
  return owned;
}

std::uint32_t prof_other_characters(const std::vector<qv::CharacterRecord>& characters,
                                    const qv::CharacterRecord* chosen) {
  if (!chosen) return 0;
  std::uint32_t n = 0;
  for (const qv::CharacterRecord& c : characters)
    if (is_other(c, *chosen)) ++n;
  return n;
}

// `others` is taken as given; it must come from prof_other_characters for the same chosen
// character, or the sentence will not fit the counts of prof_owned.
std::string prof_owned_words(const qv::CharacterRecord* chosen, const ProfOwnedOptions& options, std::uint32_t others) {
  if (!chosen) return "No character is chosen, so nothing counts as owned.";
  std::string s = "\"Have\" counts " + chosen->label + "'s bags";
  if (options.bank) s += " and bank";
  if (options.others) {
    if (others == 0)
      s += " (no other character on the same realm and side was found)";
    else
      s += ", and those of " + prof_count_text(others, "other character", "other characters") +
           " on the same realm and side";
  }
  s += ". Bags are as of the last logout or reload";
  if (options.bank) s += "; a bank is as of the last time it was open";
  s += ". Mail is not counted.";
  // Only the chosen character's bank is looked at; other characters whose bank was never saved are
  // not mentioned.
  if (options.bank && chosen->bank_seen <= 0)
    s += " " + chosen->label + "'s bank has not been saved yet: open it once in the game.";
  return s;
}

}  // namespace kiv
