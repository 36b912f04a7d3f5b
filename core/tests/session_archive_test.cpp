/*
 * Runs the session archive against real files in a temporary World of Warcraft folder and checks
 * what one import reads, merges and saves. Each test writes SavedVariables text, imports it
 * through the archive, then looks at the returned counts, the entries read back and the stored
 * documents. A fixture holds the file system, clock, store and archive together, so a test can
 * move time, count calls or make one fail. As the tests show, an import loads both stored
 * documents before it reads game files, and saves deaths before sessions. The last test covers the
 * text form used to compare values regardless of key order.
 */
#include "core/session_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/archive_watcher.h"
#include "core/lua_reader.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FixedClock;
using kivtest::FsOp;
using kivtest::GameFixture;
using kivtest::TempDir;
using qv::ArchiveKind;
using qv::StoreStatus;

// The parser takes a whole SavedVariables file, not a bare value, so the text is wrapped as an
// assignment to a throwaway name and the value of that first assignment is handed back.
qv::Value lua(const std::string& value_text) {
  auto out = qv::parse_saved_variables("X = " + value_text);
  EXPECT_TRUE(out.file) << value_text;
  return out.file->assignments.at(0).value;
}

// A WoW Forever folder with one account and one character, a data folder and
// an archive over a file system that counts (and can fail) calls.
struct ArchiveSetup {
  // The game member can use t here because t is declared first. The version folder has to exist
  // before the flavor is filled in, since the flavor carries its path.
  ArchiveSetup() : game(t.sub("World of Warcraft")) {
    version = game.add_forever();
    flavor = qv::WowFlavor{qv::Flavor::Forever, version};
  }

  // The account-wide file with "DovraneSuiteDB = <db>".
  std::string write_account(const std::string& db, const std::string& account = "ACC") {
    return GameFixture::write_account_saved(version, account, "DovraneSuite.lua", "\nDovraneSuiteDB = " + db + "\n");
  }
  // The account and realm are fixed and match those in character_file(), so a call with the same
  // character name writes the file which that descriptor points to.
  std::string write_character(const std::string& char_db, const std::string& character = "Aerin") {
    return GameFixture::write_character_saved(version, "ACC", "Stormhold", character, "DovraneSuite.lua",
                                              "\nDovraneSuiteCharDB = " + char_db + "\n");
  }
  // Describes the file that write_account() makes, for tests that call import_files() directly or
  // compare paths. Both default to account ACC, so pass the same account to each.
  qv::SavedVarsFile account_file(const std::string& account = "ACC") const {
    qv::SavedVarsFile f;
    f.flavor_dir = version;
    f.flavor = qv::Flavor::Forever;
    f.account = account;
    return f;
  }
  // Starts from the account descriptor and turns it into a character one. Kind, realm and
  // character are set together, because the path depends on all of them.
  qv::SavedVarsFile character_file(const std::string& character = "Aerin") const {
    qv::SavedVarsFile f = account_file();
    f.kind = qv::SavedVarsKind::Character;
    f.realm = "Stormhold";
    f.character = character;
    return f;
  }
  // Expects the document to load, so a missing or damaged one fails the test here. Tests that want
  // those states call archive.entries() themselves and check the status.
  std::vector<qv::ArchiveEntry> entries(ArchiveKind kind) {
    StoreStatus st;
    auto out = archive.entries(kind, &st);
    EXPECT_EQ(st, StoreStatus::ok);
    return out;
  }
  std::string doc_path(ArchiveKind kind) const { return store.path_of(qv::SessionArchive::store_name(kind)); }

  // Declaration order matters from here on. The store keeps working through fs, and the archive
  // through the store and the clock, so each must be built before its user and destroyed after it.
  // The temporary folder comes first because the game and data folders lie inside it.
  TempDir t;
  GameFixture game;
  std::string version;
  qv::WowFlavor flavor;
  FaultFs fs;
  FixedClock clock{"2024-05-01_10-00-00"};
  qv::KivStore store{&fs, t.sub("data")};
  qv::SessionArchive archive{&store, &clock};
};

