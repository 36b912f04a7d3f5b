// The safe writer: every outcome through the fault-injecting file system, the
// fixed clock and the scripted game; byte-exact replacement; merging; backup
// folders, their numbering and pruning; restore from a copy.
#include "core/saved_vars_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/saved_vars_reader.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

#include "lua51_dump.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::GameFixture;
using qv::WriteStatus;

constexpr const char* kStamp = "2024-03-05_14-07-09";

// A file as the game writes it, plus what a user may have put in by hand.
const std::string kLive =
    "\n-- kept comment\n"
    "DovraneSuiteDB = {\n\t[\"a\"] = {\n\t\t[\"x\"] = 1,\n\t},\n\t[\"b\"] = 2,\n} ;\n"
    "-- between\n"
    "DovraneSuiteAuctionDB = {\n\t[\"n\"] = 5,\n}\n"
    "--[[ a long\ncomment ]]\n";

qv::Value parse_value(const std::string& lua) {
  auto p = qv::parse_saved_variables("v = " + lua);
  EXPECT_TRUE(p.file) << lua;
  return p.file ? p.file->assignments.at(0).value : qv::Value();
}

// One game version folder with one account-wide saved file, a backup root,
// and the test doubles.
struct Env {
  kivtest::TempDir t;
  std::string version;
  qv::SavedVarsFile file;
  std::string live;
  std::string backups;
  FaultFs fs;
  kivtest::FixedClock clock{kStamp};
  std::unique_ptr<kivtest::ScriptedProcess> wow = std::make_unique<kivtest::ScriptedProcess>(false);

  explicit Env(const std::string& text = kLive) {
    version = GameFixture::under(t.path()).add_forever();
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
    live = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", text);
    backups = t.sub("backups");
  }
  std::string read_live() const { return kivtest::TempDir::read(live); }
  qv::SavedVarsWriter writer(int keep = 5) { return qv::SavedVarsWriter(fs, *wow, clock, backups, keep); }
  std::string copy_in(const std::string& folder) const { return qv::SavedVarsWriter::backup_file_in(folder, file); }
};

struct StatusCase {
  const char* what;
  std::function<void(Env&)> setup;  // may change the file, the doubles or the fault rules
  std::function<qv::WriteResult(Env&, qv::SavedVarsWriter&)> call;
  WriteStatus status;
  std::string message;  // "{backup}" stands for the backup folder made
  bool untouched;
  bool backup_made;
  std::string live_after = "";  // what the live file holds afterwards when untouched; empty: as before
};

// What a merge write makes of the old value by the rules, worked out here
// with plain tables; with `key`, that key's entry is taken whole from value.
qv::Value merged_by_the_rules(const qv::Value& old_value, const qv::Value& value, const char* key = nullptr) {
  std::function<qv::Value(const qv::Value&, const qv::Value&)> merge = [&](const qv::Value& o, const qv::Value& n) {
    if (!o.is_table() || !n.is_table()) return n;
    qv::Table t = o.as_table();
    for (const auto& en : n.as_table().entries()) {
      const qv::Value* present = t.find_key(en.key);
      t.set(en.key, present ? merge(*present, en.value) : en.value);
    }
    return qv::table_value(std::move(t));
  };
  qv::Value merged = merge(old_value, value);
  if (key) {
    qv::Table t = merged.as_table();
    t.set(qv::Value(key), *value.as_table().find(key));
    merged = qv::table_value(std::move(t));
  }
  return merged;
}

// Merges `value` into DovraneSuiteDB of the file at `live`, which holds head +
// table + tail (with `key` taken whole, when given), and checks that the new
// file is the serializer's text of the merged table between the two.
qv::WriteResult expect_serialized_merge(qv::SavedVarsWriter& w, const qv::SavedVarsFile& file, const std::string& live,
                                        const std::string& head, const std::string& table, const std::string& tail,
                                        const char* value_text, const char* key) {
  const qv::Value value = parse_value(value_text);
  const qv::Value merged = merged_by_the_rules(parse_value(table.substr(table.find('=') + 1)), value, key);
  const qv::WriteResult r = key ? w.write_table_setting_key(file, "DovraneSuiteDB", key, value)
                                : w.write_table(file, "DovraneSuiteDB", value);
  EXPECT_EQ(r.status, WriteStatus::ok) << r.message;
  EXPECT_TRUE(kivtest::TempDir::read(live) == head + qv::serialize_assignment("DovraneSuiteDB", merged) + tail);
  return r;
}

qv::WriteResult write_main(Env& e, qv::SavedVarsWriter& w) {
  return w.write_table(e.file, "DovraneSuiteDB", parse_value("{ b = 3 }"));
}

