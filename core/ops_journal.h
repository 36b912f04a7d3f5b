// The operations journal "journal.log" in the data folder: one line per
// operation that changed something or tried to, oldest first, as
// "stamp TAB kind TAB title TAB text LF". Only the newest `keep` entries stay.
// The file is the only state; every add reads it whole and replaces it whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/snapshots.h"
#include "core/write_result.h"

namespace qv {

struct JournalEntry {
  std::string stamp;  // the clock's "%Y-%m-%d_%H-%M-%S" when it was added
  std::string kind;   // what was done ("install", "restore", ...)
  std::string title;  // a short result word
  std::string text;   // the details, one line
};

class OpsJournal {
 public:
  // store and clock are not owned; keep <= 0 keeps every entry.
  OpsJournal(const KivStore* store, const IClock* clock, int keep) : store_(store), clock_(clock), keep_(keep) {}

  // join_path(data folder, "journal.log").
  std::string path() const;
  // The entries, oldest first; empty when there is nothing to read. Every
  // non-empty line is an entry, split at its first three tabs.
  std::vector<JournalEntry> lines() const;
  // Adds one entry (tabs, line feeds and carriage returns in the three texts
  // become blanks) and rewrites the journal whole. False, with the old file
  // left as it was, when the data folder is refused, the journal exists but
  // cannot be read, or the new file cannot be put in place.
  bool add(std::string_view kind, std::string_view title, std::string_view text) const;
  // The entry for one write of the safe writer into one saved file: kind
  // action, title the status word, text "<table> in <version folder>/<relative
  // path>: <message>" and " (backup <folder>)" when one was made.
  bool add(std::string_view action, const WriteResult& result, const SavedVarsFile& file, std::string_view table) const;
  // The entry for one snapshot: kind "snapshot", title the snapshot word, text
  // "<message>, <n> file(s)", then " (<folder>)" and ", <n> skipped" when set.
  bool add(const SnapshotResult& result) const;

 private:
  const KivStore* store_;
  const IClock* clock_;
  int keep_;
};

// The journal word of a write status ("ok", "not-our-file", ...; "unknown"
// for a value outside the enumeration).
const char* status_word(WriteStatus status);
// The journal word of a snapshot status ("ok", "nothing-to-copy",
// "no-backup-folder", else "copy-failed").
const char* snapshot_word(SnapshotStatus status);

}  // namespace qv
