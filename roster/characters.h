// The characters the add-on suite keeps in its account-wide saved file
// ("DovraneSuite.lua"): one record per character, read from the suite's
// DovraneSuiteDB and the guide engine's DovraneGuideDB, and the readers that
// gather them for one game version folder. No Qt, no clock, nothing written.
//
// The record holds what the Send to game page and the planners read: who the
// character is, its faction, race, level and professions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/flavor.h"
#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "core/value.h"

namespace qv {

struct ProfessionEntry {
  std::string name;
  std::int64_t rank = 0;      // current skill
  std::int64_t max_rank = 0;  // the rank's cap
};

struct CharacterRecord {
  std::string flavor_dir;   // "_classic_era_" or "_forever_" of the file read; empty when read by path
  std::string account;      // the account folder of that file; empty when read by path
  std::string realm;        // may be empty
  std::string name;
  std::string label;        // characters_label(name, realm)
  std::string realm_shown;  // characters_realm_shown(name, realm)
  bool in_alts = false;       // has an entry in DovraneSuiteDB.alts.realms
  bool in_inventory = false;  // has an entry in DovraneSuiteDB.inventory
  bool in_guide = false;      // has an entry in DovraneGuideDB.alts.chars
  std::string faction;        // as the game gives it ("Alliance", "Horde"); may be empty
  std::string race_file;      // race token such as "NightElf"; may be empty
  std::optional<std::int64_t> level;
  std::vector<ProfessionEntry> primary_professions;
  std::vector<ProfessionEntry> secondary_professions;
  bool has_professions = false;  // the saved "profs" table was there
};

// The records of one file's two tables (either may be null or not a table),
// ordered by realm, then name, in byte order. At most 2000 characters; a
// name or realm that is not clean text (1 to 200 bytes on one line; an empty
// realm is allowed) is left out. Bad values are dropped without a message.
std::vector<CharacterRecord> characters_from_saved(const Value* suite, const Value* guide,
                                                   std::string_view flavor_dir, std::string_view account);

// How one saved file is read.
struct ReaderOptions {
  std::uint64_t max_bytes = 33554432;
  int tries = 5;
  ParseLimits limits;
};

struct CharacterReadResult {
  ReadStatus status = ReadStatus::ok;  // the reader's status; 5 also for a file refused here
  std::string message;                 // empty on success
  std::vector<CharacterRecord> characters;
};

// One account-wide file of the suite's present name; any other file is
// refused with status 5 and "not a Dovrane Suite account file". The records
// carry the file's game version folder name and account.
CharacterReadResult read_characters(const IFileSystem& fs, const SavedVarsFile& file, const ReaderOptions& options);
// One saved file by path; the records' folder name and account stay empty.
CharacterReadResult read_characters(const IFileSystem& fs, const std::string& path, const ReaderOptions& options);

// Every character of the suite's account-wide files in the version folder,
// account by account in listing order. A file that cannot be read adds
// nothing and, when problems is given, the line "<path>: <reason>".
std::vector<CharacterRecord> read_flavor_characters(const IFileSystem& fs, const WowFlavor& flavor,
                                                    std::vector<std::string>* problems);

// The realm to show beside the name: empty when the name already carries a
// realm ("Name-Realm", the first "-" neither first nor last), when the realm
// is empty or when it is all digits; otherwise the realm.
std::string characters_realm_shown(std::string_view name, std::string_view realm);
// "Name (Realm)", or the name alone when no realm is to be shown.
std::string characters_label(std::string_view name, std::string_view realm);

}  // namespace qv
