#include "roster/characters.h"

#include <cmath>
#include <map>
#include <utility>

namespace qv {

namespace {

constexpr std::size_t kMaxCharacters = 2000;
constexpr std::size_t kMaxProfessions = 50;
constexpr double kMaxWhole = 1e15;

// 1 to 200 bytes, none below 0x20 and none 0x7F.
bool clean_text(std::string_view s) {
  if (s.empty() || s.size() > 200) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

const Value* entry(const Value* table, std::string_view key) {
  return table && table->is_table() ? table->as_table().find(key) : nullptr;
}
const Value* entry(const Value* table, double key) {
  return table && table->is_table() ? table->as_table().find(key) : nullptr;
}

std::string plain_text(const Value* v) { return v && v->is_string() ? v->as_string() : std::string(); }

// A finite number from 0 to 10^15, truncated toward zero.
std::optional<std::int64_t> whole_number(const Value* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->as_number();
  if (!std::isfinite(d) || d < 0 || d > kMaxWhole) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

std::vector<ProfessionEntry> read_profession_list(const Value* list) {
  std::vector<ProfessionEntry> out;
  if (!list || !list->is_table()) return out;
  for (std::size_t i = 1; i <= kMaxProfessions; ++i) {
    const Value* e = entry(list, static_cast<double>(i));
    if (!e) break;
    const Value* name = entry(e, 1.0);
    if (!e->is_table() || !name || !name->is_string() || !clean_text(name->as_string())) continue;
    ProfessionEntry p;
    p.name = name->as_string();
    p.rank = whole_number(entry(e, 2.0)).value_or(0);
    p.max_rank = whole_number(entry(e, 3.0)).value_or(0);
    out.push_back(std::move(p));
  }
  return out;
}

struct Reading {
  std::map<std::pair<std::string, std::string>, CharacterRecord> records;
  std::string_view flavor_dir;
  std::string_view account;

  CharacterRecord* find_or_add(const std::string& realm, const std::string& name) {
    if (!clean_text(name)) return nullptr;
    if (!realm.empty() && !clean_text(realm)) return nullptr;
    auto key = std::make_pair(realm, name);
    auto it = records.find(key);
    if (it != records.end()) return &it->second;
    if (records.size() >= kMaxCharacters) return nullptr;
    CharacterRecord r;
    r.flavor_dir = std::string(flavor_dir);
    r.account = std::string(account);
    r.realm = realm;
    r.name = name;
    r.label = characters_label(name, realm);
    r.realm_shown = characters_realm_shown(name, realm);
    return &records.emplace(std::move(key), std::move(r)).first->second;
  }
};

// Calls f(realm, name, character table) for every realm (string key, table)
// and character (string key, table) of a realm-keyed table.
template <typename F>
void each_character(const Value* by_realm, F&& f) {
  if (!by_realm || !by_realm->is_table()) return;
  for (const auto& realm : by_realm->as_table().entries()) {
    if (!realm.key.is_string() || !realm.value.is_table()) continue;
    for (const auto& ch : realm.value.as_table().entries()) {
      if (!ch.key.is_string() || !ch.value.is_table()) continue;
      f(realm.key.as_string(), ch.key.as_string(), ch.value);
    }
  }
}

}  // namespace

std::string characters_realm_shown(std::string_view name, std::string_view realm) {
  const std::size_t dash = name.find('-');
  if (dash != std::string_view::npos && dash != 0 && dash != name.size() - 1) return std::string();
  if (realm.empty()) return std::string();
  bool digits = true;
  for (char c : realm) digits = digits && c >= '0' && c <= '9';
  if (digits) return std::string();
  return std::string(realm);
}

std::string characters_label(std::string_view name, std::string_view realm) {
  const std::string shown = characters_realm_shown(name, realm);
  std::string out(name);
  if (!shown.empty()) out.append(" (").append(shown).append(")");
  return out;
}

std::vector<CharacterRecord> characters_from_saved(const Value* suite, const Value* guide,
                                                   std::string_view flavor_dir, std::string_view account) {
  Reading reading{{}, flavor_dir, account};
  if (suite && suite->is_table()) {
    // The detailed table.
    each_character(entry(entry(suite, "alts"), "realms"), [&](const std::string& realm, const std::string& name,
                                                               const Value& t) {
      CharacterRecord* r = reading.find_or_add(realm, name);
      if (!r) return;
      r->in_alts = true;
      r->faction = plain_text(entry(&t, "faction"));
      r->race_file = plain_text(entry(&t, "raceFile"));
      r->level = whole_number(entry(&t, "level"));
      const Value* profs = entry(&t, "profs");
      if (profs && profs->is_table()) {
        r->has_professions = true;
        r->primary_professions = read_profession_list(entry(profs, "prim"));
        r->secondary_professions = read_profession_list(entry(profs, "sec"));
      }
    });
    // The bags table: it may know characters the detailed table does not.
    each_character(entry(suite, "inventory"), [&](const std::string& realm, const std::string& name, const Value& t) {
      CharacterRecord* r = reading.find_or_add(realm, name);
      if (!r) return;
      r->in_inventory = true;
      if (r->faction.empty()) r->faction = plain_text(entry(&t, "faction"));
    });
  }
  // The guide engine's list, keyed "Name-Realm".
  const Value* chars = entry(entry(guide, "alts"), "chars");
  if (guide && guide->is_table() && chars && chars->is_table()) {
    for (const auto& e : chars->as_table().entries()) {
      if (!e.key.is_string() || !e.value.is_table()) continue;
      const std::string& key = e.key.as_string();
      std::string name = plain_text(entry(&e.value, "name"));
      std::string realm;
      if (!name.empty() && key.size() > name.size() && key.compare(0, name.size(), name) == 0 &&
          key[name.size()] == '-')
        realm = key.substr(name.size() + 1);
      else if (name.empty())
        name = key;
      CharacterRecord* r = reading.find_or_add(realm, name);
      if (!r) continue;
      r->in_guide = true;
      if (r->faction.empty()) r->faction = plain_text(entry(&e.value, "faction"));
    }
  }
  std::vector<CharacterRecord> out;
  out.reserve(reading.records.size());
  for (auto& [key, record] : reading.records) out.push_back(std::move(record));
  return out;
}

CharacterReadResult read_characters(const IFileSystem& fs, const std::string& path, const ReaderOptions& options) {
  CharacterReadResult r;
  SavedVarsReader reader;
  reader.fs = &fs;
  reader.max_bytes = options.max_bytes;
  reader.tries = options.tries;
  reader.limits = options.limits;
  const ReadResult read = reader.read(path);
  r.status = read.status;
  r.message = read.message;
  if (r.status != ReadStatus::ok) {
    if (r.message.empty()) r.message = "the saved file could not be read";
    return r;
  }
  r.characters = characters_from_saved(read.table("DovraneSuiteDB"), read.table("DovraneGuideDB"), "", "");
  return r;
}

CharacterReadResult read_characters(const IFileSystem& fs, const SavedVarsFile& file, const ReaderOptions& options) {
  if (!file.valid() || file.kind != SavedVarsKind::account || file.old_name) {
    CharacterReadResult r;
    r.status = static_cast<ReadStatus>(5);  // refused: not the suite's own account file
    r.message = "not a Dovrane Suite account file";
    return r;
  }
  CharacterReadResult r = read_characters(fs, file.path(), options);
  for (CharacterRecord& c : r.characters) {
    c.flavor_dir = flavor_dir_name(file.flavor);
    c.account = file.account;
  }
  return r;
}

std::vector<CharacterRecord> read_flavor_characters(const IFileSystem& fs, const WowFlavor& flavor,
                                                    std::vector<std::string>* problems) {
  ReaderOptions options;
  options.max_bytes = 33554432;
  options.tries = 5;
  options.limits.max_values = 2000000;
  options.limits.max_string_bytes = 1048576;
  options.limits.max_table_entries = 1000000;
  std::vector<CharacterRecord> out;
  for (const SavedVarsFile& file : list_saved_vars(fs, flavor)) {
    if (file.kind != SavedVarsKind::account || file.old_name) continue;
    CharacterReadResult r = read_characters(fs, file, options);
    if (r.status == ReadStatus::ok) {
      for (CharacterRecord& c : r.characters) out.push_back(std::move(c));
    } else if (problems) {
      problems->push_back(file.path() + ": " + r.message);
    }
  }
  return out;
}

}  // namespace qv
