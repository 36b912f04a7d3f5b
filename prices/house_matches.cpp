/*
 * Turns the match document into memory and back, picks the house that applies to a realm or
 * faction, and carries out the user's choices. Loading goes through read_document, which passes
 * over bad entries one by one, and saving through matches_document. Each choice loads the
 * document, stops if it could not be read, edits the copy and saves it whole. The entries'
 * identity lives in their key text, region, realm key and faction joined by bars, so the key
 * functions and the checks on names have to agree. Returned match pointers point into the caller's
 * HouseMatches and last until its list changes.
 */
#include "prices/house_matches.h"

#include <algorithm>
#include <cmath>

#include "prices/price_checks.h"
#include "prices/price_config.h"

namespace qv {

namespace {

constexpr char kDoc[] = "house-match";
// The bracket opened here is closed in load_house_matches, after the store's own message.
constexpr char kUnreadablePrefix[] = "Dovrane Kiv's auction house notes could not be read (";

// A finite number, not negative (negative zero passes), not above limit.
bool in_range(const Value* v, double limit, double& out) {
  // A null pointer stands for an absent key. On false, out keeps its old value, which number_in
  // relies on for its 0.
  if (!v || !v->is_number()) return false;
  const double x = v->as_number();
  if (!std::isfinite(x) || x < 0 || x > limit) return false;
  out = x;
  return true;
}

// A missing, mistyped or out-of-range number becomes 0 and is not clamped, so a score of 1.4 with
// limit 1 reads as 0. The entry around it survives.
double number_in(const Table& t, std::string_view key, double limit) {
  double x = 0;
  return in_range(t.find(key), limit, x) ? x : 0;
}

// The bar is refused because it separates the parts of a match key. The loop reads unsigned bytes
// so that UTF-8 bytes from 0x80 up are not taken for negative values below 0x20.
bool realm_text_ok(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == '|' || c == 0x7F) return false;
  return true;
}

bool faction_word(std::string_view f) { return f == "Alliance" || f == "Horde" || f == "Neutral"; }

// Three decimals, so 0.87654 is stored as 0.877.
double round3(double x) { return std::round(x * 1000) / 1000; }

StoreSaveResult refused(StoreStatus status, std::string message) { return StoreSaveResult{status, std::move(message)}; }

// The best realm entry of a region and faction over the listed realm keys.
const HouseMatch* best_realm_entry(const HouseMatches& m, std::string_view region, std::string_view faction,
                                   const std::vector<std::string>& realm_keys, bool manual) {
  // Points into m.matches, or stays null when no entry fits. Faction-wide entries have an empty
  // realm key and are passed over here.
  const HouseMatch* best = nullptr;
  for (const auto& h : m.matches) {
    if (h.region != region || h.faction != faction || h.realm_key.empty() || h.manual != manual) continue;
    if (!realm_keys.empty() && std::find(realm_keys.begin(), realm_keys.end(), h.realm_key) == realm_keys.end())
      continue;
    if (!best) {
      best = &h;
      continue;
    }
    // Manual entries compete by when they were chosen, automatic ones by how new their scan is. On
    // a tie the smaller realm key wins, so the result does not depend on document order.
    const double mine = manual ? h.at : h.scan;
    const double theirs = manual ? best->at : best->scan;
    if (mine > theirs || (mine == theirs && h.realm_key < best->realm_key)) best = &h;
  }
  return best;
}

// Fields still at their defaults are mostly left out, and read_document gives them the same
// defaults back. The ok flag and message describe a load and are not stored.
Value matches_document(const HouseMatches& m) {
  Table doc;
  doc.set("format", 1);
  if (!m.viewing.empty()) doc.set("viewing", m.viewing);
  if (m.carry_over_cleared) doc.set("carry_over_cleared", true);
  if (m.hour_asked_count >= 1) {
    Table h;
    h.set("day", std::floor(m.hour_asked_day));
    h.set("n", static_cast<double>(m.hour_asked_count));
    doc.set("hour_asked", table_value(std::move(h)));
  }
  Table matches;
  for (const auto& h : m.matches) {
    Table e;
    e.set("house", h.house);
    e.set("realm", h.realm);
    e.set("faction", h.faction);
    e.set("score", round3(h.score));
    e.set("second", round3(h.second));
    e.set("at", std::floor(h.at));
    e.set("scan", std::floor(h.scan));
    e.set("manual", h.manual);
    // Region, realm key and faction are stored in the key alone; read_document takes them from
    // there again.
    matches.set(house_match_key(h.region, h.realm_key, h.faction), table_value(std::move(e)));
  }
  doc.set("matches", table_value(std::move(matches)));
  if (!m.unsure.empty()) {
    Table unsure;
    for (const auto& [key, u] : m.unsure) {
      Table e;
      e.set("scan", std::floor(u.scan));
      e.set("gap", std::floor(u.gap));
      if (u.hour) e.set("hour", true);
      if (u.hour_at > 0) e.set("hour_at", std::floor(u.hour_at));
      unsure.set(key, table_value(std::move(e)));
    }
    doc.set("unsure", table_value(std::move(unsure)));
  }
  return table_value(std::move(doc));
}

// Fills m field by field. A bad value leaves that field at its default, and a bad entry is passed
// over without stopping the rest.
void read_document(const Table& doc, HouseMatches& m) {
  if (const Value* v = doc.find("viewing"); v && v->is_string() && v->as_string().size() <= 200)
    m.viewing = v->as_string();
  if (const Value* v = doc.find("carry_over_cleared"); v && v->is_bool()) m.carry_over_cleared = v->as_bool();
  if (const Value* v = doc.find("hour_asked"); v && v->is_table()) {
    double day = 0;
    double n = 0;
    // Day and count are taken together or not at all, so a count cannot end up under the wrong
    // day. The 1e9 limit also keeps the cast to an integer in range.
    if (in_range(v->as_table().find("day"), 1e7, day) && in_range(v->as_table().find("n"), 1e9, n)) {
      m.hour_asked_day = std::floor(day);
      m.hour_asked_count = static_cast<std::int64_t>(n);
    }
  }
  if (const Value* v = doc.find("matches"); v && v->is_table()) {
    for (const auto& e : v->as_table().entries()) {
      // Only accepted entries count towards the limit; once it is reached, the later ones in table
      // order are dropped.
      if (m.matches.size() >= kMaxHouseMatches) break;
      HouseMatch h;
      // The key's parts are written straight into h, so this has to come before the faction check
      // on the house below.
      if (!e.key.is_string() || !split_house_match_key(e.key.as_string(), &h.region, &h.realm_key, &h.faction))
        continue;
      if (!e.value.is_table()) continue;
      const Table& t = e.value.as_table();
      const Value* house = t.find("house");
      if (!house || !house->is_string()) continue;
      h.house = house->as_string();
      // The faction in the house id must equal the one in the key: an Alliance house under a key
      // ending in "|Horde" is passed over.
      if (h.house == "commodities" || !price_house_id_valid(h.house) || house_id_faction(h.house) != h.faction)
        continue;
      const Value* realm = t.find("realm");
      // A missing or unfit name falls back to the realm key, which leaves it empty for a
      // faction-wide match.
      h.realm = realm && realm->is_string() && realm_text_ok(realm->as_string()) ? realm->as_string() : h.realm_key;
      h.score = number_in(t, "score", 1);
      h.second = number_in(t, "second", 1);
      h.at = number_in(t, "at", 1e11);
      h.scan = number_in(t, "scan", 1e11);
      if (const Value* manual = t.find("manual"); manual && manual->is_bool()) h.manual = manual->as_bool();
      m.matches.push_back(std::move(h));
    }
  }
  if (const Value* v = doc.find("unsure"); v && v->is_table()) {
    for (const auto& e : v->as_table().entries()) {
      if (!e.key.is_string() || !split_house_match_key(e.key.as_string(), nullptr, nullptr, nullptr)) continue;
      const std::string key(e.key.as_string());
      // When the notes are full, a key already present may still be overwritten, but the first new
      // one ends the reading.
      if (m.unsure.size() >= kMaxHouseMatches && !m.unsure.count(key)) break;
      UnsureMatch u;
      // A note is either a table or a bare number. The bare number is taken as the scan time, with
      // no gap and the hour comparison not done. Without a usable scan time the note is dropped in
      // both forms.
      if (e.value.is_table()) {
        const Table& t = e.value.as_table();
        if (!in_range(t.find("scan"), 1e11, u.scan)) continue;
        u.gap = number_in(t, "gap", 1e12);
        u.hour_at = number_in(t, "hour_at", 1e11);
        if (const Value* hour = t.find("hour"); hour && hour->is_bool()) u.hour = hour->as_bool();
      } else if (!in_range(&e.value, 1e11, u.scan)) {
        continue;
      }
      m.unsure[key] = u;
    }
  }
}

}  // namespace

