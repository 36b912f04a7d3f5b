// The add-on's in-game auction scans ("house" in DovraneSuiteAuctionDB) read
// as fingerprints of one auction house, and the two ways of measuring how
// well a server house's price table fits a scan. Pure functions; the saved
// files are only read.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/value.h"
#include "prices/house_tables.h"

namespace qv {

struct FingerprintItem {
  std::int64_t item = 0;      // 1 to 10,000,000
  std::int64_t price = 0;     // lowest unit price seen, copper, 1 to 1e13
  std::int64_t quantity = 0;  // quantity seen, 0 to 1e9
};

// One scan.
struct HouseFingerprint {
  std::string key;                     // its key in the saved "house" table
  std::string realm;                   // 1 to 64 bytes, or empty
  std::string group;                   // 1 to 64 bytes, or empty
  std::string faction;                 // "Alliance", "Horde" or "Neutral"
  std::vector<std::string> connected;  // at most 8 connected realm names
  double time = 0;                     // when the scan was made
  bool full = false;                   // a full scan with quantities, not a quick browse
  std::vector<FingerprintItem> items;  // 1 to 300, each item once
};

struct FingerprintScore {
  int items = 0;
  int counted = 0;
  double points = 0;
  double value = 0;
};

// One house scored against a scan.
struct MatchCandidate {
  std::string house;
  FingerprintScore score;
};

inline constexpr std::size_t kMaxScanItems = 300;
inline constexpr std::size_t kMaxScansPerFile = 16;

// The rows text "item,price,quantity;..." (at most 300 items; bad rows and
// repeated item ids passed over).
std::vector<FingerprintItem> parse_scan_rows(std::string_view rows);
// The scans of a DovraneSuiteAuctionDB value, at most 16, in table order.
std::vector<HouseFingerprint> fingerprints_from(const Value& saved);
// The scans of one account-wide saved file of the current add-on name; empty
// on any failure.
std::vector<HouseFingerprint> read_fingerprints(const IFileSystem& fs, const SavedVarsFile& file);
// The newest scan of each faction over the version folder's account-wide
// saved files, ordered by faction word.
std::vector<HouseFingerprint> read_folder_fingerprints(const IFileSystem& fs, const WowFlavor& flavor);

// Whether the house looks the same as the scan: price (and, in a full scan,
// quantity) within a tolerance that grows with the time between them.
FingerprintScore score_fingerprint(const HouseFingerprint& scan, const PriceHouseTable& table);
// Whether the house holds everything the scan saw, as a bigger house would.
FingerprintScore score_part_of(const HouseFingerprint& scan, const PriceHouseTable& table);

// The scan's items without those that two rows of the tables show at the
// same lowest price and quantity.
std::vector<FingerprintItem> drop_shared_items(const std::vector<FingerprintItem>& items,
                                               const std::vector<const PriceHouseTable*>& tables);

// The point of the list whose `time` is nearest the given time (the earlier
// one on equal distances) when it lies within three hours, else null. Works
// on any record with a `time` member, such as the version-2 hourly points.
template <class Point>
const Point* hourly_point_near(const std::vector<Point>& points, double time) {
  const Point* best = nullptr;
  double best_distance = 0;
  for (const Point& p : points) {
    const double d = std::fabs(static_cast<double>(p.time) - time);
    if (!best || d < best_distance) {
      best = &p;
      best_distance = d;
    }
  }
  return best && best_distance <= 10800 ? best : nullptr;
}

}  // namespace qv
