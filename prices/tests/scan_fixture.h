// In-game auction scans for the price tests: the "house" entries of
// DovraneSuiteAuctionDB as the add-on saves them, and the account saved file
// that holds them.
#pragma once

#include <map>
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
  return kivtest::GameFixture::write_account_saved(version_dir, account, "DovraneSuite.lua", auction_saved_text(scans));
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

namespace pricetest {

struct CharacterSpec {
  std::string realm;
  std::string name;
  std::string faction;
};

// An account saved file with the suite's alts (the characters and their
// factions) and the auction scans.
inline std::string write_account(const std::string& version_dir, const std::string& account,
                                 const std::vector<CharacterSpec>& characters, const std::vector<ScanSpec>& scans) {
  std::string text = "DovraneSuiteDB = {\n\talts = {\n\t\trealms = {\n";
  std::map<std::string, std::vector<const CharacterSpec*>> by_realm;
  for (const auto& c : characters) by_realm[c.realm].push_back(&c);
  for (const auto& [realm, list] : by_realm) {
    text += "\t\t\t[" + qv::lua_quoted(realm) + "] = {\n";
    for (const auto* c : list)
      text +=
          "\t\t\t\t[" + qv::lua_quoted(c->name) + "] = { faction = " + qv::lua_quoted(c->faction) + ", t = 100 },\n";
    text += "\t\t\t},\n";
  }
  text += "\t\t},\n\t},\n}\n";
  text += auction_saved_text(scans);
  return kivtest::GameFixture::write_account_saved(version_dir, account, "DovraneSuite.lua", text);
}

}  // namespace pricetest