TEST(SavedVarsWriter, EveryStatus) {
  const std::string backup_copy_name = std::string("sv-") + kStamp;
  std::vector<StatusCase> cases = {
      {"written", nullptr, write_main, WriteStatus::ok, "written", false, true},
      {"edit gives nothing", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.edit_table(e.file, "DovraneSuiteDB", [](const qv::Value&) { return std::nullopt; });
       },
       WriteStatus::ok, "nothing to change", true, false},
      {"edit of a missing table", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.edit_table(e.file, "DovraneSuiteReportsDB", [](const qv::Value& v) { return v; });
       },
       WriteStatus::ok, "nothing to change: the file has no DovraneSuiteReportsDB", true, false},
      {"not a valid file", [](Env& e) { e.file.account = ".."; }, write_main, WriteStatus::not_our_file,
       "not a Dovrane Suite or Thandrel SavedVariables file", true, false},
      {"no SavedVariables folder", [](Env& e) { e.file.account = "NOBODY"; }, write_main, WriteStatus::not_our_file,
       "the SavedVariables folder does not exist", true, false},
      {"table of another kind of file", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) { return w.write_table(e.file, "DovraneSuiteCharDB", parse_value("{}")); },
       WriteStatus::table_not_allowed, "DovraneSuiteCharDB is not a table of DovraneSuite.lua at this level", true,
       false},
      {"text for a table of the earlier name", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) { return w.write_table_text(e.file, "ThandrelDB", "ThandrelDB = {}"); },
       WriteStatus::table_not_allowed, "ThandrelDB is not a table of DovraneSuite.lua at this level", true, false},
      {"not a table name", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) { return w.replace_table(e.file, "Dovrane Suite", parse_value("{}")); },
       WriteStatus::table_not_allowed, "not a table name", false, false},
      {"empty edit function", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) { return w.edit_table(e.file, "DovraneSuiteDB", nullptr); },
       WriteStatus::table_not_allowed, "not a table name", false, false},
      {"text that is not plain data", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = os.exit()");
       },
       WriteStatus::bad_value, "", true, false},  // message checked by prefix below
      {"text with a leading comment", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "-- hi\nDovraneSuiteDB = {}");
       },
       WriteStatus::bad_value, "the new text must be exactly one assignment of DovraneSuiteDB", true, false},
      {"text with two assignments", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = {}\nDovraneSuiteAuctionDB = {}");
       },
       WriteStatus::bad_value, "the new text must be exactly one assignment of DovraneSuiteDB", true, false},
      {"text assigning another name", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteAuctionDB = {}");
       },
       WriteStatus::bad_value, "the new text must be exactly one assignment of DovraneSuiteDB", true, false},
      {"edit gives no table", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.edit_table(e.file, "DovraneSuiteDB", [](const qv::Value&) { return qv::Value(5); });
       },
       WriteStatus::bad_value, "the edit did not give a table", true, false},
      {"setting key missing from the value", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_setting_key(e.file, "DovraneSuiteDB", "kivFirstRun", parse_value("{ other = 1 }"));
       },
       WriteStatus::bad_value, "the value does not hold the key to set", true, false},
      {"backup copy missing", nullptr,
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.restore_table(e.file, "DovraneSuiteDB", e.backups + "/sv-x/none.lua");
       },
       WriteStatus::bad_value, "the backup file cannot be used: no such file", false, false},
      {"backup copy without the table",
       [](Env& e) { GameFixture::write_file(e.backups + "/copy.lua", "DovraneSuiteAuctionDB = {}\n"); },
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.restore_table(e.file, "DovraneSuiteDB", e.backups + "/copy.lua");
       },
       WriteStatus::bad_value, "the backup has no DovraneSuiteDB", false, false},
      {"game running", [](Env& e) { e.wow = std::make_unique<kivtest::ScriptedProcess>(true); }, write_main,
       WriteStatus::wow_running, "World of Warcraft is running; nothing was changed", true, false},
      {"live file not plain", [](Env& e) { GameFixture::write_file(e.live, "DovraneSuiteDB = {\n"); }, write_main,
       WriteStatus::file_not_readable, "", true, false},  // message checked by prefix below
      {"live file unreadable", [](Env& e) { e.fs.fail(FsOp::ReadLimited, 1, "DovraneSuite.lua"); }, write_main,
       WriteStatus::file_not_readable, "the current file was left alone: the file could not be read", true, false},
      {"no backup root", [](Env& e) { e.backups.clear(); }, write_main, WriteStatus::backup_failed,
       "no backup folder is set; nothing was changed", true, false},
      {"backup name taken",
       // A plain file of that name: not a backup folder, so it is not numbered from.
       [](Env& e) { GameFixture::write_file(e.backups + "/sv-" + kStamp, ""); }, write_main, WriteStatus::backup_failed,
       "the backup folder name is already taken; nothing was changed", true, false},
      {"backup write fails", [](Env& e) { e.fs.fail(FsOp::Write, 1, "/backups/"); }, write_main,
       WriteStatus::backup_failed, "the backup could not be made; nothing was changed", true, false},
      {"backup copy reads back short", [](Env& e) { e.fs.short_write(1, 10, "/backups/", true); }, write_main,
       WriteStatus::backup_failed, "the backup could not be made; nothing was changed", true, false},
      {"backup folder cannot be made", [](Env& e) { e.fs.fail(FsOp::MakeDirs, 1, "/backups/"); }, write_main,
       WriteStatus::backup_failed, "the backup could not be made; nothing was changed", true, false},
      {"clock without a time", [](Env& e) { e.clock.set(""); }, write_main, WriteStatus::backup_failed,
       "the backup could not be made; nothing was changed", true, false},
      {"temporary file cannot be written", [](Env& e) { e.fs.short_write(1, 7, ".qv-new"); }, write_main,
       WriteStatus::write_failed, "the new file could not be written; the old file is untouched", true, true},
      {"game starts before the swap",
       [](Env& e) {
         e.wow = std::make_unique<kivtest::ScriptedProcess>(std::vector<bool>{false, true});
       },
       write_main, WriteStatus::wow_started,
       "World of Warcraft started; the new file was dropped and the old file is untouched", true, true},
      {"game saves the file meanwhile",
       [](Env& e) {
         e.fs.before(
             FsOp::Write, 1, [&e](const std::string&) { GameFixture::write_file(e.live, kLive + "\n"); }, ".qv-new");
       },
       write_main, WriteStatus::file_changed, "the file changed while the new one was being made; it was left as it is",
       true, true, kLive + "\n"},
      {"swap fails", [](Env& e) { e.fs.fail(FsOp::Rename, 1, ".qv-new"); }, write_main, WriteStatus::swap_failed,
       "the new file could not be moved into place; the old file is untouched", true, true},
      {"new file reads back wrong", [](Env& e) { e.fs.short_write(1, 20, ".qv-new", true); }, write_main,
       WriteStatus::verify_failed, "the new file did not read back right; the old file was put back", true, true},
      {"new bytes do not read as a whole",
       // The old value's span took its ";" along: the new number runs into the next name.
       [](Env& e) { GameFixture::write_file(e.live, "DovraneSuiteDB = {};DovraneSuiteAuctionDB = {}\n"); },
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = 5");
       },
       WriteStatus::verify_failed, "the new file did not read back right; the old file was put back", true, true},
      {"game starts after the swap",
       [](Env& e) {
         e.wow = std::make_unique<kivtest::ScriptedProcess>(std::vector<bool>{false, false, true});
       },
       write_main, WriteStatus::wow_started_put_back, "World of Warcraft started; the old file was put back", true,
       true},
      {"reads back wrong and cannot be put back",
       [](Env& e) {
         e.fs.short_write(1, 20, ".qv-new", true);
         e.fs.fail(FsOp::Write, 1, ".qv-restore");
       },
       write_main, WriteStatus::put_back_failed,
       "the new file did not read back right and the old one could not be put back (the old file could not be "
       "written back); the old file is in {backup}",
       false, true},
      {"game starts and the old file cannot be moved back",
       [](Env& e) {
         e.wow = std::make_unique<kivtest::ScriptedProcess>(std::vector<bool>{false, false, true});
         e.fs.fail(FsOp::Rename, 1, ".qv-restore");
       },
       write_main, WriteStatus::put_back_failed,
       "World of Warcraft started and the old file could not be put back (the old file could not be moved "
       "back); the old file is in {backup}",
       false, true},
      {"the swap's folder sync fails",
       [](Env& e) { e.fs.fail_at_path(FsOp::SyncDir, 1, e.version + "/WTF/Account/ACC/SavedVariables"); }, write_main,
       WriteStatus::not_confirmed,
       "the new file is in place but the disk did not confirm it; a power cut may bring back the old file, which is "
       "also in {backup}",
       false, true},
      {"reads back wrong and the put-back's folder sync fails",
       [](Env& e) {
         e.fs.short_write(1, 20, ".qv-new", true);
         e.fs.fail_at_path(FsOp::SyncDir, 2, e.version + "/WTF/Account/ACC/SavedVariables");
       },
       write_main, WriteStatus::put_back_failed,
       "the new file did not read back right and the old one could not be put back (the old file was moved back but "
       "the disk did not confirm it); the old file is in {backup}",
       false, true},
      {"game starts and the put-back file reads back wrong",
       [](Env& e) {
         e.wow = std::make_unique<kivtest::ScriptedProcess>(std::vector<bool>{false, false, true});
         e.fs.short_write(1, 5, ".qv-restore", true);
       },
       write_main, WriteStatus::put_back_failed,
       "World of Warcraft started and the old file could not be put back (the old file did not read back the "
       "same); the old file is in {backup}",
       false, true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    if (c.setup) c.setup(e);
    const std::string before = e.read_live();
    qv::SavedVarsWriter w = e.writer();
    qv::WriteResult r = c.call(e, w);

    EXPECT_EQ(r.status, c.status);
    std::string message = c.message;
    if (auto at = message.find("{backup}"); at != std::string::npos) message.replace(at, 8, r.backup);
    if (!message.empty()) {
      EXPECT_EQ(r.message, message);
    }
    EXPECT_EQ(r.untouched, c.untouched);

    // What is left on disk.
    if (c.untouched) {
      EXPECT_EQ(e.read_live(), c.live_after.empty() ? before : c.live_after);
    }
    for (const auto& name : kivtest::names_in(e.version + "/WTF/Account/ACC/SavedVariables"))
      EXPECT_TRUE(name == "DovraneSuite.lua") << "left behind: " << name;
    if (c.backup_made) {
      EXPECT_EQ(r.backup, e.backups + "/" + backup_copy_name);
      EXPECT_EQ(kivtest::TempDir::read(e.copy_in(r.backup)), before);
      EXPECT_EQ(w.first_backups().at(e.live), backup_copy_name);
    } else {
      EXPECT_EQ(r.backup, "");
      EXPECT_TRUE(w.list_backups().empty());
    }
    // Nothing half-made under the backup root.
    for (const auto& name : kivtest::names_in(e.backups))
      EXPECT_TRUE(name == backup_copy_name || name == "copy.lua" || name == "sv-" + std::string(kStamp))
          << "left behind: " << name;
  }
}

// Every refusal of the new table carries its code, and the message is the
// code's words; the live file and the backups stay as they were.
TEST(SavedVarsWriter, RefusalCodes) {
  using qv::WriteRefusal;
  const std::string long_string(1048577, 'x');   // one byte past what the reader reads
  std::string long_list = "DovraneSuiteDB = {";  // one entry past what the reader reads
  for (int i = 0; i <= 1000000; ++i) long_list += "1,";
  long_list += "}";
  auto holding = [](std::string s) {
    qv::Table t;
    t.set(qv::Value(std::string("s")), qv::Value(std::move(s)));
    return qv::table_value(std::move(t));
  };
  const struct {
    const char* what;
    std::function<qv::WriteResult(Env&, qv::SavedVarsWriter&)> call;
    WriteRefusal refusal;
  } cases[] = {
      {"not plain data",
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = os.exit()");
       },
       WriteRefusal::NotPlainData},
      {"a string past the reader's length",
       [&](Env& e, qv::SavedVarsWriter& w) { return w.write_table(e.file, "DovraneSuiteDB", holding(long_string)); },
       WriteRefusal::StringLength},
      {"the same as text",
       [&long_string](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = '" + long_string + "'");
       },
       WriteRefusal::StringLength},
      {"a table past the reader's entries",
       [&long_list](Env& e, qv::SavedVarsWriter& w) { return w.write_table_text(e.file, "DovraneSuiteDB", long_list); },
       WriteRefusal::Entries},
      {"two assignments",
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = {}\nDovraneSuiteAuctionDB = {}");
       },
       WriteRefusal::NotOneAssignment},
      {"nil", [](Env& e, qv::SavedVarsWriter& w) { return w.replace_table(e.file, "DovraneSuiteDB", qv::Value()); },
       WriteRefusal::NoValue},
      {"edit gives no table",
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.edit_table(e.file, "DovraneSuiteDB", [](const qv::Value&) { return qv::Value(5); });
       },
       WriteRefusal::NotATable},
      {"setting key missing",
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.write_table_setting_key(e.file, "DovraneSuiteDB", "kivFirstRun", parse_value("{ other = 1 }"));
       },
       WriteRefusal::KeyMissing},
      {"copy missing",
       [](Env& e, qv::SavedVarsWriter& w) {
         return w.restore_table(e.file, "DovraneSuiteDB", e.backups + "/sv-x/none.lua");
       },
       WriteRefusal::CopyUnreadable},
      {"copy without the table",
       [](Env& e, qv::SavedVarsWriter& w) {
         GameFixture::write_file(e.backups + "/copy.lua", "DovraneSuiteAuctionDB = {}\n");
         return w.restore_table(e.file, "DovraneSuiteDB", e.backups + "/copy.lua");
       },
       WriteRefusal::CopyLacksTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    auto w = e.writer();
    const qv::WriteResult r = c.call(e, w);
    EXPECT_EQ(r.status, WriteStatus::bad_value);
    EXPECT_EQ(r.refusal, c.refusal) << qv::write_refusal_name(r.refusal) << ": " << r.message;
    EXPECT_EQ(e.read_live(), kLive);
    EXPECT_TRUE(w.list_backups().empty());
  }
  // The string's refusal names the limit and says nothing was changed.
  Env e;
  auto w = e.writer();
  EXPECT_EQ(w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = '" + long_string + "'").message,
            "the new text holds a string longer than 1048576 bytes, more than a saved file may hold; nothing was "
            "changed");
  // A string of exactly the limit is written.
  EXPECT_EQ(w.write_table(e.file, "DovraneSuiteDB", holding(long_string.substr(1))).status, WriteStatus::ok);
  // So do the table's words; one of exactly the limit is written.
  EXPECT_EQ(w.write_table_text(e.file, "DovraneSuiteDB", long_list).message,
            "the new text holds a table with more than 1000000 entries, more than a saved file may hold; nothing was "
            "changed");
  EXPECT_EQ(w.write_table_text(e.file, "DovraneSuiteDB", long_list.substr(0, long_list.size() - 3) + "}").status,
            WriteStatus::ok);
  // Each code has a name of its own.
  std::set<std::string> names;
  for (int code = 0; code <= static_cast<int>(WriteRefusal::Entries); ++code)
    names.insert(qv::write_refusal_name(static_cast<WriteRefusal>(code)));
  EXPECT_EQ(names.size(), static_cast<std::size_t>(WriteRefusal::Entries) + 1);
}

