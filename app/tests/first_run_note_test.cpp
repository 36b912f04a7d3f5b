/*
 * Checks the first-run helper from the pages it shows, through the player's answers, to the note
 * written into Dovrane Suite's saved file. Apart from the test of the wording functions alone, a
 * test builds a World with its own game folder and makes a Kiv over an env taken from it. Game
 * files are put in place before the scan that has to find them, and an answer has to be stored
 * before a note can be written. Results are checked three ways: the words for the player, the
 * journal lines, and what the saved file holds afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/saved_vars_reader.h"
#include "ops_world.h"

namespace {

using opstest::GameFixture;
using opstest::TempDir;
using opstest::World;

namespace fsys = std::filesystem;

// Keeps the order of the pages, so comparing the result also checks the sequence in which they are
// shown.
std::vector<std::string> page_ids(const std::vector<qv::HelperPage>& pages) {
  std::vector<std::string> ids;
  for (const auto& p : pages) ids.push_back(p.id);
  return ids;
}

// Two tables, one with a nested table inside, so that a write which drops a sibling key, flattens
// a nested value or touches the neighbouring table shows up. The refusal tests compare the file
// with this text byte for byte.
const char kAccountText[] =
    "\nDovraneSuiteDB = {\n\t[\"profile\"] = \"Default\",\n\t[\"minimap\"] = {\n\t\t[\"hide\"] = true,\n\t},\n}\n"
    "DovraneSuiteAuctionDB = {\n\t[\"scans\"] = 3,\n}\n";

// One Kiv goes through three states of the same game folder. Each change on disk needs a refresh()
// before the pages follow it. With no game found the WoW Forever pages are the fallback; Classic
// Era alone swaps "ruleset" and "preset" for the single "era" page; once WoW Forever is there too,
// its pages win.
TEST(FirstRunNote, PagesFollowTheGameVersionsFound) {
  const std::vector<std::string> forever_pages{"welcome", "ruleset", "preset", "done"};
  const std::vector<std::string> era_pages{"welcome", "era", "done"};
  World w;
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  EXPECT_EQ(page_ids(kiv.helper_pages()), forever_pages) << "nothing found";
  w.game.add_classic_era();
  kiv.refresh();
  EXPECT_EQ(page_ids(kiv.helper_pages()), era_pages);
  EXPECT_EQ(page_ids(kiv.first_run().pages), era_pages);
  w.game.add_forever();
  kiv.refresh();
  EXPECT_EQ(page_ids(kiv.helper_pages()), forever_pages) << "both found";
}

// The state s and the result r are changed step by step and carry over from one check to the next,
// so moving a check can change what it tests.
TEST(FirstRunNote, Words) {
  qv::FirstRunState s;
  EXPECT_EQ(kiv::first_run_words(s, true),
            (kiv::Words{"You have not told Dovrane Kiv your choices yet.",
                        {"Pick a ruleset and a preset above. Your answers are kept on this computer only. This does "
                         "not change the game."}}));
  s.ruleset = qv::Ruleset::pvp;
  // The second argument decides the last line once an answer exists: false explains that there is
  // no saved data to hold a note, true offers to leave one.
  const kiv::Words ruleset_only = kiv::first_run_words(s, false);
  EXPECT_EQ(ruleset_only.headline, "Your answers: ruleset PvP, preset not decided yet.");
  ASSERT_EQ(ruleset_only.lines.size(), 2u);
  EXPECT_EQ(ruleset_only.lines[0],
            "They are kept on this computer, in Dovrane Kiv's own folder. Nothing in the game was changed.");
  // rfind with position 0 can match at the start alone, so this is a "begins with" test that
  // leaves the rest of the sentence free to change.
  EXPECT_EQ(ruleset_only.lines[1].rfind("Dovrane Suite has not saved any data in WoW Forever yet", 0), 0u);
  s.preset = qv::ExperiencePreset::enhanced;
  s.ruleset = qv::Ruleset::none;
  const kiv::Words preset_only = kiv::first_run_words(s, true);
  EXPECT_EQ(preset_only.headline, "Your answers: ruleset not decided yet, preset Enhanced.");
  EXPECT_EQ(preset_only.lines.at(1).rfind("If you like, Dovrane Kiv can leave a note", 0), 0u);
  // "Not decided yet" chosen for both: the answer is said, not "not told
  // yet", and no note is offered for it.
  s.preset = qv::ExperiencePreset::none;
  // Both answers are none again at this point, so the time in decided is what marks them as given.
  // With it the words have one line and no offer, since a note would have nothing to say.
  s.decided = "2026-05-01_20-15-00";
  EXPECT_EQ(kiv::first_run_words(s, true),
            (kiv::Words{"Your answers: ruleset not decided yet, preset not decided yet.",
                        {"They are kept on this computer, in Dovrane Kiv's own folder. Nothing in the game was "
                         "changed."}}));

  qv::HelperResult r;
  r.status = qv::HelperStatus::not_available;
  EXPECT_EQ(kiv::answer_words(r), (kiv::Words{"Hardcore is not available in WoW Forever yet, so it was not saved.",
                                              {"Nothing in the game was changed."}}));
  r.status = qv::HelperStatus::write_failed;
  // For write_failed the headline comes from the inner write result, not from the helper status.
  // The untouched flag is what adds the line saying the saved file is as it was.
  r.write.status = qv::WriteStatus::backup_failed;
  r.write.untouched = true;
  EXPECT_EQ(kiv::note_words(r), (kiv::Words{"The backup could not be made, so nothing was written.",
                                            {"The note was not saved.", "The saved file is exactly as it was."}}));
  r.status = qv::HelperStatus::addon_not_set_up;
  EXPECT_EQ(kiv::note_words(r).lines.size(), 2u);
  // A value outside the named statuses must still give usable output: an empty headline with the
  // "Nothing was changed." line, and the journal word "unknown".
  r.status = static_cast<qv::HelperStatus>(42);
  EXPECT_EQ(kiv::note_words(r), (kiv::Words{"", {"Nothing was changed."}}));
  EXPECT_STREQ(kiv::note_status_word(qv::HelperStatus::file_problem), "kiv-file-problem");
  EXPECT_STREQ(kiv::note_status_word(static_cast<qv::HelperStatus>(42)), "unknown");
}

TEST(FirstRunNote, TargetsAndTheirLabels) {
  World w;
  const std::string forever = w.game.add_forever();
  // Three accounts, each with a different kind of saved file. A target needs the account-wide
  // DovraneSuite.lua, which ACC alone has.
  GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua", kAccountText);
  GameFixture::write_account_saved(forever, "OLD", "Thandrel.lua", "ThandrelDB = {}\n");
  GameFixture::write_character_saved(forever, "CHARS", "Stormhold", "Aerin", "DovraneSuite.lua",
                                     "DovraneSuiteCharDB = {}\n");
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  kiv::FirstRunView view = kiv.first_run();
  EXPECT_TRUE(view.ok);
  ASSERT_EQ(view.targets.size(), 1u) << "no target for an old-name file or a character file alone";
  EXPECT_EQ(view.targets[0].root, w.root());
  EXPECT_EQ(view.targets[0].account, "ACC");
  EXPECT_EQ(view.targets[0].label, "Account ACC");
  // The root is passed with a trailing slash although the scan knows it without one; both
  // spellings must lead to the same file.
  EXPECT_EQ(kiv.forever_account_file(w.root() + "/", "ACC")->path(),
            forever + "/WTF/Account/ACC/SavedVariables/DovraneSuite.lua");
  EXPECT_EQ(kiv.forever_account_file(w.root(), "OLD"), nullptr);
  // The yes is given here, so the refusal comes from the missing account file and not from the
  // confirmation.
  EXPECT_EQ(kiv.leave_note(w.root(), "OLD", true).code, kiv::NoteCode::FileNotFound);

  GameFixture second(w.tmp.sub("other/World of Warcraft"));
  GameFixture::write_account_saved(second.add_forever(), "ACC2", "DovraneSuite.lua", "DovraneSuiteDB = {}\n");
  // Adds the second install beside the first, and its account shows up without a separate
  // refresh(). With two roots the account name alone no longer tells the player which game is
  // meant, so both labels gain the root, where the single target above was plain "Account ACC".
  kiv.use_custom_root(second.root());
  view = kiv.first_run();
  ASSERT_EQ(view.targets.size(), 2u);
  EXPECT_EQ(view.targets[0].label, "Account ACC  (" + w.root() + ")");
  EXPECT_EQ(view.targets[1].label, "Account ACC2  (" + second.root() + ")");
}

// Answers, the confirmation, the note, and the rest of the file untouched.
TEST(FirstRunNote, NoteFlow) {
  World w;
  const std::string forever = w.game.add_forever();
  const std::string path = GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua", kAccountText);
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  // Without an answer there is no text to confirm, so it is empty. leave_note with a yes still
  // reaches the helper, which refuses with nothing_chosen and leaves a journal line that is
  // counted at the end of this test.
  EXPECT_EQ(kiv.note_confirm_text(w.root(), "ACC"), "") << "nothing chosen yet";
  EXPECT_EQ(kiv.leave_note(w.root(), "ACC", true).status, qv::HelperStatus::nothing_chosen);

  EXPECT_EQ(kiv.choose_ruleset(qv::Ruleset::hardcore).headline,
            "Hardcore is not available in WoW Forever yet, so it was not saved.");
  EXPECT_EQ(kiv.choose_ruleset(qv::Ruleset::rp),
            (kiv::Words{"Your answer is saved on this computer.", {"Nothing in the game was changed."}}));
  EXPECT_EQ(kiv.choose_preset(qv::ExperiencePreset::classic).headline, "Your answer is saved on this computer.");
  // Taken after both answers are stored, because its preview must be the same text the
  // confirmation shows below.
  const kiv::FirstRunView view = kiv.first_run();
  EXPECT_EQ(view.words.headline, "Your answers: ruleset RP, preset Classic.");
  EXPECT_FALSE(view.preview.empty());

  const std::string confirm = kiv.note_confirm_text(w.root(), "ACC");
  EXPECT_EQ(confirm,
            "Leave this note for Dovrane Suite?\n\n"
            "Dovrane Kiv would add exactly this to Dovrane Suite's saved data in WoW Forever. Everything that is "
            "already there stays as it is:\n\n" +
                view.preview + "\n\nSaved file: " + path + "\n\nBefore anything changes, that file is copied to:\n" +
                w.backups() +
                "\n\nWorld of Warcraft must be closed. If any step fails, the old file is put back. The game's own "
                "settings are not touched.");

  // The backup folder is named after the clock, so the time is fixed just before the write:
  // 2024-05-01_19-00-00 gives sv-2024-05-01_19-00-00 under the backup root.
  w.clock.set("2024-05-01_19-00-00");
  const kiv::NoteOutcome out = kiv.leave_note(w.root(), "ACC", true);
  ASSERT_EQ(out.code, kiv::NoteCode::HelperRan);
  ASSERT_EQ(out.status, qv::HelperStatus::ok) << out.words.headline;
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.backup, w.backups() + "/sv-2024-05-01_19-00-00");
  EXPECT_EQ(out.words, (kiv::Words{"The note was saved for Dovrane Suite.",
                                   {"The file as it was just before is in " + out.backup + ".",
                                    "Nothing else in the file was changed."}}));

  // The note is there; every other key of the table and the other table are as they were.
  qv::SavedVarsReader reader(w.fs.get());
  // The file is parsed again from disk, so the checks rest on what was written and not on what the
  // outcome reports.
  const qv::ReadResult read = reader.read(path);
  ASSERT_EQ(read.status, qv::ReadStatus::ok);
  const qv::Value* db = read.table("DovraneSuiteDB");
  ASSERT_TRUE(db && db->is_table());
  EXPECT_EQ(qv::string_field(*db, "profile"), "Default");
  const qv::Value* minimap = db->as_table().find("minimap");
  ASSERT_TRUE(minimap && minimap->is_table());
  EXPECT_TRUE(minimap->as_table().find("hide")->as_bool());
  const qv::Value* note = db->as_table().find("kivFirstRun");
  ASSERT_TRUE(note && note->is_table());
  EXPECT_EQ(qv::string_field(*note, "ruleset"), "rp");
  EXPECT_EQ(qv::string_field(*note, "preset"), "classic");
  // Three keys: profile and minimap from the start, plus the added kivFirstRun. A fourth would
  // mean the write left something extra behind.
  EXPECT_EQ(db->as_table().size(), 3u);
  // Compares source text, not parsed values, so even a change of indentation in the other table
  // would fail. The text ends at the closing brace, without the newline that follows it in the
  // file.
  EXPECT_EQ(read.table_text("DovraneSuiteAuctionDB"), "DovraneSuiteAuctionDB = {\n\t[\"scans\"] = 3,\n}");

  const auto lines = opstest::journal_lines(kiv);
  // The refused attempt and the successful one. Storing answers, the refused Hardcore choice and
  // asking for the confirmation text add no line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "first-run|nothing-chosen|there is no answer to save yet");
  EXPECT_EQ(lines[1].rfind("first-run|ok|DovraneSuiteDB.kivFirstRun in _forever_/WTF/Account/ACC/SavedVariables/"
                           "DovraneSuite.lua: ",
                           0),
            0u)
      << lines[1];
}

// leave_note checks in a fixed order: the yes, the backup root, the account's file, then the
// helper itself. Each block breaks one condition and expects the refusal that belongs to it.
TEST(FirstRunNote, RefusalsAndFailures) {
  World w;
  const std::string forever = w.game.add_forever();
  const std::string path = GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua", kAccountText);
  kiv::Env no_backup = w.env();
  no_backup.backup_root.clear();
  {
    kiv::Kiv kiv(no_backup);
    const kiv::NoteOutcome no_yes = kiv.leave_note(w.root(), "ACC", false);
    EXPECT_EQ(no_yes.code, kiv::NoteCode::NoYes) << "the yes is checked before the backup root";
    EXPECT_EQ(no_yes.status, qv::HelperStatus::needs_yes);
    EXPECT_EQ(no_yes.words, (kiv::Words{"The note needs your yes first.", {"Nothing was changed."}}));
    EXPECT_TRUE(kiv.overview().installs.empty()) << "no scan for a refusal before the file";
    const kiv::NoteOutcome no_root = kiv.leave_note(w.root(), "ACC", true);
    EXPECT_EQ(no_root.code, kiv::NoteCode::NoBackupRoot);
    EXPECT_EQ(no_root.words.lines, std::vector<std::string>{"Nothing was changed."});
    // The account does not exist either, yet the missing backup root is reported, which shows that
    // it is checked before the file is looked for.
    EXPECT_EQ(kiv.leave_note(w.root(), "NOBODY", true).code, kiv::NoteCode::NoBackupRoot);
  }
  {  // The game runs: the write is refused, journaled with the write's own word.
    // Declared before the Kiv because the env holds a plain pointer to it; it has to outlive the
    // Kiv that asks it whether the game runs.
    kivtest::ScriptedProcess running(true);
    kiv::Env e = w.env();
    e.wow = &running;
    kiv::Kiv kiv(e);
    // An answer is stored first so that there is a note to write and the call gets as far as the
    // write.
    kiv.choose_preset(qv::ExperiencePreset::enhanced);
    EXPECT_EQ(kiv.leave_note(w.root(), "NOBODY", true).code, kiv::NoteCode::FileNotFound);
    const kiv::NoteOutcome out = kiv.leave_note(w.root(), "ACC", true);
    EXPECT_EQ(out.code, kiv::NoteCode::HelperRan);
    EXPECT_EQ(out.status, qv::HelperStatus::write_failed);
    EXPECT_EQ(out.words.headline, "World of Warcraft is running. Close it, then try again.");
    EXPECT_EQ(out.words.lines.at(0), "The note was not saved.");
    const auto lines = opstest::journal_lines(kiv);
    // The unknown account was turned away before the helper ran and left no line; the refused
    // write is the one entry.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("first-run|wow-running|DovraneSuiteDB.kivFirstRun in ", 0), 0u) << lines[0];
  }
  EXPECT_EQ(TempDir::read(path), kAccountText);
  {  // No data folder: nothing can be kept, and the note gets the helper's own refusal.
    kiv::Env e = w.env();
    e.data_dir.clear();
    kiv::Kiv kiv(e);
    kiv.refresh();
    const kiv::FirstRunView view = kiv.first_run();
    EXPECT_FALSE(view.ok);
    EXPECT_EQ(view.words,
              (kiv::Words{"Dovrane Kiv's own folder could not be found, so your answers cannot be kept.", {}}));
    // Targets come from scanning the game folder, so they are still listed when the answers have
    // nowhere to be kept.
    EXPECT_EQ(view.targets.size(), 1u);
    EXPECT_EQ(kiv.choose_ruleset(qv::Ruleset::normal),
              (kiv::Words{"Dovrane Kiv's own folder could not be found, so your answer was not kept.",
                          {"Nothing in the game was changed."}}));
    EXPECT_EQ(kiv.note_confirm_text(w.root(), "ACC"), "");
    const kiv::NoteOutcome out = kiv.leave_note(w.root(), "ACC", true);
    EXPECT_EQ(out.status, qv::HelperStatus::file_problem);
    EXPECT_EQ(out.words,
              (kiv::Words{"Dovrane Kiv's own first-run file could not be read.",
                          {"Nothing was changed.", "(Dovrane Kiv could not add this to its own journal.)"}}));
  }
  {  // A first-run document that cannot be read is left alone.
    GameFixture::write_file(w.data() + "/first-run.lua", "DovraneKivData = {{{");
    kiv::Kiv kiv(w.env());
    const kiv::FirstRunView view = kiv.first_run();
    EXPECT_FALSE(view.ok);
    EXPECT_EQ(view.words, (kiv::Words{"Dovrane Kiv's own first-run file could not be read.",
                                      {"It was left alone. Nothing in the game was changed."}}));
    // A failed read must not replace the document with a fresh one, which would lose whatever the
    // player had stored in it.
    EXPECT_EQ(TempDir::read(w.data() + "/first-run.lua"), "DovraneKivData = {{{");
  }
  // Checked once more at the end, so none of the refusals above may have changed the game's file.
  EXPECT_EQ(TempDir::read(path), kAccountText);
}

}  // namespace
