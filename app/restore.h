// Putting one table of a saved file back from a backup copy, and the words of
// any safe write.
#pragma once

#include <string>
#include <vector>

#include "core/saved_vars.h"
#include "core/words.h"
#include "core/write_result.h"
#include "install/overview.h"

namespace kiv {

class Kiv;

struct RestoreRequest {
  std::string copy;        // the copy folder's name (not a path)
  qv::SavedVarsFile file;  // the live saved file
  std::string table;       // the table to put back
};

struct RestoreOptions {
  bool ok = false;  // at least one table can be put back
  Words words;
  std::vector<std::string> tables;  // in the order of the copy file
};

// Whether a restore ran the writer, or why not.
enum class RestoreCode : int {
  WriterRan = 0,
  NoYes = 1,
  NoBackupRoot = 2,
  CopyMissing = 3,      // the copy or its file is missing
  VersionNotFound = 4,  // not a saved file of a version found now
  TableNotAllowed = 5,  // the table does not belong in the file
};

// "writer-ran", "no-yes", "no-backup-root", "copy-missing",
// "version-not-found" or "table-not-allowed".
const char* restore_code_name(RestoreCode code);

struct RestoreOutcome {
  RestoreCode code = RestoreCode::WriterRan;
  qv::WriteStatus status = qv::WriteStatus::not_our_file;  // the write status when the writer ran
  qv::WriteRefusal refusal = qv::WriteRefusal::None;       // why the writer refused the copy's table (bad_value)
  bool ok = false;                                         // the writer ran and wrote
  Words words;
  std::string backup;  // the "Before a change" folder the write made
};

// The headline of a refusal code (none for WriterRan), then "Nothing was changed.".
Words restore_refusal_words(RestoreCode code);
// Checks the copy folder and the file against the found game version
// (null when none); on WriterRan, copy_file receives the path of the file's copy.
RestoreCode check_backup_copy(const Kiv& core, const FoundFlavor* version, const std::string& copy,
                              const qv::SavedVarsFile& file, std::string& copy_file);
// The words of one safe write.
Words write_words(const qv::WriteResult& result);

}  // namespace kiv
