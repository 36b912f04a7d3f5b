/*
 * Unpacks zips with qv::unzip_to and checks the code, the message, the counts and what is left in
 * the file system afterwards. Most zips are written entry by entry with make_zip, so a test can
 * spoil a single field, and many tests are tables whose rows each get a fresh file system.
 * FaultFs, wrapped around memory or the real disk, makes a chosen operation fail at a chosen
 * moment. The last group unpacks zips made by the zip tool and compares the result with that of
 * unzip. Numeric codes in the refusal table rely on the numbering that the final test pins down.
 */
#include "install/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/fault_fs.h"
#include "testsupport/memory_fs.h"
#include "testsupport/tempdir.h"
#include "testsupport/zip_writer.h"

namespace {

using kivtest::make_zip;
using kivtest::MemoryFs;
using kivtest::zip_dir;
using kivtest::zip_file;
using kivtest::ZipEnd;
using kivtest::ZipEntry;

const std::vector<std::string> kSuiteTop = {"DovraneSuite", "DovraneSuite_Plans", "Thandrel"};

// Limits the top folders and leaves the size caps at their defaults. The list says what may be
// there, not what must be: a zip without DovraneSuite_Plans still unpacks.
qv::UnzipOptions suite_options() {
  qv::UnzipOptions o;
  o.allowed_top = kSuiteTop;
  return o;
}

// A small well-formed release zip.
std::vector<ZipEntry> suite_entries() {
  // Four entries but three files, of 18, 5004 and 19 bytes, 5041 together. The caps and the
  // expected counts further down are worked out from these sizes, so a change here must be carried
  // over to them. The last file is stored, so both methods occur.
  return {zip_dir("DovraneSuite/"), zip_file("DovraneSuite/DovraneSuite.toc", "## Version: 1.2.3\n"),
          zip_file("DovraneSuite/Core/Main.lua", std::string(5000, 'x') + "end\n"),
          zip_file("Thandrel/Thandrel.toc", "## Title: Thandrel\n", 0)};
}

// Starts from a default end record and lets the caller change just the fields a case is about.
ZipEnd end_record(const std::function<void(ZipEnd&)>& change) {
  ZipEnd e;
  change(e);
  return e;
}

// Takes the entry by value, so it can spoil one built in place and hand it straight to make_zip.
ZipEntry with(ZipEntry e, const std::function<void(ZipEntry&)>& change) {
  change(e);
  return e;
}

// Puts the zip under /in and by default unpacks under /tmp, so that a listing of /tmp shows what
// the unpack left there and not the zip itself.
qv::UnzipResult unzip_memory(MemoryFs& fs, const std::string& zip, const qv::UnzipOptions& o,
                             const std::string& dest = "/tmp/out") {
  fs.add_file("/in/release.zip", zip);
  return qv::unzip_to(fs, "/in/release.zip", dest, o);
}

// One zip that must be refused. The code is kept as the plain number of the UnzipCode and cast
// when compared.
struct Refusal {
  const char* what;
  std::string zip;
  qv::UnzipOptions options;
  int code;
  std::string message;
};

std::vector<Refusal> refusals() {
  // Without a list of allowed top folders every top folder is accepted, so rows with these options
  // reach the checks on names, clashes and structure without being stopped as outside the top.
  const qv::UnzipOptions any;
  const qv::UnzipOptions suite = suite_options();
  auto base = suite_entries();
  // Appends one entry to a copy of the good ones. The bad entry therefore comes last, and in the
  // rows about damaged data there are good files ahead of it that must not survive either.
  auto plus = [&](ZipEntry e) {
    auto v = base;
    v.push_back(std::move(e));
    return v;
  };
  // Order is one file, sum, entries. The rows using it sit one step past a limit: 5003 is one
  // under the 5004 bytes of Main.lua, 18 + 5004 + 19 - 1 is one under the sum of 5041, and 3 is
  // one under the four entries, which shows that the folder entry counts too.
  auto caps = [](std::uint64_t file, std::uint64_t total, std::uint64_t entries) {
    qv::UnzipOptions o;
    o.max_file_bytes = file;
    o.max_total_bytes = total;
    o.max_entries = entries;
    return o;
  };
  const std::string good = make_zip(base);
  // Where the list of files of `good` lies, from its end record.
  auto rd32 = [&](std::size_t at) {
    // Reads four bytes, lowest first, as zip files store numbers. The cast to uint8_t comes first
    // because a plain char may be signed, and a byte of 0x80 or more would then fill the higher
    // bits with ones.
    return std::uint32_t(std::uint8_t(good[at])) | std::uint32_t(std::uint8_t(good[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(good[at + 2])) << 16 | std::uint32_t(std::uint8_t(good[at + 3])) << 24;
  };
  // With no comment the file ends in a two-byte comment length. The four bytes before that, from
  // size - 6, are the directory's offset, and the four before those, from size - 10, are its size.
  // Both readings hold only while `good` has no comment.
  const std::uint32_t cd_size = rd32(good.size() - 10), cd_offset = rd32(good.size() - 6);
  // Announces five bytes of comment where four follow, so the record would reach one byte past the
  // end of the file.
  const std::string bad_comment = make_zip(base, end_record([&](ZipEnd& e) {
                                             e.comment = "note";
                                             e.comment_length = 5;
                                           }));

  const std::string not_zip = "this is not a zip file";
  const std::string list_damaged = "the zip file's list of files is damaged";
  const std::string zip64 = "this kind of zip file (zip64) is not supported";
  const std::string split = "split zip files are not supported";
  // Expects the name as the unpacker reports it. A folder entry has lost one closing slash by
  // then: "a//" is reported as "a/", and "/" as an empty name.
  auto bad_name = [](const std::string& n) {
    return "the zip file holds a name that is not allowed ('" + n + "'); nothing was unpacked";
  };
  auto damaged = [](const std::string& n) { return "'" + n + "' in the zip is damaged"; };

  // The codes used are 2 not-zip, 3 unsupported, 4 refused, 5 outside-top, 6 too-large and 7
  // damaged. Where two entries clash, the message spells the name as the later one does if it is
  // there twice, and as the folder does if it is both file and folder: file "a" with "A/x" reports
  // 'A'.
  std::vector<Refusal> rows = {
      // Not a zip, or its end record is not where it must be.
      {"too short", "PK\5\6", any, 2, not_zip},
      {"no end record", std::string(200, 'z'), any, 2, not_zip},
      {"one byte after the comment", make_zip(base, end_record([&](ZipEnd& e) {
                                                // The comment itself is declared correctly, so the
                                                // single byte behind it is the one thing that keeps
                                                // the record from ending where the file ends.
                                                e.comment.assign(1, 'c');
                                                e.trailing.assign(1, '!');
                                              })),
       any, 2, not_zip},
      {"comment length past the end", bad_comment, any, 2, not_zip},
      // Split archives and zip64.
      {"disk number", make_zip(base, end_record([&](ZipEnd& e) { e.disk = 1; })), any, 3, split},
      {"directory disk", make_zip(base, end_record([&](ZipEnd& e) { e.cd_disk = 1; })), any, 3, split},
      {"entries on this disk", make_zip(base, end_record([&](ZipEnd& e) { e.entries_on_disk = 3; })), any, 3, split},
      {"zip64 entry count", make_zip(base, end_record([&](ZipEnd& e) {
                                       // A field filled with ones is how a zip says that the real
                                       // value is in its zip64 records. Both counts are set alike,
                                       // since counts that differ are reported as a split zip.
                                       e.entries_on_disk = 0xFFFF;
                                       e.total_entries = 0xFFFF;
                                     })),
       any, 3, zip64},
      {"zip64 directory size", make_zip(base, end_record([&](ZipEnd& e) { e.cd_size = 0xFFFFFFFF; })), any, 3, zip64},
      {"zip64 directory offset", make_zip(base, end_record([&](ZipEnd& e) { e.cd_offset = 0xFFFFFFFF; })), any, 3,
       zip64},
      {"zip64 compressed size",
       make_zip(plus(with(zip_file("DovraneSuite/a", "a"), [](auto& e) { e.compressed_size = 0xFFFFFFFF; }))), any, 3,
       zip64},
      {"zip64 size", make_zip(plus(with(zip_file("DovraneSuite/a", "a"), [](auto& e) { e.size = 0xFFFFFFFF; }))), any,
       3, zip64},
      {"zip64 offset",
       make_zip(plus(with(zip_file("DovraneSuite/a", "a"), [](auto& e) { e.local_offset = 0xFFFFFFFF; }))), any, 3,
       zip64},
      // Damaged list of files.
      {"directory past the end record", make_zip(base, end_record([&](ZipEnd& e) { e.cd_size = 100000; })), any, 2,
       list_damaged},
      {"directory entry signature", make_zip(base, end_record([&](ZipEnd& e) {
                                               // One byte less in size and one more in offset keep
                                               // the directory's end where it was. What is wrong is
                                               // its start, which now lies one byte inside the
                                               // first entry, so the signature there does not
                                               // match.
                                               e.cd_size = cd_size - 1;
                                               e.cd_offset = cd_offset + 1;
                                             })),
       any, 2, list_damaged},
      {"more entries than the directory holds", make_zip(base, end_record([&](ZipEnd& e) {
                                                           // The directory holds four entries, so looking for a
                                                           // fifth runs out of data. Both counts are raised
                                                           // together, or the row would be reported as a split
                                                           // zip.
                                                           e.entries_on_disk = 5;
                                                           e.total_entries = 5;
                                                         })),
       any, 2, list_damaged},
      {"last name runs past the directory", make_zip(base, end_record([&](ZipEnd& e) { e.cd_size = cd_size - 3; })),
       any, 2, list_damaged},
      // Kinds of zip not read.
      {"encrypted entry", make_zip(plus(with(zip_file("DovraneSuite/s", "secret"), [](auto& e) { e.flags = 1; }))),
       suite, 3, "the zip file is password-protected"},
      {"method 12", make_zip(plus(zip_file("DovraneSuite/b.bz2", "BZh9", 12))), suite, 3,
       "the zip file uses a kind of compression that is not supported"},
      // Links and names.
      {"unix link", make_zip(plus(kivtest::zip_link("DovraneSuite/link", "/etc/passwd"))), suite, 4,
       "the zip file holds a link ('DovraneSuite/link'); nothing was unpacked"},
      {"unix link to a folder", make_zip(plus(kivtest::zip_link("DovraneSuite/up/", ".."))), suite, 4,
       "the zip file holds a link ('DovraneSuite/up/'); nothing was unpacked"},
      {"parent piece", make_zip(plus(zip_file("DovraneSuite/../../evil", "x"))), any, 4,
       bad_name("DovraneSuite/../../evil")},
      {"leading parent", make_zip({zip_file("../evil", "x")}), any, 4, bad_name("../evil")},
      {"dot piece", make_zip({zip_file("a/./b", "x")}), any, 4, bad_name("a/./b")},
      {"absolute name", make_zip({zip_file("/etc/evil", "x")}), any, 4, bad_name("/etc/evil")},
      {"empty piece", make_zip({zip_file("a//b", "x")}), any, 4, bad_name("a//b")},
      {"folder with two slashes", make_zip({zip_dir("a//")}), any, 4, bad_name("a/")},
      {"colon", make_zip({zip_file("C:evil", "x")}), any, 4, bad_name("C:evil")},
      {"backslash", make_zip({zip_file("a\\..\\evil", "x")}), any, 4, bad_name("a\\..\\evil")},
      {"control byte", make_zip({zip_file(std::string("a\x01") + "b", "x")}), any, 4,
       bad_name("a\x01"
                "b")},
      {"empty name", make_zip({zip_file("", "x")}), any, 4, bad_name("")},
      {"lone slash", make_zip({zip_dir("/")}), any, 4, bad_name("")},
      // Top folders.
      {"other top folder", make_zip(plus(zip_file("Other/x.lua", "x"))), suite, 5,
       "'Other/x.lua' is not part of what was expected in this zip"},
      {"file at the top", make_zip(plus(zip_file("DovraneSuite", "x"))), suite, 5,
       "'DovraneSuite' is not part of what was expected in this zip"},
      {"top in other letter case", make_zip(plus(zip_file("dovranesuite/x.lua", "x"))), suite, 5,
       "'dovranesuite/x.lua' is not part of what was expected in this zip"},
      {"readme beside the folders", make_zip(plus(zip_file("README.txt", "x"))), suite, 5,
       "'README.txt' is not part of what was expected in this zip"},
      // Case clashes and file/folder clashes.
      {"same file in other case", make_zip(plus(zip_file("DovraneSuite/core/main.LUA", "x"))), suite, 4,
       "the zip file holds 'DovraneSuite/core/main.LUA' twice; nothing was unpacked"},
      {"same folder twice", make_zip(plus(zip_dir("DovraneSuite/"))), suite, 4,
       "the zip file holds 'DovraneSuite' twice; nothing was unpacked"},
      {"folder entry and file of one name", make_zip({zip_file("a/b", "x"), zip_dir("A/B/")}), any, 4,
       "the zip file holds 'A/B' twice; nothing was unpacked"},
      {"file then folder", make_zip({zip_file("Thandrel/Core", "x"), zip_file("Thandrel/core/a.lua", "y")}), any, 4,
       "the zip file holds 'Thandrel/core' as both a file and a folder; nothing was unpacked"},
      {"folder then file", make_zip({zip_file("Thandrel/CORE/deep/a.lua", "y"), zip_file("Thandrel/core", "x")}), any,
       4, "the zip file holds 'Thandrel/CORE' as both a file and a folder; nothing was unpacked"},
      {"top file and folder", make_zip({zip_file("a", "x"), zip_file("A/x", "y")}), any, 4,
       "the zip file holds 'A' as both a file and a folder; nothing was unpacked"},
      // Caps.
      {"too many entries", make_zip(base), caps(1 << 20, 1 << 20, 3), 6, "the zip file has more files than expected"},
      {"one file too large", make_zip(base), caps(5003, 1 << 20, 100), 6, "a file in the zip is larger than expected"},
      {"sum too large", make_zip(base), caps(1 << 20, 18 + 5004 + 19 - 1, 100), 6,
       "the zip unpacks to more than expected"},
      // Damaged entries, found while writing.
      {"local header signature",
       make_zip(plus(with(zip_file("DovraneSuite/z", "zz"), [](auto& e) { e.bad_local_signature = true; }))), suite, 2,
       "the zip file is damaged"},
      {"local header past the directory",
       make_zip(plus(with(zip_file("DovraneSuite/z", "zz"), [](auto& e) { e.local_offset = 0x7FFFFFFF; }))), suite, 2,
       "the zip file is damaged"},
      {"data runs into the directory",
       make_zip(plus(with(zip_file("DovraneSuite/z", "zz"), [](auto& e) { e.compressed_size = 10000; }))), suite, 2,
       "the zip file is damaged"},
      {"stored sizes differ", make_zip(plus(with(zip_file("DovraneSuite/z", "zz", 0), [](auto& e) { e.size = 3; }))),
       suite, 7, damaged("DovraneSuite/z")},
      {"deflate size too small",
       make_zip(plus(with(zip_file("DovraneSuite/z", std::string(100, 'q')), [](auto& e) { e.size = 99; }))), suite, 7,
       damaged("DovraneSuite/z")},
      {"deflate size too large",
       make_zip(plus(with(zip_file("DovraneSuite/z", std::string(100, 'q')), [](auto& e) { e.size = 101; }))), suite, 7,
       damaged("DovraneSuite/z")},
      {"deflate data garbage",
       make_zip(plus(with(zip_file("DovraneSuite/z", "abc"), [](auto& e) { e.raw = std::string("\xff\xff\xff", 3); }))),
       suite, 7, damaged("DovraneSuite/z")},
      {"deflate stream cut short",
       make_zip(plus(with(zip_file("DovraneSuite/z", "abc"),
                          [](auto& e) {
                            // Keeps the first five bytes of the stream, which then stops before
                            // its end marker.
                            e.raw = kivtest::raw_deflate(std::string(3000, 'a') + "b").substr(0, 5);
                            // The size matches the full text of 3000 + 1 bytes, so the missing end
                            // of the stream is the fault under test and not a wrong size.
                            e.size = 3001;
                          }))),
       suite, 7, damaged("DovraneSuite/z")},
      {"bytes left after the deflate stream",
       make_zip(plus(
           with(zip_file("DovraneSuite/z", "abc"), [](auto& e) { e.raw = kivtest::raw_deflate("abc") + "junk"; }))),
       suite, 7, damaged("DovraneSuite/z")},
      {"crc error in the last file",
       make_zip(plus(with(zip_file("Thandrel/last.lua", "last"), [](auto& e) { e.crc = 12345; }))), suite, 7,
       damaged("Thandrel/last.lua")},
      {"crc error in a stored file",
       make_zip(plus(with(zip_file("Thandrel/last.lua", "last", 0), [](auto& e) { e.crc = 0; }))), suite, 7,
       damaged("Thandrel/last.lua")},
  };
  return rows;
}

// Every refusal leaves nothing behind: before writing nothing is made, and a
// failure while writing removes the destination whole.
TEST(Unzip, RefusalTable) {
  for (const Refusal& row : refusals()) {
    SCOPED_TRACE(row.what);
    MemoryFs fs;
    // Made beforehand so that the listing of /tmp at the end has a folder to look into, and so
    // that this folder is not itself something the unpack made.
    fs.add_dir("/tmp");
    qv::UnzipResult r = unzip_memory(fs, row.zip, row.options);
    // The message is compared as well as the code, because several different refusals share one
    // code.
    EXPECT_EQ(r.code, static_cast<qv::UnzipCode>(row.code));
    EXPECT_EQ(r.message, row.message);
    EXPECT_EQ(r.files, 0u);
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_TRUE(r.top_names.empty());
    EXPECT_FALSE(fs.exists("/tmp/out"));
    // Looks at all of /tmp and not just at the destination, so a helper file or folder left beside
    // it would show up too.
    EXPECT_EQ(fs.tree("/tmp"), std::vector<std::string>{});
  }
}

// The good path in full: a destination whose parents do not exist yet, entries to be dropped, an
// empty file, and folders that have no entry of their own.
TEST(Unzip, UnpacksASuiteZip) {
  MemoryFs fs;
  auto entries = suite_entries();
  // Entries below __MACOSX are skipped even though that name is not among the allowed top folders.
  // They add nothing to the counts, the top names or the tree.
  entries.push_back(zip_file("__MACOSX/DovraneSuite/._Main.lua", "apple"));
  entries.push_back(zip_file("__MACOSX/._top", "apple"));
  entries.push_back(zip_file("DovraneSuite_Plans/Plans.lua", ""));
  qv::UnzipResult r = unzip_memory(fs, make_zip(entries), suite_options(), "/tmp/a/b/out");
  ASSERT_EQ(r.code, qv::UnzipCode::Ok) << r.message;
  EXPECT_EQ(r.message, "unpacked");
  // The three files of the base zip and the empty Plans.lua. Folder entries are not counted.
  EXPECT_EQ(r.files, 4u);
  EXPECT_EQ(r.bytes, 18u + 5004u + 19u + 0u);
  // Sorted, not in the order of the zip, where DovraneSuite_Plans comes last.
  EXPECT_EQ(r.top_names, (std::vector<std::string>{"DovraneSuite", "DovraneSuite_Plans", "Thandrel"}));
  // DovraneSuite/Core/, DovraneSuite_Plans/ and Thandrel/ have no entry in the zip, so they must
  // be made from the paths of the files in them.
  EXPECT_EQ(fs.tree("/tmp/a/b/out"),
            (std::vector<std::string>{"DovraneSuite/", "DovraneSuite/Core/", "DovraneSuite/Core/Main.lua",
                                      "DovraneSuite/DovraneSuite.toc", "DovraneSuite_Plans/",
                                      "DovraneSuite_Plans/Plans.lua", "Thandrel/", "Thandrel/Thandrel.toc"}));
  EXPECT_EQ(fs.file("/tmp/a/b/out/DovraneSuite/Core/Main.lua"), std::string(5000, 'x') + "end\n");
  EXPECT_EQ(fs.file("/tmp/a/b/out/Thandrel/Thandrel.toc"), "## Title: Thandrel\n");
}

// Zips that come close to a refusal and must still unpack. They guard against checks that are too
// strict, as the refusal table guards against checks that are too loose.
TEST(Unzip, EdgesThatPass) {
  struct Case {
    const char* what;
    std::string zip;
    qv::UnzipOptions options;
    std::uint64_t files;
  };
  // Each cap equals what the base zip needs, so reaching a cap is allowed and just passing it is
  // refused.
  qv::UnzipOptions exact;
  exact.max_file_bytes = 5004;
  exact.max_total_bytes = 18 + 5004 + 19;
  exact.max_entries = 4;
  ZipEntry dos_link = kivtest::zip_link("x/link", "target");  // the mode means nothing for MS-DOS
  // Host 0 stands for MS-DOS. The Unix mode bits that mark a link are not consulted for such an
  // entry, so it unpacks as an ordinary file and is counted as one.
  dos_link.host = 0;
  // The longest comment has 65535 bytes, the most its two-byte length can express, so the search
  // for the end record must reach that far back. The pair "a" and "ab" shows that a shared
  // beginning does not make two folders clash.
  const std::vector<Case> cases = {
      {"empty zip", make_zip({}), {}, 0},
      {"comment reaching the end",
       make_zip(suite_entries(), end_record([&](ZipEnd& e) { e.comment = std::string(300, 'c'); })),
       {},
       3},
      {"longest comment",
       make_zip(suite_entries(), end_record([&](ZipEnd& e) { e.comment = std::string(65535, 'c'); })),
       {},
       3},
      {"caps met exactly", make_zip(suite_entries()), exact, 3},
      {"data before the first entry",
       make_zip(suite_entries(), end_record([&](ZipEnd& e) { e.prefix = "#!/bin/sh\nexit 0\n"; })),
       {},
       3},
      {"MS-DOS entry with a link's mode", make_zip({dos_link}), {}, 1},
      {"__MACOSX only, not allowed by name", make_zip({zip_file("__MACOSX/x", "y")}), suite_options(), 0},
      {"entry comment and extra field",
       make_zip({with(zip_file("a/b", "c"),
                      [](auto& e) {
                        e.comment = "hi";
                        // The length is given because the bytes contain zeros, and a string built
                        // without it would stop at the first one.
                        e.extra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
                        // Makes the extra field in the local header longer than the one in the
                        // directory. The start of the data must therefore be worked out from the
                        // local header's own lengths, or reading would begin too early.
                        e.local_extra_more = "more";
                      })}),
       {},
       1},
      {"folder names that only look alike", make_zip({zip_file("a/x", "1"), zip_file("ab/y", "2")}), {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFs fs;
    qv::UnzipResult r = unzip_memory(fs, c.zip, c.options);
    EXPECT_EQ(r.code, qv::UnzipCode::Ok) << r.message;
    EXPECT_EQ(r.files, c.files);
    // Holds for the rows with no files too, where nothing but the destination folder itself is
    // made.
    EXPECT_TRUE(fs.is_dir("/tmp/out"));
  }
}

// A zip without entries is a success and not an error: the destination is made and stays empty,
// and no top folder is demanded although the options name three.
TEST(Unzip, EmptyZipMakesAnEmptyFolder) {
  MemoryFs fs;
  qv::UnzipResult r = unzip_memory(fs, make_zip({}), suite_options());
  EXPECT_EQ(r.code, qv::UnzipCode::Ok);
  EXPECT_EQ(r.files, 0u);
  EXPECT_TRUE(r.top_names.empty());
  EXPECT_TRUE(fs.is_dir("/tmp/out"));
  EXPECT_EQ(fs.tree("/tmp/out"), std::vector<std::string>{});
}

TEST(Unzip, ZipSizeCapIsInclusive) {
  const std::string zip = make_zip(suite_entries());
  // The first cap equals the size of the zip and must pass. The second is one byte less and must
  // be refused before a destination is made.
  for (std::uint64_t cap : {std::uint64_t(zip.size()), std::uint64_t(zip.size() - 1)}) {
    MemoryFs fs;
    qv::UnzipOptions o;
    o.max_zip_bytes = cap;
    qv::UnzipResult r = unzip_memory(fs, zip, o);
    if (cap == zip.size()) {
      EXPECT_EQ(r.code, qv::UnzipCode::Ok);
    } else {
      EXPECT_EQ(r.code, qv::UnzipCode::TooLarge);
      EXPECT_EQ(r.message, "the zip file is larger than expected");
      EXPECT_FALSE(fs.exists("/tmp/out"));
    }
    // A second file system, so that what the first unpack left cannot influence this one.
    MemoryFs fs2;
    // The entry point that takes the bytes of the zip directly has to apply the same cap, although
    // it has no file whose size it could ask for.
    r = qv::unzip_bytes_to(fs2, zip, "/out", o);
    EXPECT_EQ(r.code, cap == zip.size() ? qv::UnzipCode::Ok : qv::UnzipCode::TooLarge);
  }
}

// Problems that lie outside the contents of the zip. The blocks are independent, each with a file
// system of its own.
TEST(Unzip, DestinationAndZipProblems) {
  const std::string zip = make_zip(suite_entries());
  {
    MemoryFs fs;
    // Even an empty folder counts as being there. It is refused, not reused, and stays as it was.
    fs.add_dir("/tmp/out");
    qv::UnzipResult r = unzip_memory(fs, zip, {});
    EXPECT_EQ(r.code, qv::UnzipCode::DestExists);
    EXPECT_EQ(r.message, "the folder to unpack into is already there");
    EXPECT_EQ(fs.tree("/tmp/out"), std::vector<std::string>{});
  }
  {
    MemoryFs fs;
    fs.add_link("/tmp/out", "/nowhere");  // a dangling link is there too
    EXPECT_EQ(unzip_memory(fs, zip, {}).code, qv::UnzipCode::DestExists);
    // Had the link been followed, the unpack would have made the folder it points to.
    EXPECT_FALSE(fs.exists("/nowhere"));
  }
  {
    MemoryFs fs;
    // An empty destination path gets the same code as one that is already there.
    EXPECT_EQ(unzip_memory(fs, zip, {}, "").code, qv::UnzipCode::DestExists);
  }
  {
    MemoryFs fs;
    qv::UnzipResult r = qv::unzip_to(fs, "/missing.zip", "/out", {});
    EXPECT_EQ(r.code, qv::UnzipCode::Unreadable);
    EXPECT_EQ(r.message, "the zip file could not be found or read");
    // Something is at this path, but a folder cannot be read as a zip, so it ends with the same
    // code as a missing file.
    fs.add_dir("/folder.zip");
    EXPECT_EQ(qv::unzip_to(fs, "/folder.zip", "/out", {}).code, qv::UnzipCode::Unreadable);
    EXPECT_FALSE(fs.exists("/out"));
  }
  {
    MemoryFs mem;
    mem.add_file("/r.zip", zip);
    kivtest::FaultFs fs(mem);
    // Both ways of reading are made to fail, so the case does not depend on which of them is used.
    // The file is found but not read, which is why the message differs from the one for a missing
    // zip.
    fs.fail(kivtest::FsOp::ReadLimited, 1).fail(kivtest::FsOp::Read, 1);
    qv::UnzipResult r = qv::unzip_to(fs, "/r.zip", "/out", {});
    EXPECT_EQ(r.code, qv::UnzipCode::Unreadable);
    EXPECT_EQ(r.message, "the zip file could not be read");
    EXPECT_FALSE(mem.exists("/out"));
  }
  {
    // The zip grew between its size check and its reading.
    MemoryFs mem;
    mem.add_file("/r.zip", zip);
    kivtest::FaultFs fs(mem);
    fs.change_stat(1, "", 0, -1);
    qv::UnzipOptions o;
    // One byte under the real size. The size check sees a smaller file and lets it through, so the
    // limit has to be enforced again by the read.
    o.max_zip_bytes = zip.size() - 1;
    qv::UnzipResult r = qv::unzip_to(fs, "/r.zip", "/out", o);
    EXPECT_EQ(r.code, qv::UnzipCode::TooLarge);
    EXPECT_EQ(r.message, "the zip file is larger than expected");
  }
}

// The real disk, with failures injected where a disk would fail.
TEST(Unzip, WriteFailuresRemoveTheDestination) {
  const std::string zip = make_zip(suite_entries());
  // The nth call of an operation whose path contains the match text fails. An empty match takes
  // any path.
  struct Case {
    kivtest::FsOp op;
    int nth;
    std::string match;
    std::string message;
  };
  // The message depends on what was being made. The folder Core has no entry and is needed for a
  // file, so its failure is reported as that of a file. DovraneSuite has an entry and is reported
  // as a folder. The destination and its missing parent share the third message.
  const std::vector<Case> cases = {
      {kivtest::FsOp::Write, 2, "", "a file could not be written while unpacking"},
      {kivtest::FsOp::MakeDirs, 1, "Core", "a file could not be written while unpacking"},
      {kivtest::FsOp::MakeDirs, 1, "/out/DovraneSuite", "a folder could not be made while unpacking"},
      {kivtest::FsOp::MakeDirNew, 1, "", "the folder to unpack into could not be made"},
      {kivtest::FsOp::MakeDirs, 1, "/deeper", "the folder to unpack into could not be made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kivtest::fs_op_name(c.op) + (" " + c.match));
    kivtest::TempDir dir;
    std::string zip_path = dir.write("release.zip", zip);
    kivtest::FaultFs fs;
    fs.fail(c.op, c.nth, c.match);
    // The parent "deeper" does not exist, so the unpack has to make it, which gives the last case
    // something to fail on.
    const std::string dest = dir.sub("deeper/out");
    qv::UnzipResult r = qv::unzip_to(fs, zip_path, dest, {});
    EXPECT_EQ(r.code, qv::UnzipCode::WriteFailed);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.files, 0u);
    // In the first case the second write fails after another one was let through, so there is
    // something to remove.
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
}

// A link put at the destination after the first check is not followed, and
// what it points to is neither written nor removed.
TEST(Unzip, DestinationLinkAppearingLateIsNotFollowed) {
  kivtest::TempDir dir;
  std::string zip_path = dir.write("release.zip", make_zip(suite_entries()));
  std::string victim = dir.write("victim/keep.txt", "keep");
  const std::string dest = dir.sub("out");
  kivtest::FaultFs fs;
  // The hook runs just before the destination is made, after the check that nothing is there has
  // passed. It puts a link to the victim folder in exactly that gap.
  fs.before(kivtest::FsOp::MakeDirNew, 1,
            [&](const std::string&) { ASSERT_EQ(::symlink(dir.sub("victim").c_str(), dest.c_str()), 0); });
  qv::UnzipResult r = qv::unzip_to(fs, zip_path, dest, {});
  // The code is write-failed and not dest-exists, which shows that the first check had passed and
  // that making the folder is what noticed the link.
  EXPECT_EQ(r.code, qv::UnzipCode::WriteFailed);
  EXPECT_EQ(r.message, "the folder to unpack into could not be made");
  // The cleanup after the failure must not remove what the unpack did not make, so the link is
  // still there.
  EXPECT_TRUE(std::filesystem::is_symlink(dest));
  EXPECT_EQ(kivtest::TempDir::read(victim), "keep");
  // One entry, keep.txt, means that nothing was unpacked through the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.sub("victim")), {}), 1);
}

// Enough files for several writer threads: whatever the threads do, the
// failure reported is the one of the first failing entry in list order, and
// nothing is left behind.
TEST(Unzip, ManyFilesFailInListOrder) {
  // Makes 300 files over seven folders, every third one stored and the others deflated. File i
  // lies in Part(i % 7) and has 100 + i bytes, so 298 is in Part4 with 398 bytes of 'm'.
  auto entries_with = [](std::set<int> bad_crc) {
    std::vector<ZipEntry> v;
    for (int i = 0; i < 300; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Suite/Part%d/file%04d.lua", i % 7, i);
      ZipEntry e = zip_file(name, std::string(100 + i, char('a' + i % 26)), i % 3 == 0 ? 0 : 8);
      // As this is a set, two files can be damaged at once, and the lower number has to win.
      if (bad_crc.count(i)) e.crc = 1;
      v.push_back(e);
    }
    return v;
  };
  struct Case {
    const char* what;
    std::set<int> bad_crc;
    std::string fail_write;  // a file whose write fails
    std::string fail_dirs;   // a folder that cannot be made
    std::string message;
  };
  // Position in the list decides. File 5 comes before file 6, the first one in Part6, so its
  // damage is reported and not the folder. When file 6 itself is damaged and its folder fails as
  // well, the damage is reported: within one entry the data is judged before the folder.
  const std::vector<Case> cases = {
      {"all good", {}, "", "", "unpacked"},
      {"two damaged files", {150, 280}, "", "", "'Suite/Part3/file0150.lua' in the zip is damaged"},
      {"write fails before a damaged file", {250}, "file0200", "", "a file could not be written while unpacking"},
      {"damaged file before a failed write", {100}, "file0200", "", "'Suite/Part2/file0100.lua' in the zip is damaged"},
      {"damaged file before a folder that fails",
       {5},
       "",
       "/Suite/Part6",
       "'Suite/Part5/file0005.lua' in the zip is damaged"},
      {"folder that fails", {}, "", "/Suite/Part6", "a file could not be written while unpacking"},
      {"damaged file whose folder fails", {6}, "", "/Suite/Part6", "'Suite/Part6/file0006.lua' in the zip is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip = make_zip(entries_with(c.bad_crc));
    // Threads may interleave differently each time, so every case is run five times to give a
    // wrong order a chance to show.
    for (int round = 0; round < 5; ++round) {
      MemoryFs mem;
      mem.add_file("/release.zip", zip);
      kivtest::FaultFs fs(mem);
      if (!c.fail_write.empty()) fs.fail(kivtest::FsOp::Write, 1, c.fail_write);
      if (!c.fail_dirs.empty()) fs.fail(kivtest::FsOp::MakeDirs, 1, c.fail_dirs);
      qv::UnzipResult r = qv::unzip_to(fs, "/release.zip", "/out", {});
      EXPECT_EQ(r.message, c.message);
      if (r.code == qv::UnzipCode::Ok) {
        EXPECT_EQ(r.files, 300u);
        EXPECT_EQ(mem.file("/out/Suite/Part4/file0298.lua"), std::string(398, char('a' + 298 % 26)));
        // 300 files and 8 folders: Suite and its seven parts.
        EXPECT_EQ(mem.tree("/out").size(), 300u + 8u);
      } else {
        EXPECT_FALSE(mem.exists("/out"));
      }
    }
  }
}

// A file system that syncs everything below a folder at once (as the real
// one does with syncfs) and answers as told; the rest goes to a FaultFs over
// memory, which counts the file-by-file syncs.
class SyncAllFs final : public qv::IFileSystem {
 public:
  // Keeps a reference to the inner file system, which must outlive this one.
  SyncAllFs(const qv::IFileSystem& inner, SyncAll answer) : inner_(inner), answer_(answer) {}
  // Gives the prepared answer without syncing anything, and notes the folder so that the test can
  // see what was asked for.
  SyncAll sync_all_below(const std::string& folder) const override {
    asked_for_ = folder;
    return answer_;
  }
  bool is_dir(const std::string& p) const override { return inner_.is_dir(p); }
  bool is_file(const std::string& p) const override { return inner_.is_file(p); }
  bool exists(const std::string& p) const override { return inner_.exists(p); }
  std::optional<std::vector<std::string>> list(const std::string& p) const override { return inner_.list(p); }
  std::optional<qv::FileStat> stat(const std::string& p) const override { return inner_.stat(p); }
  bool read(const std::string& p, std::string& out) const override { return inner_.read(p, out); }
  bool read_limited(const std::string& p, std::string& out, std::size_t max) const override {
    return inner_.read_limited(p, out, max);
  }
  bool write(const std::string& p, const void* d, std::size_t n) const override { return inner_.write(p, d, n); }
  // This and sync_file are passed on so that the FaultFs beneath sees them and its count of file
  // syncs is right.
  bool write_unsynced(const std::string& p, const void* d, std::size_t n) const override {
    return inner_.write_unsynced(p, d, n);
  }
  bool sync_file(const std::string& p) const override { return inner_.sync_file(p); }
  bool rename(const std::string& a, const std::string& b) const override { return inner_.rename(a, b); }
  bool remove(const std::string& p) const override { return inner_.remove(p); }
  bool remove_all(const std::string& p) const override { return inner_.remove_all(p); }
  bool make_dirs(const std::string& p) const override { return inner_.make_dirs(p); }
  bool make_dir_new(const std::string& p) const override { return inner_.make_dir_new(p); }
  // Mutable because the method that sets it is const in the interface.
  mutable std::string asked_for_;

 private:
  const qv::IFileSystem& inner_;
  const SyncAll answer_;
};

// Where the file system syncs all files at once, no file is synced on its
// own; a failed sync of the whole is a failed unpack that leaves nothing.
TEST(Unzip, OneSyncOfTheWholeWhereOffered) {
  using SyncAll = qv::IFileSystem::SyncAll;
  const std::string zip = make_zip(suite_entries());
  struct Case {
    SyncAll answer;
    // Whether files are expected to be synced one by one, which is the case just when the sync of
    // the whole is not offered.
    bool file_syncs;
    qv::UnzipCode code;
  };
  // NotOffered is no failure: the unpack falls back to syncing file by file and succeeds. Failed
  // must not fall back, since that could hide data that did not reach the disk.
  for (const Case& c :
       {Case{SyncAll::Synced, false, qv::UnzipCode::Ok}, Case{SyncAll::Failed, false, qv::UnzipCode::WriteFailed},
        Case{SyncAll::NotOffered, true, qv::UnzipCode::Ok}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    MemoryFs mem;
    mem.add_file("/release.zip", zip);
    // Calls go from SyncAllFs through the counter to memory. Each layer refers to the one declared
    // before it, so the order of these declarations matters.
    kivtest::FaultFs counted(mem);
    SyncAllFs fs(counted, c.answer);
    const qv::UnzipResult r = qv::unzip_to(fs, "/release.zip", "/out", {});
    EXPECT_EQ(r.code, c.code) << r.message;
    // The folder asked for is the destination itself, so the one sync covers all that was
    // unpacked.
    EXPECT_EQ(fs.asked_for_, "/out");
    EXPECT_EQ(counted.calls(kivtest::FsOp::SyncFile) > 0, c.file_syncs);
    if (c.code == qv::UnzipCode::Ok)
      EXPECT_GT(r.files, 0u);
    else
      EXPECT_EQ(r.message, "a file could not be written while unpacking");
    // The files had been written when the sync of the whole failed, so their absence shows that
    // they were removed again.
    EXPECT_EQ(mem.exists("/out"), c.code == qv::UnzipCode::Ok);
  }
}

// ---- real zips made by Debian's zip, unpacked beside Debian's unzip

bool have_tools() { return std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0; }

// Relative paths under root with a type mark and the contents of files.
std::vector<std::string> disk_tree(const std::string& root) {
  // Each line carries path, kind and content in one string, so comparing two lists compares whole
  // trees, empty folders included.
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).string();
    // Asked before is_directory, which follows links and would mark a link to a folder as a
    // folder.
    if (e.is_symlink())
      out.push_back(rel + "@");
    else if (e.is_directory())
      out.push_back(rel + "/");
    else
      out.push_back(rel + "=" + kivtest::TempDir::read(e.path().string()));
  }
  // Directories are listed in no fixed order, so two equal trees could otherwise give different
  // lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Writes six files that differ in how they compress, among them an empty one and one with spaces
// in its name and non-ASCII text in its content.
void make_source_tree(const kivtest::TempDir& dir) {
  std::string bin;
  // Varied bytes that are the same on every run: i = 1 gives 7919 >> 3 = 989, of which the low
  // eight bits, 221, are kept. The largest product, 69999 * 7919, still fits an int.
  for (int i = 0; i < 70000; ++i) bin.push_back(char((i * 7919) >> 3));
  dir.write("src/DovraneSuite/DovraneSuite.toc", "## Interface: 11500\n## Version: 2.0.1\n");
  // A long run of one letter shrinks to very little, so a small input has to grow into a large
  // output.
  dir.write("src/DovraneSuite/Core/Main.lua", std::string(200000, 'a') + "\nreturn 1\n");
  dir.write("src/DovraneSuite/Core/Empty.lua", "");
  dir.write("src/DovraneSuite/Media/icon.tga", bin);
  dir.write("src/DovraneSuite/Locale/name with spaces.lua", "-- é ü\n");
  // No file lies in it, so it can come out of the zip only through its own folder entry.
  std::filesystem::create_directories(dir.sub("src/DovraneSuite/EmptyFolder"));
  dir.write("src/Thandrel/Thandrel.toc", "## Title: Thandrel\n");
}

TEST(Unzip, RealZipsUnpackLikeUnzip) {
  if (!have_tools()) GTEST_SKIP() << "zip and unzip are not installed";
  // Level -0 stores the files without compressing them, while -6 and -9 deflate them with
  // different effort.
  for (const char* level : {"-6", "-0", "-9"}) {
    SCOPED_TRACE(level);
    kivtest::TempDir dir;
    make_source_tree(dir);
    // Runs inside src so that the names in the zip begin with the suite folders, as the list of
    // allowed top folders requires.
    std::string cmd = "cd '" + dir.sub("src") + "' && zip -q -r " + level + " ../release.zip DovraneSuite Thandrel";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    cmd = "unzip -q '" + dir.sub("release.zip") + "' -d '" + dir.sub("by-unzip") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    auto fs = qv::make_real_file_system();
    qv::UnzipResult r = qv::unzip_to(*fs, dir.sub("release.zip"), dir.sub("ours"), suite_options());
    ASSERT_EQ(r.code, qv::UnzipCode::Ok) << r.message;
    EXPECT_EQ(r.top_names, (std::vector<std::string>{"DovraneSuite", "Thandrel"}));
    EXPECT_EQ(r.files, 6u);
    // Compared with what unzip made and then with the source, so an error shared by zip and unzip
    // would still be noticed.
    EXPECT_EQ(disk_tree(dir.sub("ours")), disk_tree(dir.sub("by-unzip")));
    EXPECT_EQ(disk_tree(dir.sub("ours")), disk_tree(dir.sub("src")));
  }
}

TEST(Unzip, RealZipsWithLinksOrPasswordsAreRefused) {
  if (!have_tools()) GTEST_SKIP() << "zip and unzip are not installed";
  kivtest::TempDir dir;
  make_source_tree(dir);
  // Made after the regular tree, because the other test needs one without links.
  ASSERT_EQ(::symlink("../../..", dir.sub("src/DovraneSuite/Core/up").c_str()), 0);
  // The option -y stores the link as a link instead of the folder it points to. The link is
  // removed before the second zip is made, so that the password is the one reason to refuse it.
  // Joined with &&, a step that fails makes the whole command fail.
  std::string cmd = "cd '" + dir.sub("src") + "' && zip -q -r -y ../links.zip DovraneSuite && " +
                    "rm DovraneSuite/Core/up && zip -q -r -P secret ../locked.zip DovraneSuite";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto fs = qv::make_real_file_system();

  qv::UnzipResult r = qv::unzip_to(*fs, dir.sub("links.zip"), dir.sub("out1"), suite_options());
  EXPECT_EQ(r.code, qv::UnzipCode::Refused);
  EXPECT_EQ(r.message, "the zip file holds a link ('DovraneSuite/Core/up'); nothing was unpacked");
  // Here the link is among real files, and the refusal still comes before the destination is made
  // or leaves none behind.
  EXPECT_FALSE(std::filesystem::exists(dir.sub("out1")));

  r = qv::unzip_to(*fs, dir.sub("locked.zip"), dir.sub("out2"), suite_options());
  EXPECT_EQ(r.code, qv::UnzipCode::Unsupported);
  EXPECT_EQ(r.message, "the zip file is password-protected");
  EXPECT_FALSE(std::filesystem::exists(dir.sub("out2")));
}

// The codes keep their numbers (the fuzzer checks the range), and each
// has its word; a value past the last one is "unknown".
TEST(Unzip, CodeNames) {
  // The position in this list is the number of the code, so inserting a code in the middle would
  // shift the rest and break the numbers written out in the tables.
  const char* words[] = {"ok",          "unreadable", "not-zip", "unsupported", "refused",
                         "outside-top", "too-large",  "damaged", "dest-exists", "write-failed"};
  for (int i = 0; i <= 9; i++) EXPECT_STREQ(qv::unzip_code_name(static_cast<qv::UnzipCode>(i)), words[i]);
  EXPECT_STREQ(qv::unzip_code_name(static_cast<qv::UnzipCode>(10)), "unknown");
}

}  // namespace
