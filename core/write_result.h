// What one call of the safe writer (SavedVarsWriter, core/saved_vars_writer.h)
// did: its status, the words, the backup it made and whether the live file is
// known to be as it was. Kept apart from the writer so that code which only
// reads a result does not depend on the writer's own declarations.
#pragma once

#include <string>

#include "core/saved_vars_writer_refusal.h"

namespace qv {

enum class WriteStatus : int {
  ok = 0,
  not_our_file = 1,
  table_not_allowed = 2,
  bad_value = 3,
  wow_running = 4,
  file_not_readable = 5,
  backup_failed = 6,
  write_failed = 7,
  wow_started = 8,
  file_changed = 9,
  swap_failed = 10,
  verify_failed = 11,
  wow_started_put_back = 12,
  put_back_failed = 13,
  // The new file is in place, but the sync of its folder after the swap
  // failed: the disk did not confirm it, so a power cut may bring back the
  // old file (which the backup also holds).
  not_confirmed = 14,
};

struct WriteResult {
  WriteStatus status = WriteStatus::ok;
  std::string message;
  std::string backup;     // full path of the backup folder made by this call; empty when none
  bool untouched = true;  // the live file is known to hold exactly what it held before
  // Why the new table was refused (status bad_value); None otherwise. The
  // message is write_refusal_words of it.
  WriteRefusal refusal = WriteRefusal::None;
};

}  // namespace qv
