// In-game auction scans for the price tests: the "house" entries of
// DovraneSuiteAuctionDB as the add-on saves them, and the account saved file
// that holds them.
#pragma once

#include <string>
#include <vector>

#include "core/lua_writer.h"
#include "prices/fingerprints.h"
#include "prices/house_tables.h"
#include "testsupport/fixture_game.h"

namespace pricetest {

struct ScanSpec {
  std::string key = "scan1";
  double time = 1700000000;
  std::string faction = "Horde";
  bool full = true;
  std::string realm = "Storm Reach";
  std::string rows;  // "item,price,quantity;..."
};

// "item,price,quantity;..." of the first n rows of a table.
inline std::string rows_of(const qv::PriceHouseTable& t, std::size_t n, std::size_t skip = 0) {
  std::string out;
  for (std::size_t i = skip; i < t.items.size() && i < skip + n; ++i) {
    if (!out.empty()) out += ';';
    out += std::to_string(t.items[i][0]) + "," + std::to_string(t.items[i][1]) + "," + std::to_string(t.items[i][3]);
  }
  return out;
}

inline std::string scan_entry(const ScanSpec& s) {
  std::string out = "[" + qv::lua_quoted(s.key) + "] = { t = " + qv::lua_number_text(s.time) +
                    ", v = 1, faction = " + qv::lua_quoted(s.faction) + ", realm = " + qv::lua_quoted(s.realm) +
                    ", full = " + (s.full ? "true" : "false") + ", rows = " + qv::lua_quoted(s.rows) + " }";
  return out;
}

// The text of an account saved file holding these scans.
inline std::string auction_saved_text(const std::vector<ScanSpec>& scans) {
  std::string out = "DovraneSuiteAuctionDB = {\n\thouse = {\n";
  for (const auto& s : scans) out += "\t\t" + scan_entry(s) + ",\n";
  out += "\t},\n}\n";
  return out;
}

inline std::string write_scans(const std::string& version_dir, const std::string& account,
                               const std::vector<ScanSpec>& scans) {
  return kivtest::GameFixture::write_account_saved(version_dir, account, "DovraneSuite.lua",
                                                   auction_saved_text(scans));
}

// A fingerprint made directly, for the score and decision tests.
inline qv::HouseFingerprint fingerprint(std::vector<qv::FingerprintItem> items, bool full = true,
                                        double time = 1700000000, std::string faction = "Horde") {
  qv::HouseFingerprint f;
  f.key = "k";
  f.faction = std::move(faction);
  f.time = time;
  f.full = full;
  f.items = std::move(items);
  return f;
}

}  // namespace pricetest
