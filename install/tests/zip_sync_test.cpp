// The unpacked files reach the disk together at the end: every file written
// is synced before the unpack reports success, and a sync that fails fails
// the unpack like a failed write, in list order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "install/zip.h"
#include "testsupport/fault_fs.h"
#include "testsupport/tempdir.h"
#include "testsupport/zip_writer.h"

namespace {

using kivtest::FsOp;
using kivtest::zip_dir;
using kivtest::zip_file;
using kivtest::ZipEntry;

// The cases below name files by index up to 100 and Recorder keeps its slots in arrays of this
// length, so the count must stay above 100.
constexpr int kFiles = 120;  // enough for several writer threads

// Builds one folder entry and then the numbered files, spread over five folders. Odd numbers are
// deflated (8) and even ones stored (0), so both ways of unpacking are exercised. File 77 becomes
// Suite/Part2/file077.lua with 277 bytes of 'z', since 77 % 26 is 25. The default of -1 equals no
// index and so damages nothing.
std::vector<ZipEntry> many_files(int bad_crc = -1) {
  std::vector<ZipEntry> v = {zip_dir("Suite/")};
  for (int i = 0; i < kFiles; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Suite/Part%d/file%03d.lua", i % 5, i);
    ZipEntry e = zip_file(name, std::string(200 + i, char('a' + i % 26)), i % 2 ? 8 : 0);
    // The entry then claims a checksum its content does not have, which shows once the data has
    // been unpacked and checked.
    if (i == bad_crc) e.crc = 1;
    v.push_back(e);
  }
  return v;
}

// Must format names exactly as many_files does, because the tests use it to pick the file that
// fails and to spell the expected message.
std::string file_name(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "Suite/Part%d/file%03d.lua", i % 5, i);
  return name;
}

// Notes which of the numbered files were written and which synced (the
// calls come from several threads, so each file has a slot of its own).
class Recorder final : public qv::IFileSystem {
 public:
  explicit Recorder(const qv::IFileSystem& inner) : inner_(inner) {}
  // Mutable because the interface's methods are const, and atomic because of the writer threads.
  mutable std::atomic<int> written[kFiles] = {};
  mutable std::atomic<int> synced[kFiles] = {};
  mutable std::atomic<int> synced_unwritten{0};

  bool write_unsynced(const std::string& p, const void* d, std::size_t n) const override {
    // Counted before the write is passed on, so a sync that follows the write finds it noted. A
    // write that fails is counted too.
    if (int i = number(p); i >= 0) written[i]++;
    return inner_.write_unsynced(p, d, n);
  }
  bool sync_file(const std::string& p) const override {
    if (int i = number(p); i >= 0) {
      // Catches a sync that comes before its file's write, which the totals alone would not show.
      if (!written[i].load()) synced_unwritten++;
      synced[i]++;
    }
    return inner_.sync_file(p);
  }
  bool is_dir(const std::string& p) const override { return inner_.is_dir(p); }
  bool is_file(const std::string& p) const override { return inner_.is_file(p); }
  bool exists(const std::string& p) const override { return inner_.exists(p); }
  std::optional<std::vector<std::string>> list(const std::string& p) const override { return inner_.list(p); }
  std::optional<qv::FileStat> stat(const std::string& p) const override { return inner_.stat(p); }
  bool read(const std::string& p, std::string& o) const override { return inner_.read(p, o); }
  bool read_limited(const std::string& p, std::string& o, std::size_t m) const override {
    return inner_.read_limited(p, o, m);
  }
  bool write(const std::string& p, const void* d, std::size_t n) const override { return inner_.write(p, d, n); }
  bool rename(const std::string& a, const std::string& b) const override { return inner_.rename(a, b); }
  bool remove(const std::string& p) const override { return inner_.remove(p); }
  bool remove_all(const std::string& p) const override { return inner_.remove_all(p); }
  bool make_dirs(const std::string& p) const override { return inner_.make_dirs(p); }
  bool make_dir_new(const std::string& p) const override { return inner_.make_dir_new(p); }

 private:
  // Reads the digits after the last "/file": ".../Part2/file077.lua" gives 77, as atoi reads
  // decimal and ignores the leading zero. A path without that piece gives -1 and is not recorded.
  // The result is used as an array index, so numbers must stay below kFiles.
  static int number(const std::string& p) {
    const std::size_t at = p.rfind("/file");
    return at == std::string::npos ? -1 : std::atoi(p.c_str() + at + 5);
  }
  const qv::IFileSystem& inner_;
};

TEST(UnzipSync, EveryWrittenFileIsSyncedBeforeSuccess) {
  kivtest::TempDir dir;
  const std::string zip_path = dir.write("release.zip", kivtest::make_zip(many_files()));
  const std::string dest = dir.sub("out");
  kivtest::FaultFs faults;
  // Recorder sits outside and FaultFs inside, so one unpack is both noted file by file and counted
  // by operation.
  Recorder fs(faults);
  const qv::UnzipResult r = qv::unzip_to(fs, zip_path, dest, {});
  ASSERT_EQ(r.code, qv::UnzipCode::Ok) << r.message;
  EXPECT_EQ(r.files, static_cast<std::uint64_t>(kFiles));
  EXPECT_EQ(faults.calls(FsOp::Write), kFiles);
  EXPECT_EQ(faults.calls(FsOp::SyncFile), kFiles);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(fs.written[i].load(), 1) << i;
    EXPECT_EQ(fs.synced[i].load(), 1) << i;
  }
  EXPECT_EQ(fs.synced_unwritten.load(), 0);
  // The content is checked as well, so syncing the right names with wrong bytes would not pass.
  EXPECT_EQ(kivtest::TempDir::read(dest + "/" + file_name(77)), std::string(277, char('a' + 77 % 26)));
}

TEST(UnzipSync, AFailedSyncFailsTheUnpackInListOrder) {
  struct Case {
    const char* what;
    int bad_crc;             // a damaged file, or -1
    std::string fail_sync;   // a file whose sync fails
    std::string fail_write;  // a file whose write fails
    int code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the last sync fails", -1, file_name(kFiles - 1), "", 9, "a file could not be written while unpacking"},
      {"the first sync fails", -1, file_name(0), "", 9, "a file could not be written while unpacking"},
      {"a sync fails before a damaged file", 90, file_name(10), "", 9, "a file could not be written while unpacking"},
      {"a damaged file before a failed sync", 10, file_name(90), "", 7,
       "'" + file_name(10) + "' in the zip is damaged"},
      {"a sync fails before a failed write", -1, file_name(20), file_name(100), 9,
       "a file could not be written while unpacking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kivtest::TempDir dir;
    const std::string zip_path = dir.write("release.zip", kivtest::make_zip(many_files(c.bad_crc)));
    const std::string dest = dir.sub("out");
    kivtest::FaultFs fs;
    // Fails the first sync whose path matches the given file.
    fs.fail(FsOp::SyncFile, 1, c.fail_sync);
    if (!c.fail_write.empty()) fs.fail(FsOp::Write, 1, c.fail_write);
    const qv::UnzipResult r = qv::unzip_to(fs, zip_path, dest, {});
    // In the numbering of the codes 9 is write-failed and 7 is damaged.
    EXPECT_EQ(r.code, static_cast<qv::UnzipCode>(c.code));
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.files, 0u);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_TRUE(r.top_names.empty());
    // By the time a sync fails files may already be on the disk, so this shows that the
    // destination was removed again.
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
}

}  // namespace