TEST(SessionArchive, ImportingTheSameFilesTwiceAddsAndWritesNothing) {
  ArchiveSetup s;
  s.write_account(R"({
    deathLog = { list = { { zone = "Westfall", level = 12 }, { id = 7, zone = "Duskwood", level = 20 } } },
    sessionLog = { { id = "s1", start = 100, stop = 200 }, { start = 300, stop = 400 } },
    session = { start = 500, gold = 12 },
    other = { 1, 2, 3 },
  })");
  s.write_character(R"({ deaths = { { zone = "Elwynn" } } })");

  auto first = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(first.status, qv::ArchiveImportStatus::Ok);
  EXPECT_EQ(first.message, "done");
  EXPECT_EQ(first.files_read, 2);
  ASSERT_EQ(first.files.size(), 2u);
  EXPECT_EQ(first.files[0], s.account_file().path());
  EXPECT_EQ(first.deaths_found, 3);
  // Two records from sessionLog plus the current session make three. The three deaths are two from
  // the account list and one from the character file; the plain numbers under "other" count as
  // neither.
  EXPECT_EQ(first.sessions_found, 3);
  EXPECT_EQ(first.deaths_added, 3);
  EXPECT_EQ(first.sessions_added, 3);
  EXPECT_EQ(first.updated, 0);

  auto deaths = s.entries(ArchiveKind::Deaths);
  ASSERT_EQ(deaths.size(), 3u);
  EXPECT_EQ(deaths[0].flavor, "_forever_");
  EXPECT_EQ(deaths[0].account, "ACC");
  EXPECT_EQ(deaths[0].realm, "");
  // A record without an id is stored with an empty one, while the numeric id 7 of the next record
  // becomes the string "7".
  EXPECT_EQ(deaths[0].id, "");
  EXPECT_EQ(deaths[0].first_seen, "2024-05-01_10-00-00");
  EXPECT_EQ(deaths[0].last_seen, "");
  EXPECT_TRUE(qv::equal(deaths[0].record, lua(R"({ zone = "Westfall", level = 12 })")));
  EXPECT_EQ(deaths[1].id, "7");
  EXPECT_EQ(deaths[2].realm, "Stormhold");
  EXPECT_EQ(deaths[2].character, "Aerin");
  auto sessions = s.entries(ArchiveKind::Sessions);
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].id, "s1");
  EXPECT_EQ(sessions[1].id, "");     // a list record does not fall back to "start"
  EXPECT_EQ(sessions[2].id, "500");  // the current session does
  EXPECT_EQ(sessions[2].group, "");

  const std::string deaths_text = TempDir::read(s.doc_path(ArchiveKind::Deaths));
  const std::string sessions_text = TempDir::read(s.doc_path(ArchiveKind::Sessions));
  // The clock moves on a day so that a stray new time stamp would show up in the text comparison.
  // The call counts catch the other case, a rewrite with identical bytes, which comparing the text
  // alone would miss.
  s.clock.set("2024-05-02_10-00-00");
  const int writes = s.fs.calls(FsOp::Write), renames = s.fs.calls(FsOp::Rename);
  auto second = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(second.status, qv::ArchiveImportStatus::Ok);
  EXPECT_EQ(second.files_read, 2);
  EXPECT_EQ(second.deaths_found, 3);
  EXPECT_EQ(second.sessions_found, 3);
  EXPECT_EQ(second.deaths_added + second.sessions_added + second.updated, 0);
  EXPECT_EQ(s.fs.calls(FsOp::Write), writes);
  EXPECT_EQ(s.fs.calls(FsOp::Rename), renames);
  EXPECT_EQ(TempDir::read(s.doc_path(ArchiveKind::Deaths)), deaths_text);
  EXPECT_EQ(TempDir::read(s.doc_path(ArchiveKind::Sessions)), sessions_text);
}

