// The stable reader of saved files: every status, the size limit, re-reads of
// a file that changes underneath, the assignment texts, and the read that
// keeps the bytes in a view.
#include "core/saved_vars_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tests/lua_test_dump.h"
#include "testsupport/fault_fs.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using qv::ReadStatus;

TEST(SavedVarsReader, DefaultsAreTheStandardSettings) {
  qv::SavedVarsReader r;
  EXPECT_EQ(r.max_bytes, 33554432u);
  EXPECT_EQ(r.tries, 5);
  EXPECT_EQ(r.limits.max_values, 2000000u);
}

TEST(SavedVarsReader, StatusesAndMessages) {
  kivtest::TempDir t;
  FaultFs fs;
  std::string good = t.write("good.lua", "A = 1 ;\nB = {}\n");
  std::string plus = t.write("plus.lua", "x = 1 +\n");
  std::string empty = t.write("empty.lua", "");

  struct Case {
    std::string path;
    ReadStatus status;
    std::string message;
  } cases[] = {
      {t.sub("missing.lua"), ReadStatus::missing, "no such file"},
      {t.path(), ReadStatus::unreadable, "not a plain file or not readable"},
      {good, ReadStatus::ok, ""},
      {empty, ReadStatus::ok, ""},
  };
  for (const auto& c : cases) {
    qv::ReadResult r = qv::SavedVarsReader(&fs).read(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.message, c.message) << c.path;
  }

  qv::ReadResult bad = qv::SavedVarsReader(&fs).read(plus);
  EXPECT_EQ(bad.status, ReadStatus::not_plain);
  EXPECT_NE(bad.message.find(" (at byte "), std::string::npos) << bad.message;
  EXPECT_EQ(bad.message.back(), ')');
  EXPECT_TRUE(bad.text.empty());
  EXPECT_FALSE(bad.parsed);
  EXPECT_EQ(bad.stat.size, 0u);
  EXPECT_EQ(bad.limit, qv::ParseLimit::None);

  // A text over one of the reader's caps names the cap, by both reads.
  qv::SavedVarsReader capped(&fs);
  capped.limits.max_string_bytes = 3;
  const std::string long_string = t.write("long.lua", "A = 'abcd'\n");
  EXPECT_EQ(capped.read(long_string).limit, qv::ParseLimit::StringBytes);
  qv::FileView view;
  EXPECT_EQ(capped.read_keeping_view(long_string, "A", view).limit, qv::ParseLimit::StringBytes);
  EXPECT_EQ(capped.read(good).limit, qv::ParseLimit::None);

  fs.fail(FsOp::ReadLimited, 1, "good.lua");
  qv::ReadResult unread = qv::SavedVarsReader(&fs).read(good);
  EXPECT_EQ(unread.status, ReadStatus::unreadable);
  EXPECT_EQ(unread.message, "the file could not be read");
}

TEST(SavedVarsReader, TextsAndTables) {
  kivtest::TempDir t;
  qv::RealFileSystem fs;
  std::string path = t.write("f.lua", "A = 1 ;\nB = {}\n");
  qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
  ASSERT_EQ(r.status, ReadStatus::ok);
  EXPECT_EQ(r.text, "A = 1 ;\nB = {}\n");
  EXPECT_EQ(r.table_text("A"), "A = 1 ;");
  EXPECT_EQ(r.table_text("B"), "B = {}");
  ASSERT_TRUE(r.table("A"));
  EXPECT_EQ(r.table("A")->as_number(), 1);
  EXPECT_EQ(r.table("C"), nullptr);
  EXPECT_EQ(r.table_text("C"), "");
  EXPECT_EQ(r.stat.size, r.text.size());
  EXPECT_NE(r.stat.mtime, 0);

  qv::ReadResult e = qv::SavedVarsReader(&fs).read(t.write("e.lua", ""));
  ASSERT_EQ(e.status, ReadStatus::ok);
  EXPECT_TRUE(e.parsed->assignments.empty());
  EXPECT_EQ(e.table("A"), nullptr);
  EXPECT_EQ(e.table_text("A"), "");
}

TEST(SavedVarsReader, SizeLimitIsExact) {
  kivtest::TempDir t;
  FaultFs fs;
  // A comment line fills the file to the byte.
  auto sized = [&](const std::string& name, std::size_t n) {
    std::string text = "A = 1\n--";
    text.append(n - text.size(), 'x');
    return t.write(name, text);
  };
  std::string at = sized("at.lua", 33554432);
  std::string over = sized("over.lua", 33554433);

  qv::ReadResult ok = qv::SavedVarsReader(&fs).read(at);
  EXPECT_EQ(ok.status, ReadStatus::ok) << ok.message;
  EXPECT_EQ(ok.text.size(), 33554432u);

  qv::ReadResult big = qv::SavedVarsReader(&fs).read(over);
  EXPECT_EQ(big.status, ReadStatus::too_big);
  EXPECT_EQ(big.message, "the file is bigger than 33554432 bytes");
  EXPECT_EQ(fs.calls(FsOp::ReadLimited), 1);  // only the file of the right size was read

  // A file that grows between the stat and the read is refused as well.
  qv::SavedVarsReader small(&fs);
  small.max_bytes = 10;
  std::string grows = t.write("grows.lua", "A = 1\n");
  fs.before(FsOp::ReadLimited, 1, [&](const std::string&) { t.write("grows.lua", "A = 1\n-- now longer\n"); });
  qv::ReadResult grew = small.read(grows);
  EXPECT_EQ(grew.status, ReadStatus::too_big);
  EXPECT_EQ(grew.message, "the file is bigger than 10 bytes");
}

