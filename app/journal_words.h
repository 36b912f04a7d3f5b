// The operations journal as the Backups page shows it: each entry's time,
// what was done, how it went and its details in the player's words. The
// journal file keeps its own words (kivtool and the tests read them); only
// what is shown is worded here. No state; safe on any thread.
#pragma once

#include <string>

#include "core/ops_journal.h"

namespace kiv {

struct JournalRow {
  std::string when;     // "YYYY-MM-DD HH:MM", as time_text writes a time
  std::string what;     // "Back up now", "Install", ...
  std::string result;   // "Done", "Nothing to copy", ...
  std::string details;  // game names for game folders, "6 files" for "6 file(s)"
};

JournalRow journal_row(const qv::JournalEntry& entry);

}  // namespace kiv