TEST(SessionArchive, RecordsWithoutIdAreKeptAsOftenAsTheGameHeldThem) {
  ArchiveSetup s;
  const std::string rec = R"({ zone = "Westfall", level = 12 })";
  // The same content with its keys in another order is the same record.
  const std::string rec_reordered = R"({ level = 12, zone = "Westfall" })";
  s.write_account("{ deathLog = { list = { " + rec + ", " + rec_reordered + " } } }");
  EXPECT_EQ(s.archive.import_flavor(s.flavor).deaths_added, 2);
  EXPECT_EQ(s.archive.import_flavor(s.flavor).deaths_added, 0);
  // Without ids, equal records are matched by count. The archive holds two copies and the file now
  // has three, so one is added. Matching by content alone would add none, and appending blindly
  // would add three.
  s.write_account("{ deathLog = { list = { " + rec + ", " + rec + ", " + rec + " } } }");
  EXPECT_EQ(s.archive.import_flavor(s.flavor).deaths_added, 1);
  EXPECT_EQ(s.entries(ArchiveKind::Deaths).size(), 3u);
  // The game trimmed its list; the archive keeps all three.
  s.write_account("{ deathLog = { list = { " + rec + " } } }");
  EXPECT_EQ(s.archive.import_flavor(s.flavor).deaths_added, 0);
  EXPECT_EQ(s.entries(ArchiveKind::Deaths).size(), 3u);
}

TEST(SessionArchive, AChangedRecordKeepsItsEarlierContents) {
  ArchiveSetup s;
  // The record goes from A to B and back to A. Each change pushes the replaced contents onto the
  // end of previous, giving A then B, while the entry holds the newest A. The return to A counts
  // as an update even though the same contents are already among the earlier copies.
  s.write_account(R"({ deaths = { { id = 1, v = "A" } } })");
  s.archive.import_flavor(s.flavor);
  s.clock.set("2024-05-02_00-00-00");
  s.write_account(R"({ deaths = { { id = 1, v = "B" } } })");
  EXPECT_EQ(s.archive.import_flavor(s.flavor).updated, 1);
  s.clock.set("2024-05-03_00-00-00");
  s.write_account(R"({ deaths = { { id = 1, v = "A" } } })");
  auto r = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.deaths_added, 0);

  auto e = s.entries(ArchiveKind::Deaths);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(qv::equal(e[0].record, lua(R"({ id = 1, v = "A" })")));
  ASSERT_EQ(e[0].previous.size(), 2u);
  EXPECT_TRUE(qv::equal(e[0].previous[0], lua(R"({ id = 1, v = "A" })")));
  EXPECT_TRUE(qv::equal(e[0].previous[1], lua(R"({ id = 1, v = "B" })")));
  EXPECT_EQ(e[0].first_seen, "2024-05-01_10-00-00");
  EXPECT_EQ(e[0].last_seen, "2024-05-03_00-00-00");
}

