/*
 * Checks the store that keeps one table per named document as a .lua file in a data folder. The
 * tests save and load through KivStore and compare the status, the message and the bytes left on
 * disk. Most use the real file system in a temporary folder; where a step has to fail or be
 * watched, a FaultFs wraps the real one and is handed to the store instead. The rule behind most
 * cases is that a refused or failed save leaves the existing document as it was. The last test
 * kills a saving child process at random moments and loads what remains.
 */
#include "core/kiv_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "kill_helper.h"
#include "testsupport/fault_fs.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::TempDir;
using qv::StoreStatus;

// Builds a value from its Lua text. The reader takes whole assignments, so the text is put behind
// a throwaway name, and the value of the first assignment is returned.
qv::Value lua(const std::string& value_text) {
  auto out = qv::parse_saved_variables("X = " + value_text);
  EXPECT_TRUE(out.file) << value_text;
  return out.file->assignments.at(0).value;
}

// Every entry of a folder whose name contains part.
std::vector<std::string> names_with(const qv::IFileSystem& fs, const std::string& dir, const std::string& part) {
  std::vector<std::string> out;
  // A folder that cannot be listed gives an empty result, the same as one without a match.
  if (auto names = fs.list(dir)) {
    for (const auto& n : *names) {
      if (n.find(part) != std::string::npos) out.push_back(n);
    }
  }
  return out;
}

// A good name has 1 to 64 characters from the ASCII letters, digits, "-" and "_". Dots and slashes
// are refused, so a name cannot lead out of the data folder. The last row carries its length so
// that the zero byte is part of the name and not its end.
TEST(KivStore, NameRule) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"first-run", true},
      {"archive_deaths", true},
      {std::string(64, 'a'), true},
      {"A9-_z", true},
      {"", false},
      {std::string(65, 'a'), false},
      {"first.run", false},
      {"a/b", false},
      {"a b", false},
      {"caf\xc3\xa9", false},
      {"..", false},
      {std::string("a\0b", 3), false},
  };
  TempDir t;
  auto fs = qv::make_real_file_system();
  // The folder does not exist yet, which lets the check at the end show that the refusals did not
  // create it.
  qv::KivStore store(fs.get(), t.sub("data"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qv::valid_store_name(c.name), c.ok);
    // Good names are tested against the rule alone; saving them would create the folder that must
    // stay absent.
    if (c.ok) continue;
    auto l = store.load(c.name);
    EXPECT_EQ(l.status, StoreStatus::not_a_store);
    EXPECT_EQ(l.message, "not a Dovrane Kiv data file");
    // Even a refused load hands back a table, so a caller can use the value without checking its
    // type first.
    ASSERT_TRUE(l.value.is_table());
    auto s = store.save(c.name, lua("{ a = 1 }"), false);
    EXPECT_EQ(s.status, StoreStatus::not_a_store);
    EXPECT_EQ(s.message, "not a Dovrane Kiv data file");
  }
  EXPECT_FALSE(fs->exists(t.sub("data")));  // no refusal made the folder
}

