// The first-run page: answers, the accounts where a note can be left, and the
// note itself.
#include "app/first_run_note.h"

#include "app/kiv.h"
#include "app/restore.h"
#include "core/ops_journal.h"

namespace kiv {

namespace {

// Same limit as in app/backups.cpp, where the other entries of this journal are added; keep the
// two equal.
constexpr int kJournalKeep = 2000;
constexpr char kNothingChanged[] = "Nothing was changed.";
constexpr char kNoJournal[] = "(Dovrane Kiv could not add this to its own journal.)";

const char* ruleset_name(qv::Ruleset r) {
  switch (r) {
    case qv::Ruleset::normal: return "Normal";
    case qv::Ruleset::pvp: return "PvP";
    case qv::Ruleset::rp: return "RP";
    case qv::Ruleset::hardcore: return "Hardcore";
    default: return "not decided yet";
  }
}

const char* preset_name(qv::ExperiencePreset p) {
  switch (p) {
    case qv::ExperiencePreset::classic: return "Classic";
    case qv::ExperiencePreset::enhanced: return "Enhanced";
    default: return "not decided yet";
  }
}

// Every flavor but Classic Era counts as WoW Forever, so one added to the enum later would be
// offered the note without a change here.
bool is_forever(qv::Flavor f) { return f != qv::Flavor::ClassicEra; }

// The first WoW Forever version of the first install with that root that has one.
const FoundFlavor* first_forever(const Overview& overview, const std::string& root) {
  // Several installs may share a root; one without a WoW Forever version is passed over and the
  // search goes on. The pointer returned leads into the overview and ends with the next refresh.
  for (const FoundInstall& install : overview.installs) {
    if (!same_root(install.root, root)) continue;
    for (const FoundFlavor& f : install.flavors)
      if (is_forever(f.flavor)) return &f;
  }
  return nullptr;
}

}  // namespace

// Words for the journal. leave_note() uses them only for results without a file write; ok and
// write_failed are journaled with the write's own result, so here they fall under "unknown".
const char* note_status_word(qv::HelperStatus status) {
  switch (status) {
    case qv::HelperStatus::not_available: return "not-available";
    case qv::HelperStatus::file_problem: return "kiv-file-problem";
    case qv::HelperStatus::needs_yes: return "needs-yes";
    case qv::HelperStatus::nothing_chosen: return "nothing-chosen";
    case qv::HelperStatus::not_forever: return "not-forever";
    case qv::HelperStatus::addon_not_set_up: return "addon-not-set-up";
    default: return "unknown";
  }
}

// Has three outcomes: no answer given yet, answered but with both left undecided, and at least one
// real choice. Only the last one speaks of the note, and note_possible then decides between the
// offer and the advice to log in once.
Words first_run_words(const qv::FirstRunState& state, bool note_possible) {
  // Both answers "not decided yet" before any answer was given; once the
  // player has answered, even with "Not decided yet", the answers are said.
  const bool nothing_chosen = state.ruleset == qv::Ruleset::none && state.preset == qv::ExperiencePreset::none;
  if (nothing_chosen && state.decided.empty())
    return {"You have not told Dovrane Kiv your choices yet.",
            {"Pick a ruleset and a preset above. Your answers are kept on this computer only. This does not "
             "change the game."}};
  Words w;
  w.headline = std::string("Your answers: ruleset ") + ruleset_name(state.ruleset) + ", preset " +
               preset_name(state.preset) + ".";
  w.lines.push_back("They are kept on this computer, in Dovrane Kiv's own folder. Nothing in the game was changed.");
  // With nothing chosen there is nothing to leave a note about.
  if (nothing_chosen) return w;
  w.lines.push_back(note_possible
                        ? "If you like, Dovrane Kiv can leave a note with these answers for Dovrane Suite. It "
                          "asks first and shows exactly what it would write."
                        : "Dovrane Suite has not saved any data in WoW Forever yet, so there is nowhere to "
                          "leave a note. Log in to WoW Forever once with Dovrane Suite turned on, log out, "
                          "then look again.");
  return w;
}

// Used for both the ruleset and the preset. The closing line holds for each status, because an
// answer is only stored in the program's own folder.
Words answer_words(const qv::HelperResult& result) {
  Words w;
  switch (result.status) {
    case qv::HelperStatus::ok: w.headline = "Your answer is saved on this computer."; break;
    case qv::HelperStatus::not_available:
      w.headline = "Hardcore is not available in WoW Forever yet, so it was not saved.";
      break;
    case qv::HelperStatus::file_problem:
      w.headline = "Dovrane Kiv could not save your answer in its own folder.";
      break;
    default: w.headline = "Your answer was not saved."; break;
  }
  w.lines.push_back("Nothing in the game was changed.");
  return w;
}

const char* note_code_name(NoteCode code) {
  switch (code) {
    case NoteCode::HelperRan: return "helper-ran";
    case NoteCode::NoYes: return "no-yes";
    case NoteCode::FileNotFound: return "file-not-found";
    case NoteCode::NoBackupRoot: return "no-backup-root";
  }
  return "unknown";
}

// Each refusal ends with "Nothing was changed."; ok and write_failed do not, since there a write
// was at least tried and its result has to speak for itself.
Words note_words(const qv::HelperResult& result) {
  switch (result.status) {
    case qv::HelperStatus::ok: {
      Words w{"The note was saved for Dovrane Suite.", {}};
      // The backup line is left out when the write names no backup, so that no sentence ends in an
      // empty path.
      if (!result.write.backup.empty())
        w.lines.push_back("The file as it was just before is in " + result.write.backup + ".");
      w.lines.push_back("Nothing else in the file was changed.");
      return w;
    }
    case qv::HelperStatus::not_available: return {"Hardcore is not available in WoW Forever yet.", {kNothingChanged}};
    case qv::HelperStatus::file_problem:
      return {"Dovrane Kiv's own first-run file could not be read.", {kNothingChanged}};
    case qv::HelperStatus::needs_yes: return {"The note needs your yes first.", {kNothingChanged}};
    case qv::HelperStatus::nothing_chosen:
      return {"There is no answer to write yet. Pick a ruleset or a preset first.", {kNothingChanged}};
    case qv::HelperStatus::not_forever:
      return {"The note is only for Dovrane Suite's saved data in WoW Forever.", {kNothingChanged}};
    case qv::HelperStatus::addon_not_set_up:
      return {"Dovrane Suite has not saved its data here yet.",
              {"Log in to WoW Forever once with Dovrane Suite turned on, log out, then try again.", kNothingChanged}};
    case qv::HelperStatus::write_failed: {
      // The headline and details of a failed write come from write_words(), which words any file
      // write. The line about the note is put before those details.
      const Words written = write_words(result.write);
      Words w{written.headline, {"The note was not saved."}};
      w.lines.insert(w.lines.end(), written.lines.begin(), written.lines.end());
      return w;
    }
    default: return {"", {kNothingChanged}};
  }
}

std::vector<qv::HelperPage> Kiv::helper_pages() {
  bool has_forever = false, has_era = false;
  // The conditional picks one of the two variables itself, not its value, so the assignment sets
  // the flag that fits the flavor.
  for (const FoundInstall& install : overview_.installs)
    for (const FoundFlavor& f : install.flavors) (is_forever(f.flavor) ? has_forever : has_era) = true;
  // The first flag is also set when no game was found, so there is a page to show even then:
  // nothing found gives (true, false), only Classic Era (false, true), both (true, true).
  return qv::RulesetHelper(&store_, env_.clock).pages(has_forever || !has_era, has_era);
}

// The one lookup behind the list of targets, the confirm text and the write, so all three agree on
// which file is meant. The pointer leads into overview_ and must not be kept across a refresh.
const qv::SavedVarsFile* Kiv::forever_account_file(const std::string& root, const std::string& account) const {
  const FoundFlavor* version = first_forever(overview_, root);
  if (!version) return nullptr;
  for (const FoundAccount& a : version->accounts) {
    if (a.name != account) continue;
    // Only the account-wide file under the current name will do; character files and files under
    // the old name are passed over.
    for (const qv::SavedVarsFile& file : a.files)
      if (file.kind == qv::SavedVarsKind::Account && !file.old_name) return &file;
  }
  return nullptr;
}

// Puts pages and targets together from the last scan first, then the stored answers. A data folder
// that is missing or a first-run file that cannot be read therefore leaves ok false but still
// returns pages and targets.
FirstRunView Kiv::first_run() {
  FirstRunView view;
  view.pages = helper_pages();
  const bool several = overview_.installs.size() >= 2;
  for (const FoundInstall& q : overview_.installs) {
    // Looks up by root, as leave_note() does later, instead of searching this install directly.
    // What is listed is then what the note would reach.
    const FoundFlavor* version = first_forever(overview_, q.root);
    if (!version) continue;
    for (const FoundAccount& a : version->accounts) {
      // An account whose file does not exist yet is not offered, because the note is only added to
      // data that is already saved.
      if (!forever_account_file(q.root, a.name)) continue;
      std::string label = "Account " + a.name;
      if (several) label += "  (" + q.root + ")";
      view.targets.push_back(NoteTarget{q.root, a.name, std::move(label)});
    }
  }
  if (env_.data_dir.empty()) {
    view.words.headline = "Dovrane Kiv's own folder could not be found, so your answers cannot be kept.";
    return view;
  }
  const qv::RulesetHelper helper(&store_, env_.clock);
  qv::StoreStatus status = qv::StoreStatus::ok;
  view.state = helper.state(&status);
  // A missing file is the normal state before the first answer and counts as readable. Any other
  // status leaves preview empty and ok false.
  if (status == qv::StoreStatus::ok || status == qv::StoreStatus::missing) {
    view.ok = true;
    view.preview = helper.apply_preview();
    view.words = first_run_words(view.state, !view.targets.empty());
  } else {
    view.words = Words{"Dovrane Kiv's own first-run file could not be read.",
                       {"It was left alone. Nothing in the game was changed."}};
  }
  return view;
}

Words Kiv::choose_ruleset(qv::Ruleset ruleset) {
  // Refused before the helper is called, as there is no folder to store the answer in.
  // choose_preset() does the same.
  if (env_.data_dir.empty())
    return {"Dovrane Kiv's own folder could not be found, so your answer was not kept.",
            {"Nothing in the game was changed."}};
  return answer_words(qv::RulesetHelper(&store_, env_.clock).choose_ruleset(ruleset));
}

Words Kiv::choose_preset(qv::ExperiencePreset preset) {
  if (env_.data_dir.empty())
    return {"Dovrane Kiv's own folder could not be found, so your answer was not kept.",
            {"Nothing in the game was changed."}};
  return answer_words(qv::RulesetHelper(&store_, env_.clock).choose_preset(preset));
}

// Empty text means there is nothing to ask: no data folder, no saved file for this account in the
// last scan, or no note to show for the present answers.
std::string Kiv::note_confirm_text(const std::string& root, const std::string& account) {
  if (env_.data_dir.empty()) return std::string();
  const qv::SavedVarsFile* file = forever_account_file(root, account);
  if (!file) return std::string();
  const std::string preview = qv::RulesetHelper(&store_, env_.clock).apply_preview();
  if (preview.empty()) return std::string();
  std::string text = "Leave this note for Dovrane Suite?\n\n";
  text +=
      "Dovrane Kiv would add exactly this to Dovrane Suite's saved data in WoW Forever. Everything that is "
      "already there stays as it is:\n\n";
  // The preview is put in unchanged, because the text promises that exactly this would be added.
  text += preview + "\n\n";
  text += "Saved file: " + file->path() + "\n\n";
  text += "Before anything changes, that file is copied to:\n" + env_.backup_root + "\n\n";
  text +=
      "World of Warcraft must be closed. If any step fails, the old file is put back. The game's own "
      "settings are not touched.";
  return text;
}

// Checks the yes and the backup folder first, as neither needs a scan, then scans and looks for
// the file. Only after that does the helper write, and its result becomes the words and the
// journal entry. Refusals made here return early and are not journaled.
NoteOutcome Kiv::leave_note(const std::string& root, const std::string& account, bool confirmed) {
  NoteOutcome out;
  // Fills the outer out through the reference and returns a copy of it, so each refusal is a
  // single return statement.
  auto refuse = [&out](NoteCode code, std::string headline) {
    out.code = code;
    out.words = Words{std::move(headline), {kNothingChanged}};
    return out;
  };
  if (!confirmed) return refuse(NoteCode::NoYes, "The note needs your yes first.");
  if (env_.backup_root.empty())
    return refuse(NoteCode::NoBackupRoot,
                  "The Documents folder could not be found, so there is nowhere to put the backup. Nothing "
                  "is written without a backup.");
  // Has to come before the lookup: it replaces the overview, and a pointer found earlier would
  // lead into the old one.
  refresh();
  const qv::SavedVarsFile* found = forever_account_file(root, account);
  if (!found)
    return refuse(NoteCode::FileNotFound,
                  "Dovrane Suite's saved data for that account was not found in WoW Forever. The note is "
                  "only written where Dovrane Suite has already saved its own data.");
  // Copied out of the overview, so the write and the journal entry below do not depend on the scan
  // staying in place.
  const qv::SavedVarsFile file = *found;
  // The last argument is the player's yes. It can be a plain true because an unconfirmed call has
  // already returned above.
  const qv::HelperResult result = qv::RulesetHelper(&store_, env_.clock).apply_to_addon(writer(), file, true);
  out.status = result.status;
  out.ok = result.status == qv::HelperStatus::ok;
  out.words = note_words(result);
  out.backup = result.write.backup;

  bool journaled = false;
  if (!env_.data_dir.empty()) {
    const qv::OpsJournal journal(&store_, env_.clock, kJournalKeep);
    // Only these two results come from a write, so only they are journaled with its details and
    // the file. The others stopped earlier and are logged by their status word and message.
    if (result.status == qv::HelperStatus::ok || result.status == qv::HelperStatus::write_failed)
      journaled = journal.add("first-run", result.write, file, "DovraneSuiteDB.kivFirstRun");
    else
      journaled = journal.add("first-run", note_status_word(result.status), result.message);
  }
  // Also reached without a data folder. The line is added to the words only; ok still tells
  // whether the note was saved.
  if (!journaled) out.words.lines.push_back(kNoJournal);
  return out;
}

}  // namespace kiv