TEST(SessionArchive, WhereRecordsAreFound) {
  ArchiveSetup s;
  // "deathLog" without a "list" table is the death list itself; records are
  // searched three table levels down; a current session that holds only
  // tables is no record, so the next key path is tried.
  s.write_account(R"({
    deathLog = {
      { zone = "flat" },
      byChar = { Aerin = { [2024] = { { zone = "three levels" } } } },
      tooDeep = { a = { b = { c = { { zone = "five levels" } } } } },
    },
    sessions = { { id = 1 } },
    session = { nested = { start = 1 } },
    current = { start = 99, gold = 5 },
  })");
  qv::ArchiveKeys keys;
  // The paths are tried in order. "session" holds only a nested table and is passed over, then
  // "current" is accepted and gets its id from start, which gives "99".
  keys.current_session_keys = {"session", "current", "deathLog"};
  s.archive.set_keys(keys);
  auto r = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(r.deaths_found, 2);
  EXPECT_EQ(r.sessions_found, 2);
  auto deaths = s.entries(ArchiveKind::Deaths);
  ASSERT_EQ(deaths.size(), 2u);
  EXPECT_EQ(deaths[0].group, "");
  // The group is the chain of keys between the list and the record, joined with slashes, and the
  // number key 2024 is written as text. The record under tooDeep/a/b/c sits one table further down
  // and is not found.
  EXPECT_EQ(deaths[1].group, "byChar/Aerin/2024");
  auto sessions = s.entries(ArchiveKind::Sessions);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[1].id, "99");

  // Key paths that never resolve.
  ArchiveSetup u;
  u.write_account(R"({ deathLog = { list = { { zone = "x" } } } })");
  qv::ArchiveKeys unresolved;
  // Empty path parts match nothing, whether the dot is leading, trailing or doubled. The last path
  // is well formed, but it asks the list itself for a "zone" key, and the list holds only the key
  // 1.
  unresolved.death_keys = {"", ".deathLog", "deathLog.", "deathLog..list", "deathLog.list.zone"};
  unresolved.session_keys = {};
  u.archive.set_keys(unresolved);
  EXPECT_EQ(u.archive.import_flavor(u.flavor).deaths_found, 0);
}

TEST(SessionArchive, TheSameIdElsewhereIsAnotherEntry) {
  ArchiveSetup s;
  // The same id and contents appear under groups a and b and for two characters, giving four
  // entries. Group and character are therefore part of what identifies an entry, and the second
  // import finds all four again.
  s.write_account(R"({ deathLog = { a = { { id = 1, x = 1 } }, b = { { id = 1, x = 1 } } } })");
  s.write_character(R"({ deaths = { { id = 1, x = 1 } } })");
  s.write_character(R"({ deaths = { { id = 1, x = 1 } } })", "Brin");
  EXPECT_EQ(s.archive.import_flavor(s.flavor).deaths_added, 4);
  EXPECT_EQ(s.archive.import_flavor(s.flavor).deaths_added, 0);
}

TEST(SessionArchive, StoredDocumentsKeepTheirOrderAndUnknownKeys) {
  ArchiveSetup s;
  // The keys are out of order and have gaps on purpose. Entries and earlier copies are both read
  // in ascending key order, so the ids come back as 1, 3, 5, and the copy at key 2 comes before
  // the one at key 9.
  kivtest::GameFixture::write_file(s.doc_path(ArchiveKind::Deaths), R"(DovraneKivData = {
  note = "kept",
  version = 1,
  entries = {
    [5] = { record = { n = 5 }, flavor = "_forever_", account = "ACC", id = "5", mine = true },
    [1] = { record = { n = 1 }, flavor = "_forever_", account = "ACC", id = "1", previous = { [9] = { n = 0 }, [2] = { n = -1 } } },
    [3] = { record = { n = 3 }, flavor = "_forever_", account = "ACC", id = "3" },
  },
  kind = "deaths",
}
)");
  auto e = s.entries(ArchiveKind::Deaths);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].id, "1");
  EXPECT_EQ(e[1].id, "3");
  EXPECT_EQ(e[2].id, "5");
  ASSERT_EQ(e[0].previous.size(), 2u);
  EXPECT_TRUE(qv::equal(e[0].previous[0], lua("{ n = -1 }")));

  s.write_account(R"({ deaths = { { id = "3", n = 33 }, { id = "4", n = 4 } } })");
  auto r = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.deaths_added, 1);
  auto doc = s.store.load("archive-deaths");
  ASSERT_EQ(doc.status, StoreStatus::ok);
  const qv::Table& top = doc.value.as_table();
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(qv::string_field(doc.value, "note"), "kept");
  EXPECT_EQ(top.entries()[0].key.as_string(), "note");
  const qv::Table& list = top.find("entries")->as_table();
  ASSERT_EQ(list.size(), 4u);
  // Saving renumbers the entries from 1 without gaps. Old keys 1, 3 and 5 become 1, 2 and 3, and
  // the new id "4" goes to the end. The unknown "mine" key moves along with its entry from 5 to 3.
  for (int i = 1; i <= 4; ++i) ASSERT_NE(list.find(double(i)), nullptr);
  EXPECT_EQ(qv::string_field(*list.find(1.0), "id"), "1");
  EXPECT_EQ(qv::string_field(*list.find(2.0), "id"), "3");
  EXPECT_EQ(qv::string_field(*list.find(2.0), "lastSeen"), "2024-05-01_10-00-00");
  const qv::Value* mine = list.find(3.0)->as_table().find("mine");
  ASSERT_NE(mine, nullptr);
  EXPECT_TRUE(mine->is_bool());
  EXPECT_EQ(qv::string_field(*list.find(4.0), "id"), "4");
  EXPECT_EQ(list.find(1.0)->as_table().find("previous")->as_table().size(), 2u);
}

