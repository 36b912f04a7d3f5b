// What the price pass remembers between calls: the store document
// "price-state" (per game version folder: the last try, the last house list's
// selection and entity tag, the stamp and data sum of the price file), and the
// kept copies of downloaded house tables in the data folder's "price-houses".
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "prices/house_tables.h"

namespace qv {

// House id -> table, in ascending id order.
using KeptTables = std::map<std::string, PriceHouseTable>;

// One folder's entry of "price-state" as read, with the document it came from.
struct PriceState {
  StoreStatus load_status = StoreStatus::missing;
  Value loaded;   // the whole document as loaded (a table)
  Table folders;  // its "folders", or empty
  Table entry;    // this folder's entry, or empty; changed in place by the pass
  double last_try = 0;
  std::string stamp;
  std::string sum;
  std::string sel;               // kept selection key
  std::vector<std::string> ids;  // kept ids
  Table etags;                   // house-list address -> entity tag
};

// Reads the folder's entry from a loaded document (status 0 or 1).
PriceState read_price_state(const StoreLoadResult& loaded, const std::string& folder);
// The entity tag kept for an address, or empty.
std::string price_state_etag(const Table& etags, std::string_view address);
// Sets the folder's entry (etags, stamp, sum, region at the end) and saves the
// document unless it equals what was loaded. saved tells whether it was written.
StoreSaveResult save_price_state(const KivStore& store, PriceState& state, const std::string& folder,
                                 std::string_view region, bool* saved = nullptr);

// region + "||" + ruleset + "|" + each realm key in byte order, then
// "|factions" and ":" + each faction word in byte order when there are any.
std::string price_selection_key(std::string_view region, int ruleset, const std::vector<std::string>& realm_keys,
                                const std::vector<std::string>& factions);

// join_path(data folder, "price-houses").
std::string kept_copies_folder(const KivStore& store);
// The kept copies of the region as tables; unreadable copies and copies older
// than 30 days (of any region) are removed, each removal counted.
KeptTables load_kept_tables(const IFileSystem& fs, const KivStore& store, std::string_view region, double now,
                            int* dropped_old);
// Keeps the exact answer body as "<region>-<house id>.json" in the folder.
bool keep_copy(const IFileSystem& fs, const std::string& folder, std::string_view region, std::string_view house_id,
               const std::string& body);
// Removes the kept copies no pass needs any more; returns how many files went.
int drop_unneeded_copies(const IFileSystem& fs, const KivStore& store, std::string_view region, KeptTables& kept,
                         const std::set<std::string>& selected, const std::set<std::string>& tried,
                         const PriceState& state, const std::string& folder,
                         const std::vector<std::string>& realm_keys);

}  // namespace qv