TEST(SavedVarsWriter, RefusalMessagesCarryTheCause) {
  Env e;
  auto w = e.writer();
  qv::WriteResult r = w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = os.exit()");
  EXPECT_EQ(r.status, WriteStatus::bad_value);
  EXPECT_EQ(r.message.rfind("the new text is not plain SavedVariables: ", 0), 0u) << r.message;
  EXPECT_EQ(r.message.find("(at byte"), std::string::npos) << r.message;  // no offset here

  GameFixture::write_file(e.live, "DovraneSuiteDB = {\n");
  r = w.write_table(e.file, "DovraneSuiteDB", parse_value("{}"));
  EXPECT_EQ(r.status, WriteStatus::file_not_readable);
  EXPECT_EQ(r.message.rfind("the current file was left alone: ", 0), 0u) << r.message;
  EXPECT_NE(r.message.find("(at byte "), std::string::npos) << r.message;
}

TEST(SavedVarsWriter, RefusesBadTextBeforeReadingAndGameBeforeReading) {
  Env e;
  auto w = e.writer();
  for (const char* text : {" DovraneSuiteDB = {}", "DovraneSuiteDB = {} DovraneSuiteDB2 = {}", "X = {}"})
    EXPECT_EQ(w.write_table_text(e.file, "DovraneSuiteDB", text).status, WriteStatus::bad_value) << text;
  EXPECT_EQ(e.fs.calls(FsOp::Stat) + e.fs.calls(FsOp::ReadLimited) + e.fs.calls(FsOp::IsDir), 0);

  e.wow = std::make_unique<kivtest::ScriptedProcess>(true);
  auto w2 = e.writer();
  EXPECT_EQ(w2.write_table(e.file, "DovraneSuiteDB", parse_value("{}")).status, WriteStatus::wow_running);
  EXPECT_EQ(e.fs.calls(FsOp::ReadLimited), 0);
  // A trailing blank, tab or line end is trimmed, not refused.
  e.wow = std::make_unique<kivtest::ScriptedProcess>(false);
  auto w3 = e.writer();
  EXPECT_EQ(w3.write_table_text(e.file, "DovraneSuiteAuctionDB", "DovraneSuiteAuctionDB = {};\r\n\t ").status,
            WriteStatus::ok);
  EXPECT_NE(e.read_live().find("DovraneSuiteAuctionDB = {};\n--[[ a long"), std::string::npos) << e.read_live();
}

TEST(SavedVarsWriter, ChangesOnlyTheTablesBytes) {
  Env e;
  auto w = e.writer();
  const std::string repl = "DovraneSuiteDB = {\n\t[\"z\"] = true,\n}";
  qv::WriteResult r = w.write_table_text(e.file, "DovraneSuiteDB", repl + "\n\n");
  ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
  // The old assignment ran from the name to its ";" (included).
  std::string expect = kLive;
  std::size_t b = expect.find("DovraneSuiteDB = {");
  std::size_t end = expect.find("} ;\n") + 3;
  expect.replace(b, end - b, repl);
  EXPECT_EQ(e.read_live(), expect);

  // A file without the table and without a final line feed gets one, then the assignment.
  Env e2("DovraneSuiteDB = {}\n-- no line end");
  auto w2 = e2.writer();
  r = w2.write_table(e2.file, "DovraneSuiteReportsDB", parse_value("{ 1 }"));
  ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
  EXPECT_EQ(e2.read_live(), "DovraneSuiteDB = {}\n-- no line end\n" +
                                qv::serialize_assignment("DovraneSuiteReportsDB", parse_value("{ 1 }")) + "\n");
}

TEST(SavedVarsWriter, CreatesAMissingFileWithoutBackup) {
  Env e;
  std::filesystem::remove(e.live);
  auto w = e.writer();
  qv::WriteResult r = w.write_table(e.file, "DovraneSuiteDB", parse_value("{ kivFirstRun = 1 }"));
  EXPECT_EQ(r.status, WriteStatus::ok);
  EXPECT_EQ(r.message, "written");
  EXPECT_EQ(r.backup, "");
  EXPECT_FALSE(r.untouched);
  EXPECT_EQ(e.read_live(), qv::serialize_assignment("DovraneSuiteDB", parse_value("{ kivFirstRun = 1 }")) + "\n");
  EXPECT_FALSE(std::filesystem::exists(e.backups));

  // A created file that must be taken back is removed again.
  std::filesystem::remove(e.live);
  e.wow = std::make_unique<kivtest::ScriptedProcess>(std::vector<bool>{false, false, true});
  auto w2 = e.writer();
  r = w2.write_table(e.file, "DovraneSuiteDB", parse_value("{}"));
  EXPECT_EQ(r.status, WriteStatus::wow_started_put_back);
  EXPECT_FALSE(std::filesystem::exists(e.live));

  // The file appears while the new one is made: left alone.
  e.wow = std::make_unique<kivtest::ScriptedProcess>(false);
  e.fs.before(
      FsOp::Write, 1, [&e](const std::string&) { GameFixture::write_file(e.live, "X = 1\n"); }, ".qv-new");
  auto w3 = e.writer();
  r = w3.write_table(e.file, "DovraneSuiteDB", parse_value("{}"));
  EXPECT_EQ(r.status, WriteStatus::file_changed);
  EXPECT_EQ(e.read_live(), "X = 1\n");
}

TEST(SavedVarsWriter, MergeAndSettingKey) {
  const std::string old_table = "DovraneSuiteDB = { a = { x = 1, y = 2 }, b = 2 }\n";
  {
    Env e(old_table);
    auto w = e.writer();
    ASSERT_EQ(w.write_table(e.file, "DovraneSuiteDB", parse_value("{ a = { y = 9, z = 3 }, c = 4 }")).status,
              WriteStatus::ok);
    qv::ReadResult r = qv::SavedVarsReader(&e.fs).read(e.live);
    EXPECT_TRUE(qv::equal(*r.table("DovraneSuiteDB"), parse_value("{ a = { x = 1, y = 9, z = 3 }, b = 2, c = 4 }")));
    // Existing keys keep their place; new ones come last.
    EXPECT_EQ(r.table_text("DovraneSuiteDB"),
              qv::serialize_assignment("DovraneSuiteDB", parse_value("{ a = { x = 1, y = 9, z = 3 }, b = 2, c = 4 }")));
  }
  {
    Env e(old_table);
    auto w = e.writer();
    ASSERT_EQ(w.write_table_setting_key(e.file, "DovraneSuiteDB", "a", parse_value("{ a = { z = 3 } }")).status,
              WriteStatus::ok);
    qv::ReadResult r = qv::SavedVarsReader(&e.fs).read(e.live);
    EXPECT_TRUE(qv::equal(*r.table("DovraneSuiteDB"), parse_value("{ a = { z = 3 }, b = 2 }")));
  }
  {
    // replace_table takes the value whole.
    Env e(old_table);
    auto w = e.writer();
    ASSERT_EQ(w.replace_table(e.file, "DovraneSuiteDB", parse_value("{ c = 1 }")).status, WriteStatus::ok);
    EXPECT_EQ(e.read_live(), qv::serialize_assignment("DovraneSuiteDB", parse_value("{ c = 1 }")) + "\n");
  }
  {
    // An edit sees the present value.
    Env e(old_table);
    auto w = e.writer();
    qv::WriteResult r = w.edit_table(e.file, "DovraneSuiteDB", [](const qv::Value& v) -> std::optional<qv::Value> {
      qv::Table t = v.as_table();
      t.set(qv::Value("b"), qv::Value(t.find("b")->as_number() + 1));
      return qv::table_value(std::move(t));
    });
    ASSERT_EQ(r.status, WriteStatus::ok);
    qv::ReadResult back = qv::SavedVarsReader(&e.fs).read(e.live);
    EXPECT_EQ(back.table("DovraneSuiteDB")->as_table().find("b")->as_number(), 3);
  }
}