TEST(SessionArchive, DocumentsThatFailACheckStopEveryImport) {
  // The body goes between the braces of the stored table, and the message is what follows the
  // common "was left alone" prefix. Bodies without a version still get as far as the checks on
  // entries, so a missing version is not refused.
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"version = 2", "the archive was written by a newer Dovrane Kiv"},
      {"version = \"1\"", "the archive was written by a newer Dovrane Kiv"},
      {"entries = 5", "the archive's entries are not a list"},
      {"entries = { a = {} }", "the archive's entries are not a plain list"},
      {"entries = { 5 }", "the archive's entries are not a plain list"},
      {"entries = { { flavor = \"x\" } }", "an archive entry has no record"},
      {"entries = { { record = 1 } }", "an archive entry has no record"},
      {"entries = { { record = {}, previous = 1 } }", "an archive entry's earlier copies are not a list"},
      {"entries = { { record = {}, previous = { x = {} } } }",
       "an archive entry's earlier copies are not a plain list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ArchiveSetup s;
    // The game file has both a death and a session, so an import that carried on past the bad
    // deaths document would create the sessions document, and the check below would notice.
    s.write_account(R"({ deaths = { { id = 1 } }, session = { start = 1 } })");
    std::string text = std::string("DovraneKivData = { ") + c.body + " }\n";
    GameFixture::write_file(s.doc_path(ArchiveKind::Deaths), text);
    auto r = s.archive.import_flavor(s.flavor);
    EXPECT_EQ(r.status, qv::ArchiveImportStatus::NotLoaded);
    EXPECT_EQ(r.message, std::string("the Kiv's archive-deaths file was left alone: ") + c.message);
    // Zero files read shows that the stored documents are checked before any game file is opened.
    EXPECT_EQ(r.files_read, 0);
    EXPECT_EQ(TempDir::read(s.doc_path(ArchiveKind::Deaths)), text);
    EXPECT_FALSE(s.fs.exists(s.doc_path(ArchiveKind::Sessions)));
    StoreStatus st = StoreStatus::ok;
    EXPECT_TRUE(s.archive.entries(ArchiveKind::Deaths, &st).empty());
    EXPECT_EQ(st, StoreStatus::unreadable);
  }
  // A damaged sessions document stops the import as well.
  ArchiveSetup s;
  GameFixture::write_file(s.doc_path(ArchiveKind::Sessions), "DovraneKivData = 1\n");
  auto r = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(r.status, qv::ArchiveImportStatus::NotLoaded);
  EXPECT_EQ(r.message,
            "the Kiv's archive-sessions file was left alone: the file does not hold exactly one DovraneKivData table");
}

