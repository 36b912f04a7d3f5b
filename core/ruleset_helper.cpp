/*
 * Builds the pages of a first-run helper, keeps the player's answers in one stored document, and
 * can copy those answers into the addon's saved data. The methods that change something load the
 * document through state(), alter a few fields and hand the whole state to save(), so what is
 * stored is the only memory between calls. They stop when the document exists but cannot be read,
 * because saving then would replace it with defaults. The copy for the addon is a separate step,
 * made from the stored answers and only with an explicit yes.
 */
#include "core/ruleset_helper.h"

#include "core/lua_writer.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"

namespace qv {
namespace {

constexpr const char* kDocument = "first-run";
constexpr const char* kCannotRead = "Dovrane Kiv's first-run file could not be read; it was left alone";
constexpr const char* kSuiteTable = "DovraneSuiteDB";
constexpr const char* kNoteKey = "kivFirstRun";

HelperResult result(HelperStatus status, std::string message) {
  HelperResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

// A missing document counts as readable: on a first run nothing is stored yet, and the helper has
// to start from defaults. With any other status the loaded state says nothing about what is on
// disk, so callers must not save over it.
bool readable(StoreStatus s) { return s == StoreStatus::ok || s == StoreStatus::missing; }

// Matches exactly, so an absent key, a value that is not text, or "PvP" in capitals gives none. As
// set_answers leaves none out, the next save drops such a value from the document.
Ruleset ruleset_of(const Value* v) {
  if (!v || !v->is_string()) return Ruleset::none;
  const std::string_view s = v->as_string();
  if (s == "normal") return Ruleset::normal;
  if (s == "pvp") return Ruleset::pvp;
  if (s == "rp") return Ruleset::rp;
  return Ruleset::none;  // "hardcore" included: it cannot be chosen yet
}

// The reverse of preset_id: a new preset needs its text in both, or it would be saved and then
// read back as none.
ExperiencePreset preset_of(const Value* v) {
  if (!v || !v->is_string()) return ExperiencePreset::none;
  const std::string_view s = v->as_string();
  if (s == "classic") return ExperiencePreset::classic;
  if (s == "enhanced") return ExperiencePreset::enhanced;
  return ExperiencePreset::none;
}

// The answers of a state as table entries, each only when set.
void set_answers(Table& t, const FirstRunState& state) {
  // The id of none is an empty text, which is how an unset answer ends up without a key. With pvp
  // chosen and no preset, only "ruleset" and, when set, "decided" are written.
  std::string ruleset = ruleset_id(state.ruleset);
  std::string preset = preset_id(state.preset);
  if (!ruleset.empty()) t.set(Value("ruleset"), Value(ruleset));
  if (!preset.empty()) t.set(Value("preset"), Value(preset));
  if (!state.decided.empty()) t.set(Value("decided"), Value(state.decided));
}

// The decided time alone is no answer. Reading the first character needs no null check, since both
// id functions return a literal in every case.
bool no_answer(const FirstRunState& state) {
  return *ruleset_id(state.ruleset) == '\0' && *preset_id(state.preset) == '\0';
}

HelperPage page_welcome() {
  HelperPage p;
  p.id = "welcome";
  p.title = "Welcome to Dovrane Kiv";
  p.paragraphs.push_back("This short helper explains the choices World of Warcraft asks you to make when you start.");
  p.paragraphs.push_back(
      "Nothing here changes your game. You make the choices in the game itself; this only explains them.");
  p.paragraphs.push_back("You can skip it and open it again later.");
  return p;
}

HelperPage page_ruleset() {
  HelperPage p;
  p.id = "ruleset";
  p.title = "Pick a ruleset";
  p.paragraphs.push_back(
      "WoW Forever has no realms to choose from. You choose a ruleset instead: the set of rules you play by.");
  p.paragraphs.push_back(
      "Dovrane Suite works the same on every ruleset, and it reads your ruleset from the game by itself.");
  p.paragraphs.push_back(
      "Tell us which one you plan to play and we will remember it here. This does not change the game.");
  p.choices.push_back(HelperChoice{"normal", "Normal",
                                   "The relaxed choice. Fighting other players is something you opt into, not "
                                   "something that happens to you while you quest.",
                                   true, ""});
  p.choices.push_back(HelperChoice{"pvp", "PvP",
                                   "Player versus player. Players of the other faction can attack you out in the "
                                   "world. Pick this if you want that danger.",
                                   true, ""});
  p.choices.push_back(HelperChoice{
      "rp", "RP",
      "Role-play. For players who like to stay in character, with the game's role-play naming and conduct rules.", true,
      ""});
  // Listed but marked false, with the reason as its last text; choose_ruleset refuses the same
  // ruleset, so the two have to change together.
  p.choices.push_back(HelperChoice{"hardcore", "Hardcore", "One life: a character that dies stays dead.", false,
                                   "Not available yet. Blizzard has said Hardcore comes to WoW Forever later."});
  return p;
}

HelperPage page_preset() {
  HelperPage p;
  p.id = "preset";
  p.title = "Classic or Enhanced";
  p.paragraphs.push_back(
      "The first time you log in, WoW Forever asks you to pick an experience preset. A preset sets a group of game "
      "options in one go.");
  p.paragraphs.push_back(
      "Either way you can change the single options later in the game's own settings, and Dovrane Suite works with "
      "both.");
  p.paragraphs.push_back("Tell us which one you picked, or plan to pick. This does not change the game.");
  p.choices.push_back(
      HelperChoice{"classic", "Classic", "Keeps the game close to how the original looked and played.", true, ""});
  p.choices.push_back(HelperChoice{"enhanced", "Enhanced", "Turns on the game's newer comfort options.", true, ""});
  return p;
}

HelperPage page_era() {
  HelperPage p;
  p.id = "era";
  p.title = "Classic Era";
  p.paragraphs.push_back(
      "On Classic Era you choose a realm, and the realm's type (Normal, PvP, RP or Hardcore) sets the rules.");
  p.paragraphs.push_back("There is no preset to pick. Dovrane Suite reads the realm's rules from the game by itself.");
  return p;
}

HelperPage page_done() {
  HelperPage p;
  p.id = "done";
  p.title = "All set";
  p.paragraphs.push_back("Your answers are kept on this computer, in Dovrane Kiv's own folder.");
  p.paragraphs.push_back(
      "If you like, Dovrane Kiv can leave a note with your answers for Dovrane Suite. That is the only thing it would "
      "write, it happens only if you press the button, World of Warcraft must be closed, and a backup is made first.");
  return p;
}

}  // namespace

// Hardcore has an id here although ruleset_of does not accept it, so a state saved with hardcore
// comes back as none.
const char* ruleset_id(Ruleset ruleset) {
  switch (ruleset) {
    case Ruleset::normal: return "normal";
    case Ruleset::pvp: return "pvp";
    case Ruleset::rp: return "rp";
    case Ruleset::hardcore: return "hardcore";
    default: return "";
  }
}

const char* preset_id(ExperiencePreset preset) {
  switch (preset) {
    case ExperiencePreset::classic: return "classic";
    case ExperiencePreset::enhanced: return "enhanced";
    default: return "";
  }
}

// Forever wins when both flags are set: four pages for it, three for era alone, and just the
// welcome and closing pages when neither is set.
std::vector<HelperPage> RulesetHelper::pages(bool forever, bool era) const {
  std::vector<HelperPage> all;
  all.push_back(page_welcome());
  if (forever) {
    all.push_back(page_ruleset());
    all.push_back(page_preset());
  } else if (era) {
    all.push_back(page_era());
  }
  all.push_back(page_done());
  return all;
}

// An unreadable document gives the same default state as a first run, so a caller that means to
// save must ask for the status through out; null is fine for one that only looks.
FirstRunState RulesetHelper::state(StoreStatus* out) const {
  StoreLoadResult loaded = store_->load(kDocument);
  if (out) *out = loaded.status;
  FirstRunState s;
  if (!readable(loaded.status)) return s;
  const Table& t = loaded.value.as_table();
  const Value* done = t.find("done");
  const Value* skipped = t.find("skipped");
  s.done = done && done->bool_or(false);
  s.skipped = skipped && skipped->bool_or(false);
  s.ruleset = ruleset_of(t.find("ruleset"));
  s.preset = preset_of(t.find("preset"));
  s.decided = string_field(loaded.value, "decided");
  return s;
}

// An unreadable document keeps the helper hidden, as whether it was already done is unknown and no
// answer could be saved. Skipped needs no test of its own because skip() sets done too.
bool RulesetHelper::should_show() const {
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  return readable(status) && !s.done;
}

// The table is built anew and not merged with the stored one, so a field that state() does not
// read and this does not write is lost at the next save.
HelperResult RulesetHelper::save(const FirstRunState& state) const {
  Table t;
  t.set(Value("version"), Value(1));
  t.set(Value("done"), Value(state.done));
  t.set(Value("skipped"), Value(state.skipped));
  set_answers(t, state);
  StoreSaveResult saved = store_->save(kDocument, table_value(std::move(t)), false);
  if (saved.status != StoreStatus::ok) return result(HelperStatus::file_problem, saved.message);
  return result(HelperStatus::ok, "saved");
}

// Hardcore is refused before anything is loaded. Passing none is allowed and clears the earlier
// answer, as its key is then left out.
HelperResult RulesetHelper::choose_ruleset(Ruleset ruleset) const {
  if (ruleset == Ruleset::hardcore) {
    return result(HelperStatus::not_available, "Hardcore is not available in WoW Forever yet");
  }
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  if (!readable(status)) return result(HelperStatus::file_problem, kCannotRead);
  s.ruleset = ruleset;
  // One time serves both answers, so the later choice overwrites it. SystemClock returns an empty
  // text when it gets no time, and the key is then left out.
  s.decided = clock_->now();
  return save(s);
}

HelperResult RulesetHelper::choose_preset(ExperiencePreset preset) const {
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  if (!readable(status)) return result(HelperStatus::file_problem, kCannotRead);
  s.preset = preset;
  s.decided = clock_->now();
  return save(s);
}

// Clears skipped, so finishing after an earlier skip no longer counts as skipped; the answers stay
// as they are.
HelperResult RulesetHelper::finish() const {
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  if (!readable(status)) return result(HelperStatus::file_problem, kCannotRead);
  s.done = true;
  s.skipped = false;
  return save(s);
}

HelperResult RulesetHelper::skip() const {
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  if (!readable(status)) return result(HelperStatus::file_problem, kCannotRead);
  s.done = true;
  s.skipped = true;
  return save(s);
}

// Resets only the two flags, so the earlier answers are still there when the helper opens again.
HelperResult RulesetHelper::show_again() const {
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  if (!readable(status)) return result(HelperStatus::file_problem, kCannotRead);
  s.done = false;
  s.skipped = false;
  return save(s);
}

// Nests the answers under the note's key, as in { kivFirstRun = { ruleset = "pvp" } }; done,
// skipped and version stay out of the note.
Value RulesetHelper::note_value(const FirstRunState& state) const {
  Table inner;
  set_answers(inner, state);
  Table outer;
  outer.set(Value(kNoteKey), table_value(std::move(inner)));
  return table_value(std::move(outer));
}

// Empty when there is nothing to write, which includes an unreadable document, since its default
// state holds no answer. Otherwise it shows the same value that apply_to_addon passes to the
// writer.
std::string RulesetHelper::apply_preview() const {
  FirstRunState s = state(nullptr);
  if (no_answer(s)) return std::string();
  return serialize_assignment(kSuiteTable, note_value(s));
}

// The checks run from cheapest to last: the yes, the kind of file, the stored answers, then the
// addon's own data. Each refusal returns before the writer is called, leaving r.write out of the
// result.
HelperResult RulesetHelper::apply_to_addon(SavedVarsWriter& writer, const SavedVarsFile& file, bool yes) const {
  if (!yes) return result(HelperStatus::needs_yes, "nothing was changed: this needs your yes");
  if (file.flavor == Flavor::ClassicEra || !file.valid() || file.old_name || file.kind != SavedVarsKind::Account) {
    return result(HelperStatus::not_forever, "the note is only for Dovrane Suite's account file in WoW Forever");
  }
  StoreStatus status = StoreStatus::ok;
  FirstRunState s = state(&status);
  if (!readable(status)) return result(HelperStatus::file_problem, kCannotRead);
  if (no_answer(s)) return result(HelperStatus::nothing_chosen, "there is no answer to save yet");

  SavedVarsReader reader;
  reader.fs = store_->fs();
  ReadResult read = reader.read(file.path());
  // The note is only added to a table the addon has already made. A file that reads well but has
  // no DovraneSuiteDB is treated like a missing one, and neither is created here.
  if (read.status == ReadStatus::missing || (read.status == ReadStatus::ok && !read.table(kSuiteTable))) {
    return result(HelperStatus::addon_not_set_up,
                  "Dovrane Suite has not saved its data here yet; log in once with it, then try again");
  }
  // Any other read failure is left to the writer, which reads the file again
  // and says why it cannot change it.
  HelperResult r;
  // The key passed must be the one note_value nests the answers under, so both use kNoteKey.
  r.write = writer.write_table_setting_key(file, kSuiteTable, kNoteKey, note_value(s));
  if (r.write.status != WriteStatus::ok) {
    r.status = HelperStatus::write_failed;
    r.message = r.write.message;
  } else {
    r.status = HelperStatus::ok;
    r.message = "the note was saved for Dovrane Suite";
  }
  return r;
}

}  // namespace qv
