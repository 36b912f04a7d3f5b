/*
 * Carries the price pass's memory from one run to the next, partly in a store document and partly
 * as house tables kept on disk. A pass reads its folder's entry, changes it in place and saves it,
 * and the write is skipped when nothing differs. Kept copies are loaded for one region, while
 * spoiled or old ones go for every region. Dropping unneeded copies comes after the pass has
 * chosen its houses, because it needs the selected and tried ids to know what must stay.
 */
#include "prices/price_state.h"

#include <algorithm>
#include <cmath>

#include "prices/house_matches.h"
#include "prices/price_checks.h"

namespace qv {

namespace {

constexpr char kStateDoc[] = "price-state";
// 30 days in seconds (30 * 86400), so now and a table's updated time must both be in seconds.
constexpr double kKeepAge = 2592000;

std::string string_in(const Table& t, std::string_view key) {
  const Value* v = t.find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

PriceState read_price_state(const StoreLoadResult& loaded, const std::string& folder) {
  PriceState s;
  s.load_status = loaded.status;
  // Anything but a table is replaced by an empty one, so as_table below has a table to work on and
  // saving has something to compare with.
  s.loaded = loaded.value.is_table() ? loaded.value : table_value(Table());
  if (const Value* f = s.loaded.as_table().find("folders"); f && f->is_table()) s.folders = f->as_table();
  if (const Value* e = s.folders.find(folder); e && e->is_table()) s.entry = e->as_table();
  // A missing or non-finite time leaves last_try at 0.
  if (const Value* t = s.entry.find("lastTry"); t && t->is_number() && std::isfinite(t->as_number()))
    s.last_try = t->as_number();
  s.stamp = string_in(s.entry, "stamp");
  s.sum = string_in(s.entry, "sum");
  s.sel = string_in(s.entry, "sel");
  if (const Value* e = s.entry.find("etags"); e && e->is_table()) s.etags = e->as_table();
  if (const Value* ids = s.entry.find("ids"); ids && ids->is_table()) {
    for (const auto& e : ids->as_table().entries())
      if (e.value.is_string() && price_house_id_valid(e.value.as_string())) s.ids.emplace_back(e.value.as_string());
  }
  return s;
}

std::string price_state_etag(const Table& etags, std::string_view address) {
  const Value* v = etags.find(address);
  // The tag is checked again on reading, so a stored value with control characters or too great a
  // length counts as no tag.
  if (!v || !v->is_string() || !price_etag_valid(v->as_string())) return {};
  return std::string(v->as_string());
}

StoreSaveResult save_price_state(const KivStore& store, PriceState& state, const std::string& folder,
                                 std::string_view region, bool* saved) {
  if (saved) *saved = false;
  if (state.etags.empty())
    state.entry.set("etags", Value());
  else
    state.entry.set("etags", table_value(Table(state.etags)));
  // Only etags, stamp, sum and region are copied into the entry here. A changed last_try, sel or
  // ids must be set in state.entry by the caller, or it is not saved.
  state.entry.set("stamp", state.stamp);
  state.entry.set("sum", state.sum);
  state.entry.set("region", std::string(region));
  state.folders.set(folder, table_value(Table(state.entry)));
  Table doc;
  // The document is built anew from these two entries; other folders survive because they are in
  // state.folders, but other top-level entries are not carried over.
  doc.set("format", 1);
  doc.set("folders", table_value(Table(state.folders)));
  const Value value = table_value(std::move(doc));
  const bool missing = state.load_status == StoreStatus::missing;
  // An unchanged document reports ok while saved stays false. A missing one is written without the
  // comparison.
  if (!missing && equal(value, state.loaded)) return StoreSaveResult{StoreStatus::ok, "unchanged"};
  StoreSaveResult r = store.save(kStateDoc, value, missing);
  if (saved) *saved = r.status == StoreStatus::ok;
  return r;
}

std::string price_selection_key(std::string_view region, int ruleset, const std::vector<std::string>& realm_keys,
                                const std::vector<std::string>& factions) {
  std::string key(region);
  key += "||";
  key += std::to_string(ruleset);
  std::vector<std::string> keys = realm_keys;
  // Sorting makes the key independent of the order the realms were found in: eu, ruleset 0, realms
  // b and a, faction Horde give "eu||0|a|b|factions:Horde". Duplicates are not removed.
  std::sort(keys.begin(), keys.end());
  for (const auto& k : keys) key += "|" + k;
  if (!factions.empty()) {
    std::vector<std::string> words = factions;
    std::sort(words.begin(), words.end());
    key += "|factions";
    for (const auto& w : words) key += ":" + w;
  }
  return key;
}

std::string kept_copies_folder(const KivStore& store) { return join_path(store.data_dir(), "price-houses"); }

KeptTables load_kept_tables(const IFileSystem& fs, const KivStore& store, std::string_view region, double now,
                            int* dropped_old) {
  KeptTables kept;
  const std::string folder = kept_copies_folder(store);
  if (!store.data_dir_allowed() || !fs.is_dir(folder)) return kept;
  const auto names = fs.list(folder);
  if (!names) return kept;
  const std::string prefix = std::string(region) + "-";
  for (const auto& name : *names) {
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const std::size_t dash = name.find('-');
    const std::string region_part = name.substr(0, dash);
    // For "eu-1234-horde.json" the first dash is at 2, so the id is the 18 - 5 - 2 - 1 = 10
    // characters "1234-horde". A name whose first dash is missing gives an empty id.
    const std::string id_part = dash == std::string::npos || dash + 1 > name.size() - 5
                                    ? std::string()
                                    : name.substr(dash + 1, name.size() - 5 - dash - 1);
    // Files not named like a kept copy are passed over and stay on disk.
    if (!price_region_valid(region_part) || !price_house_id_valid(id_part)) continue;
    const std::string path = join_path(folder, name);
    std::string body;
    std::optional<PriceHouseTable> t;
    if (fs.read(path, body)) t = house_from_answer(body, id_part);
    // A copy that cannot be read or parsed is treated like an old one. A table exactly 30 days old
    // is still kept.
    if (!t || now - t->updated > kKeepAge) {
      if (fs.remove(path) && dropped_old) ++*dropped_old;
      continue;
    }
    // The age check above ran for every region, but only tables of the asked region are returned.
    if (name.compare(0, prefix.size(), prefix) == 0) kept[id_part] = std::move(*t);
  }
  return kept;
}

bool keep_copy(const IFileSystem& fs, const std::string& folder, std::string_view region, std::string_view house_id,
               const std::string& body) {
  const std::string path = join_path(folder, std::string(region) + "-" + std::string(house_id) + ".json");
  return replace_file_durable(fs, path, body);
}

int drop_unneeded_copies(const IFileSystem& fs, const KivStore& store, std::string_view region, KeptTables& kept,
                         const std::set<std::string>& selected, const std::set<std::string>& tried,
                         const PriceState& state, const std::string& folder,
                         const std::vector<std::string>& realm_keys) {
  if (!store.data_dir_allowed()) return 0;
  std::set<std::string> needed = selected;
  needed.insert(tried.begin(), tried.end());
  for (const auto& e : state.folders.entries()) {
    // This folder's stored ids may be out of date, so its needs come from selected and tried
    // instead.
    if (e.key.is_string() && e.key.as_string() == folder) continue;
    if (!e.value.is_table()) continue;
    const Table& other = e.value.as_table();
    const Value* r = other.find("region");
    // An entry without a region string is taken to concern this region, so its ids keep their
    // copies.
    if (r && r->is_string() && r->as_string() != region) continue;
    if (const Value* ids = other.find("ids"); ids && ids->is_table())
      for (const auto& id : ids->as_table().entries())
        if (id.value.is_string()) needed.emplace(id.value.as_string());
  }
  std::set<std::string> protected_factions;
  const HouseMatches matches = load_house_matches(store);
  std::vector<std::string> keys = realm_keys;
  std::sort(keys.begin(), keys.end());
  for (const char* faction : {"Alliance", "Horde", "Neutral"}) {
    // All copies of a faction stay while the matches cannot be read, or while its match is unsure
    // and no house is settled for it; they may still be needed to decide.
    if (!matches.ok || (matches.unsure.count(house_match_key(region, "", faction)) &&
                        !house_for_faction(matches, region, faction, keys)))
      protected_factions.insert(faction);
  }
  int removed = 0;
  const std::string dir = kept_copies_folder(store);
  for (auto it = kept.begin(); it != kept.end();) {
    if (needed.count(it->first) || protected_factions.count(it->second.faction)) {
      ++it;
      continue;
    }
    if (fs.remove(join_path(dir, std::string(region) + "-" + it->first + ".json"))) ++removed;
    // The table leaves kept even when its file could not be removed; only removed files are
    // counted.
    it = kept.erase(it);
  }
  return removed;
}

}  // namespace qv
