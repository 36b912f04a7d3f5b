// The characters the add-on suite keeps in its account-wide saved file
// ("DovraneSuite.lua"): one record per character, read from the suite's
// DovraneSuiteDB and the guide engine's DovraneGuideDB, the readers that
// gather them for one game version folder, and the item-link helpers. No Qt,
// no clock, nothing written.
//
// Every value of the saved tables was written by the game and the add-on, so
// every one is tested for its kind and range; a value that fails is dropped
// without a message, and a file that cannot be read is one problem line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/flavor.h"
#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_reader.h"
#include "core/value.h"

namespace qv {

struct PlayedTime {
  double total = 0;       // seconds played in all
  double this_level = 0;  // seconds played at the current level
  double at = 0;          // when the game reported these (seconds since 1970)
};

struct ProfessionEntry {
  std::string name;
  std::int64_t rank = 0;      // current skill
  std::int64_t max_rank = 0;  // the rank's cap
};

struct SkillEntry {
  std::string name;
  std::int64_t rank = 0;
  std::int64_t max_rank = 0;  // 0 when not saved
  std::string category;       // the game's group of the skill; may be empty
};

struct ReputationEntry {
  std::string name;
  std::int32_t standing = 0;          // 1 Hated .. 8 Exalted
  std::optional<std::int64_t> value;  // progress within the standing; set together with max
  std::optional<std::int64_t> max;    // size of the standing, at least 1, never below value
  std::string header;                 // the game's group; may be empty
};

struct MailSummary {
  double visited_at = 0;                       // the mailbox visit; 0 when unknown
  std::int64_t letters = 0;                    // letters the game showed
  std::int64_t letters_total = 0;              // letters the game said there were
  std::int64_t money = 0;                      // copper in the letters
  std::map<std::int64_t, std::int64_t> items;  // item id -> count
};

struct BagSlot {
  std::int32_t slot = 0;      // 1 to 1000
  std::int64_t item_id = 0;   // at least 1
  std::int64_t count = 1;     // at least 1
  std::int32_t quality = -1;  // 0 to 100, -1 when not saved
  std::string link;           // the item link; may be empty
};

// Qt defines "slots" as a keyword macro; the member keeps its name here, and
// Qt sources that read it do so after #undef slots (or with QT_NO_KEYWORDS).
#pragma push_macro("slots")
#undef slots
struct Bag {
  std::int64_t id = 0;         // the game's container index, -100 to 100
  std::int32_t size = 0;       // 0 to 1000 slots
  std::int32_t family = 0;     // the game's container family number
  std::vector<BagSlot> slots;  // filled slots only, ascending slot
};
#pragma pop_macro("slots")

struct GoldPoint {
  std::int64_t time = 0;  // day number (whole days since 1970)
  std::int64_t copper = 0;
};

struct CharacterRecord {
  std::string flavor_dir;  // "_classic_era_" or "_forever_" of the file read; empty when read by path
  std::string account;     // the account folder of that file; empty when read by path
  std::string realm;       // may be empty
  std::string name;
  std::string label;          // characters_label(name, realm)
  std::string realm_shown;    // characters_realm_shown(name, realm)
  bool in_alts = false;       // has an entry in DovraneSuiteDB.alts.realms
  bool in_inventory = false;  // has an entry in DovraneSuiteDB.inventory
  bool in_guide = false;      // has an entry in DovraneGuideDB.alts.chars
  std::string faction;        // as the game gives it ("Alliance", "Horde"); may be empty
  std::string race;           // in the game's language
  std::string race_file;      // race token such as "NightElf"
  std::string class_name;     // in the game's language
  std::string class_file;     // upper-case class token such as "WARRIOR"
  std::optional<std::int64_t> level;
  std::optional<std::int64_t> xp;
  std::optional<std::int64_t> xp_max;
  std::optional<std::int64_t> rested;
  std::optional<bool> resting;
  std::string zone;
  std::string subzone;
  std::string hearth;
  std::string spec;
  std::optional<std::int64_t> ilvl;
  std::optional<std::int64_t> money;  // copper
  std::optional<PlayedTime> played;
  std::vector<ProfessionEntry> primary_professions;
  std::vector<ProfessionEntry> secondary_professions;
  std::map<std::int32_t, std::string> gear;  // equipment slot -> item link
  bool has_skills = false;                   // the saved "skills" table was there
  bool has_reputation = false;               // the saved "rep" table was there
  bool has_professions = false;              // the saved "profs" table was there
  std::vector<SkillEntry> skills;
  std::vector<ReputationEntry> reputation;
  std::optional<MailSummary> mail;
  std::vector<Bag> bags;                // carried containers, ascending id
  std::vector<Bag> bank;                // bank containers, ascending id
  double last_seen = 0;                 // latest of saved_at, bags_saved_at and the guide's sighting
  double saved_at = 0;                  // last save of the detailed entry
  double bags_saved_at = 0;             // last save of the bags
  double bank_seen = 0;                 // last bank visit
  std::vector<GoldPoint> gold_history;  // one point per day played, ascending time
};

// The records of one file's two tables (either may be null or not a table),
// ordered by realm, then name, in byte order. At most 2000 characters; a
// name or realm that is not clean text (1 to 200 bytes on one line; an empty
// realm is allowed) is left out. Bad values are dropped without a message.
std::vector<CharacterRecord> characters_from_saved(const Value* suite, const Value* guide, std::string_view flavor_dir,
                                                   std::string_view account);

// The characters gathered while reading one file, keyed by (realm, name).
struct CharacterReading {
  std::map<std::pair<std::string, std::string>, CharacterRecord> records;
  std::string_view flavor_dir;
  std::string_view account;
};
// The record of (realm, name), added when new; null when the name or realm
// is not clean text, or when 2000 records are there already.
CharacterRecord* find_or_add_character(CharacterReading& reading, const std::string& realm, const std::string& name);
// A saved profession list ("prim" or "sec"): at most 50 entries, read by
// index up to the first gap.
std::vector<ProfessionEntry> read_profession_list(const Value* list);
// A saved container table ("bags" or "bank"), ascending container id.
std::vector<Bag> read_bag_list(const Value* containers);

// How one saved file is read.
struct ReaderOptions {
  std::uint64_t max_bytes = 33554432;
  std::int32_t tries = 5;
  ParseLimits limits;
  // Hand the parsed file and its text to the result (`source`) rather than
  // free them on return.
  bool keep_source = false;
};

struct CharacterReadResult {
  ReadStatus status = ReadStatus::ok;  // the reader's status; 5 also for a file refused here
  std::string message;                 // empty on success
  std::vector<CharacterRecord> characters;
  // With keep_source, the parsed file and the text the records were read
  // from: a program about to end can leave a large tree to the process end
  // instead of freeing it piece by piece. Null otherwise.
  std::shared_ptr<void> source;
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

// The id after the first "item:" that carries one (1 to 15 digits, above 0);
// 0 when none does.
std::int64_t item_id_from_link(std::string_view link);
// The bytes between the first "[" and the next "]"; empty when there are none.
std::string item_name_from_link(std::string_view link);
// The same name as a view into the link (empty when it has none).
std::string_view item_name_in_link(std::string_view link);

}  // namespace qv
