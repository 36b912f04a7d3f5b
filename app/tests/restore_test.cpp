/*
 * Checks putting one table of a saved file back from a backup copy: which requests are refused,
 * which tables are offered, what the user is asked, and what ends up in the file, the new backup
 * and the journal. A request names a copy, a saved file and a table. It passes the core's own
 * checks first, and only then does the writer run, so an outcome carries both a RestoreCode and a
 * write status. The tests work on real files in a temp folder and compare them with the two texts
 * below.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ops_world.h"

namespace {

using opstest::GameFixture;
using opstest::TempDir;
using opstest::World;

namespace fsys = std::filesystem;

const std::string kStamp = "2024-05-01_12-30-45";
// The name is a kind prefix plus a time stamp. The confirm text is built from both parts, and a
// name without a valid stamp is treated as a missing copy.
const std::string kCopy = "sv-" + kStamp;

// The live file and the copy differ so that each result can be traced: "kept" exists only here,
// and "scans" is 5 here and 2 in the copy.
const char kLiveText[] =
    "\nDovraneSuiteDB = {\n\t[\"kept\"] = \"live\",\n}\n"
    "DovraneSuiteAuctionDB = {\n\t[\"scans\"] = 5,\n}\n";
// Only the auction table is asked for in these tests. The table of another addon must not be
// offered at all, and the reports table must not come along when the auction table is put back.
const char kCopyText[] =
    "\nOtherAddonDB = {\n\t[\"x\"] = 1,\n}\n"
    "DovraneSuiteAuctionDB = {\n\t[\"scans\"] = 2,\n\t[\"old\"] = true,\n}\n"
    "DovraneSuiteReportsDB = {\n}\n";

// WoW Forever with one account file, and a backup copy of that file.
struct RestoreWorld : World {
  std::string forever, live;
  qv::SavedVarsFile file;
  RestoreWorld() {
    forever = game.add_forever();
    live = GameFixture::write_account_saved(forever, "ACC", "DovraneSuite.lua", kLiveText);
    // A copy mirrors the layout of the game folder below its own name, so the same helper can
    // write it with the copy's folder as root.
    GameFixture::write_account_saved(backups() + "/" + kCopy + "/_forever_", "ACC", "DovraneSuite.lua", kCopyText);
    file.flavor_dir = forever;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
  }
};

// Several rows have two things wrong at once, and the code they expect shows which check comes
// first. A bad copy name with an invalid account gives CopyMissing, while the same account with a
// good copy gives VersionNotFound.
TEST(Restore, RefusalsInTheirOrder) {
  RestoreWorld w;
  qv::SavedVarsFile moved = w.file;
  moved.flavor_dir = w.tmp.sub("moved/World of Warcraft/_forever_");
  qv::SavedVarsFile character = w.file;  // a file the copy does not hold
  character.kind = qv::SavedVarsKind::Character;
  character.realm = "Stormhold";
  character.character = "Aerin";
  // An account name of ".." would lead out of the account folder, so the file is not accepted as
  // one of the game's.
  qv::SavedVarsFile invalid = w.file;
  invalid.account = "..";

  struct Case {
    const char* what;
    bool backup_root;
    std::string copy;
    qv::SavedVarsFile file;
    std::string table;
    kiv::RestoreCode code;  // restore_table (confirmed); restore_options gives the same except for TableNotAllowed
  } cases[] = {
      {"no backup root", false, kCopy, w.file, "DovraneSuiteAuctionDB", kiv::RestoreCode::NoBackupRoot},
      {"slash in the name", true, kCopy + "/x", invalid, "DovraneSuiteAuctionDB", kiv::RestoreCode::CopyMissing},
      {"dot-dot", true, "..", invalid, "DovraneSuiteAuctionDB", kiv::RestoreCode::CopyMissing},
      {"dot-dot after a stamp", true, "sv-" + kStamp + "/..", w.file, "DovraneSuiteAuctionDB",
       kiv::RestoreCode::CopyMissing},
      {"no stamp", true, "sv-latest", w.file, "DovraneSuiteAuctionDB", kiv::RestoreCode::CopyMissing},
      {"copy folder missing", true, "snap-" + kStamp, w.file, "DovraneSuiteAuctionDB", kiv::RestoreCode::CopyMissing},
      {"copy missing and file moved", true, "snap-" + kStamp, moved, "DovraneSuiteAuctionDB",
       kiv::RestoreCode::CopyMissing},
      {"file moved", true, kCopy, moved, "DovraneSuiteAuctionDB", kiv::RestoreCode::VersionNotFound},
      {"file not valid", true, kCopy, invalid, "DovraneSuiteAuctionDB", kiv::RestoreCode::VersionNotFound},
      {"file not in the copy", true, kCopy, character, "DovraneSuiteCharDB", kiv::RestoreCode::CopyMissing},
      {"table not for this file", true, kCopy, w.file, "OtherAddonDB", kiv::RestoreCode::TableNotAllowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kiv::Env e = w.env();
    if (!c.backup_root) e.backup_root.clear();
    kiv::Kiv kiv(e);
    kiv.refresh();
    const kiv::RestoreOptions options = kiv.restore_options(c.copy, c.file);
    // restore_options is not given a table, so the row with a foreign table has nothing to refuse
    // here.
    if (c.code != kiv::RestoreCode::TableNotAllowed) {
      EXPECT_FALSE(options.ok);
      EXPECT_EQ(options.words, kiv::restore_refusal_words(c.code));
      EXPECT_TRUE(options.tables.empty());
    }
    const kiv::RestoreOutcome out = kiv.restore_table(kiv::RestoreRequest{c.copy, c.file, c.table}, true);
    EXPECT_EQ(out.code, c.code);
    // The writer did not run for a refused request, and not_our_file stands in as its status. What
    // went wrong has to be read from code.
    EXPECT_EQ(out.status, qv::WriteStatus::not_our_file);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.backup.empty());
    EXPECT_EQ(out.words, kiv::restore_refusal_words(c.code));
    EXPECT_EQ(out.words.lines, std::vector<std::string>{"Nothing was changed."});
    // Without the yes every request is refused NoYes, before anything else.
    EXPECT_EQ(kiv.restore_table(kiv::RestoreRequest{c.copy, c.file, c.table}, false).code, kiv::RestoreCode::NoYes);
    // Refusals leave no journal entry; only a run that reaches the writer does.
    EXPECT_TRUE(kiv.journal().empty());
  }
  // Checked once after all rows: neither the live file nor the list of backups changed.
  EXPECT_EQ(TempDir::read(w.live), kLiveText);
  EXPECT_EQ(opstest::names_in(w.backups()), std::vector<std::string>{kCopy}) << "no backup was made";

  EXPECT_EQ(kiv::restore_refusal_words(kiv::RestoreCode::NoYes).headline, "Putting a table back needs your yes first.");
  EXPECT_EQ(kiv::restore_refusal_words(kiv::RestoreCode::NoBackupRoot).headline,
            "The Documents folder could not be found, so there are no backups to use.");
  EXPECT_EQ(kiv::restore_refusal_words(kiv::RestoreCode::CopyMissing).headline,
            "That backup, or its copy of this saved file, is not there any more.");
  EXPECT_EQ(kiv::restore_refusal_words(kiv::RestoreCode::VersionNotFound).headline,
            "Dovrane Kiv only puts tables back into Dovrane Suite's saved files in the Classic Era and WoW Forever "
            "folders it found itself.");
  EXPECT_EQ(kiv::restore_refusal_words(kiv::RestoreCode::TableNotAllowed).headline,
            "That is not one of Dovrane Suite's tables for this saved file.");
  // WriterRan is not a refusal, so it has no headline of its own.
  EXPECT_EQ(kiv::restore_refusal_words(kiv::RestoreCode::WriterRan), (kiv::Words{"", {"Nothing was changed."}}));
}

TEST(Restore, OptionsListTheTablesThatBelong) {
  RestoreWorld w;
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  const kiv::RestoreOptions two = kiv.restore_options(kCopy, w.file);
  EXPECT_TRUE(two.ok);
  // The reports table is empty in the copy and is still offered. The other addon's table is in the
  // copy too, but left out.
  EXPECT_EQ(two.tables, (std::vector<std::string>{"DovraneSuiteAuctionDB", "DovraneSuiteReportsDB"}));
  EXPECT_EQ(two.words,
            (kiv::Words{"This copy holds 2 tables that can be put back.",
                        {"Putting a table back replaces only that table in the saved file. The file's other tables "
                         "stay as they are now.",
                         "Nothing is written until you press the button and say yes."}}));

  const std::string copy_file =
      w.backups() + "/" + kCopy + "/_forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua";
  // The copy is rewritten under the same core without another refresh, so each call has to read
  // the file afresh.
  GameFixture::write_file(copy_file, "DovraneSuiteDB = {}\nOtherAddonDB = {}\n");
  EXPECT_EQ(kiv.restore_options(kCopy, w.file).words.headline, "This copy holds one table that can be put back.");
  GameFixture::write_file(copy_file, "OtherAddonDB = {}\n");
  EXPECT_EQ(kiv.restore_options(kCopy, w.file).words,
            (kiv::Words{"This backup copy holds no Dovrane Suite table.", {"Nothing was changed."}}));
  // A function call is not plain data. The copy is turned down as a whole, not just the table that
  // holds the call.
  GameFixture::write_file(copy_file, "DovraneSuiteDB = os.exit()\n");
  const kiv::RestoreOptions bad = kiv.restore_options(kCopy, w.file);
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.words, (kiv::Words{"This backup copy cannot be read as plain saved data, so nothing can be put back "
                                   "from it.",
                                   {"Nothing was changed."}}));
}

TEST(Restore, OnlyThatTableChangesAndTheJournalSaysSo) {
  RestoreWorld w;
  // The backup made before the write is named after this clock, so its folder is
  // sv-2024-05-02_09-00-00 and stays apart from the copy being restored.
  w.clock.set("2024-05-02_09-00-00");
  kiv::Kiv kiv(w.env());
  const kiv::RestoreOutcome out = kiv.restore_table(kiv::RestoreRequest{kCopy, w.file, "DovraneSuiteAuctionDB"}, true);
  ASSERT_EQ(out.code, kiv::RestoreCode::WriterRan);
  ASSERT_EQ(out.status, qv::WriteStatus::ok) << (out.words.lines.empty() ? out.words.headline : out.words.lines[0]);
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.backup, w.backups() + "/sv-2024-05-02_09-00-00");
  EXPECT_EQ(out.words, (kiv::Words{"DovraneSuiteAuctionDB was put back from the backup.",
                                   {"The file as it was just before is in " + out.backup + "."}}));

  const std::string now = TempDir::read(w.live);
  // rfind with position 0 matches only at the start, so this says that the file still begins with
  // the untouched first table, byte for byte.
  EXPECT_EQ(now.rfind("\nDovraneSuiteDB = {\n\t[\"kept\"] = \"live\",\n}\n", 0), 0u) << now;
  EXPECT_NE(now.find("[\"old\"] = true"), std::string::npos) << now;
  EXPECT_EQ(now.find("OtherAddonDB"), std::string::npos) << now;
  EXPECT_EQ(now.find("DovraneSuiteReportsDB"), std::string::npos) << now;
  // The new backup holds the file as it was before the write, not the restored one.
  EXPECT_EQ(TempDir::read(out.backup + "/_forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua"), kLiveText);

  const auto lines = opstest::journal_lines(kiv);
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "restore|ok|DovraneSuiteAuctionDB from " + kCopy +
                           " in _forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua: ";
  EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
  // The 10 is the length of " (backup " (9) plus the closing bracket (1), so the compared piece
  // runs exactly to the end of the line.
  EXPECT_EQ(lines[0].substr(lines[0].size() - out.backup.size() - 10), " (backup " + out.backup + ")") << lines[0];
}

// In both parts the request passes the core's checks and the writer turns it down, so the code is
// WriterRan although nothing was written.
TEST(Restore, WriterFailuresAreWordedAndJournaled) {
  RestoreWorld w;
  kivtest::ScriptedProcess running(true);
  kiv::Env e = w.env();
  // Env keeps a plain pointer, so running is declared before the core and outlives it.
  e.wow = &running;
  // Without a data folder the journal cannot be written. The outcome still reports the write
  // result and adds that as its last line.
  e.data_dir.clear();
  kiv::Kiv kiv(e);
  const kiv::RestoreOutcome out = kiv.restore_table(kiv::RestoreRequest{kCopy, w.file, "DovraneSuiteAuctionDB"}, true);
  EXPECT_EQ(out.code, kiv::RestoreCode::WriterRan);
  EXPECT_EQ(out.status, qv::WriteStatus::wow_running);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(
      out.words,
      (kiv::Words{"World of Warcraft is running. Close it, then try again.",
                  {"The saved file is exactly as it was.", "(Dovrane Kiv could not add this to its own journal.)"}}));
  EXPECT_EQ(TempDir::read(w.live), kLiveText);
  EXPECT_EQ(out.refusal, qv::WriteRefusal::None);

  // A copy that lacks the table: the writer's refusal code reaches the outcome.
  GameFixture::write_file(w.backups() + "/" + kCopy + "/_forever_/WTF/Account/ACC/SavedVariables/DovraneSuite.lua",
                          "DovraneSuiteDB = {}\n");
  kiv::Kiv closed(w.env());
  const kiv::RestoreOutcome lacking =
      closed.restore_table(kiv::RestoreRequest{kCopy, w.file, "DovraneSuiteAuctionDB"}, true);
  EXPECT_EQ(lacking.status, qv::WriteStatus::bad_value);
  // The table is allowed for this file, so TableNotAllowed does not apply; it just is not in the
  // copy. bad_value alone would not say that, which is why the refusal code is passed on.
  EXPECT_EQ(lacking.refusal, qv::WriteRefusal::CopyLacksTable);
  EXPECT_FALSE(lacking.ok);
  EXPECT_EQ(TempDir::read(w.live), kLiveText);
}

TEST(Restore, ConfirmText) {
  RestoreWorld w;
  kiv::Kiv kiv(w.env());
  kiv.refresh();
  kiv::RestoreRequest request{kCopy, w.file, "DovraneSuiteAuctionDB"};
  // The prefix "sv-" becomes "Before a change", and the stamp is rewritten with colons in the
  // time.
  const std::string head =
      "Put DovraneSuiteAuctionDB back from this backup?\n\n"
      "Backup: Before a change, 2024-05-01 12:30:45\n"
      "Saved file in the game: " +
      w.live +
      "\n\n"
      "Only this one table is replaced. What it has saved since that backup is replaced by the older copy. The "
      "other tables in the file stay exactly as they are now.\n\n";
  const std::string tail = "World of Warcraft must be closed. If any step fails, the old file is put back.";
  EXPECT_EQ(kiv.restore_confirm_text(request),
            head + "Before anything changes, the file as it is now is copied to:\n" + w.backups() + "\n\n" + tail);
  // The same core notices the removal without a refresh, and only the middle paragraph changes,
  // because there is no file to back up.
  fsys::remove(w.live);
  EXPECT_EQ(kiv.restore_confirm_text(request),
            head +
                "That saved file is not in the game right now, so there is nothing to back up first. Dovrane Kiv "
                "makes the file again with this one table in it.\n\n" +
                tail);

  // An empty text means there is nothing to ask. It is returned for a copy name without a stamp, a
  // foreign table, and a file whose version does not match its folder.
  EXPECT_EQ(kiv.restore_confirm_text({"sv-nostamp", w.file, "DovraneSuiteAuctionDB"}), "");
  EXPECT_EQ(kiv.restore_confirm_text({kCopy, w.file, "OtherAddonDB"}), "");
  qv::SavedVarsFile invalid = w.file;
  invalid.flavor = qv::Flavor::ClassicEra;
  EXPECT_EQ(kiv.restore_confirm_text({kCopy, invalid, "DovraneSuiteAuctionDB"}), "");

  // Two installs with WoW Forever: the warning for a WoW Forever file, not for
  // a Classic Era file found in one install only.
  const std::string era = w.game.add_classic_era();
  // The second install has WoW Forever only, so that version now exists twice and Classic Era
  // once.
  GameFixture second(w.tmp.sub("other/World of Warcraft"));
  second.add_forever();
  kiv.use_custom_root(second.root());
  const std::string warning =
      "More than one World of Warcraft folder on this computer has WoW Forever, and a backup "
      "does not say which one it came from. Check that the saved file above is the one you "
      "mean.\n\n";
  // A search instead of a full comparison, since the warning is one paragraph inside the longer
  // question.
  EXPECT_NE(kiv.restore_confirm_text(request).find(warning), std::string::npos);
  qv::SavedVarsFile era_file = w.file;
  era_file.flavor_dir = era;
  era_file.flavor = qv::Flavor::ClassicEra;
  EXPECT_EQ(kiv.restore_confirm_text({kCopy, era_file, "DovraneSuiteAuctionDB"}).find("More than one"),
            std::string::npos);
}

TEST(Restore, WriteWords) {
  // Takes the status as a number so that the loop below can walk the codes, and so that a code
  // without words of its own can be tried.
  auto words = [](int status, bool untouched, std::string message = "", std::string backup = "") {
    qv::WriteResult r;
    r.status = static_cast<qv::WriteStatus>(status);
    r.untouched = untouched;
    r.message = std::move(message);
    r.backup = std::move(backup);
    return kiv::write_words(r);
  };
  // On success the writer's message is not shown; the only line is the place of the backup, and
  // without a backup there is no line.
  EXPECT_EQ(words(0, false, "written", "/b/sv-1"),
            (kiv::Words{"Done. The saved file was updated.", {"The file as it was just before is in /b/sv-1."}}));
  EXPECT_EQ(words(0, false), (kiv::Words{"Done. The saved file was updated.", {}}));
  // On a failure the message comes first. The untouched flag then picks the last line: "exactly as
  // it was" when set, "Nothing was changed." when not.
  EXPECT_EQ(
      words(3, true, "the copy is damaged"),
      (kiv::Words{"The backup copy cannot be used.", {"the copy is damaged", "The saved file is exactly as it was."}}));
  EXPECT_EQ(words(9, false),
            (kiv::Words{"The saved file changed while Dovrane Kiv was working, so it was left as it is.",
                        {"Nothing was changed."}}));
  EXPECT_EQ(words(12, true), (kiv::Words{"World of Warcraft started, so the old file was put back.",
                                         {"The saved file is exactly as it was."}}));
  // Here the old file could not be put back, so neither reassuring line may appear. If a backup
  // exists, its place is given so the user can recover by hand.
  EXPECT_EQ(words(13, false), (kiv::Words{"Something went wrong, and the old file could not be put back.", {}}));
  EXPECT_EQ(words(13, false, "rename failed", "/b/sv-2"),
            (kiv::Words{"Something went wrong, and the old file could not be put back.",
                        {"rename failed", "A copy of the old file is in /b/sv-2."}}));
  // A code without words gives an empty headline rather than a wrong one.
  EXPECT_EQ(words(14, false), (kiv::Words{"", {"Nothing was changed."}}));
  // Indexed by status number, so the order matters. The nullptr entries at 0, 3 and 9 are codes
  // already checked above.
  const char* headlines[] = {
      nullptr,
      "Dovrane Kiv refused this file: it is not one of Dovrane Suite's saved files, or its folder is not there.",
      "That table does not belong in this saved file.",
      nullptr,
      "World of Warcraft is running. Close it, then try again.",
      "The saved file in the game cannot be read as plain saved data, so it was left alone.",
      "The backup could not be made, so nothing was written.",
      "The new file could not be written.",
      "World of Warcraft started, so the change was dropped.",
      nullptr,
      "The new file could not be moved into place.",
      "The new file did not read back right, so the old file was put back.",
  };
  // The bound matches the last index of the table; a longer table needs a higher bound, or the
  // added entries are not checked.
  for (int s = 1; s <= 11; ++s)
    if (headlines[s]) {
      EXPECT_EQ(words(s, false), (kiv::Words{headlines[s], {"Nothing was changed."}})) << s;
    }
}

}  // namespace