// The path is judged part by part, ignoring case and taking both slash kinds as separators, so
// "/x/interface//addons" is refused like "/x/Interface/AddOns/y". Those two names count only next
// to each other and in that order. Underscores around a name are not enough, as "/x/_mine_/y"
// shows. Parts that are "." or ".." are refused, and so are a bare "C:" and "C:Data", since a
// drive letter without a slash is not an absolute path.
TEST(KivStore, DataFolderRefusals) {
  struct Case {
    const char* dir;
    bool allowed;
  };
  const Case cases[] = {
      {"", false},
      {"relative/dir", false},
      {"/Games/World of Warcraft/Data", false},
      {"/x/_classic_era_/y", false},
      {"/x/_Beta_", false},
      {"/x/_ptr_", false},
      {"/x/_anniversary_/y", false},
      {"/x/WTF/y", false},
      {"/x/wtf", false},
      {"/x/Interface/AddOns/y", false},
      {"/x/interface//addons", false},
      {"C:\\Games\\World Of Warcraft", false},
      {"/x/./y", false},
      {"/x/../y", false},
      {"C:", false},
      {"C:Data", false},
      {"/", true},
      {"//", true},
      {"/x/_mine_/y", true},
      {"/x/_era", true},
      {"/x/era_", true},
      {"/AddOns/y", true},
      {"/x/AddOns/Interface", true},
      {"/x/__", true},
      {"C:\\Data", true},
      {"c:/Data", true},
      {"\\srv\\share", true},
      {"/home/u/.local/share/DovraneKiv", true},
  };
  auto fs = qv::make_real_file_system();
  for (const auto& c : cases) {
    qv::KivStore store(fs.get(), c.dir);
    EXPECT_EQ(store.data_dir_allowed(), c.allowed) << "'" << c.dir << "'";
  }
  // A refused folder refuses load and save alike and is never made.
  TempDir t;
  // The refused name is a parent folder here, and the folder below it is refused as well.
  qv::KivStore refused(fs.get(), t.sub("_forever_/kiv"));
  EXPECT_EQ(refused.load("x").status, StoreStatus::not_a_store);
  EXPECT_EQ(refused.save("x", lua("{}"), false).status, StoreStatus::not_a_store);
  EXPECT_FALSE(fs->exists(t.sub("_forever_")));
  // A relative folder is refused with words that say what is wrong with it.
  qv::KivStore relative(fs.get(), "relative/dir");
  EXPECT_FALSE(relative.data_dir_absolute());
  EXPECT_EQ(relative.load("x").message, "the Dovrane Kiv data folder must be an absolute path");
  EXPECT_EQ(relative.save("x", lua("{}"), false).message, "the Dovrane Kiv data folder must be an absolute path");
  EXPECT_EQ(refused.load("x").message, "not a Dovrane Kiv data file");
  // This folder is refused for its name, not for being relative, so it keeps the general message
  // checked above. data_dir_absolute is what tells the two kinds of refusal apart.
  EXPECT_TRUE(refused.data_dir_absolute());
}

TEST(KivStore, MissingFolderOrDocument) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  // The first folder does not exist; the second does but holds no document. Both must count as
  // missing, an ordinary state with an empty message and an empty table, not as an error.
  for (const std::string& dir : {t.sub("not-yet"), t.path()}) {
    qv::KivStore store(fs.get(), dir);
    auto l = store.load("first-run");
    EXPECT_EQ(l.status, StoreStatus::missing);
    EXPECT_EQ(l.message, "");
    ASSERT_TRUE(l.value.is_table());
    EXPECT_TRUE(l.value.as_table().empty());
  }
  // A folder given with a slash at its end must not lead to a double slash in the path.
  EXPECT_EQ(qv::KivStore(fs.get(), "/data/").path_of("first-run"), "/data/first-run.lua");
}

TEST(KivStore, SaveWritesTheDocumentAndLoadsItBack) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  // None of the three nested folders exists yet, so the first save has to make them all.
  qv::KivStore store(fs.get(), t.sub("a/b/data"));
  qv::Value v = lua("{ version = 1, name = \"tab\\there\", list = { 1, 2.5, { deep = true } }, [7] = false }");
  // The third argument asks for a save only if the document is new. Nothing is there yet, so this
  // one goes through.
  auto s = store.save("first-run", v, true);
  EXPECT_EQ(s.status, StoreStatus::ok);
  EXPECT_EQ(s.message, "saved");
  // The file holds one assignment to DovraneKivData and a line end, nothing more. Comparing the
  // bytes fixes the format on disk and not just what load makes of it.
  EXPECT_EQ(TempDir::read(t.sub("a/b/data/first-run.lua")), qv::serialize_assignment("DovraneKivData", v) + "\n");
  // The text is first written under a temporary name that contains ".kiv-new"; none may be left
  // after a save.
  EXPECT_TRUE(names_with(*fs, t.sub("a/b/data"), ".kiv-new").empty());

  auto l = store.load("first-run");
  EXPECT_EQ(l.status, StoreStatus::ok);
  EXPECT_EQ(l.message, "");
  EXPECT_TRUE(qv::equal(l.value, v));

  qv::Value w = lua("{ version = 2 }");
  EXPECT_EQ(store.save("first-run", w, false).status, StoreStatus::ok);
  EXPECT_TRUE(qv::equal(store.load("first-run").value, w));
  // The top value must be a table. A number or nil is refused before the document is touched.
  EXPECT_EQ(store.save("first-run", qv::Value(3), false).message, "a store holds one table");
  EXPECT_EQ(store.save("first-run", qv::Value(), false).status, StoreStatus::not_a_store);
}

