#include "core/ruleset_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/lua_reader.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FixedClock;
using kivtest::GameFixture;
using kivtest::TempDir;
using qv::ExperiencePreset;
using qv::HelperStatus;
using qv::Ruleset;
using qv::StoreStatus;

qv::Value lua(const std::string& value_text) {
  auto out = qv::parse_saved_variables("X = " + value_text);
  EXPECT_TRUE(out.file) << value_text;
  return out.file->assignments.at(0).value;
}

struct HelperSetup {
  std::string doc_path() const { return store.path_of("first-run"); }
  qv::Value doc() const { return store.load("first-run").value; }

  TempDir t;
  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  FixedClock clock{"2024-06-01_12-00-00"};
  qv::KivStore store{fs.get(), t.sub("data")};
  qv::RulesetHelper helper{&store, &clock};
};

std::vector<std::string> ids(const std::vector<qv::HelperPage>& pages) {
  std::vector<std::string> out;
  for (const auto& p : pages) out.push_back(p.id);
  return out;
}

TEST(RulesetHelper, Pages) {
  HelperSetup s;
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(s.helper.pages(true, true)), (V{"welcome", "ruleset", "preset", "done"}));
  EXPECT_EQ(ids(s.helper.pages(true, false)), (V{"welcome", "ruleset", "preset", "done"}));
  EXPECT_EQ(ids(s.helper.pages(false, true)), (V{"welcome", "era", "done"}));
  EXPECT_EQ(ids(s.helper.pages(false, false)), (V{"welcome", "done"}));

  auto pages = s.helper.pages(true, false);
  EXPECT_EQ(pages[0].title, "Welcome to Dovrane Kiv");
  EXPECT_EQ(pages[0].paragraphs.size(), 3u);
  EXPECT_TRUE(pages[0].choices.empty());
  const auto& ruleset = pages[1];
  EXPECT_EQ(ruleset.title, "Pick a ruleset");
  ASSERT_EQ(ruleset.choices.size(), 4u);
  EXPECT_EQ(ruleset.choices[1].label, "PvP");
  const auto& hardcore = ruleset.choices[3];
  EXPECT_EQ(hardcore.id, "hardcore");
  EXPECT_FALSE(hardcore.available);
  EXPECT_EQ(hardcore.note, "Not available yet. Blizzard has said Hardcore comes to WoW Forever later.");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ruleset.choices[i].available);
    EXPECT_EQ(ruleset.choices[i].id, qv::ruleset_id(static_cast<Ruleset>(i + 1)));
    EXPECT_EQ(ruleset.choices[i].note, "");
  }
  EXPECT_EQ(pages[2].title, "Classic or Enhanced");
  ASSERT_EQ(pages[2].choices.size(), 2u);
  EXPECT_EQ(pages[2].choices[1].text, "Turns on the game's newer comfort options.");
  EXPECT_EQ(pages[3].paragraphs.back(),
            "If you like, Dovrane Kiv can leave a note with your answers for Dovrane Suite. That is the only thing it "
            "would write, it happens only if you press the button, World of Warcraft must be closed, and a backup is "
            "made first.");
  EXPECT_EQ(s.helper.pages(false, true)[1].title, "Classic Era");

  EXPECT_STREQ(qv::ruleset_id(Ruleset::none), "");
  EXPECT_STREQ(qv::ruleset_id(static_cast<Ruleset>(9)), "");
  EXPECT_STREQ(qv::preset_id(ExperiencePreset::enhanced), "enhanced");
  EXPECT_STREQ(qv::preset_id(static_cast<ExperiencePreset>(3)), "");
}

