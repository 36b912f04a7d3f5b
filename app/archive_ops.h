// The "Sessions and deaths" page's side of the core: a look at the saved
// files that imports what changed into the archive, and the archive as rows.
#pragma once

#include <string>
#include <vector>

#include "core/archive_watcher.h"
#include "core/session_archive.h"
#include "core/value.h"
#include "core/words.h"

namespace kiv {

struct ArchiveCheck {
  bool ok = false;  // the import ended with status 0 (also when nothing changed)
  Words words;
  int files_changed = 0;
  int deaths_added = 0;
  int sessions_added = 0;
  int updated = 0;
};

// One archived record as the page shows it.
struct ArchiveRow {
  std::string when;   // the record's time, or empty
  std::string who;    // the character's label, or "Whole account"
  std::string game;   // "WoW Forever", "Classic Era", or the flavor text as it is
  std::string what;   // the record's summary
  std::string since;  // when it was first archived (tooltip)
};

struct ArchiveView {
  bool ok = false;  // both documents could be read
  Words words;
  std::vector<ArchiveRow> deaths;    // newest first
  std::vector<ArchiveRow> sessions;  // newest first
};

// Appends the rows of one kind from the archive, newest first; false (rows
// untouched) when the kind's document could not be read.
bool archive_rows(const qv::SessionArchive& archive, qv::ArchiveKind kind, std::vector<ArchiveRow>& rows);
// One entry as a row; time (when given) receives its sort time (0 without a
// usable time).
ArchiveRow archive_row(const qv::ArchiveEntry& entry, double* time);
Words archive_check_words(const qv::PollResult& poll);
// "%.0f" of n, a space, then one or many: "1 death", "0 deaths".
std::string count_text(double n, const char* one, const char* many);
// The fallback summary: up to 8 plain fields "key value", joined by ", ".
std::string record_fields_text(const qv::Value& record);
// Appends ", " and item, or item alone when list is empty.
void append_item(std::string& list, const std::string& item);

}  // namespace kiv
