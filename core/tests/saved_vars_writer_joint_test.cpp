// The safe writer works out the places of the new file's tables from the two
// texts it has read; where the new table's last value runs into the name
// right behind it, the joined file does not read, and the write is undone
// exactly as when the new file is read whole.
#include <gtest/gtest.h>

#include <string>

#include "core/lua_reader.h"
#include "core/saved_vars_writer.h"
#include "testsupport/fault_fs.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixture_game.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;

struct Case {
  const char* what;
  std::string old_text;
  std::string new_text;  // written with write_table_text
  qv::WriteStatus status;
  std::string live_after;  // empty: the old text
};

TEST(SavedVarsWriterJoint, TheNewFileReadsAsItsParts) {
  const std::vector<Case> cases = {
      {"a table between two", "A={}DovraneSuiteDB={}DovraneSuiteReportsDB={}", "DovraneSuiteDB = { x = 1 }",
       qv::WriteStatus::ok, "A={}DovraneSuiteDB = { x = 1 }DovraneSuiteReportsDB={}"},
      {"a number right before a name", "DovraneSuiteDB={}DovraneSuiteReportsDB={}", "DovraneSuiteDB = 5",
       qv::WriteStatus::verify_failed, ""},
      {"a word right before a name", "DovraneSuiteDB={}DovraneSuiteReportsDB={}", "DovraneSuiteDB = true",
       qv::WriteStatus::verify_failed, ""},
      {"a number before a comment", "DovraneSuiteDB={}--c\nDovraneSuiteReportsDB={}", "DovraneSuiteDB = 5",
       qv::WriteStatus::ok, "DovraneSuiteDB = 5--c\nDovraneSuiteReportsDB={}"},
      {"appended after a line comment", "DovraneSuiteReportsDB={} -- last", "DovraneSuiteDB = 5", qv::WriteStatus::ok,
       "DovraneSuiteReportsDB={} -- last\nDovraneSuiteDB = 5\n"},
      {"a semicolon kept with the old value", "DovraneSuiteDB = {} ; DovraneSuiteReportsDB={}", "DovraneSuiteDB = 7",
       qv::WriteStatus::ok, "DovraneSuiteDB = 7 DovraneSuiteReportsDB={}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::TempDir t;
    const std::string version = GameFixture::under(t.path()).add_forever();
    qv::SavedVarsFile file;
    file.flavor_dir = version;
    file.flavor = qv::Flavor::Forever;
    file.account = "ACC";
    const std::string live = GameFixture::write_account_saved(version, "ACC", "DovraneSuite.lua", c.old_text);
    kivtest::FaultFs fs;
    kivtest::FixedClock clock{"2024-03-05_14-07-09"};
    kivtest::ScriptedProcess wow(false);
    qv::SavedVarsWriter writer(fs, wow, clock, t.sub("backups"), 5);
    const qv::WriteResult r = writer.write_table_text(file, "DovraneSuiteDB", c.new_text);
    EXPECT_EQ(r.status, c.status) << r.message;
    const std::string now = kivtest::TempDir::read(live);
    EXPECT_EQ(now, c.live_after.empty() ? c.old_text : c.live_after);
    // Whatever is on disk reads as the parts it was made of.
    EXPECT_TRUE(qv::parse_saved_variables(now).file);
  }
}

}  // namespace
