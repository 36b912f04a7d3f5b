// The add-on's problem reports for fake games: report records, error
// records, the "settings" and "legacyImport" entries of the report table,
// and the account saved file that holds it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/value.h"
#include "testsupport/fixture_game.h"

namespace kivtest {

// A report as the add-on keeps it: every key the program may send plus
// some it must never send ("account", "charName", "realm"), a "player" table
// that names the character, a credit text with controls around it, and a
// note that names the account. pad adds that many bytes to the note.
qv::Value sample_report(const std::string& id, const std::string& account, int seed, std::size_t pad = 0);

// An error record with a sig and a count (count < 0: no "count" key).
qv::Value sample_error(const std::string& sig, double count, const std::string& account = "");

struct ReportsDbSetup {
  std::string install_id = "inst0001";  // empty: no "installId" key
  std::vector<qv::Value> reports;
  std::vector<std::pair<qv::Value, qv::Value>> errors;  // key and record
  std::optional<bool> send;                             // "settings.send" when given
  std::optional<bool> share;                            // "settings.share" when given
  bool legacy_import = false;                           // a "legacyImport" table
  std::optional<qv::Value> kiv;                         // a "kiv" table
};

qv::Value reports_db(const ReportsDbSetup& setup);

// Writes the account-wide saved file of the current add-on ("DovraneSuite.lua"
// with DovraneSuiteDB and DovraneSuiteReportsDB) or of the earlier one
// ("Thandrel.lua" with ThandrelReportsDB); returns its path.
std::string write_reports_saved(const std::string& version_dir, const std::string& account, bool old_name,
                                const qv::Value& db, SavedLayout layout = SavedLayout::Indented);

}  // namespace kivtest