TEST(RulesetHelper, TheDocumentFollowsTheAnswers) {
  HelperSetup s;
  StoreStatus st = StoreStatus::ok;
  qv::FirstRunState fresh = s.helper.state(&st);
  EXPECT_EQ(st, StoreStatus::missing);
  EXPECT_FALSE(fresh.done);
  EXPECT_EQ(fresh.ruleset, Ruleset::none);
  EXPECT_TRUE(s.helper.should_show());

  auto r = s.helper.skip();
  EXPECT_EQ(r.status, HelperStatus::ok);
  EXPECT_EQ(r.message, "saved");
  EXPECT_EQ(TempDir::read(s.doc_path()),
            "DovraneKivData = {\n\t[\"version\"] = 1,\n\t[\"done\"] = true,\n\t[\"skipped\"] = true,\n}\n");
  EXPECT_FALSE(s.helper.should_show());

  EXPECT_EQ(s.helper.choose_ruleset(Ruleset::pvp).status, HelperStatus::ok);
  s.clock.set("2024-06-02_08-00-00");
  EXPECT_EQ(s.helper.choose_preset(ExperiencePreset::classic).status, HelperStatus::ok);
  EXPECT_FALSE(s.helper.should_show());  // answers do not change whether it shows
  EXPECT_TRUE(qv::equal(s.doc(), lua(R"({ version = 1, done = true, skipped = true, ruleset = "pvp",
                                          preset = "classic", decided = "2024-06-02_08-00-00" })")));

  EXPECT_EQ(s.helper.show_again().status, HelperStatus::ok);
  EXPECT_TRUE(s.helper.should_show());
  EXPECT_EQ(s.helper.finish().status, HelperStatus::ok);
  auto state = s.helper.state(nullptr);
  EXPECT_TRUE(state.done);
  EXPECT_FALSE(state.skipped);
  EXPECT_EQ(state.ruleset, Ruleset::pvp);
  EXPECT_EQ(state.preset, ExperiencePreset::classic);
  EXPECT_EQ(state.decided, "2024-06-02_08-00-00");

  // None clears the ruleset and still stamps the answer.
  s.clock.set("2024-06-03_08-00-00");
  EXPECT_EQ(s.helper.choose_ruleset(Ruleset::none).status, HelperStatus::ok);
  EXPECT_EQ(s.doc().as_table().find("ruleset"), nullptr);
  EXPECT_EQ(qv::string_field(s.doc(), "decided"), "2024-06-03_08-00-00");
}

TEST(RulesetHelper, HandWrittenValuesReadSafely) {
  HelperSetup s;
  GameFixture::write_file(s.doc_path(), R"(DovraneKivData = { done = "yes", skipped = 1, ruleset = "hardcore",
    preset = "Enhanced", decided = 5, version = 9 })");
  StoreStatus st = StoreStatus::missing;
  auto state = s.helper.state(&st);
  EXPECT_EQ(st, StoreStatus::ok);
  EXPECT_FALSE(state.done);
  EXPECT_FALSE(state.skipped);
  EXPECT_EQ(state.ruleset, Ruleset::none);
  EXPECT_EQ(state.preset, ExperiencePreset::none);
  EXPECT_EQ(state.decided, "");
  EXPECT_TRUE(s.helper.should_show());
  EXPECT_EQ(s.helper.apply_preview(), "");
}

TEST(RulesetHelper, ADamagedDocumentHidesTheHelperAndIsLeftAlone) {
  HelperSetup s;
  const std::string damaged = "DovraneKivData = { done = false ";
  GameFixture::write_file(s.doc_path(), damaged);
  EXPECT_FALSE(s.helper.should_show());
  EXPECT_EQ(s.helper.apply_preview(), "");
  StoreStatus st = StoreStatus::ok;
  s.helper.state(&st);
  EXPECT_EQ(st, StoreStatus::unreadable);

  std::vector<qv::HelperResult> results = {
      s.helper.choose_preset(ExperiencePreset::enhanced),
      s.helper.finish(),
      s.helper.skip(),
      s.helper.show_again(),
      s.helper.choose_ruleset(Ruleset::rp),
  };
  for (const auto& r : results) {
    EXPECT_EQ(r.status, HelperStatus::file_problem);
    EXPECT_EQ(r.message, "Dovrane Kiv's first-run file could not be read; it was left alone");
  }
  auto hardcore = s.helper.choose_ruleset(Ruleset::hardcore);
  EXPECT_EQ(hardcore.status, HelperStatus::not_available);
  EXPECT_EQ(hardcore.message, "Hardcore is not available in WoW Forever yet");
  EXPECT_EQ(TempDir::read(s.doc_path()), damaged);

  // A store that refuses the save is a file problem with the store's message.
  qv::KivStore refused(s.fs.get(), s.t.sub("WTF"));
  qv::RulesetHelper over_refused(&refused, &s.clock);
  EXPECT_FALSE(over_refused.should_show());
  auto r = over_refused.save(qv::FirstRunState{});
  EXPECT_EQ(r.status, HelperStatus::file_problem);
  EXPECT_EQ(r.message, "not a Dovrane Kiv data file");
}

struct NoteSetup : HelperSetup {
  NoteSetup() : game(t.sub("World of Warcraft")) {
    version = game.add_forever();
    era = game.add_classic_era();
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
  }
  std::string write_saved(const std::string& text) {
    return GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", text);
  }
  GameFixture game;
  std::string version, era;
  qv::SavedVarsFile file;
  kivtest::ScriptedProcess wow{false};
  qv::SavedVarsWriter writer{*fs, wow, clock, t.sub("backups")};
};

TEST(RulesetHelper, NotePreviewAndValue) {
  NoteSetup s;
  s.helper.choose_ruleset(Ruleset::rp);
  EXPECT_EQ(s.helper.apply_preview(),
            "DovraneSuiteDB = {\n\t[\"kivFirstRun\"] = {\n\t\t[\"ruleset\"] = \"rp\",\n\t\t[\"decided\"] = "
            "\"2024-06-01_12-00-00\",\n\t},\n}");
  qv::FirstRunState only_preset;
  only_preset.preset = ExperiencePreset::enhanced;
  EXPECT_TRUE(qv::equal(s.helper.note_value(only_preset), lua(R"({ kivFirstRun = { preset = "enhanced" } })")));
}