// Merging into a table in the game's own layout rewrites it exactly as the
// serializer writes the merged value, whether the old entries are built or
// written out as they are read; the rest of the file stays byte for byte.
TEST(SavedVarsWriter, MergeIntoTheGamesLayoutGivesTheSerializersBytes) {
  const std::string head = "-- head\nDovraneSuiteAuctionDB = { 1 }\n";
  const std::string tail = "\n-- tail\nDovraneSuiteReportsDB = {\n\t[\"r\"] = 1,\n}\n";
  const std::string game_layout =
      "DovraneSuiteDB = {\n\t[\"profileKeys\"] = {\n\t\t[\"Élodie - Firemaw\"] = \"Default\",\n\t},\n"
      "\t[\"scans\"] = {\n\t\t\"1,2,3;4,5,6\", -- [1]\n\t\t\"7,\\\"8\\\"\", -- [2]\n\t},\n"
      "\t[\"ratio\"] = 1e-07,\n\t[\"played\"] = 123456.78901234567,\n\t[\"gone\"] = nil,\n"
      "\t[\"chars\"] = {\n\t\t[\"A\"] = {\n\t\t\t[\"level\"] = 60,\n\t\t\t[\"bags\"] = {},\n\t\t},\n\t},\n"
      "\t[7] = true,\n} ;";  // the ";" belongs to the assignment
  struct Case {
    const char* what;
    std::string table;  // the old assignment
    const char* value;
    const char* key = nullptr;  // write_table_setting_key with this key
  };
  const Case cases[] = {
      {"a new key", game_layout, "{ n = 1 }"},
      {"keys merged deep", game_layout,
       "{ chars = { A = { level = 61 }, B = { level = 1 } }, scans = 5, [7.0] = false }"},
      {"a key taken whole", game_layout, "{ chars = { B = 1 }, profileKeys = { x = 'y' } }", "chars"},
      {"a repeated key in the old table", "DovraneSuiteDB = { a = { 1, [1] = 2 }, b = 1, b = 2 }", "{ c = 1 }"},
      {"an old value that is no table", "DovraneSuiteDB = 5", "{ c = 1 }"},
      {"an empty old table", "DovraneSuiteDB = { }", "{ c = { } }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e(head + c.table + tail);
    auto w = e.writer();
    const qv::WriteResult r = expect_serialized_merge(w, e.file, e.live, head, c.table, tail, c.value, c.key);
    if (r.status != WriteStatus::ok) continue;
    EXPECT_EQ(kivtest::TempDir::read(e.copy_in(r.backup)), head + c.table + tail);
  }
}

// The real file system, with the parts of a new file and the temporary files
// written whole counted, and a write of one part or every sync of them
// failing on request.
class PartsFs final : public qv::IFileSystem {
 public:
  bool is_dir(const std::string& p) const override { return real_.is_dir(p); }
  bool is_file(const std::string& p) const override { return real_.is_file(p); }
  bool exists(const std::string& p) const override { return real_.exists(p); }
  std::optional<std::vector<std::string>> list(const std::string& p) const override { return real_.list(p); }
  std::optional<qv::FileStat> stat(const std::string& p) const override { return real_.stat(p); }
  bool read(const std::string& p, std::string& out) const override { return real_.read(p, out); }
  bool read_limited(const std::string& p, std::string& out, std::size_t max) const override {
    return real_.read_limited(p, out, max);
  }
  bool write(const std::string& p, const void* d, std::size_t n) const override {
    if (p.ends_with(".qv-new")) ++whole;
    return real_.write(p, d, n);
  }
  bool rename(const std::string& from, const std::string& to) const override { return real_.rename(from, to); }
  bool remove(const std::string& p) const override { return real_.remove(p); }
  bool remove_all(const std::string& p) const override { return real_.remove_all(p); }
  bool make_dirs(const std::string& p) const override { return real_.make_dirs(p); }
  bool start_parts(const std::string& p, qv::FileHandle& out) const override {
    ++started;
    return real_.start_parts(p, out);
  }
  bool write_part(const qv::FileHandle& f, const void* d, std::size_t n) const override {
    if (++parts == fail_part) return false;
    return real_.write_part(f, d, n);
  }
  bool sync_parts(const qv::FileHandle& f) const override {
    ++syncs;
    return !fail_syncs && real_.sync_parts(f);
  }
  bool finish_parts(qv::FileHandle& f) const override { return real_.finish_parts(f); }

  int fail_part = 0;  // 1-based; 0: none fails
  bool fail_syncs = false;
  mutable std::atomic<int> started{0};
  mutable std::atomic<int> parts{0};
  mutable std::atomic<int> syncs{0};
  mutable std::atomic<int> whole{0};  // temporary files written whole

 private:
  qv::RealFileSystem real_;
};

// DovraneSuiteDB of about `bytes` in the game's layout: records that each
// hold a nil field first, an empty table, a listed part and a table of nils
// under a long key (much of what is written is then in front of a field
// that is taken back), between a first and a last small field.
std::string large_saved_table(std::size_t bytes) {
  std::string t = "DovraneSuiteDB = {\n\t[\"profileKeys\"] = {\n\t\t[\"A - B\"] = \"Default\",\n\t},\n";
  t += "\t[\"chars\"] = {\n";
  for (int i = 0; t.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    t += "\t\t[\"Name" + n + " - Realm\"] = {\n\t\t\t[\"gone\"] = nil,\n\t\t\t[\"bags\"] = {},\n";
    t += "\t\t\t[\"level\"] = " + std::to_string(i % 60 + 1) + ",\n\t\t\t[\"list\"] = {\n";
    t += "\t\t\t\t\"a" + n + "\", -- [1]\n\t\t\t\t\"b\", -- [2]\n\t\t\t},\n";
    t += "\t\t\t[\"" + std::string(150, 'z') + "\"] = {\n\t\t\t\t[\"x\"] = nil,\n\t\t\t},\n\t\t},\n";
  }
  return t + "\t},\n\t[\"last\"] = 1,\n}";
}

// One large saved file in a game version folder, written through PartsFs.
struct LargeEnv {
  kivtest::TempDir t;
  qv::SavedVarsFile file;
  std::string live;
  std::string old_text;
  PartsFs fs;
  kivtest::FixedClock clock{kStamp};
  kivtest::ScriptedProcess wow;

  // `game`: the game's answers, in turn (see ScriptedProcess).
  explicit LargeEnv(const std::string& text, std::vector<bool> game = {false}) : old_text(text), wow(std::move(game)) {
    const std::string version = GameFixture::under(t.path()).add_forever();
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
    live = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", text);
  }
  qv::SavedVarsWriter writer() { return qv::SavedVarsWriter(fs, wow, clock, t.sub("backups"), 5); }
  // Nothing but the saved file is left in its folder.
  void expect_no_leftover() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(live).parent_path()))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"DovraneSuite.lua"});
  }
};