TEST(KivStore, OnlyIfNewRefusesADocumentThatAppeared) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  // Stands in for another program that made the document after the caller last found it missing.
  t.write("doc.lua", "DovraneKivData = {\n\tkeep = 1,\n}\n");
  auto s = store.save("doc", lua("{ mine = 1 }"), true);
  EXPECT_EQ(s.status, StoreStatus::unreadable);
  EXPECT_EQ(s.message, "a file appeared that was not there a moment ago; it was left alone");
  EXPECT_EQ(TempDir::read(t.sub("doc.lua")), "DovraneKivData = {\n\tkeep = 1,\n}\n");
  // The same save without the only-if-new condition may replace the document, which shows that the
  // refusal above came from that condition and not from the file.
  EXPECT_EQ(store.save("doc", lua("{ mine = 1 }"), false).status, StoreStatus::ok);
}

// Documents that load refuses; save then leaves each exactly as it is.
TEST(KivStore, DamagedDocumentsAreReportedAndLeftAlone) {
  struct Case {
    const char* text;
    const char* message;  // load's message (prefix for the reader's error)
  };
  const Case cases[] = {
      {"DovraneKivData = 5\n", "the file does not hold exactly one DovraneKivData table"},
      {"DovraneKivData = {}\nOther = {}\n", "the file does not hold exactly one DovraneKivData table"},
      {"Other = {}\n", "the file does not hold exactly one DovraneKivData table"},
      {"", "the file does not hold exactly one DovraneKivData table"},
      {"DovraneKivData = { a = 1 ", "the file is not plain data: "},
      {"DovraneKivData = os.exit()\n", "the file is not plain data: "},
  };
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string path = t.write("doc.lua", c.text);
    auto l = store.load("doc");
    EXPECT_EQ(l.status, StoreStatus::unreadable);
    // rfind with position 0 can match at the start only, so this tests for a prefix. The reader
    // adds its own details after "plain data: ", and the test does not fix their wording.
    EXPECT_EQ(l.message.rfind(c.message, 0), 0u) << l.message;
    EXPECT_TRUE(l.value.is_table() && l.value.as_table().empty());
    // Both kinds of save must refuse with load's message. The damage is reported even under
    // only_if_new, where the test above expects the words about a file that appeared.
    for (bool only_if_new : {false, true}) {
      auto s = store.save("doc", lua("{ fresh = 1 }"), only_if_new);
      EXPECT_EQ(s.status, StoreStatus::unreadable);
      EXPECT_EQ(s.message, "the file on disk was left alone: " + l.message);
      EXPECT_EQ(TempDir::read(path), c.text);
    }
  }
  EXPECT_TRUE(names_with(*fs, t.path(), ".kiv-new").empty());
}

