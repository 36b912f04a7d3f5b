/*
 * Builds the list of known characters from the saved variables of one game folder.
 * read_saved_roster goes through the account files and passes three tables of each readable one to
 * roster_from_saved, which feeds four sources in a fixed order into one RosterBuilder. The builder
 * merges records with the same realm and name, so that order decides the order of the list and
 * which record creates an entry. Each file gets its own builder, so the same character under two
 * accounts stays two entries. roster_factions works on the finished list.
 */
#include "roster/saved_roster.h"

#include <cmath>
#include <unordered_map>

#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"

namespace qv {

// Accepts 1 to 200 bytes without control characters. The loop variable must be unsigned: as signed
// char the bytes of a UTF-8 letter would be negative and fail the < 0x20 test. Refusing the zero
// byte also keeps it free as the separator in admit's key.
bool roster_name_usable(std::string_view name) {
  if (name.empty() || name.size() > 200) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// The list of one saved file, with an index of (realm, character).
class RosterBuilder {
 public:
  RosterBuilder(std::string_view flavor, std::string_view account) : flavor_(flavor), account_(account) {}

  // Adds a character or merges into the entry it already has. An empty realm is allowed, an
  // unknown faction becomes empty, and a negative or non-finite time becomes 0.
  void admit(std::string_view realm, std::string_view character, std::string_view faction_in, double time) {
    if (!roster_name_usable(character)) return;
    if (!realm.empty() && !roster_name_usable(realm)) return;
    std::string_view faction = (faction_in == "Alliance" || faction_in == "Horde") ? faction_in : std::string_view();
    if (!std::isfinite(time) || time < 0) time = 0;

    std::string key;
    key.reserve(realm.size() + character.size() + 1);
    // The zero byte keeps the halves apart: without it realm "AB" with "C" and realm "A" with "BC"
    // would share a key.
    key.append(realm).push_back('\0');
    key.append(character);
    auto it = index_.find(key);
    if (it != index_.end()) {
      LedgerCharacter& e = list_[it->second];
      // A faction fills a blank, or replaces one when its record is at least as new. With seen at
      // 100, a record from 50 changes nothing, while one from 100 wins. This must run before seen
      // is raised, or every newer record would be compared with its own time.
      if (!faction.empty() && (e.faction.empty() || time >= e.seen)) e.faction = std::string(faction);
      if (time > e.seen) e.seen = time;
      return;
    }
    // Checked after the lookup, so a full list still updates the characters it has.
    if (list_.size() >= kRosterMaxCharacters) return;
    LedgerCharacter e;
    e.flavor = flavor_;
    e.account = account_;
    e.realm = std::string(realm);
    e.character = std::string(character);
    e.faction = std::string(faction);
    e.seen = time;
    // The size before push_back is the new entry's position. Positions stay valid when the vector
    // grows, which pointers would not.
    index_.emplace(std::move(key), list_.size());
    list_.push_back(std::move(e));
  }

  // realm name -> character name -> table; faction and time under the keys.
  void walk_realms(const Value* realms, std::string_view faction_key, std::string_view time_key) {
    const Table* rt = realms ? realms->table_or_null() : nullptr;
    if (!rt) return;
    for (const auto& r : rt->entries()) {
      // A malformed entry is skipped by itself; its neighbours are still read.
      if (!r.key.is_string() || !r.value.is_table()) continue;
      for (const auto& c : r.value.as_table().entries()) {
        if (!c.key.is_string() || !c.value.is_table()) continue;
        const Table& ct = c.value.as_table();
        std::string_view faction;
        if (const Value* f = ct.find(faction_key); f && f->is_string()) faction = f->as_string();
        double time = 0;
        if (!time_key.empty()) {
          if (const Value* t = ct.find(time_key); t && t->is_number() && std::isfinite(t->as_number()))
            time = t->as_number();
        }
        admit(r.key.as_string(), c.key.as_string(), faction, time);
      }
    }
  }

  // Moves the list out and leaves the index behind, so the builder must not be used afterwards.
  std::vector<LedgerCharacter> take() { return std::move(list_); }

 private:
  std::string flavor_;
  std::string account_;
  std::vector<LedgerCharacter> list_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Accepts null and returns null for a missing or non-table child, so calls can be nested without
// checks in between.
const Value* table_child(const Value* v, std::string_view key) {
  const Table* t = v ? v->table_or_null() : nullptr;
  if (!t) return nullptr;
  const Value* c = t->find(key);
  return c && c->is_table() ? c : nullptr;
}

}  // namespace

std::vector<LedgerCharacter> roster_from_saved(const Value* suite, const Value* guide, const Value* auction,
                                               std::string_view flavor, std::string_view account) {
  if (!roster_name_usable(flavor) || !roster_name_usable(account)) return {};
  RosterBuilder b(flavor, account);

  // 1: the suite's alts, by realm.
  b.walk_realms(table_child(table_child(suite, "alts"), "realms"), "faction", "t");
  // 2: the suite's inventory, without times.
  if (suite && suite->is_table()) b.walk_realms(suite->as_table().find("inventory"), "faction", "");

  // 3: the guide engine's characters, keyed "Name-Realm" (or just the name).
  if (const Value* chars = table_child(table_child(guide, "alts"), "chars")) {
    for (const auto& e : chars->as_table().entries()) {
      if (!e.key.is_string() || !e.value.is_table()) continue;
      const std::string_view key = e.key.as_string();
      const Table& t = e.value.as_table();
      std::string name;
      if (const Value* n = t.find("name"); n && n->is_string()) name = n->as_string();
      std::string realm;
      if (!name.empty()) {
        // Key "Ayla-Stormreach" with name "Ayla" gives realm "Stormreach". Matching the saved
        // name, instead of cutting at the first hyphen, also works for names that contain one.
        if (key.size() > name.size() && key.compare(0, name.size(), name) == 0 && key[name.size()] == '-')
          realm = key.substr(name.size() + 1);
      } else {
        // Without a saved name the key is not split: all of it becomes the name and the realm
        // stays empty.
        name = key;
      }
      std::string_view faction;
      if (const Value* f = t.find("faction"); f && f->is_string()) faction = f->as_string();
      double time = 0;
      if (const Value* s = t.find("seen"); s && s->is_number() && std::isfinite(s->as_number())) time = s->as_number();
      b.admit(realm, name, faction, time);
    }
  }

  // 4: the auction records.
  if (auction && auction->is_table()) b.walk_realms(auction->as_table().find("rec"), "f", "seen");
  return b.take();
}

std::vector<LedgerCharacter> read_saved_roster(const IFileSystem& fs, const WowFlavor& flavor) {
  std::vector<LedgerCharacter> out;
  SavedVarsReader reader(&fs);
  for (const SavedVarsFile& file : list_saved_vars(fs, flavor)) {
    if (file.kind != SavedVarsKind::Account || file.old_name) continue;
    ReadResult r = reader.read(file.path());
    // An unreadable file is left out silently, and the other accounts still count.
    if (r.status != ReadStatus::ok) continue;
    auto part = roster_from_saved(r.table("DovraneSuiteDB"), r.table("DovraneGuideDB"),
                                  r.table("DovraneSuiteAuctionDB"), flavor_dir_name(file.flavor), file.account);
    for (auto& c : part) out.push_back(std::move(c));
  }
  return out;
}

// Returns at most one of each, Alliance before Horde whatever the list order. An empty flavor
// matches every character.
std::vector<std::string> roster_factions(const std::vector<LedgerCharacter>& characters, std::string_view flavor) {
  std::vector<std::string> out;
  for (const char* faction : {"Alliance", "Horde"}) {
    for (const auto& c : characters) {
      if (c.faction == faction && (flavor.empty() || c.flavor == flavor)) {
        out.emplace_back(faction);
        break;
      }
    }
  }
  return out;
}

}  // namespace qv
