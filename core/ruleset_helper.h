// The first-run helper: pages that explain the choices World of Warcraft asks
// for at the start, the player's answers kept in the store document
// "first-run", and, only on the player's yes, a note with those answers left
// for Dovrane Suite in its account-wide saved file of WoW Forever (through the
// safe writer). Nothing here changes the game's own settings.
#pragma once

#include <string>
#include <vector>

#include "core/kiv_store.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/value.h"
#include "core/write_result.h"

namespace qv {

class SavedVarsWriter;

enum class Ruleset : int { none = 0, normal = 1, pvp = 2, rp = 3, hardcore = 4 };
enum class ExperiencePreset : int { none = 0, classic = 1, enhanced = 2 };

// "normal", "pvp", "rp", "hardcore"; empty for none and any other value.
const char* ruleset_id(Ruleset ruleset);
// "classic", "enhanced"; empty for none and any other value.
const char* preset_id(ExperiencePreset preset);

// The remembered answers.
struct FirstRunState {
  bool done = false;  // finished or skipped
  bool skipped = false;
  Ruleset ruleset = Ruleset::none;
  ExperiencePreset preset = ExperiencePreset::none;
  std::string decided;  // the clock's stamp of the last answer
};

enum class HelperStatus : int {
  ok = 0,
  not_available = 1,     // Hardcore was refused
  file_problem = 2,      // "first-run" could not be read or saved
  needs_yes = 3,         // the note was asked for without the player's yes
  nothing_chosen = 4,    // neither a ruleset nor a preset to write
  not_forever = 5,       // not the suite's account-wide file of WoW Forever
  addon_not_set_up = 6,  // the suite has not saved its data there yet
  write_failed = 7,      // the safe writer refused or failed; see write
};

struct HelperResult {
  HelperStatus status = HelperStatus::ok;
  std::string message;
  WriteResult write;  // filled only when the note went to the writer
};

struct HelperChoice {
  std::string id;  // the ruleset or preset id it stands for
  std::string label;
  std::string text;
  bool available = true;
  std::string note;
};

struct HelperPage {
  std::string id;
  std::string title;
  std::vector<std::string> paragraphs;
  std::vector<HelperChoice> choices;
};

class RulesetHelper {
 public:
  // store and clock are not owned.
  RulesetHelper(const KivStore* store, const IClock* clock) : store_(store), clock_(clock) {}

  // "welcome", then "ruleset" and "preset" (has_forever) or "era" (era only), then "done".
  std::vector<HelperPage> pages(bool has_forever, bool has_era) const;

  // The remembered answers (the defaults when the document is missing or
  // cannot be read); out, when given, receives the load's status.
  FirstRunState state(StoreStatus* out) const;
  // The document could be read (or is missing) and the helper is not done.
  bool should_show() const;
  // Writes the "first-run" document from state.
  HelperResult save(const FirstRunState& state) const;

  HelperResult choose_ruleset(Ruleset ruleset) const;
  HelperResult choose_preset(ExperiencePreset preset) const;
  HelperResult finish() const;
  HelperResult skip() const;
  HelperResult show_again() const;

  // { kivFirstRun = { ruleset, preset, decided } } with only the answers set.
  Value note_value(const FirstRunState& state) const;
  // The note as the confirmation shows it ("DovraneSuiteDB = ..."); empty
  // when there is no answer.
  std::string apply_preview() const;
  // Leaves the note in DovraneSuiteDB.kivFirstRun of the suite's account-wide
  // file of WoW Forever, only with yes.
  HelperResult apply_to_addon(SavedVarsWriter& writer, const SavedVarsFile& file, bool yes) const;

 private:
  const KivStore* store_;
  const IClock* clock_;
};

}  // namespace qv