TEST(KivStore, SomethingUnreadableStandsWhereTheDocumentBelongs) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  // A folder named like the document.
  t.write("doc.lua/inside", "x");
  auto l = store.load("doc");
  EXPECT_EQ(l.status, StoreStatus::unreadable);
  EXPECT_EQ(l.message, "the file could not be read");
  EXPECT_EQ(store.save("doc", lua("{}"), false).message, "the file on disk was left alone: the file could not be read");
  EXPECT_TRUE(fs->is_dir(t.sub("doc.lua")));

  // A file that cannot be read.
  t.write("other.lua", "DovraneKivData = {}\n");
  FaultFs faulty(*fs);
  // Makes the limited read of this one file fail, though the document itself is sound. A save that
  // took the failure for a missing document would overwrite good data.
  faulty.fail_from(FsOp::ReadLimited, 1, "other.lua");
  qv::KivStore over_faults(&faulty, t.path());
  EXPECT_EQ(over_faults.load("other").message, "the file could not be read");
  EXPECT_EQ(over_faults.save("other", lua("{ a = 1 }"), false).status, StoreStatus::unreadable);
  EXPECT_EQ(TempDir::read(t.sub("other.lua")), "DovraneKivData = {}\n");

  // The document is not there, but the folder cannot be listed to be sure.
  FaultFs no_list(*fs);
  // When a document is not found, the folder listing is what confirms that it is absent. With the
  // listing failing too, the store cannot be sure, so it reports the document as unopenable
  // instead of missing, and the save writes nothing.
  no_list.fail_from(FsOp::List);
  qv::KivStore blind(&no_list, t.path());
  EXPECT_EQ(blind.load("third").message, "the file is there but could not be opened");
  EXPECT_EQ(blind.save("third", lua("{}"), false).status, StoreStatus::unreadable);
  EXPECT_FALSE(fs->exists(t.sub("third.lua")));
}

TEST(KivStore, ADocumentOverTheSizeCapIsUnreadable) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  std::string big = "DovraneKivData = {}\n";
  // The content is a valid document padded with blanks to one byte over the cap, so its size is
  // the one thing that can make the load fail.
  big.resize(qv::kStoreMaxBytes + 1, ' ');
  t.write("big.lua", big);
  EXPECT_EQ(store.load("big").message, "the file could not be read");
}

TEST(KivStore, DataThatDoesNotReadBackEqualIsNotWritten) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  qv::Table table;
  // NaN does not compare equal even to itself, so a value holding it cannot pass a check that the
  // text reads back equal. The refusal comes before a file is made.
  table.set("x", std::numeric_limits<double>::quiet_NaN());
  auto s = store.save("doc", qv::table_value(std::move(table)), false);
  EXPECT_EQ(s.status, StoreStatus::write_failed);
  EXPECT_EQ(s.message, "the data could not be written as plain text");
  EXPECT_FALSE(fs->exists(t.sub("doc.lua")));
}

// A document that would pass what load accepts is refused with a message
// that says so, and the old document stays loadable.
TEST(KivStore, DataPastTheReadersCapsIsRefusedClearly) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  // Gives the three refusals below an existing document that they must not harm.
  ASSERT_EQ(store.save("doc", lua("{ old = true }"), false).status, StoreStatus::ok);

  qv::Table long_string;
  // One byte more than the 1048576 a string may have.
  long_string.set("s", std::string(1048577, 'x'));
  auto s = store.save("doc", qv::table_value(std::move(long_string)), false);
  EXPECT_EQ(s.status, StoreStatus::write_failed);
  EXPECT_EQ(s.message,
            "the data passes the limits of a Dovrane Kiv data file (a string is longer than 1048576 bytes); "
            "nothing was written");

  qv::Table huge;
  // Each string is exactly as long as allowed, so the string limit is not what stops this one.
  // Together they hold 33 * 1048576 = 34603008 bytes, more than the 33554432 allowed for a file.
  for (int i = 1; i <= 33; ++i) huge.set(i, std::string(1048576, 'x'));
  s = store.save("doc", qv::table_value(std::move(huge)), false);
  EXPECT_EQ(s.status, StoreStatus::write_failed);
  EXPECT_EQ(s.message,
            "the data is bigger than the 33554432 bytes a Dovrane Kiv data file may hold; nothing was written");

  qv::Value deep = lua("{}");
  // Each turn puts the table so far inside a new one, which gives 251 nested tables. The text
  // stays short, so the depth alone passes a limit.
  for (int i = 0; i < 250; ++i) {
    qv::Table t;
    t.set("in", deep);
    deep = qv::table_value(std::move(t));
  }
  s = store.save("doc", deep, false);
  EXPECT_EQ(s.status, StoreStatus::write_failed);
  EXPECT_EQ(s.message,
            "the data passes the limits of a Dovrane Kiv data file (tables are nested too deep); nothing was written");

  // Checked once after all three refusals: the document saved at the start must still load with
  // its old content.
  EXPECT_EQ(store.load("doc").status, StoreStatus::ok);
  EXPECT_TRUE(qv::equal(store.load("doc").value, lua("{ old = true }")));
}