// An empty realm_key finds the faction-wide match, as the comparison is exact and not a wildcard.
const HouseMatch* HouseMatches::find(std::string_view region, std::string_view realm_key,
                                     std::string_view faction) const {
  for (const auto& h : matches)
    if (h.region == region && h.realm_key == realm_key && h.faction == faction) return &h;
  return nullptr;
}

// An empty realm key leaves two bars side by side, as in "eu||Horde" for a faction-wide match.
std::string house_match_key(std::string_view region, std::string_view realm_key, std::string_view faction) {
  std::string key(region);
  key += '|';
  key += realm_key;
  key += '|';
  key += faction;
  return key;
}

// Cuts at the first two bars. A third one would land in the faction part and fail there:
// "eu|x|Horde|y" gives the faction "Horde|y". The outputs are written after the checks, so they
// stay untouched on false.
bool split_house_match_key(std::string_view key, std::string* region, std::string* realm_key, std::string* faction) {
  const std::size_t first = key.find('|');
  if (first == std::string_view::npos) return false;
  const std::size_t second = key.find('|', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view r = key.substr(0, first);
  const std::string_view k = key.substr(first + 1, second - first - 1);
  const std::string_view f = key.substr(second + 1);
  if (!price_region_valid(r) || k.size() > 64 || !faction_word(f)) return false;
  if (region) *region = std::string(r);
  if (realm_key) *realm_key = std::string(k);
  if (faction) *faction = std::string(f);
  return true;
}

// A manual realm match beats even a manual faction-wide one here, as the more exact choice for
// that realm. An automatic realm match comes last.
const HouseMatch* house_for_realm(const HouseMatches& matches, std::string_view region, std::string_view realm_key,
                                  std::string_view faction) {
  const HouseMatch* f = matches.find(region, "", faction);
  if (realm_key.empty()) return f;
  const HouseMatch* r = matches.find(region, realm_key, faction);
  if (r && r->manual) return r;
  if (f) return f;
  return r;
}

// Unlike house_for_realm, a manual faction-wide match comes before manual realm matches, since no
// single realm is asked about.
const HouseMatch* house_for_faction(const HouseMatches& matches, std::string_view region, std::string_view faction,
                                    const std::vector<std::string>& realm_keys) {
  const HouseMatch* f = matches.find(region, "", faction);
  if (f && f->manual) return f;
  if (const HouseMatch* m = best_realm_entry(matches, region, faction, realm_keys, true)) return m;
  if (f) return f;
  return best_realm_entry(matches, region, faction, realm_keys, false);
}

std::string house_match_label(const HouseMatch& match) {
  if (!match.realm_key.empty() && !match.realm.empty()) return match.faction + " - " + match.realm;
  return match.faction;
}

// The most recently seen Alliance or Horde character decides. If none has a seen time above 0, the
// larger number of characters does, and a tie goes to Alliance. Two Horde characters and one
// Alliance, all at 0, give Horde; if the Alliance one has 5, Alliance.
std::vector<std::string> faction_order(const std::vector<CharacterFaction>& characters) {
  int alliance = 0;
  int horde = 0;
  const CharacterFaction* latest = nullptr;
  for (const auto& c : characters) {
    if (c.faction != "Alliance" && c.faction != "Horde") continue;
    (c.faction == "Alliance" ? alliance : horde) += 1;
    if (std::isfinite(c.seen) && (!latest || c.seen > latest->seen)) latest = &c;
  }
  std::string main;
  if (latest && latest->seen > 0)
    main = latest->faction;
  else
    main = horde > alliance ? "Horde" : "Alliance";
  std::vector<std::string> out{main};
  for (const char* f : {"Alliance", "Horde", "Neutral"})
    if (main != f) out.emplace_back(f);
  return out;
}

HouseMatches load_house_matches(const KivStore& store) {
  HouseMatches m;
  const StoreLoadResult loaded = store.load(kDoc);
  // Relies on the numeric order of StoreStatus: values from 2 up count as failures. A lower status
  // whose value is no table gives an empty document with ok still true.
  if (static_cast<int>(loaded.status) >= 2) {
    m.ok = false;
    m.message = kUnreadablePrefix + loaded.message + "), so no house is matched or changed.";
    return m;
  }
  if (loaded.value.is_table()) read_document(loaded.value.as_table(), m);
  return m;
}

// The load comes first so that a document that cannot be read is refused here and not overwritten
// with a new one.
StoreSaveResult save_house_matches(const KivStore& store, const HouseMatches& matches) {
  const StoreLoadResult loaded = store.load(kDoc);
  if (static_cast<int>(loaded.status) >= 2) return refused(loaded.status, loaded.message);
  return store.save(kDoc, matches_document(matches), loaded.status == StoreStatus::missing);
}

StoreSaveResult set_manual_house(const KivStore& store, std::string_view region, std::string_view realm,
                                 std::string_view house, double now) {
  // The faction is taken from the house id and not from the caller, so the two cannot disagree in
  // the stored match.
  const std::string faction = house_id_faction(house);
  const std::string realm_key = realm_match_key(realm);
  // An empty realm key has to be refused, because it would turn the choice into a faction-wide
  // match.
  if (!price_region_valid(region) || !faction_word(faction) || !realm_text_ok(realm) || realm_key.empty())
    return refused(StoreStatus::not_a_store, "not a region, realm or auction house Dovrane Kiv knows");
  HouseMatches m = load_house_matches(store);
  if (!m.ok) return refused(StoreStatus::unreadable, m.message);
  HouseMatch h;
  h.region = std::string(region);
  h.realm_key = realm_key;
  h.realm = std::string(realm);
  h.faction = faction;
  h.house = std::string(house);
  h.at = std::floor(now);
  h.manual = true;
  bool replaced = false;
  // An entry with the same key, automatic or manual, is overwritten in place, which keeps the
  // document order.
  for (auto& old : m.matches) {
    if (old.region == h.region && old.realm_key == h.realm_key && old.faction == h.faction) {
      old = h;
      replaced = true;
    }
  }
  if (!replaced) m.matches.push_back(h);
  m.viewing = house_match_key(h.region, h.realm_key, h.faction);
  return save_house_matches(store, m);
}

StoreSaveResult clear_manual_house(const KivStore& store, std::string_view key) {
  HouseMatches m = load_house_matches(store);
  if (!m.ok) return refused(StoreStatus::unreadable, m.message);
  // An automatic match under this key stays. The note and the view are cleared even when no match
  // was removed; without its note, a faction's scan is judged afresh by the next matching pass.
  std::erase_if(m.matches, [&](const HouseMatch& h) {
    return h.manual && house_match_key(h.region, h.realm_key, h.faction) == key;
  });
  m.unsure.erase(std::string(key));
  if (m.viewing == key) m.viewing.clear();
  return save_house_matches(store, m);
}

StoreSaveResult view_other_house(const KivStore& store, std::string_view house) {
  if (house == "commodities" || !price_house_id_valid(house))
    return refused(StoreStatus::not_a_store, "not an auction house Dovrane Kiv knows");
  return set_viewing_house(store, "other:" + std::string(house));
}

// The text is stored as given. It has to fit the 200 bytes that read_document accepts to come back
// on the next load.
StoreSaveResult set_viewing_house(const KivStore& store, std::string_view text) {
  HouseMatches m = load_house_matches(store);
  if (!m.ok) return refused(StoreStatus::unreadable, m.message);
  m.viewing = std::string(text);
  return save_house_matches(store, m);
}

int forget_legacy_house(const KivStore& store) {
  if (!store.data_dir_allowed()) return 0;
  const StoreLoadResult config = store.load("price-config");
  // This part is not guarded by carry_over_cleared, so a house_id that turns up again is taken out
  // on a later call too.
  if (config.status == StoreStatus::ok && config.value.is_table() && config.value.as_table().find("house_id")) {
    Table kept;
    for (const auto& e : config.value.as_table().entries())
      if (!(e.key.is_string() && e.key.as_string() == "house_id")) kept.set(e.key, e.value);
    store.save("price-config", table_value(std::move(kept)), false);
  }
  HouseMatches m = load_house_matches(store);
  if (!m.ok || m.carry_over_cleared) return 0;
  // Manual matches that share both house and whole second are taken as carried over, since
  // set_manual_house writes one realm per call. One house at 1000 for two realms loses both
  // entries; at 1000 and 1005 both stay. Counting needs its own loop, as a twin may come later in
  // the list.
  std::map<std::pair<std::string, double>, int> pairs;
  for (const auto& h : m.matches)
    if (h.manual) ++pairs[{h.house, std::floor(h.at)}];
  int removed = 0;
  std::vector<HouseMatch> kept;
  for (auto& h : m.matches) {
    if (h.manual && pairs[{h.house, std::floor(h.at)}] > 1) {
      const std::string key = house_match_key(h.region, h.realm_key, h.faction);
      m.unsure.erase(key);
      if (m.viewing == key) m.viewing.clear();
      ++removed;
    } else {
      kept.push_back(std::move(h));
    }
  }
  m.matches = std::move(kept);
  // Set even when nothing was removed, so that later calls leave the user's matches alone.
  m.carry_over_cleared = true;
  const StoreSaveResult r = save_house_matches(store, m);
  return r.status == StoreStatus::ok ? removed : 0;
}

}  // namespace qv