// A large merged file is written to its temporary file while it is made:
// the bytes must be the serializer's wherever the merge puts its entries,
// and where the written reading hands back to the built one.
TEST(SavedVarsWriter, ALargeMergeWrittenWhileItIsMadeGivesTheSerializersBytes) {
  const std::string head = "-- head\nDovraneSuiteAuctionDB = { 1 }\n";
  const std::string tail = "\n-- tail\nDovraneSuiteReportsDB = {\n\t[\"r\"] = 1,\n}\n";
  const std::string table = large_saved_table(std::size_t(6) << 20);
  std::string repeated = table;  // the last key twice: the written reading hands back
  repeated.insert(repeated.size() - 1, "\t[\"last\"] = 2,\n");
  const struct {
    const char* what;
    const std::string& table;
    const char* value;
    const char* key;
    bool streamed;  // most of the file written while it is made
    int whole;      // written whole, once, after all
  } cases[] = {
      {"a new key", table, "{ n = 1 }", nullptr, true, 0},
      {"the first key merged", table, "{ profileKeys = { x = 'y' } }", nullptr, false, 0},
      {"the last key changed", table, "{ last = 2 }", nullptr, true, 0},
      {"a key taken whole", table, "{ chars = { B = 1 } }", "chars", false, 0},
      {"a key repeated in the old table", repeated, "{ n = 1 }", nullptr, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LargeEnv e(head + c.table + tail);
    auto w = e.writer();
    const qv::WriteResult r = expect_serialized_merge(w, e.file, e.live, head, c.table, tail, c.value, c.key);
    if (r.status != WriteStatus::ok) continue;
    EXPECT_TRUE(kivtest::TempDir::read(qv::SavedVarsWriter::backup_file_in(r.backup, e.file)) == e.old_text);
    EXPECT_EQ(e.fs.started.load(), 1);
    if (c.streamed) {
      EXPECT_GT(e.fs.parts.load(), 4);
    }
    EXPECT_EQ(e.fs.whole.load(), c.whole);
    e.expect_no_leftover();
  }
}

// Parts that fail to be written or synced cost only the time: the file is
// written whole. A write that ends early leaves no temporary file. (The
// table is large enough for its parts to be synced on the way.)
TEST(SavedVarsWriter, ALargeMergeWhosePartsFailLosesNothing) {
  const std::string table = large_saved_table(std::size_t(12) << 20);
  const qv::Value value = parse_value("{ n = 1 }");
  const std::string want = qv::serialize_assignment(
      "DovraneSuiteDB", merged_by_the_rules(parse_value(table.substr(table.find('=') + 1)), value));
  std::string broken = table;  // refused by the reader near its end
  broken.insert(broken.size() - 1, "\t[\"bad\"] = ,\n");
  const struct {
    const char* what;
    const std::string& text;
    std::function<void(PartsFs&)> setup;
    std::vector<bool> game;
    WriteStatus status;
  } cases[] = {
      {"a part not written", table, [](PartsFs& fs) { fs.fail_part = 3; }, {false}, WriteStatus::ok},
      {"the syncs failing", table, [](PartsFs& fs) { fs.fail_syncs = true; }, {false}, WriteStatus::ok},
      {"the game started meanwhile", table, nullptr, {false, true}, WriteStatus::wow_started},
      {"the old file refused late", broken, nullptr, {false}, WriteStatus::file_not_readable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LargeEnv e(c.text, c.game);
    if (c.setup) c.setup(e.fs);
    auto w = e.writer();
    const qv::WriteResult r = w.write_table(e.file, "DovraneSuiteDB", value);
    EXPECT_EQ(r.status, c.status) << r.message;
    EXPECT_TRUE(kivtest::TempDir::read(e.live) == (c.status == WriteStatus::ok ? want : c.text));
    EXPECT_EQ(e.fs.started.load(), 1);
    if (c.setup) {
      EXPECT_EQ(e.fs.whole.load(), 1);  // written again, whole
    }
    if (e.fs.fail_syncs) {
      EXPECT_GT(e.fs.syncs.load(), 0);
    }
    e.expect_no_leftover();
  }
}

TEST(SavedVarsWriter, BackupNamesAndNumbers) {
  Env e;
  auto w = e.writer(100);
  auto write = [&](int n) {
    return w.write_table(e.file, "DovraneSuiteDB", parse_value("{ n = " + std::to_string(n) + " }"));
  };
  const std::string s = std::string("sv-") + kStamp;
  EXPECT_EQ(write(1).backup, e.backups + "/" + s);
  EXPECT_EQ(write(2).backup, e.backups + "/" + s + "_2");
  EXPECT_EQ(write(3).backup, e.backups + "/" + s + "_3");
  EXPECT_EQ(w.list_backups(), (std::vector<std::string>{s, s + "_2", s + "_3"}));

  // Names that do not follow the rule are neither numbered from nor listed.
  for (const std::string& odd : std::vector<std::string>{s + "_", s + "x", s + "_9a", "sv-2024-03-05_14-07-0x",
                                                         "snap-" + std::string(kStamp), s + "_99", s + "_10000000"})
    GameFixture::make_dirs(e.backups + "/" + odd);
  GameFixture::write_file(e.backups + "/" + s + "_50", "a file, not a folder");
  EXPECT_EQ(w.list_backups(), (std::vector<std::string>{s, s + "_2", s + "_3", s + "_99"}));
  EXPECT_EQ(write(4).backup, e.backups + "/" + s + "_100");
  // After the largest number the rule reads, the next name could never be
  // listed again: no backup is made under it, and nothing is changed.
  GameFixture::make_dirs(e.backups + "/" + s + "_1000009");
  const std::string before = e.read_live();
  qv::WriteResult refused = write(5);
  EXPECT_EQ(refused.status, WriteStatus::backup_failed);
  EXPECT_EQ(refused.message, "the backup could not be made; nothing was changed");
  EXPECT_EQ(e.read_live(), before);

  // Each backup holds the file as it was just before that write.
  qv::ReadResult third = qv::SavedVarsReader(&e.fs).read(e.copy_in(e.backups + "/" + s + "_3"));
  EXPECT_EQ(third.table("DovraneSuiteDB")->as_table().find("n")->as_number(), 2);
  EXPECT_EQ(w.first_backups().at(e.live), s);

  // A lone "_0" counts as number 0: the next name has no suffix.
  Env e2;
  GameFixture::make_dirs(e2.backups + "/" + s + "_0");
  auto w2 = e2.writer();
  EXPECT_EQ(w2.write_table(e2.file, "DovraneSuiteDB", parse_value("{}")).backup, e2.backups + "/" + s);
  // Ordered by stamp, then number, then name.
  GameFixture::make_dirs(e2.backups + "/sv-2023-12-31_23-59-59_7");
  GameFixture::make_dirs(e2.backups + "/" + s + "_00");
  EXPECT_EQ(w2.list_backups(), (std::vector<std::string>{"sv-2023-12-31_23-59-59_7", s + "_0", s + "_00", s}));
}

TEST(SavedVarsWriter, PruningSparesFirstAndRestoredFolders) {
  Env e;
  auto w = e.writer(5);
  // Seven older folders of an earlier run.
  for (int i = 1; i <= 7; ++i) {
    std::string name = "sv-2024-01-0" + std::to_string(i) + "_10-00-00";
    GameFixture::write_file(e.copy_in(e.backups + "/" + name),
                            "DovraneSuiteDB = { old = " + std::to_string(i) + " }\n");
  }
  GameFixture::make_dirs(e.backups + "/snap-2024-01-01_10-00-00");  // never pruned here

  ASSERT_EQ(w.write_table(e.file, "DovraneSuiteDB", parse_value("{ n = 1 }")).status, WriteStatus::ok);
  // The new folder is the first backup of this file: spared, not counted.
  const std::string first = std::string("sv-") + kStamp;
  EXPECT_EQ(w.list_backups(),
            (std::vector<std::string>{"sv-2024-01-03_10-00-00", "sv-2024-01-04_10-00-00", "sv-2024-01-05_10-00-00",
                                      "sv-2024-01-06_10-00-00", "sv-2024-01-07_10-00-00", first}));
  EXPECT_TRUE(std::filesystem::is_directory(e.backups + "/snap-2024-01-01_10-00-00"));

  // Restoring from the oldest copy spares that folder in this call's pruning,
  // so the next oldest goes.
  GameFixture::make_dirs(e.backups + "/sv-2024-01-08_10-00-00");
  e.clock.set("2024-03-06_08-00-00");
  qv::WriteResult r = w.restore_table(e.file, "DovraneSuiteDB", e.copy_in(e.backups + "/sv-2024-01-03_10-00-00"));
  ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
  EXPECT_EQ(e.read_live().find("DovraneSuiteDB = { old = 3 }\n"), kLive.find("DovraneSuiteDB"));
  EXPECT_EQ(w.list_backups(), (std::vector<std::string>{"sv-2024-01-03_10-00-00", "sv-2024-01-05_10-00-00",
                                                        "sv-2024-01-06_10-00-00", "sv-2024-01-07_10-00-00",
                                                        "sv-2024-01-08_10-00-00", first, "sv-2024-03-06_08-00-00"}));

  // Another writer (a new run) has no first backups: plain count of five.
  qv::SavedVarsWriter later(e.fs, *e.wow, e.clock, e.backups, 5);
  later.prune_backups("");
  EXPECT_EQ(w.list_backups().size(), 5u);
  EXPECT_EQ(w.list_backups().front(), "sv-2024-01-06_10-00-00");
  // Nothing of the removals is left under another name.
  for (const auto& name : kivtest::names_in(e.backups)) EXPECT_EQ(name.find(".removing"), std::string::npos) << name;
}

TEST(SavedVarsWriter, UnfinishedFoldersAreNeverListed) {
  Env e;
  auto w = e.writer();
  // A crash while a backup was made, and one while a folder was removed.
  const std::string s = std::string("sv-") + kStamp;
  GameFixture::write_file(e.copy_in(e.backups + "/" + s + ".making"), "DovraneSuiteDB = {");
  GameFixture::make_dirs(e.backups + "/sv-2024-01-01_00-00-00.removing");
  EXPECT_TRUE(w.list_backups().empty());
  // The stale folder of the same name is replaced by a whole one.
  qv::WriteResult r = w.write_table(e.file, "DovraneSuiteDB", parse_value("{}"));
  ASSERT_EQ(r.status, WriteStatus::ok);
  EXPECT_EQ(r.backup, e.backups + "/" + s);
  EXPECT_EQ(kivtest::TempDir::read(e.copy_in(r.backup)), kLive);
  EXPECT_FALSE(std::filesystem::exists(e.backups + "/" + s + ".making"));

  // The finished folder appears in one rename; when it fails nothing is left.
  Env e2;
  e2.fs.fail(FsOp::Rename, 1, ".making");
  auto w2 = e2.writer();
  r = w2.write_table(e2.file, "DovraneSuiteDB", parse_value("{}"));
  EXPECT_EQ(r.status, WriteStatus::backup_failed);
  EXPECT_TRUE(kivtest::names_in(e2.backups).empty());
  EXPECT_TRUE(w2.first_backups().empty());
}

TEST(SavedVarsWriter, PutBack) {
  Env e;
  auto w = e.writer();
  std::string error = "unchanged";
  EXPECT_TRUE(w.put_back(e.live, std::string("old\n"), error));
  EXPECT_EQ(e.read_live(), "old\n");
  EXPECT_EQ(error, "unchanged");
  EXPECT_TRUE(w.put_back(e.live, std::nullopt, error));
  EXPECT_FALSE(std::filesystem::exists(e.live));
  EXPECT_TRUE(w.put_back(e.live, std::nullopt, error));  // nothing there: fine

  GameFixture::write_file(e.live, "new\n");
  e.fs.fail(FsOp::Remove, 1, "DovraneSuite.lua");
  EXPECT_FALSE(w.put_back(e.live, std::nullopt, error));
  EXPECT_EQ(error, "the new file could not be removed");

  e.fs.fail(FsOp::Write, 1, ".qv-restore");
  EXPECT_FALSE(w.put_back(e.live, std::string("old\n"), error));
  EXPECT_EQ(error, "the old file could not be written back");
  EXPECT_EQ(e.read_live(), "new\n");
  EXPECT_FALSE(std::filesystem::exists(e.live + ".qv-restore"));
}

TEST(SavedVarsWriter, CharacterAndEarlierNameFiles) {
  kivtest::TempDir t;
  std::string version = GameFixture::under(t.path()).add_classic_era();
  kivtest::SavedVarsSetup setup;
  setup.old_name = true;
  setup.layout = kivtest::SavedLayout::Unindented;
  GameFixture::add_saved_vars(version, setup);
  qv::RealFileSystem fs;
  kivtest::FixedClock clock;
  kivtest::ScriptedProcess wow;
  qv::SavedVarsWriter w(fs, wow, clock, t.sub("backups"));
  auto files = qv::list_saved_vars(fs, {qv::Flavor::ClassicEra, version});
  ASSERT_EQ(files.size(), 4u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.path());
    const std::string table = qv::allowed_tables(f)[0];
    const std::string before = kivtest::TempDir::read(f.path());
    qv::ReadResult old = qv::SavedVarsReader(&fs).read(f.path());
    qv::WriteResult r = w.write_table(f, table, parse_value("{ kivFirstRun = 1 }"));
    ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
    EXPECT_EQ(kivtest::TempDir::read(qv::SavedVarsWriter::backup_file_in(r.backup, f)), before);
    qv::ReadResult now = qv::SavedVarsReader(&fs).read(f.path());
    // Everything before the table is kept byte for byte.
    const auto* a = old.parsed->find(table);
    EXPECT_EQ(now.text.substr(0, a->begin), before.substr(0, a->begin));
    EXPECT_EQ(now.table(table)->as_table().find("kivFirstRun")->as_number(), 1);
    EXPECT_TRUE(qv::equal(*now.table(table)->as_table().find("items"), *old.table(table)->as_table().find("items")));
  }
  // Four files, four first backups, all spared.
  EXPECT_EQ(w.first_backups().size(), 4u);
  EXPECT_EQ(w.list_backups().size(), 4u);
}

}  // namespace