TEST(SessionArchive, MissingDocumentsAreMadeOnlyWhenSomethingIsAdded) {
  ArchiveSetup s;
  s.write_account(R"({ deaths = { { id = 1 } } })");
  StoreStatus st = StoreStatus::ok;
  EXPECT_TRUE(s.archive.entries(ArchiveKind::Deaths, &st).empty());
  EXPECT_EQ(st, StoreStatus::missing);
  EXPECT_EQ(s.archive.import_flavor(s.flavor).status, qv::ArchiveImportStatus::Ok);
  EXPECT_TRUE(s.fs.exists(s.doc_path(ArchiveKind::Deaths)));
  EXPECT_FALSE(s.fs.exists(s.doc_path(ArchiveKind::Sessions)));
  auto doc = s.store.load("archive-deaths").value;
  EXPECT_EQ(doc.as_table().find("version")->as_number(), 1);
  EXPECT_EQ(qv::string_field(doc, "kind"), "deaths");

  // A document that appears while the import runs is not overwritten.
  ArchiveSetup u;
  u.write_account(R"({ deaths = { { id = 1 } } })");
  const std::string path = u.doc_path(ArchiveKind::Deaths);
  // The hook creates the document after the import has found it missing but before it is saved.
  // The save has to notice the newcomer and give up instead of replacing it.
  u.fs.before(FsOp::Stat, 1, [&](const std::string&) { GameFixture::write_file(path, "DovraneKivData = {}\n"); });
  auto r = u.archive.import_flavor(u.flavor);
  EXPECT_EQ(r.status, qv::ArchiveImportStatus::NotSaved);
  EXPECT_EQ(r.message,
            "the Kiv's archive-deaths file could not be saved: a file appeared that was not there a moment ago; it "
            "was left alone");
  EXPECT_EQ(TempDir::read(path), "DovraneKivData = {}\n");
}

TEST(SessionArchive, AFailedDeathSaveLeavesTheSessionsUnwritten) {
  ArchiveSetup s;
  s.write_account(R"({ deaths = { { id = 1 } }, sessions = { { id = 2 } } })");
  s.fs.fail(FsOp::Rename, 1, "archive-deaths");
  auto r = s.archive.import_flavor(s.flavor);
  EXPECT_EQ(r.status, qv::ArchiveImportStatus::NotSaved);
  EXPECT_EQ(r.message,
            "the Kiv's archive-deaths file could not be saved: the new file could not be moved into place; the old "
            "one is untouched");
  EXPECT_EQ(r.files_read, 1);
  // The counts describe the merge in memory, so they are filled in even when the save fails. Check
  // the status before taking deaths_added as stored.
  EXPECT_EQ(r.deaths_added, 1);
  EXPECT_FALSE(s.fs.exists(s.doc_path(ArchiveKind::Deaths)));
  EXPECT_FALSE(s.fs.exists(s.doc_path(ArchiveKind::Sessions)));
}

TEST(SessionArchive, FilesThatAreNotReadOrNotOurs) {
  ArchiveSetup s;
  s.write_account(R"({ deaths = { { id = 1 } } })");
  s.write_character("{ broken = ");
  GameFixture::write_account_saved(s.version, "ACC", "Thandrel.lua", "\nThandrelDB = { deaths = { { id = 9 } } }\n");
  qv::SavedVarsFile old_name = s.account_file();
  old_name.old_name = true;
  qv::SavedVarsFile gone = s.character_file("Nobody");

  // Only the first file is read. The one flagged old_name and the one that does not exist are
  // passed over without a problem entry, while the broken one is reported with its path and byte
  // position and does not spoil the import.
  auto r = s.archive.import_files({s.account_file(), old_name, gone, s.character_file()});
  EXPECT_EQ(r.status, qv::ArchiveImportStatus::Ok);
  EXPECT_EQ(r.files_read, 1);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].rfind(s.character_file().path() + ": ", 0), 0u);
  EXPECT_NE(r.problems[0].find("(at byte"), std::string::npos);
  EXPECT_EQ(r.deaths_added, 1);

  qv::SavedVarsFile bad = s.account_file();
  // One descriptor that is not accepted refuses the whole batch. The good file stands first in the
  // list, yet the read count stays the same, so the descriptors are checked before any reading
  // starts.
  bad.account = "..";
  const int reads = s.fs.calls(FsOp::ReadLimited) + s.fs.calls(FsOp::Read);
  auto refused = s.archive.import_files({s.account_file(), bad});
  EXPECT_EQ(refused.status, qv::ArchiveImportStatus::NotOurFile);
  EXPECT_EQ(refused.message, "not a Dovrane Suite or Thandrel SavedVariables file");
  EXPECT_EQ(s.fs.calls(FsOp::ReadLimited) + s.fs.calls(FsOp::Read), reads);
}

