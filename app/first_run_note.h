// The first-run page's side of the core: the answers the player gave, the
// accounts where a note can be left, and the note itself (the key
// "kivFirstRun" in DovraneSuiteDB of one account's WoW Forever saved file).
#pragma once

#include <string>
#include <vector>

#include "core/ruleset_helper.h"
#include "core/words.h"

namespace kiv {

// One account where the note can be left.
struct NoteTarget {
  std::string root;
  std::string account;
  std::string label;  // "Account NAME", plus "  (root)" when there are two or more installs
};

struct FirstRunView {
  bool ok = false;  // the first-run store could be read (or is missing)
  Words words;
  qv::FirstRunState state;
  std::vector<qv::HelperPage> pages;
  std::string preview;  // the note as it would be written; empty without an answer
  std::vector<NoteTarget> targets;
};

// Whether leaving the note ran the helper, or why not.
enum class NoteCode : int {
  HelperRan = 0,
  NoYes = 1,
  FileNotFound = 2,  // the account's WoW Forever file not found
  NoBackupRoot = 3,
};

// "helper-ran", "no-yes", "file-not-found" or "no-backup-root".
const char* note_code_name(NoteCode code);

struct NoteOutcome {
  NoteCode code = NoteCode::HelperRan;
  qv::HelperStatus status = qv::HelperStatus::needs_yes;
  bool ok = false;  // the helper ran and returned ok
  Words words;
  std::string backup;  // the backup folder of the helper's write
};

Words first_run_words(const qv::FirstRunState& state, bool note_possible);
Words answer_words(const qv::HelperResult& result);
Words note_words(const qv::HelperResult& result);
// The journal word of a helper status that wrote nothing.
const char* note_status_word(qv::HelperStatus status);

}  // namespace kiv