TEST(SavedVarsReader, ChangingFileIsReadAgain) {
  kivtest::TempDir t;
  std::string path = t.write("f.lua", "A = 1\n");

  {
    FaultFs fs;
    qv::SavedVarsReader r(&fs);
    r.tries = 0;
    EXPECT_EQ(r.read(path).status, ReadStatus::unstable);
    EXPECT_EQ(fs.calls(FsOp::Stat) + fs.calls(FsOp::Exists) + fs.calls(FsOp::ReadLimited), 0);
  }
  {
    // The second stat of every attempt differs: five reads, then unstable.
    FaultFs fs;
    for (int n = 2; n <= 10; n += 2) fs.change_stat(n, "f.lua");
    qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
    EXPECT_EQ(r.status, ReadStatus::unstable);
    EXPECT_EQ(r.message, "the file kept changing while it was read");
    EXPECT_EQ(fs.calls(FsOp::ReadLimited), 5);
    EXPECT_TRUE(r.text.empty());
  }
  {
    // Only the first attempt sees a change (a size change this time).
    FaultFs fs;
    fs.change_stat(2, "f.lua", 0, 3);
    qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
    EXPECT_EQ(r.status, ReadStatus::ok);
    EXPECT_EQ(r.text, "A = 1\n");
    EXPECT_EQ(fs.calls(FsOp::ReadLimited), 2);
  }
  {
    // The game rewrites the file during the first read: the second read gets the new text.
    FaultFs fs;
    fs.before(FsOp::ReadLimited, 1,
              [&](const std::string&) { t.write("f.lua", "A = 2 -- saved by the game meanwhile\n"); });
    fs.change_stat(2, "f.lua");  // the rewrite may fall in the same time tick
    qv::ReadResult r = qv::SavedVarsReader(&fs).read(path);
    ASSERT_EQ(r.status, ReadStatus::ok);
    EXPECT_EQ(r.table("A")->as_number(), 2);
  }
}

// The read through a view gives what the copying read gives, on the real
// file system (mapped) and on one that reads.
TEST(SavedVarsReader, ViewReadAgreesWithCopyingRead) {
  kivtest::TempDir t;
  const std::vector<std::string> paths = {
      t.write("good.lua", "A = 1 ;\nKeep = { \"x\", [2] = { y = 3 } }\nB = {}\n"),
      t.write("empty.lua", ""),
      t.write("plus.lua", "Keep = 1 +\n"),
      t.write("long.lua", "Keep = \"" + std::string(200, 'z') + "\"\n"),  // over the limit below
      t.sub("missing.lua"),
      t.path(),
  };
  qv::RealFileSystem real;
  FaultFs faults;
  for (const qv::IFileSystem* fs :
       {static_cast<const qv::IFileSystem*>(&real), static_cast<const qv::IFileSystem*>(&faults)})
    for (const std::string& path : paths) {
      qv::SavedVarsReader reader(fs);
      reader.max_bytes = 100;
      const qv::ReadResult copied = reader.read_keeping(path, "Keep");
      qv::FileView view;
      const qv::ReadResult viewed = reader.read_keeping_view(path, "Keep", view);
      EXPECT_EQ(viewed.status, copied.status) << path;
      EXPECT_EQ(viewed.message, copied.message) << path;
      EXPECT_EQ(viewed.stat.size, copied.stat.size) << path;
      EXPECT_EQ(viewed.stat.mtime, copied.stat.mtime) << path;
      EXPECT_TRUE(viewed.text.empty());
      EXPECT_EQ(view.bytes(), copied.text) << path;
      ASSERT_EQ(viewed.parsed.has_value(), copied.parsed.has_value()) << path;
      if (!copied.parsed) continue;
      ASSERT_EQ(viewed.parsed->assignments.size(), copied.parsed->assignments.size());
      for (std::size_t i = 0; i < copied.parsed->assignments.size(); ++i) {
        const qv::Assignment& a = viewed.parsed->assignments[i];
        const qv::Assignment& b = copied.parsed->assignments[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.begin, b.begin);
        EXPECT_EQ(a.end, b.end);
        EXPECT_EQ(luatest::dump(a.value), luatest::dump(b.value)) << a.name;
      }
    }
}

TEST(SavedVarsReader, ViewReadIsReadAgainWhenTheFileChanges) {
  kivtest::TempDir t;
  std::string path = t.write("f.lua", "Keep = 1\n");
  FaultFs fs;
  fs.before(FsOp::ReadLimited, 1,
            [&](const std::string&) { t.write("f.lua", "Keep = 2 -- saved by the game meanwhile\n"); });
  fs.change_stat(2, "f.lua");
  qv::FileView view;
  const qv::ReadResult r = qv::SavedVarsReader(&fs).read_keeping_view(path, "Keep", view);
  ASSERT_EQ(r.status, ReadStatus::ok) << r.message;
  EXPECT_EQ(r.table("Keep")->as_number(), 2);
  EXPECT_EQ(fs.calls(FsOp::ReadLimited), 2);
  EXPECT_EQ(view.bytes(), "Keep = 2 -- saved by the game meanwhile\n");

  FaultFs changing;
  for (int n = 2; n <= 10; n += 2) changing.change_stat(n, "f.lua");
  const qv::ReadResult unstable = qv::SavedVarsReader(&changing).read_keeping_view(path, "Keep", view);
  EXPECT_EQ(unstable.status, ReadStatus::unstable);
  EXPECT_TRUE(view.bytes().empty());
}

}  // namespace