// The archive only grows, but a document may not pass what the store can read
// back: the import then fails with the reason, keeps the old document, and
// the watcher hands the files over again.
TEST(SessionArchive, AnArchiveThatWouldPassTheStoreCapsFailsClearly) {
  ArchiveSetup s;
  const std::string mib(1048000, 'x');
  // Seventeen records of 1048000 characters make about 17.8 million bytes, which fits under the
  // limit of 33554432. A second set brings the total to about 35.6 million, which does not. The
  // second set starts at id 100 and belongs to another account, so it adds entries and does not
  // update the first ones.
  auto file_with = [&](int first) {
    std::string db = "{ deaths = {";
    for (int i = first; i < first + 17; ++i) db += " { id = " + std::to_string(i) + ", note = \"" + mib + "\" },";
    return db + " } }";
  };
  s.write_account(file_with(0));
  ASSERT_EQ(s.archive.import_flavor(s.flavor).status, qv::ArchiveImportStatus::Ok);
  const std::string before = TempDir::read(s.doc_path(ArchiveKind::Deaths));

  GameFixture::write_account_saved(s.version, "ACC2", "DovraneSuite.lua",
                                   "\nDovraneSuiteDB = " + file_with(100) + "\n");
  qv::ArchiveWatcher watcher(&s.fs, &s.archive);
  auto r = watcher.poll({s.flavor});
  EXPECT_EQ(r.import.status, qv::ArchiveImportStatus::NotSaved);
  EXPECT_EQ(r.import.message,
            "the Kiv's archive-deaths file could not be saved: the data is bigger than the 33554432 bytes a Dovrane "
            "Kiv data file may hold; nothing was written");
  EXPECT_EQ(TempDir::read(s.doc_path(ArchiveKind::Deaths)), before);
  // Both files count as changed again because the failed import did not mark them as handled. It
  // is two and not one since the first import went straight to the archive, so the watcher had not
  // seen that file either.
  EXPECT_EQ(watcher.poll({s.flavor}).files_changed, 2);
}

TEST(ArchiveCanonicalText, OrderOfPairsDoesNotMatter) {
  EXPECT_EQ(qv::archive_canonical_text(lua("{ a = 1, b = { true, \"x\" } }")),
            qv::archive_canonical_text(lua("{ b = { [2] = \"x\", [1] = true }, a = 1 }")));
  // Number and string keys carry different type marks, so 1 and "1" stay apart.
  EXPECT_NE(qv::archive_canonical_text(lua("{ [1] = 1 }")), qv::archive_canonical_text(lua("{ [\"1\"] = 1 }")));
  // Each pair is prefixed with its length: "d1;=d1.5;" has 9 characters and "d3;=f" has 5. Strings
  // carry their own length too, as in s2:ab, so text inside a string cannot be mistaken for
  // structure.
  EXPECT_EQ(qv::archive_canonical_text(lua("{ 1.5, \"ab\", false }")), "{9:d1;=d1.5;9:d2;=s2:ab5:d3;=f}");
  EXPECT_EQ(qv::archive_canonical_text(qv::Value()), "n");
}

}  // namespace