TEST(RulesetHelper, TheNoteIsRefusedBeforeAnythingIsTouched) {
  NoteSetup s;
  const std::string saved = "\nDovraneSuiteDB = {\n\t[\"x\"] = 1,\n}\n";
  const std::string path = s.write_saved(saved);

  // No answer yet.
  auto r = s.helper.apply_to_addon(s.writer, s.file, true);
  EXPECT_EQ(r.status, HelperStatus::nothing_chosen);
  EXPECT_EQ(r.message, "there is no answer to save yet");
  s.helper.choose_ruleset(Ruleset::normal);

  qv::SavedVarsFile era_file = s.file;
  era_file.flavor_dir = s.era;
  era_file.flavor = qv::Flavor::ClassicEra;
  qv::SavedVarsFile old_name = s.file;
  old_name.old_name = true;
  qv::SavedVarsFile character = s.file;
  character.kind = qv::SavedVarsKind::Character;
  character.realm = "R";
  character.character = "C";
  qv::SavedVarsFile invalid = s.file;
  invalid.flavor_dir = s.era;  // a Forever record in the Classic Era folder

  r = s.helper.apply_to_addon(s.writer, s.file, false);
  EXPECT_EQ(r.status, HelperStatus::needs_yes);
  EXPECT_EQ(r.message, "nothing was changed: this needs your yes");
  EXPECT_EQ(s.helper.apply_to_addon(s.writer, era_file, false).status, HelperStatus::needs_yes);
  for (const auto& f : {era_file, old_name, character, invalid}) {
    r = s.helper.apply_to_addon(s.writer, f, true);
    EXPECT_EQ(r.status, HelperStatus::not_forever);
    EXPECT_EQ(r.message, "the note is only for Dovrane Suite's account file in WoW Forever");
  }

  // The suite has not saved here yet: no file, or no DovraneSuiteDB in it.
  qv::SavedVarsFile other = s.file;
  other.account = "OTHER";
  GameFixture::add_account(s.version, "OTHER");
  r = s.helper.apply_to_addon(s.writer, other, true);
  EXPECT_EQ(r.status, HelperStatus::addon_not_set_up);
  EXPECT_EQ(r.message, "Dovrane Suite has not saved its data here yet; log in once with it, then try again");
  const std::string without =
      GameFixture::write_account_saved(s.version, "OTHER", "DovraneSuite.lua", "\nDovraneSuiteAuctionDB = {}\n");
  EXPECT_EQ(s.helper.apply_to_addon(s.writer, other, true).status, HelperStatus::addon_not_set_up);
  EXPECT_EQ(TempDir::read(without), "\nDovraneSuiteAuctionDB = {}\n");

  // A damaged first-run document.
  GameFixture::write_file(s.doc_path(), "DovraneKivData = 3\n");
  r = s.helper.apply_to_addon(s.writer, s.file, true);
  EXPECT_EQ(r.status, HelperStatus::file_problem);
  EXPECT_EQ(TempDir::read(path), saved);
  EXPECT_FALSE(s.fs->exists(s.t.sub("backups")));
}

TEST(RulesetHelper, TheNoteGoesThroughTheSafeWriter) {
  NoteSetup s;
  const std::string path = s.write_saved(
      "\n-- kept as it is\nDovraneSuiteDB = {\n\t[\"x\"] = 1,\n\t[\"kivFirstRun\"] = {\n\t\t[\"old\"] = true,\n\t},\n"
      "}\nDovraneSuiteAuctionDB = {\n\t[\"y\"] = 2,\n}\n");
  s.helper.choose_ruleset(Ruleset::pvp);

  // The game runs: the writer refuses and says why.
  kivtest::ScriptedProcess running(true);
  qv::SavedVarsWriter refusing(*s.fs, running, s.clock, s.t.sub("backups"));
  auto r = s.helper.apply_to_addon(refusing, s.file, true);
  EXPECT_EQ(r.status, HelperStatus::write_failed);
  EXPECT_EQ(r.message, "World of Warcraft is running; nothing was changed");
  EXPECT_EQ(r.write.status, qv::WriteStatus::wow_running);

  r = s.helper.apply_to_addon(s.writer, s.file, true);
  EXPECT_EQ(r.status, HelperStatus::ok);
  EXPECT_EQ(r.message, "the note was saved for Dovrane Suite");
  EXPECT_EQ(r.write.status, qv::WriteStatus::ok);
  EXPECT_FALSE(r.write.backup.empty());

  qv::SavedVarsReader reader;
  reader.fs = s.fs.get();
  auto read = reader.read(path);
  ASSERT_EQ(read.status, qv::ReadStatus::ok);
  EXPECT_TRUE(qv::equal(*read.table("DovraneSuiteDB"),
                        lua(R"({ x = 1, kivFirstRun = { ruleset = "pvp", decided = "2024-06-01_12-00-00" } })")));
  EXPECT_EQ(read.table_text("DovraneSuiteAuctionDB"), "DovraneSuiteAuctionDB = {\n\t[\"y\"] = 2,\n}");
  EXPECT_EQ(read.text.rfind("\n-- kept as it is\nDovraneSuiteDB = ", 0), 0u);
}

}  // namespace
