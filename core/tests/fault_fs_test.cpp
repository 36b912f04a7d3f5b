// The shared test doubles behave as the tests of later parts expect.
#include "testsupport/fault_fs.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/fixed_clock.h"
#include "testsupport/scripted_process.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::TempDir;

TEST(FaultFs, FailsTheNthMatchingCallOnly) {
  TempDir t;
  FaultFs fs;
  std::string a = t.write("a.lua", "A"), b = t.write("b.lua", "B");
  // The rule counts matching calls only. Of the five reads below, the second, fourth and fifth are
  // of b.lua, so the fourth read fails, while calls() counts all five.
  fs.fail(FsOp::Read, 2, "b.lua", EACCES);
  std::string out;
  EXPECT_TRUE(fs.read(a, out));
  EXPECT_TRUE(fs.read(b, out));
  EXPECT_TRUE(fs.read(a, out));  // not matching: not counted
  // Clearing errno and filling out beforehand shows that the failing read sets the error itself
  // and leaves the caller's string untouched.
  errno = 0;
  out = "kept";
  EXPECT_FALSE(fs.read(b, out));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(fs.read(b, out));  // only the 2nd
  EXPECT_EQ(fs.calls(FsOp::Read), 5);
}

TEST(FaultFs, FailFromOnAndClear) {
  TempDir t;
  FaultFs fs;
  // Unlike fail, this rule keeps failing from the second call on, until clear_rules removes it.
  fs.fail_from(FsOp::MakeDirs, 2);
  EXPECT_TRUE(fs.make_dirs(t.sub("x")));
  EXPECT_FALSE(fs.make_dirs(t.sub("y")));
  EXPECT_FALSE(fs.make_dirs(t.sub("z")));
  EXPECT_FALSE(fs.is_dir(t.sub("z")));
  fs.clear_rules();
  EXPECT_TRUE(fs.make_dirs(t.sub("z")));
}

TEST(FaultFs, ShortWritesAndChangedStat) {
  TempDir t;
  FaultFs fs;
  std::string f = t.sub("f");
  // The first write stores 4 of its 8 bytes and reports failure. The second stores 2 and, because
  // of the last argument, reports success.
  fs.short_write(1, 4).short_write(2, 2, "", true);
  EXPECT_FALSE(fs.write(f, "abcdefgh", 8));
  EXPECT_EQ(TempDir::read(f), "abcd");
  EXPECT_TRUE(fs.write(f, "abcdefgh", 8));  // a write that lied
  EXPECT_EQ(TempDir::read(f), "ab");

  fs.change_stat(2, "f", 5, 3);
  // The three calls run from left to right, so s2 is the altered one; s1 and s3 show the file's
  // real values on either side of it.
  auto s1 = fs.stat(f), s2 = fs.stat(f), s3 = fs.stat(f);
  ASSERT_TRUE(s1 && s2 && s3);
  EXPECT_EQ(s2->mtime, s1->mtime + 5);
  EXPECT_EQ(s2->size, s1->size + 3);
  EXPECT_EQ(s3->mtime, s1->mtime);
}

TEST(FaultFs, RunsAnActionBeforeACall) {
  TempDir t;
  FaultFs fs;
  std::string f = t.write("saved.lua", "old");
  // The action changes the target just before the rename takes place, so the rename replaces that
  // text and "new" remains. Had it run afterwards, "changed meanwhile" would be left.
  fs.before(FsOp::Rename, 1, [&](const std::string&) { t.write("saved.lua", "changed meanwhile"); });
  ASSERT_TRUE(fs.write(f + ".tmp", "new", 3));
  ASSERT_TRUE(fs.rename(f + ".tmp", f));
  EXPECT_EQ(TempDir::read(f), "new");
}

TEST(TestDoubles, ScriptedProcessAndFixedClock) {
  kivtest::ScriptedProcess always(true);
  EXPECT_TRUE(always.running("x"));
  // The argument is the number of false answers given first; from the third call on the answer
  // stays true.
  auto later = kivtest::ScriptedProcess::true_after(2);
  EXPECT_FALSE(later.running(""));
  EXPECT_FALSE(later.running(""));
  EXPECT_TRUE(later.running(""));
  EXPECT_TRUE(later.running(""));
  EXPECT_EQ(later.calls(), 4);
  kivtest::ScriptedProcess script({true, false});
  EXPECT_TRUE(script.running(""));
  EXPECT_FALSE(script.running(""));
  // A call past the end of the two-entry script still gets an answer, here false.
  EXPECT_FALSE(script.running(""));

  kivtest::FixedClock clock;
  EXPECT_EQ(clock.now(), "2024-03-05_14-07-09");
  clock.set("2025-01-02_03-04-05");
  EXPECT_EQ(clock.now(), "2025-01-02_03-04-05");
}

}  // namespace
