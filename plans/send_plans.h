// Sending one plan into a game version's "Plans.lua", taking one out, and
// listing what the file holds. Each call reads the file again, changes the
// list in memory and writes the whole file; the answer is worded for the user.
// Called on the UI thread, synchronously.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/value.h"
#include "install/game_folders.h"
#include "plans/plan.h"
#include "plans/plans_addon.h"

namespace kiv {

// The result of sending or removing one plan.
struct PlanSendOutcome {
  bool ok = false;                 // the file was written and read back the same
  bool written = false;            // the new file is in place but did not read back the same, or the disk
                                   // did not confirm it
  std::string headline;            // one or more sentences
  std::vector<std::string> lines;  // one sentence per problem
  // After a send into a game version where Dovrane Suite is not installed:
  // the sentence saying so (also at the end of the headline); else empty.
  std::string suite_missing;
};

// One plan of a listing.
struct PlanRow {
  std::string id;
  std::string type;
  std::string title;
  std::string character;
  std::string realm;
  std::string type_title;  // plan_type_title(type)
  std::string who;         // plan_who(character, realm)
  std::string summary;     // plan_summary(plan)
  qv::Plan plan;
};

// The listing of one game version.
struct PlansInGame {
  bool game_found = false;    // the install has a folder of that game version
  bool file_found = false;    // its "Plans.lua" exists
  bool list_ok = true;        // false only when the file exists but could not be read or checked
  std::string message;        // why there is no list; empty otherwise
  std::vector<PlanRow> rows;  // file order
};

// Sends the plan, replacing a plan of the same id where it stands. The plan
// is checked once, against the quest index of the game it goes to.
PlanSendOutcome send_plan_to_game(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                                  const qv::IClock& clock);
// The same for a plan table: read into the typed plan, then sent; a table
// that is not a plan is refused with every problem it has.
PlanSendOutcome send_plan_to_game(const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Value& plan,
                                  const qv::IClock& clock);
// The same, and first drops the older plans the new one supersedes for the
// same character: every leveling plan with a guide, or the plan of the same
// profession. A send that waits for an install into the game folder gives
// up, changing nothing, once *cancel (when given) turns true.
PlanSendOutcome send_plan_in_place_of_older(const qv::IFileSystem& fs, const qv::WowInstall& install,
                                            const qv::Plan& plan, const qv::IClock& clock,
                                            const std::atomic<bool>* cancel = nullptr);
PlanSendOutcome send_plan_in_place_of_older(const qv::IFileSystem& fs, const qv::WowInstall& install,
                                            const qv::Value& plan, const qv::IClock& clock,
                                            const std::atomic<bool>* cancel = nullptr);
// The shared body of the sends.
void send_one_plan(PlanSendOutcome& out, const qv::IFileSystem& fs, const qv::WowInstall& install, const qv::Plan& plan,
                   const qv::IClock& clock, bool replace_older, const std::atomic<bool>* cancel = nullptr);

// Takes the first plan with that id out of the game version's file; *cancel
// as for a send.
PlanSendOutcome remove_plan_from_game(const qv::IFileSystem& fs, const qv::WowInstall& install, qv::Flavor flavor,
                                      std::string_view id, const qv::IClock& clock,
                                      const std::atomic<bool>* cancel = nullptr);

// Every plan in the game version's file, in file order. Never writes.
PlansInGame plans_in_game(const qv::IFileSystem& fs, const qv::WowInstall& install, qv::Flavor flavor);

// Whether "Plans.lua" exists but cannot be read right now (or is over the
// read limit); a missing file is not busy.
bool plans_file_busy(const qv::IFileSystem& fs, const qv::WowFlavor& flavor);

// The values under 1, 2, 3 ... of the file table's "plans", up to the first
// missing key; empty for anything else.
std::vector<qv::Value> plans_of_file(const qv::Value& file);

// Fills the outcome from a write: one sentence per problem (problems of other
// plans prefixed with their id), ok and the success headline for status 0,
// else the words of the failure.
void outcome_of_write(PlanSendOutcome& out, const qv::PlansWriteResult& write, qv::Flavor flavor,
                      std::string_view title, std::string_view sent_id, std::string_view success_headline);

// The version folder of the install for that game version: the first whose
// flavor equals it (the value compared as it is); null when there is none.
const qv::WowFlavor* version_folder_of(const qv::WowInstall& install, qv::Flavor flavor);

// Whether the older plan goes out when the new one is sent in place of older
// ones.
bool plan_superseded_by(const qv::Plan& older, const qv::Plan& newer);
bool plan_superseded_by(const qv::Value& older, const qv::Value& newer);

// The sentence that follows the started-again sentence: where the unreadable
// file that was there was kept.
std::string plan_kept_words(std::string_view kept_name);

}  // namespace kiv
