// The session and death archive: the program's own copy of every death and
// session record the add-on ever kept, in the store documents
// "archive-deaths" and "archive-sessions". An import reads the add-on's saved
// files (never writes them), merges every record it finds into the matching
// document and saves a document only when something in it changed. Entries
// are never removed; a record with an id whose content changes keeps its
// earlier contents beside the new one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/flavor.h"
#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/value.h"

namespace qv {

enum class ArchiveKind : int { Deaths = 0, Sessions = 1 };

// One archived record.
struct ArchiveEntry {
  ArchiveKind kind = ArchiveKind::Deaths;
  std::string flavor;  // "_classic_era_" or "_forever_"
  std::string account;
  std::string realm;            // empty for an account-wide file
  std::string character;        // empty for an account-wide file
  std::string group;            // tables between the list and the record, joined by "/"
  std::string id;               // the record's own identity; may be empty
  std::string first_seen;       // stamp of the import that added it
  std::string last_seen;        // stamp of the last import that replaced the record; empty until then
  Value record;                 // the record table as the add-on saved it
  std::vector<Value> previous;  // earlier contents of record, oldest first, each once
};

// One document while an import or a read runs.
struct ArchiveDocument {
  ArchiveKind kind = ArchiveKind::Deaths;
  StoreStatus status = StoreStatus::missing;  // of the load; 3 when a check failed
  std::string message;
  std::vector<ArchiveEntry> entries;
  // The stored pairs of each entry's table, at the entry's position (empty
  // for entries added by this import).
  std::vector<std::vector<Table::Entry>> entry_extras;
  // The stored document's top-level pairs but "entries", in stored order.
  std::vector<Table::Entry> extras;
  bool dirty = false;
};

// How an import went; kivtool prints the number.
enum class ArchiveImportStatus : int {
  Ok = 0,
  NotOurFile = 1,  // not the add-on's file
  NotLoaded = 2,   // a document not loaded
  NotSaved = 3,    // a document not saved
};

// "ok", "not-our-file", "not-loaded" or "not-saved".
const char* archive_import_status_name(ArchiveImportStatus status);

struct ArchiveImportResult {
  ArchiveImportStatus status = ArchiveImportStatus::Ok;
  std::string message;
  int files_read = 0;
  std::vector<std::string> files;     // paths read successfully, in input order
  std::vector<std::string> problems;  // "<path>: <reader's message>"
  int deaths_found = 0;
  int sessions_found = 0;
  int deaths_added = 0;
  int sessions_added = 0;
  int updated = 0;
};

// Where the add-on's saved tables keep deaths and sessions: dotted key
// paths tried in order, and how deep grouped lists are searched.
struct ArchiveKeys {
  std::vector<std::string> death_keys{"deathLog.list", "deathLog", "deaths"};
  std::vector<std::string> session_keys{"sessionLog", "sessions", "sessionHistory"};
  std::vector<std::string> current_session_keys{"session"};
  std::string id_fallback_key = "start";
  int max_depth = 3;
};

class SessionArchive {
 public:
  // store and clock are not owned; the store's file system also reads the
  // saved files.
  SessionArchive(const KivStore* store, const IClock* clock, ArchiveKeys keys = {})
      : store_(store), clock_(clock), keys_(std::move(keys)) {}

  static const char* store_name(ArchiveKind kind);

  ArchiveImportResult import_files(const std::vector<SavedVarsFile>& files) const;
  ArchiveImportResult import_file(const SavedVarsFile& file) const;
  // Every saved file of the add-on in that game version folder.
  ArchiveImportResult import_flavor(const WowFlavor& flavor) const;

  // The kind's entries in archive order. status (when given) receives 0
  // loaded, 1 missing, or the refusal (2, 3); the list is then empty.
  std::vector<ArchiveEntry> entries(ArchiveKind kind, StoreStatus* status) const;

  // Loads and checks one document.
  ArchiveDocument load_document(ArchiveKind kind) const;
  // The document's table as it is saved.
  static Value document_value(const ArchiveDocument& doc);

  const ArchiveKeys& keys() const { return keys_; }
  void set_keys(ArchiveKeys keys) { keys_ = std::move(keys); }

 private:
  const KivStore* store_;
  const IClock* clock_;
  ArchiveKeys keys_;
};

// The canonical text of a value: equal for values equal by qv::equal (pairs
// of a table are sorted), so it can key an index of records.
std::string archive_canonical_text(const Value& v);

}  // namespace qv