TEST(KivStore, FailedStepsKeepTheOldDocument) {
  struct Case {
    const char* what;
    // Sets the fault for this row on the file system the store will use, before the store makes a
    // call.
    std::function<void(FaultFs&)> rig;
    const char* message;
    // True for the faults that show only after the rename. The new file already stands in the
    // document's place then, so the old text cannot be expected any more.
    bool new_in_place;
  };
  const Case cases[] = {
      {"make_dirs", [](FaultFs& f) { f.fail(FsOp::MakeDirs); }, "the Dovrane Kiv data folder could not be made", false},
      {"claim", [](FaultFs& f) { f.fail(FsOp::CreateNew, 1, "", EACCES); },
       "the new file could not be written; the old one is untouched", false},
      {"write", [](FaultFs& f) { f.fail(FsOp::Write); }, "the new file could not be written; the old one is untouched",
       false},
      {"short write", [](FaultFs& f) { f.short_write(1, 5); },
       "the new file could not be written; the old one is untouched", false},
      {"rename", [](FaultFs& f) { f.fail(FsOp::Rename); },
       "the new file could not be moved into place; the old one is untouched", false},
      {"read-back", [](FaultFs& f) { f.fail(FsOp::Read, 1, "doc.lua"); },
       "the new file is in place but did not read back the same", true},
      {"lying write", [](FaultFs& f) { f.short_write(1, 5, "", true); },
       "the new file is in place but did not read back the same", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder and a new FaultFs for each row keep one row's files and call counts away from
    // the next.
    TempDir t;
    auto real = qv::make_real_file_system();
    const std::string old_text = "DovraneKivData = {\n\t[\"old\"] = true,\n}\n";
    t.write("doc.lua", old_text);
    FaultFs faulty(*real);
    c.rig(faulty);
    qv::KivStore store(&faulty, t.path());
    auto s = store.save("doc", lua("{ new = true }"), false);
    EXPECT_EQ(s.status, StoreStatus::write_failed);
    EXPECT_EQ(s.message, c.message);
    if (!c.new_in_place) {
      EXPECT_EQ(TempDir::read(t.sub("doc.lua")), old_text);
    }
    // The temporary file must be gone after each kind of failure. The listing goes through the
    // real file system, so the rigged faults cannot affect it.
    EXPECT_TRUE(names_with(*real, t.path(), ".kiv-new").empty());
  }
}

// A save is one whole-file replace through the store's file system: one
// claimed temporary name, one write of the whole text, one rename over the
// document. Up to that rename the document on disk is the old one.
TEST(KivStore, SaveReplacesTheWholeFileThroughItsFileSystem) {
  TempDir t;
  auto real = qv::make_real_file_system();
  const std::string old_text = "DovraneKivData = {\n\t[\"old\"] = true,\n}\n";
  t.write("doc.lua", old_text);
  FaultFs faulty(*real);
  std::string seen_old, seen_new;
  // Runs just before the rename, the last moment when both files exist. It reads the document and
  // the file about to replace it, whose path is passed in as from.
  faulty.before(FsOp::Rename, 1, [&](const std::string& from) {
    seen_old = TempDir::read(t.sub("doc.lua"));
    seen_new = TempDir::read(from);
  });
  qv::KivStore store(&faulty, t.path());
  ASSERT_EQ(store.save("doc", lua("{ new = true }"), false).status, StoreStatus::ok);
  EXPECT_EQ(faulty.calls(FsOp::CreateNew), 1);
  EXPECT_EQ(faulty.calls(FsOp::Write), 1);
  EXPECT_EQ(faulty.calls(FsOp::Rename), 1);
  EXPECT_EQ(seen_old, old_text);
  // The temporary file must be complete before the rename; otherwise a crash right after it could
  // leave a partial document under the real name.
  EXPECT_EQ(seen_new, "DovraneKivData = {\n\t[\"new\"] = true,\n}\n");
  EXPECT_EQ(TempDir::read(t.sub("doc.lua")), seen_new);
  EXPECT_TRUE(names_with(*real, t.path(), ".kiv-new").empty());
}

// A save killed at any moment leaves the old or the new document, whole.
TEST(KivStore, KilledSaveLeavesOldOrNewWholeDocument) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  qv::KivStore store(fs.get(), t.path());
  // The 5000 entries make a save long enough for a kill to land inside it. The tag is repeated in
  // each entry, so a file mixed from both versions would equal neither a nor b.
  auto make = [](int tag) {
    qv::Table big;
    for (int i = 1; i <= 5000; ++i) big.set(i, "entry " + std::to_string(i) + " of version " + std::to_string(tag));
    qv::Table doc;
    doc.set("tag", tag);
    doc.set("list", qv::table_value(std::move(big)));
    return qv::table_value(std::move(doc));
  };
  const qv::Value a = make(1), b = make(2);
  // Kill moments spread over about three load-and-save turns of the child.
  auto started = std::chrono::steady_clock::now();
  // This save puts the first document in place for the child and is also the one that is timed.
  ASSERT_EQ(store.save("doc", a, false).status, StoreStatus::ok);
  auto turn_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 rng(6);
  // A turn of the child is a load and a save, counted as twice the timed save, and the range
  // covers three turns. A save of 2000 microseconds gives delays from 0 to 3 * 2 * 2000 + 1000 =
  // 13000. The added 1000 keeps a useful range when the save is very quick.
  std::uniform_int_distribution<unsigned> delay(0, static_cast<unsigned>(3 * 2 * turn_us.count()) + 1000);
  int seen_a = 0, seen_b = 0;
  // The rounds build on each other: each child starts from whatever the kill before it left,
  // including leftovers of an unfinished save.
  for (int round = 0; round < 30; ++round) {
    // The child keeps swapping the document for the other one.
    ASSERT_TRUE(kivtest::run_then_kill([&] { store.save("doc", qv::equal(store.load("doc").value, a) ? b : a, false); },
                                       delay(rng)));
    // The child was a separate process, so what it did reaches the parent through the file alone.
    // A status other than ok would mean that the kill left a missing or broken document.
    auto l = store.load("doc");
    ASSERT_EQ(l.status, StoreStatus::ok) << "round " << round << ": " << l.message;
    // Loading without an error is not enough: the content must equal one of the two versions in
    // full.
    bool is_a = qv::equal(l.value, a), is_b = qv::equal(l.value, b);
    ASSERT_TRUE(is_a || is_b) << "round " << round;
    (is_a ? seen_a : seen_b)++;
  }
  // Both documents come up, so the kills fell between and inside saves.
  EXPECT_GT(seen_a, 0);
  // Round one starts from a, so finding b at least once proves that some child finished a save
  // before it was killed. Without that, the test would pass even if no save ever got through.
  EXPECT_GT(seen_b, 0);
}

}  // namespace
