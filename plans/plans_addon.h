// The plans add-on folder "Interface/AddOns/DovraneSuite_Plans" of a game
// version folder: its three ".toc" files, making the folder ready with its
// first-time data files, the checked writing of "Plans.lua" and its checked
// reading. Everything goes through the given file system; nothing is kept
// between calls and no call throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/value.h"
#include "install/game_folders.h"
#include "install/plans_tocs.h"
#include "plans/plan.h"
#include "plans/plan_rules.h"

namespace qv {

// The outcome of writing a game version's "Plans.lua".
enum class PlanSendStatus : int {
  Sent = 0,            // replaced and read back byte for byte
  Refused = 1,         // a plan or the send as a whole broke a rule; nothing written
  NotAGameFolder = 2,  // not a Classic Era or WoW Forever folder; nothing written
  NoAddOnsFolder = 3,  // the version folder has no Interface/AddOns; nothing written
  NoGameFolder = 4,    // the install has no folder of the plan's game version
  NotWritten = 5,      // the add-on folder or one of its files could not be written
  NotReadBack = 6,     // the new file is in place but did not read back the same
};

struct PlansWriteResult {
  PlanSendStatus status = PlanSendStatus::Refused;
  std::string message;                // short lower-case phrase, no final full stop
  std::vector<PlanProblem> problems;  // every rule broken (empty id: the send as a whole)
  std::vector<std::string> notes;     // remarks that did not stop the write
  std::string folder;                 // the plans add-on folder; empty when refused early
  std::string file;                   // its "Plans.lua"
  std::string checksum;               // the file table's check, once the text passed its proof
  std::size_t plan_count = 0;         // the number of plans given
  int error_number = 0;               // errno of the write that failed (NotWritten), else 0
  std::vector<std::string> swept;     // temporary files of stopped writes removed first, one line each
};

struct PlansFileRead {
  bool exists = false;  // "Plans.lua" is a regular file
  bool ok = false;      // read, parsed and every file rule passed
  std::string message;  // "ok", else the reason
  Value file;           // the DovraneSuitePlans table when ok, else an empty table
};

// At most this many plans in one write.
inline constexpr std::size_t kMaxPlansInFile = 40;
// "Plans.lua" is read only up to this size (32 MiB).
inline constexpr std::size_t kPlansFileReadLimit = 33554432;

// The start of the error of prepare_plans_addon_folder when one of its
// files could not be written; the file's name follows.
inline constexpr char kPlansAddonFileNotWritten[] = "a file of the plans add-on could not be written: ";

// The reader's limits for every file of the plans add-on folder: 2,000,000
// values, 1 MiB in one string, 1,000,000 entries in one table.
ParseLimits plans_parse_limits();

// D/"Interface/AddOns"/"DovraneSuite_Plans" of the version folder D.
std::string plans_addon_folder(const WowFlavor& flavor);

// Whether the folder path is not empty and ends in "/" followed by the
// folder name of its game version ("_classic_era_" or "_forever_").
bool plans_version_folder_ok(const WowFlavor& flavor);

// Whether all three ".toc" files in the plans add-on folder may stay as they
// are (each a regular file that plans_toc_kept accepts). Only reads.
bool plans_tocs_in_place(const IFileSystem& fs, const std::string& folder);

// Makes the plans add-on folder ready: "Plans.lua" and "Tickets.lua" made
// when asked (or the folder is new) and missing, "Prices.lua" made when
// missing, then the three ".toc" files rewritten when missing, unreadable or
// different (left untouched when equal, or when they differ only in their
// version and line ends; see plans_toc_kept), a rewritten one with the
// version plans_toc_version picks from the file it replaces and the
// installed "DovraneSuite.toc". An existing data file is never read or
// changed.
// Returns 0 when ready, else 2, 3 or 5 as in PlanSendStatus with the reason in
// *error and, for 5, the failed write's errno in *error_number. *folder gets
// the folder's path as soon as it is known. A folder this call made is
// removed again when it fails, so a failure leaves no half-made folder. A
// "Plans.lua" made here holds plans_text when given (a first send's plans),
// else an empty plan file; *plans_made (when given) tells whether this call
// made it with plans_text. The temporary files of stopped writes it removes
// from the folder are named in *swept (when given), one line each.
int prepare_plans_addon_folder(const IFileSystem& fs, const WowFlavor& flavor, bool make_plans, bool make_tickets,
                               std::string* folder = nullptr, std::string* error = nullptr, int* error_number = nullptr,
                               std::string_view plans_text = {}, std::vector<std::string>* swept = nullptr,
                               bool* plans_made = nullptr);

// What recover_plans_addon_folder found and did.
enum class PlansFolderRecovery : int {
  Whole = 0,     // no plans folder, or its three ".toc" files are in place: nothing to do
  Finished = 1,  // a half-made folder that held data: the missing files were made
  Removed = 2,   // a half-made folder that held nothing of the player's: removed
  Failed = 3,    // a half-made folder that could be neither finished nor removed
};
struct PlansRecoverResult {
  PlansFolderRecovery what = PlansFolderRecovery::Whole;
  std::string line;  // what was done, in words; empty for Whole
};

// A write that makes the plans folder writes its ".toc" files first, so a
// folder without them that holds nothing but names a write makes there was
// left half-made by a write that was stopped (the program killed, the power
// cut). Such a folder is removed when no data file in it holds a plan, ticket
// or price beyond what a first write puts there; otherwise it is finished as
// prepare_plans_addon_folder would. Any other folder is left as it is (Whole).
// For whoever holds the game root's lock or the plans lock.
PlansRecoverResult recover_plans_addon_folder(const IFileSystem& fs, const WowFlavor& flavor);

// Replaces "Plans.lua" with exactly these plans in this order, after checking
// every plan and the send as a whole, proving the text and making the folder
// ready; then reads the file back.
PlansWriteResult write_plans_addon(const IFileSystem& fs, const WowFlavor& flavor, const std::vector<Plan>& plans,
                                   std::string_view stamp);

// The same for a send whose new plan (id checked_id) the sender has already
// checked against this quest index, read once for the whole send: every
// other plan, and the send as a whole, is checked here.
PlansWriteResult write_checked_plans(const IFileSystem& fs, const WowFlavor& flavor, const std::vector<Plan>& plans,
                                     std::string_view stamp, const QuestIndex& quests, std::string_view checked_id);

// Whether Dovrane Suite is not installed in the version folder (suite status
// 0, or 4: only the earlier add-on), so nothing in the game reads the plans
// folder yet.
bool suite_not_installed(const IFileSystem& fs, const WowFlavor& flavor);

// The checked "Plans.lua" of the version folder. Never writes.
PlansFileRead read_plans_addon(const IFileSystem& fs, const WowFlavor& flavor);
// The same check of a "Plans.lua" at any path (a plans folder held aside).
PlansFileRead read_plans_file(const IFileSystem& fs, const std::string& path);

// Whether the text of a plans file table reads back, as the game's reader
// reads it, as one DovraneSuitePlans table equal to it that passes every file
// rule: the proof every written "Plans.lua" passes first.
bool plans_text_proved(const Value& file, const std::string& text);

// Writes the plans of both game versions of one install, grouped by their
// "flavor" word ("era" before "forever"), one result per group; plans that
// name no game come first as one refused result. The stamp is taken once.
std::vector<PlansWriteResult> send_plans(const IFileSystem& fs, const WowInstall& install,
                                         const std::vector<Plan>& plans, const IClock& clock);

}  // namespace qv