namespace {

// What a link or a mode at the live file or a temporary name does to a write.
TEST(SavedVarsWriter, LinksAndModes) {
  const qv::Value v = parse_value("{ x = 9 }");
  struct Case {
    const char* what;
    std::function<void(Env&, const std::string& victim)> rig;
    std::function<void(Env&, const std::string& victim, const std::string& before)> check;
  };
  const Case cases[] = {
      {"a planted .qv-new link leaves its target untouched",
       [](Env& e, const std::string& victim) { std::filesystem::create_symlink(victim, e.live + ".qv-new"); },
       [](Env& e, const std::string& victim, const std::string&) {
         EXPECT_EQ(kivtest::TempDir::read(victim), "secret\n");
         EXPECT_FALSE(std::filesystem::is_symlink(e.live));
         EXPECT_NE(e.read_live().find("] = 9,"), std::string::npos);
         EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(e.live + ".qv-new")));
       }},
      {"a leftover .qv-new file is replaced",
       [](Env& e, const std::string&) { kivtest::GameFixture::write_file(e.live + ".qv-new", "half"); },
       [](Env& e, const std::string&, const std::string&) {
         EXPECT_NE(e.read_live().find("] = 9,"), std::string::npos);
         EXPECT_FALSE(std::filesystem::exists(e.live + ".qv-new"));
       }},
      {"a linked saved file keeps its link and its target gets the new text",
       [](Env& e, const std::string&) {
         const std::string synced = e.t.sub("synced.lua");
         std::filesystem::rename(e.live, synced);
         std::filesystem::create_symlink(synced, e.live);
       },
       [](Env& e, const std::string&, const std::string&) {
         EXPECT_TRUE(std::filesystem::is_symlink(e.live));
         EXPECT_NE(kivtest::TempDir::read(e.t.sub("synced.lua")).find("] = 9,"), std::string::npos);
       }},
      {"a read-only file stays read-only",
       [](Env& e, const std::string&) {
         std::filesystem::permissions(e.live, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
       },
       [](Env& e, const std::string&, const std::string&) {
         EXPECT_EQ(std::filesystem::status(e.live).permissions() & std::filesystem::perms::all,
                   std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                       std::filesystem::perms::others_read);
         EXPECT_NE(e.read_live().find("] = 9,"), std::string::npos);
       }},
      {"a 0640 file stays 0640",
       [](Env& e, const std::string&) {
         std::filesystem::permissions(e.live, static_cast<std::filesystem::perms>(0640));
       },
       [](Env& e, const std::string&, const std::string&) {
         EXPECT_EQ(std::filesystem::status(e.live).permissions() & std::filesystem::perms::all,
                   static_cast<std::filesystem::perms>(0640));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e;
    const std::string victim = e.t.sub("victim.txt");
    kivtest::GameFixture::write_file(victim, "secret\n");
    c.rig(e, victim);
    const std::string before = e.read_live();
    auto w = e.writer();
    qv::WriteResult r = w.write_table(e.file, "DovraneSuiteDB", v);
    EXPECT_EQ(r.status, WriteStatus::ok) << r.message;
    c.check(e, victim, before);
  }
}

// Our reading of a file beside lua5.1's, in one canonical form each.
std::string our_reading(const std::string& path) {
  qv::RealFileSystem fs;
  const qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
  EXPECT_EQ(r.status, qv::ReadStatus::ok) << r.message;
  return r.parsed ? luatest::our_dump(*r.parsed) : std::string();
}

// Where a value meets another of the same key, the file reads (before and
// after a write) as lua5.1 reads it: -0 is the key 0, and a listed field
// overrules a bracketed key of its number given after it in its group.
TEST(SavedVarsWriter, KeysThatMeetReadAndWriteAsLua51LeavesThem) {
  if (!luatest::have_lua()) GTEST_SKIP() << luatest::kLua << " is not installed";
  const struct {
    const char* what;
    std::string live;
    std::string merged;
    std::function<void(const qv::Table&)> check;
  } cases[] = {
      {"a merge into [0] beside [-0]", "DovraneSuiteDB = {\n\t[0] = \"a\",\n\t[-0] = \"b\",\n}\n", "{ [0] = 'new' }",
       [](const qv::Table& t) {
         EXPECT_EQ(t.size(), 1u);
         ASSERT_NE(t.find(0.0), nullptr);
         EXPECT_EQ(t.find(0.0)->as_string(), "new");
       }},
      {"a listed field and its key after it", "DovraneSuiteDB = { \"pos\", [1] = \"explicit\" }\n", "{ b = 3 }",
       [](const qv::Table& t) {
         ASSERT_NE(t.find(1.0), nullptr);
         EXPECT_EQ(t.find(1.0)->as_string(), "pos");
       }},
      {"a listed nil and its key after it", "DovraneSuiteDB = { nil, [1] = \"x\", k = 1 }\n", "{ b = 3 }",
       [](const qv::Table& t) { EXPECT_EQ(t.find(1.0), nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e(c.live);
    kivtest::TempDir dir;
    EXPECT_EQ(our_reading(e.live), luatest::lua_dump(dir, e.live)) << "as read before";
    auto w = e.writer();
    const qv::WriteResult r = w.write_table(e.file, "DovraneSuiteDB", parse_value(c.merged));
    ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
    EXPECT_EQ(our_reading(e.live), luatest::lua_dump(dir, e.live)) << "as written";
    const qv::ReadResult now = qv::SavedVarsReader(&e.fs).read(e.live);
    ASSERT_NE(now.table("DovraneSuiteDB"), nullptr);
    c.check(now.table("DovraneSuiteDB")->as_table());
  }
}

// A table text that reads as nil would drop the whole table: refused, as is
// a value that is nil. lua5.1 finds no table in such a text either.
TEST(SavedVarsWriter, ATableTextThatReadsAsNilIsRefused) {
  const std::string message = "the new text gives DovraneSuiteDB no value (it reads as nil); nothing was changed";
  kivtest::TempDir dir;
  for (const char* value : {"nil", "-inf", "nan", "--[[ nothing ]] nil ;"}) {
    SCOPED_TRACE(value);
    Env e;
    auto w = e.writer();
    const std::string text = std::string("DovraneSuiteDB = ") + value;
    const qv::WriteResult r = w.write_table_text(e.file, "DovraneSuiteDB", text);
    EXPECT_EQ(r.status, WriteStatus::bad_value);
    EXPECT_EQ(r.refusal, qv::WriteRefusal::NoValue);
    EXPECT_EQ(r.message, message);
    if (luatest::have_lua()) {
      EXPECT_EQ(luatest::lua_load(dir, dir.write("nil.lua", text + "\n")).text.find("DovraneSuiteDB t"),
                std::string::npos);
    }
    EXPECT_EQ(e.read_live(), kLive);
    EXPECT_FALSE(std::filesystem::exists(e.backups));
  }
  Env e;
  auto w = e.writer();
  EXPECT_EQ(w.replace_table(e.file, "DovraneSuiteDB", qv::Value()).message, message);
  // Other plain values stay writable.
  EXPECT_EQ(w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = false").status, WriteStatus::ok);
  EXPECT_EQ(w.write_table_text(e.file, "DovraneSuiteDB", "DovraneSuiteDB = -0").status, WriteStatus::ok);
}

// Tables as serialize_assignment writes them, `tables` deep, the innermost
// holding `leaf` (or nothing).
qv::Value nested_value(int tables, const std::string& leaf) {
  qv::Value v = parse_value(leaf.empty() ? "{}" : "{ " + leaf + " }");
  for (int i = 1; i < tables; ++i) {
    qv::Table t;
    t.set(qv::Value(std::string("a")), v);
    v = qv::table_value(std::move(t));
  }
  return v;
}

// The writer refuses exactly what lua5.1 cannot load: a value inside 196
// tables loads and one inside 197 does not; a negative number (its "-" is one
// more level) loads inside 195 tables and not inside 196.
TEST(SavedVarsWriter, TablesNestedDeeperThanTheGameReadsAreRefused) {
  const std::string message =
      "the new text nests tables deeper than the game can read (a value may lie at most 196 tables deep, a negative "
      "number 195); nothing was changed";
  const struct {
    int tables;
    const char* leaf;
    bool loads;
  } cases[] = {
      {197, "", true},         {198, "", false},         {196, "[1] = 1", true},     {197, "[1] = 1", false},
      {196, "s = 'x'", true},  {197, "s = 'x'", false},  {195, "[1] = -1", true},    {196, "[1] = -1", false},
      {195, "[-1] = 1", true}, {196, "[-1] = 1", false}, {196, "[1] = 1e+17", true}, {196, "[1] = -1e+17", false},
  };
  const bool lua = luatest::have_lua();
  kivtest::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.tables) + " tables, " + c.leaf);
    const std::string text = qv::serialize_assignment("DovraneSuiteDB", nested_value(c.tables, c.leaf));
    if (lua) {
      EXPECT_EQ(luatest::lua_loads(dir, dir.write("nested.lua", text + "\n")), c.loads) << "lua5.1";
    }
    Env e;
    auto w = e.writer();
    const qv::WriteResult r = w.write_table_text(e.file, "DovraneSuiteDB", text);
    if (c.loads) {
      EXPECT_EQ(r.status, WriteStatus::ok) << r.message;
      if (lua) {
        EXPECT_TRUE(luatest::lua_loads(dir, e.live));
      }
    } else {
      EXPECT_EQ(r.status, WriteStatus::bad_value);
      EXPECT_EQ(r.refusal, qv::WriteRefusal::Depth);
      EXPECT_EQ(r.message, message);
      EXPECT_EQ(e.read_live(), kLive);
    }
  }
}

// A write never turns a file lua5.1 loads into one it refuses. An untouched
// 1e999 stays an infinity; where the file holds more than 255 different
// constants, how deep a value may lie depends on which keys came first, and a
// write that would push the file past lua5.1's limits is refused with the
// file untouched.
TEST(SavedVarsWriter, WhatLua51LoadsStaysLoadable) {
  std::string many = "DovraneSuiteAuctionDB = {\n";
  for (int i = 0; i < 300; ++i) many += "\t\"p" + std::to_string(i) + "\", -- [" + std::to_string(i + 1) + "]\n";
  many += "}\n";
  std::string chain = "1";
  for (int i = 0; i < 150; ++i) chain = "{\n[\"a\"] = " + chain + ",\n}";
  // "a" is among the first constants only while DovraneSuiteDB holds it.
  const std::string deep = "DovraneSuiteDB = {\n\t[\"a\"] = 1,\n}\n" + many + "DovraneSuiteReportsDB = " + chain + "\n";
  std::string crowded = "DovraneSuiteDB = {}\nDovraneSuiteAuctionDB = {\n";
  for (int i = 0; i < 262140; ++i) crowded += "\"s" + std::to_string(i) + "\",\n";
  crowded += "}\n";
  std::string over = crowded;  // lua5.1 refuses it already
  over.insert(over.size() - 2, "\"t1\",\n\"t2\",\n\"t3\",\n");
  const struct {
    const char* what;
    std::string live;
    bool replace;
    std::string value;
    qv::WriteRefusal refusal;  // None: written
  } cases[] = {
      {"1e999 untouched", "DovraneSuiteDB = {\n\t[\"big\"] = 1e999,\n\t[\"low\"] = -1e999,\n}\n", false, "{ b = 3 }",
       qv::WriteRefusal::None},
      {"the early key kept", deep, false, "{ b = 3 }", qv::WriteRefusal::None},
      {"the early key dropped", deep, true, "{ b = 3 }", qv::WriteRefusal::Registers},
      {"constants to spare", crowded, false, "{ x = 's1' }", qv::WriteRefusal::None},
      {"constants run out", crowded, false, "{ x = 'new1', y = 'new2' }", qv::WriteRefusal::Constants},
      {"past the limit already", over, false, "{ x = 'new1', y = 'new2' }", qv::WriteRefusal::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e(c.live);
    kivtest::TempDir dir;
    const bool lua = luatest::have_lua();
    const bool loaded = c.live != over;
    if (lua) {
      ASSERT_EQ(luatest::lua_loads(dir, e.live), loaded) << "how lua5.1 loads the live file to begin with";
    }
    auto w = e.writer();
    const qv::Value v = parse_value(c.value);
    const qv::WriteResult r =
        c.replace ? w.replace_table(e.file, "DovraneSuiteDB", v) : w.write_table(e.file, "DovraneSuiteDB", v);
    if (c.refusal != qv::WriteRefusal::None) {
      EXPECT_EQ(r.status, WriteStatus::bad_value);
      EXPECT_EQ(r.refusal, c.refusal) << r.message;
      EXPECT_EQ(r.message, qv::write_refusal_words(c.refusal));
      EXPECT_EQ(r.message.rfind("the game could not load the new file: ", 0), 0u) << r.message;
      EXPECT_EQ(e.read_live(), c.live);
      continue;
    }
    ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
    if (lua && loaded) {
      EXPECT_TRUE(luatest::lua_loads(dir, e.live));
    }
  }
  Env e("DovraneSuiteDB = {\n\t[\"big\"] = 1e999,\n}\n");
  auto w = e.writer();
  ASSERT_EQ(w.write_table(e.file, "DovraneSuiteDB", parse_value("{ b = 3 }")).status, WriteStatus::ok);
  const qv::ReadResult back = qv::SavedVarsReader(&e.fs).read(e.live);
  ASSERT_NE(back.table("DovraneSuiteDB"), nullptr) << e.read_live();
  const qv::Value* big = back.table("DovraneSuiteDB")->as_table().find("big");
  ASSERT_NE(big, nullptr) << e.read_live();
  EXPECT_EQ(big->as_number(), std::numeric_limits<double>::infinity());
  if (luatest::have_lua()) {
    kivtest::TempDir dir;
    EXPECT_NE(luatest::lua_dump(dir, e.live).find("inf"), std::string::npos);
  }
}

// The game writes a list's items without their keys; serialize_assignment
// writes each key, which the reader counts as a value of its own and for
// which lua5.1, past its first 256 constants, takes a register at each level.
// A table refused for the values or the registers alone is written with its
// lists as the game writes them where that fits: lua5.1 loads the new file
// and it holds the intended table. Where it does not fit either, the refusal
// counts the file as it would be.
TEST(SavedVarsWriter, ListsAreWrittenAsTheGameWritesThemWhereTheirKeysWouldNotFit) {
  // A list as the game writes it, or without the comments (to stay within
  // the size the reader reads).
  auto list = [](const std::string& name, int n, bool comments = true) {
    std::string s = name + " = {\n";
    for (int i = 0; i < n; ++i)
      s += "\t" + std::to_string(i % 1000) + (comments ? ", -- [" + std::to_string(i + 1) + "]\n" : ",\n");
    return s + "}\n";
  };
  std::string many = "DovraneSuiteAuctionDB = {\n";  // 300 constants before the chains
  for (int i = 0; i < 300; ++i) many += "\t\"p" + std::to_string(i) + "\", -- [" + std::to_string(i + 1) + "]\n";
  many += "}\n";
  // `depth` tables nested by position (or under the key `key`) in the
  // game's layout, the innermost holding 1.
  auto chain = [](int depth, const std::string& key = "") {
    std::string s = "1";
    for (int d = depth; d > 0; --d) s = "{\n" + std::string(d, '\t') + key + s + ",\n" + std::string(d - 1, '\t') + "}";
    return s;
  };
  const qv::Value add = parse_value("{ b = 3 }");
  enum class How { Merge, Replace, Edit };
  const struct {
    const char* what;
    std::string live;
    How how;
    std::string value;         // Merge: merged in; Replace: the new table
    qv::WriteRefusal refusal;  // None: written
    std::string message = "";
  } cases[] = {
      {"a key added to the second of two long lists",
       list("DovraneSuiteAuctionDB", 900000) + list("DovraneSuiteDB", 600000), How::Merge, "{ k = 1 }",
       qv::WriteRefusal::None},
      {"past 255 constants, 124 tables by position", many + "DovraneSuiteDB = " + chain(124) + "\n", How::Merge,
       "{ b = 3 }", qv::WriteRefusal::None},
      {"150 tables", many + "DovraneSuiteDB = " + chain(150) + "\n", How::Merge, "{ b = 3 }", qv::WriteRefusal::None},
      {"195 tables", many + "DovraneSuiteDB = " + chain(195) + "\n", How::Merge, "{ b = 3 }", qv::WriteRefusal::None},
      {"150 tables replaced", many + "DovraneSuiteDB = {}\n", How::Replace, chain(150), qv::WriteRefusal::None},
      {"150 tables edited", many + "DovraneSuiteDB = " + chain(150) + "\n", How::Edit, "", qv::WriteRefusal::None},
      {"150 tables by a key for 150 by position", many + "DovraneSuiteDB = " + chain(150) + "\n", How::Replace,
       chain(150, "[\"a\"] = "), qv::WriteRefusal::Registers},
      {"two long lists too many even as lists",
       list("DovraneSuiteAuctionDB", 1000000, false) + list("DovraneSuiteDB", 999998, false), How::Merge, "{ k = 1 }",
       qv::WriteRefusal::Values,
       "the new file would hold too many values to read back: 2000002 values, 2 more than the 2000000 a saved file "
       "may hold; nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e(c.live);
    auto w = e.writer();
    // The file as meant: the old one with the table merged, replaced or edited.
    qv::ParseLimits roomy;
    roomy.max_values = std::numeric_limits<std::uint64_t>::max();
    qv::ParsedFile meant = *qv::parse_saved_variables(c.live, roomy).file;
    qv::Assignment* table = nullptr;
    for (auto& a : meant.assignments)
      if (a.name == "DovraneSuiteDB") table = &a;
    ASSERT_NE(table, nullptr);
    qv::WriteResult r;
    int edits = 0;
    switch (c.how) {
      case How::Merge:
        table->value = merged_by_the_rules(table->value, parse_value(c.value));
        r = w.write_table(e.file, "DovraneSuiteDB", parse_value(c.value));
        break;
      case How::Replace:
        table->value = parse_value(c.value);
        r = w.replace_table(e.file, "DovraneSuiteDB", table->value);
        break;
      case How::Edit:
        table->value = merged_by_the_rules(table->value, add);
        r = w.edit_table(e.file, "DovraneSuiteDB", [&](const qv::Value& v) -> std::optional<qv::Value> {
          ++edits;
          return merged_by_the_rules(v, add);
        });
        EXPECT_EQ(edits, 1);
        break;
    }
    if (c.refusal != qv::WriteRefusal::None) {
      EXPECT_EQ(r.status, WriteStatus::bad_value);
      EXPECT_EQ(r.refusal, c.refusal) << r.message;
      if (!c.message.empty()) {
        EXPECT_EQ(r.message, c.message);
      }
      EXPECT_TRUE(e.read_live() == c.live);
      EXPECT_FALSE(std::filesystem::exists(e.backups));
      continue;
    }
    ASSERT_EQ(r.status, WriteStatus::ok) << r.message;
    EXPECT_FALSE(r.backup.empty());
    const std::string intended = luatest::our_dump(meant);
    EXPECT_TRUE(our_reading(e.live) == intended) << "read back";
    if (luatest::have_lua()) {
      kivtest::TempDir dir;
      EXPECT_TRUE(luatest::lua_dump(dir, e.live) == intended) << "as lua5.1 loads it";
    }
  }
}

// A write refused after the live file was read makes no backup: no backup
// folder, no backup root, not one byte written under it. Each refusal names
// the limit and by how much the new file goes over it.
TEST(SavedVarsWriter, RefusedWritesMakeNoBackup) {
  std::string deep = "DovraneSuiteDB = { a = ";  // 198 tables: our reader takes them, the game does not
  for (int i = 0; i < 198; i++) deep += "{";
  for (int i = 0; i < 198; i++) deep += "}";
  deep += " }\n";
  // Just under the value limit: 1 value, then twice 1 + 999995 (each table
  // within the entry limit).
  std::string many = "DovraneSuiteDB = {}\n";
  for (const char* name : {"DovraneSuiteAuctionDB", "DovraneSuiteReportsDB"}) {
    many += std::string(name) + " = {";
    for (int i = 0; i < 999995; ++i) many += "1,";
    many += "}\n";
  }
  const qv::Value ten =
      parse_value("{ k1 = 1, k2 = 2, k3 = 3, k4 = 4, k5 = 5, k6 = 6, k7 = 7, k8 = 8, k9 = 9, k10 = 10 }");
  // Just under the size limit: long strings in another table.
  std::string big = "DovraneSuiteDB = {}\nDovraneSuiteAuctionDB = {\n";
  const std::string line = "\t\"" + std::string(1000000, 'x') + "\",\n";
  while (big.size() + line.size() < 33554432 - 1000) big += line;
  big += "\t\"" + std::string(33554432 - 1000 - big.size(), 'y') + "\",\n}\n";
  const qv::Value note = parse_value("{ note = '" + std::string(2000, 'n') + "' }");
  const std::string note_text = qv::serialize_assignment("DovraneSuiteDB", note);
  const std::uint64_t big_new = big.size() - std::string("DovraneSuiteDB = {}").size() + note_text.size();

  const struct {
    const char* what;
    std::string live;
    qv::Value value;
    WriteStatus status;
    qv::WriteRefusal refusal;
    std::string message;  // empty: checked by prefix
  } cases[] = {
      {"live file not plain", "DovraneSuiteDB = {\n", ten, WriteStatus::file_not_readable, qv::WriteRefusal::None, ""},
      {"merged table nested too deep", deep, ten, WriteStatus::bad_value, qv::WriteRefusal::Depth,
       "the new text nests tables deeper than the game can read (a value may lie at most 196 tables deep, a "
       "negative number 195); nothing was changed"},
      {"new file over the value limit", many, ten, WriteStatus::bad_value, qv::WriteRefusal::Values,
       "the new file would hold too many values to read back: 2000013 values, 13 more than the 2000000 a saved file "
       "may hold; nothing was changed"},
      {"new file over the size limit", big, note, WriteStatus::bad_value, qv::WriteRefusal::Size,
       "the new file would be too big to read back: " + std::to_string(big_new) + " bytes, " +
           std::to_string(big_new - 33554432) + " more than the 33554432 a saved file may have; nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Env e(c.live);
    bool touched_backups = false;
    auto mark = [&touched_backups](const std::string&) { touched_backups = true; };
    for (FsOp op : {FsOp::MakeDirs, FsOp::Write, FsOp::CreateNew, FsOp::MakeDirNew})
      e.fs.before(op, 1, mark, "backups");
    auto w = e.writer();
    const qv::WriteResult r = w.write_table(e.file, "DovraneSuiteDB", c.value);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.refusal, c.refusal) << qv::write_refusal_name(r.refusal);
    if (c.message.empty()) {
      EXPECT_EQ(r.message.rfind("the current file was left alone: ", 0), 0u) << r.message;
    } else {
      EXPECT_EQ(r.message, c.message);
    }
    EXPECT_TRUE(r.untouched);
    EXPECT_TRUE(r.backup.empty());
    EXPECT_EQ(e.read_live(), c.live);
    EXPECT_FALSE(touched_backups);
    EXPECT_FALSE(std::filesystem::exists(e.backups));
    EXPECT_TRUE(w.first_backups().empty());
    for (const auto& name : kivtest::names_in(e.version + "/WTF/Account/ACC/SavedVariables"))
      EXPECT_EQ(name, "DovraneSuite.lua") << "left behind";
    // The file left as it was loads in lua5.1 exactly when it reads here,
    // but for the deep table, which reads here and not in lua5.1 (which is
    // why a write of it is refused).
    if (luatest::have_lua()) {
      kivtest::TempDir dir;
      const bool ours = qv::SavedVarsReader(&e.fs).read(e.live).status == qv::ReadStatus::ok;
      EXPECT_EQ(luatest::lua_loads(dir, e.live), ours && c.live != deep);
    }
  }
}

}  // namespace
