// The qv_ library's ground floor: texts, lists, paths, file functions, the
// ".toc" reader, the stand-in test and the per-user folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "install/qvc/qv.h"
#include "qvc_test_env.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using qvtest::List;
using qvtest::ScopedEnv;
using qvtest::take;

namespace {

TEST(QvcNames, ListGrowsAndFindsExactItems) {
  List list;
  // A list nothing was ever added to must answer false, though it has no item array to search yet.
  EXPECT_FALSE(qv_list_has(&list.l, "a"));
  for (int i = 0; i < 20; i++) ASSERT_NE(qv_list_add(&list.l, std::to_string(i).c_str()), nullptr);
  EXPECT_EQ(list.l.count, 20);
  EXPECT_EQ(list.l.capacity, 32);  // 8, 16, 32
  EXPECT_TRUE(qv_list_has(&list.l, "19"));
  // "1" is in the list, so a trailing space alone must be enough to miss: whole items are
  // compared, with no trimming.
  EXPECT_FALSE(qv_list_has(&list.l, "1 "));
  // Freeing must also reset the pointer and both counters, so the struct no longer describes the
  // released array.
  qv_list_free(&list.l);
  EXPECT_EQ(list.l.items, nullptr);
  EXPECT_EQ(list.l.count, 0);
  EXPECT_EQ(list.l.capacity, 0);
}

TEST(QvcNames, CaseBlindTestsFoldOnlyAsciiLetters) {
  EXPECT_TRUE(qv_name_eq("_RETAIL_", "_retail_"));
  EXPECT_FALSE(qv_name_eq("_retail_", "_retail"));
  // The second bytes, 0x84 and 0xA4, differ by 0x20, just the distance between "A" and "a". A fold
  // that set that bit in every byte would wrongly call these two names equal.
  EXPECT_FALSE(qv_name_eq("\xC3\x84", "\xC3\xA4"));  // Ä and ä are not folded
  EXPECT_FALSE(qv_name_eq(nullptr, "a"));
  EXPECT_TRUE(qv_name_starts("DovraneKiv", "dovrane"));
  // The text ends before the prefix does, so the comparison has to stop at the end of "Dov" and
  // answer false.
  EXPECT_FALSE(qv_name_starts("Dov", "dovrane"));
  EXPECT_TRUE(qv_name_starts("x", ""));
}

// Slashes are merged where two parts meet: "World of Warcraft/" and "//_forever_" end up with one
// between them. A slash at the outer end stays, as in "a/b/". An empty first part adds no slash,
// so "b" stays relative, while an empty last part leaves "a/".
TEST(QvcPaths, Join) {
  struct Case {
    std::vector<const char*> parts;
    const char* want;
  } cases[] = {
      {{"World of Warcraft/", "//_forever_", "Interface"}, "World of Warcraft/_forever_/Interface"},
      {{"a", "b"}, "a/b"},
      {{"a/", "/b"}, "a/b"},
      {{"a", ""}, "a/"},
      {{"", "b"}, "b"},
      {{"", "/b"}, "/b"},
      {{"a", "b/"}, "a/b/"},
      {{"/", "x"}, "/x"},
      {{"only"}, "only"},
  };
  for (const auto& c : cases) {
    char* r = nullptr;
    // qv_path takes a variable number of arguments, so each count needs its own written-out call.
    // The closing (char*)0 must be a real pointer: a plain 0 would be passed as an int, which can
    // be narrower than the pointer being read.
    switch (c.parts.size()) {
      case 1: r = qv_path(c.parts[0], (char*)0); break;
      case 2: r = qv_path(c.parts[0], c.parts[1], (char*)0); break;
      case 3: r = qv_path(c.parts[0], c.parts[1], c.parts[2], (char*)0); break;
    }
    // take turns a null result into an empty optional, so a failed join shows up as a mismatch
    // with the wanted string.
    EXPECT_EQ(take(r), std::string(c.want)) << c.want;
  }
  // Here the first null already ends the list. No parts at all gives null, not an empty string.
  EXPECT_EQ(qv_path(nullptr, (char*)0), nullptr);
}

// Leaf and parent leave slashes inside their results as they are, while qv_norm_slashes collapses
// runs and drops the trailing one. For "/a/b//" the leaf is "b//", the parent "/a" and the normal
// form "/a/b". The parent keeps its slash at a root: "/" for "/a" and "C:/" for "C:/x". "ab:/x"
// gives "ab:", because only a single letter before the colon counts as a drive.
TEST(QvcPaths, LeafParentAndSlashes) {
  struct Case {
    const char* in;
    const char* leaf;
    const char* parent;
    const char* norm;
  } cases[] = {
      {"a/", "a/", "", "a"},
      {"/a/b//", "b//", "/a", "/a/b"},
      {"/a", "a", "/", "/a"},
      {"//a//b//", "b//", "//a", "/a/b"},
      {"/", "/", "", "/"},
      {"///", "///", "", "/"},
      {"", "", "", ""},
      {"C:/x", "x", "C:/", "C:/x"},
      {"C://x", "x", "C:/", "C:/x"},
      {"ab:/x", "x", "ab:", "ab:/x"},
      {"name", "name", "", "name"},
      {"a//b/c", "c", "a//b", "a/b/c"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(qv_leaf(c.in), c.leaf) << c.in;
    EXPECT_EQ(take(qv_parent(c.in)), std::string(c.parent)) << c.in;
    EXPECT_EQ(take(qv_norm_slashes(c.in)), std::string(c.norm)) << c.in;
  }
  // The comparison does not normalise: a trailing slash makes two paths differ. Callers who want
  // "/a/" and "/a" to match must run qv_norm_slashes first.
  EXPECT_TRUE(qv_path_eq("/a/", "/a/"));
  EXPECT_FALSE(qv_path_eq("/a/", "/a"));
}

TEST(QvcPaths, CanonResolvesLinksAndRefusesFiles) {
  kivtest::TempDir t;
  fs::create_directories(t.sub("real/inner"));
  fs::create_directory_symlink(t.sub("real"), t.sub("link"));
  t.write("file", "x");
  // The wanted value comes from qv_canon too, because the temporary folder may itself lie below a
  // link, and its plain path would then not be the canonical one.
  auto want = take(qv_canon(t.sub("real").c_str()));
  ASSERT_TRUE(want);
  // The link leads to "real", "inner/.." steps in and out again, and the doubled and trailing
  // slashes vanish, so the result is the same as for "real" itself.
  EXPECT_EQ(take(qv_canon((t.sub("link") + "//inner/..//").c_str())), want);
  EXPECT_EQ(take(qv_canon(t.sub("file").c_str())), std::nullopt);
  EXPECT_EQ(take(qv_canon(t.sub("missing").c_str())), std::nullopt);
  // 5000 bytes is beyond the usual Linux limits for one name (255) and for a whole path (4096).
  // The answer must be null, not a shortened path.
  EXPECT_EQ(take(qv_canon(std::string(5000, 'a').c_str())), std::nullopt);
  EXPECT_EQ(take(qv_canon("/")), std::string("/"));
}

TEST(QvcFiles, KindsOfEntries) {
  kivtest::TempDir t;
  t.write("f", "x");
  fs::create_directory(t.sub("d"));
  fs::create_symlink(t.sub("nowhere"), t.sub("dangling"));
  fs::create_symlink(t.sub("d"), t.sub("dlink"));
  EXPECT_TRUE(qv_is_file(t.sub("f").c_str()));
  EXPECT_FALSE(qv_is_dir(t.sub("f").c_str()));
  EXPECT_TRUE(qv_is_dir(t.sub("dlink").c_str()));
  // qv_is_file follows the link and finds nothing, while qv_exists looks at the link itself. A
  // dead link therefore still counts as something occupying that name.
  EXPECT_FALSE(qv_is_file(t.sub("dangling").c_str()));
  EXPECT_TRUE(qv_exists(t.sub("dangling").c_str()));
  EXPECT_FALSE(qv_exists(t.sub("nowhere").c_str()));
  std::string huge = t.path() + "/" + std::string(5000, 'x');
  EXPECT_FALSE(qv_exists(huge.c_str()));
  EXPECT_FALSE(qv_is_dir(nullptr));
}

TEST(QvcFiles, MakeFolders) {
  kivtest::TempDir t;
  // Missing parents are made on the way, and the doubled and trailing slashes do not count as
  // empty names.
  EXPECT_EQ(qv_mkdir_p(t.sub("a/b//c/").c_str()), QV_OK);
  EXPECT_TRUE(fs::is_directory(t.sub("a/b/c")));
  EXPECT_EQ(qv_mkdir_p(t.sub("a/b").c_str()), QV_OK);  // already there
  t.write("file", "x");
  // QV_OK promises that a folder stands at the path, so a file already there is a failure, unlike
  // a folder already there.
  EXPECT_EQ(qv_mkdir_p(t.sub("file").c_str()), QV_FAILED);
  EXPECT_EQ(qv_mkdir_p(t.sub("file/under").c_str()), QV_FAILED);
  EXPECT_EQ(qv_mkdir_p(""), QV_FAILED);
  EXPECT_EQ(qv_mkdir_p((t.path() + "/" + std::string(300, 'n')).c_str()), QV_FAILED);
}

TEST(QvcFiles, ListFolderSortedByBytes) {
  kivtest::TempDir t;
  for (const char* n : {"b", "B", ".hidden", "a", "_x_"}) t.write(n, "");
  List list;
  ASSERT_EQ(qv_list_dir(t.path().c_str(), &list.l), QV_OK);
  // Plain byte order, whatever the locale: "." is 0x2E, "B" 0x42, "_" 0x5F, "a" 0x61, "b" 0x62.
  // Hidden names are listed, but the "." and ".." entries are not.
  EXPECT_EQ(list.items(), (std::vector<std::string>{".hidden", "B", "_x_", "a", "b"}));
  List none;
  EXPECT_EQ(qv_list_dir(t.sub("a").c_str(), &none.l), QV_FAILED);  // a file
  EXPECT_EQ(qv_list_dir(t.sub("missing").c_str(), &none.l), QV_FAILED);
  // Neither failed call may leave entries behind in the list.
  EXPECT_EQ(none.l.count, 0);
}

TEST(QvcFiles, RemoveTreeNeverFollowsLinks) {
  kivtest::TempDir t;
  t.write("keep/inside.txt", "keep");
  t.write("tree/a/b/file", "x");
  fs::create_directory_symlink(t.sub("keep"), t.sub("tree/a/link_to_keep"));
  fs::create_symlink(t.sub("keep/inside.txt"), t.sub("tree/file_link"));
  // Without write permission on a folder, a user other than root cannot unlink what is in it.
  // qv_rmtree has to give the owner that right before it can empty "tree/a/b".
  fs::permissions(t.sub("tree/a/b"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(qv_rmtree(t.sub("tree").c_str()), QV_OK);
  EXPECT_FALSE(fs::exists(t.sub("tree")));
  EXPECT_EQ(kivtest::TempDir::read(t.sub("keep/inside.txt")), "keep");

  // A link to a folder: the link goes, the folder stays.
  fs::create_directory_symlink(t.sub("keep"), t.sub("dirlink"));
  EXPECT_EQ(qv_rmtree(t.sub("dirlink").c_str()), QV_OK);
  // symlink_status looks at the link itself. A plain fs::exists would follow it and also answer
  // false for a link left behind dead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.sub("dirlink"))));
  EXPECT_TRUE(fs::exists(t.sub("keep/inside.txt")));

  // Nothing there counts as already removed, so a removal can be repeated without an error.
  EXPECT_EQ(qv_rmtree(t.sub("missing").c_str()), QV_OK);
  t.write("plain", "x");
  EXPECT_EQ(qv_rmtree(t.sub("plain").c_str()), QV_OK);
  EXPECT_FALSE(fs::exists(t.sub("plain")));
  // A path too long to look up is not the same as a missing one: it must be reported as a failure,
  // not taken as already gone.
  EXPECT_EQ(qv_rmtree((t.path() + "/" + std::string(5000, 'z')).c_str()), QV_FAILED);
}

// Describes the entry itself, not what a link points to. The check is an EXPECT because ASSERT
// returns without a value and so needs a void function. After a failed lstat the caller gets a
// zeroed struct.
struct stat lstat_of(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Sets access and modification time to the same second, on the link itself if the path is one. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void set_mtime(const std::string& p, time_t when) {
  struct timespec ts[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(QvcFiles, CopyTreeKeepsLinksModesAndTimes) {
  kivtest::TempDir t;
  t.write("src/run.sh", "#!/bin/sh\n");
  // 200000 bytes are three full blocks (196608) and a last one of 3392, so the short final block
  // is covered too.
  t.write("src/sub/data.bin", std::string(200000, '\x01'));  // several 64 KiB blocks
  t.write("src/.hidden", "");
  fs::create_symlink("../run.sh", t.sub("src/sub/rel_link"));
  fs::create_symlink("/nowhere/at/all", t.sub("src/dangling"));
  // Opening a pipe for reading normally waits for a writer. A copy that tried to read this one
  // would hang.
  ASSERT_EQ(mkfifo(t.sub("src/pipe").c_str(), 0600), 0);
  chmod(t.sub("src/run.sh").c_str(), 0751);
  chmod(t.sub("src/sub").c_str(), 0750);
  chmod(t.sub("src").c_str(), 0705);
  // The times are set last, since any later write to these files would move them again.
  set_mtime(t.sub("src/run.sh"), 1000000000);
  set_mtime(t.sub("src/sub/data.bin"), 1200000000);

  ASSERT_EQ(qv_copy_tree(t.sub("src").c_str(), t.sub("dst").c_str()), QV_OK);

  struct Case {
    const char* rel;
  } files[] = {{"run.sh"}, {"sub/data.bin"}, {".hidden"}};
  for (const auto& c : files) {
    std::string s = t.sub(std::string("src/") + c.rel), d = t.sub(std::string("dst/") + c.rel);
    struct stat ss = lstat_of(s), ds = lstat_of(d);  // before reading moves the access time
    EXPECT_EQ(kivtest::TempDir::read(s), kivtest::TempDir::read(d)) << c.rel;
    EXPECT_EQ(ss.st_mode, ds.st_mode) << c.rel;
    EXPECT_EQ(ss.st_mtime, ds.st_mtime) << c.rel;
    // The copy's access time must match its modification time to the second, even for the files
    // dated years back.
    EXPECT_EQ(ds.st_atime, ds.st_mtime) << c.rel;
  }
  // The link's text is copied unchanged: "../run.sh" is neither resolved nor rewritten, so inside
  // "dst" it leads to the copied run.sh.
  EXPECT_EQ(fs::read_symlink(t.sub("dst/sub/rel_link")).string(), "../run.sh");
  EXPECT_EQ(fs::read_symlink(t.sub("dst/dangling")).string(), "/nowhere/at/all");
  EXPECT_FALSE(fs::exists(fs::symlink_status(t.sub("dst/pipe"))));  // pipes are skipped
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  EXPECT_EQ(lstat_of(t.sub("dst/sub")).st_mode & 07777, 0750u);
  EXPECT_EQ(lstat_of(t.sub("dst")).st_mode & 07777, 0705u);
}

TEST(QvcFiles, CopyTreeRefusals) {
  kivtest::TempDir t;
  t.write("file", "x");
  t.write("src/a", "a");
  EXPECT_EQ(qv_copy_tree(t.sub("file").c_str(), t.sub("out").c_str()), QV_FAILED);  // source not a folder
  EXPECT_EQ(qv_copy_tree(t.sub("missing").c_str(), t.sub("out").c_str()), QV_FAILED);
  EXPECT_EQ(qv_copy_tree(t.sub("src").c_str(), t.sub("file").c_str()), QV_FAILED);  // a file stands there
  fs::create_directory(t.sub("existing"));
  // A destination folder that already exists is filled, not refused.
  EXPECT_EQ(qv_copy_tree(t.sub("src").c_str(), t.sub("existing").c_str()), QV_OK);
  EXPECT_EQ(kivtest::TempDir::read(t.sub("existing/a")), "a");
  // A folder where a file of the source should go stops the copy.
  t.write("src/b", "b");
  fs::create_directory(t.sub("blocked"));
  fs::create_directory(t.sub("blocked/a"));
  EXPECT_EQ(qv_copy_tree(t.sub("src").c_str(), t.sub("blocked").c_str()), QV_FAILED);
  // This relies on "a" being tried before "b".
  EXPECT_FALSE(fs::exists(t.sub("blocked/b")));  // the first failure stops the copy
}

// Trees of thousands of files are copied and removed on several threads, and
// removal holds a bounded number of folder handles: more files and folders
// than either holds at once, read-only folders among them, and a link to a
// folder outside that must not be followed.
TEST(QvcFiles, ThousandsOfFilesCopiedAndRemovedWhole) {
  kivtest::TempDir t;
  t.write("outside/keep.txt", "keep");
  constexpr int kFolders = 90, kFilesEach = 50;  // 4,500 files in 90 + 9 folders
  for (int f = 0; f < kFolders; f++) {
    // Ten folders fall under each of g0 to g8. Folder number 4 lands in g4, as 4 % 9 is 4, which
    // is why "src/g4/f4" exists below.
    const std::string folder = "src/g" + std::to_string(f % 9) + "/f" + std::to_string(f);
    for (int i = 0; i < kFilesEach; i++) t.write(folder + "/" + std::to_string(i) + ".lua", folder + std::to_string(i));
    chmod(t.sub(folder + "/0.lua").c_str(), 0640);
  }
  fs::create_directory_symlink(t.sub("outside"), t.sub("src/g3/to_outside"));
  // These modes are set once the files are in place. For a user other than root, the copy must
  // likewise fill a folder before it applies the read-only mode, or creating the entries in it
  // would fail.
  chmod(t.sub("src/g4/f4").c_str(), 0500);
  chmod(t.sub("src/g5").c_str(), 0555);

  ASSERT_EQ(qv_copy_tree(t.sub("src").c_str(), t.sub("dst").c_str()), QV_OK);
  int files = 0;
  // The iterator does not descend into linked folders by default, so "to_outside" is visited as
  // one entry and keep.txt is not counted.
  for (const auto& e : fs::recursive_directory_iterator(t.sub("src"))) {
    const std::string rel = e.path().lexically_relative(t.sub("src")).string();
    const std::string d = t.sub("dst/" + rel);
    EXPECT_EQ(lstat_of(e.path()).st_mode, lstat_of(d).st_mode) << rel;
    if (e.is_regular_file()) {
      files++;
      EXPECT_EQ(kivtest::TempDir::read(e.path()), kivtest::TempDir::read(d)) << rel;
    }
  }
  EXPECT_EQ(files, kFolders * kFilesEach);
  EXPECT_EQ(fs::read_symlink(t.sub("dst/g3/to_outside")), t.sub("outside"));

  // Both trees hold the read-only folders and the link, since the copy kept them, so each removal
  // meets the same obstacles.
  for (const char* tree : {"src", "dst"}) {
    EXPECT_EQ(qv_rmtree(t.sub(tree).c_str()), QV_OK) << tree;
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.sub(tree)))) << tree;
  }
  EXPECT_EQ(kivtest::TempDir::read(t.sub("outside/keep.txt")), "keep");
}

// One file among hundreds that cannot be copied fails the copy and is named.
TEST(QvcFiles, CopyOnThreadsNamesTheFileItCouldNotCopy) {
  kivtest::TempDir t;
  for (int i = 0; i < 400; i++) t.write("src/" + std::to_string(i), "x");
  fs::create_directories(t.sub("dst/217"));  // a folder where file 217 should go
  char failed[512] = "";
  EXPECT_EQ(qv_copy_tree_named(t.sub("src").c_str(), t.sub("dst").c_str(), failed, sizeof failed), QV_FAILED);
  // The message names the source file, although the obstacle, a folder called "217", stands in the
  // destination.
  EXPECT_EQ(std::string(failed), "could not copy " + t.sub("src/217"));
}

TEST(QvcFiles, CountFilesSkipsLinks) {
  kivtest::TempDir t;
  t.write("tree/one", "1");
  t.write("tree/sub/two", "2");
  t.write("third", "3");
  fs::create_symlink(t.sub("third"), t.sub("tree/link"));
  // This link points to a folder above the tree. Following it would lead back into "tree" again
  // and again and would count "third" as well.
  fs::create_directory_symlink(t.path(), t.sub("tree/sub/loop"));
  EXPECT_EQ(qv_count_files(t.sub("tree").c_str()), 2);
  // -1 marks a root that is not a usable folder, which keeps it apart from a count of zero files.
  EXPECT_EQ(qv_count_files(t.sub("missing").c_str()), -1);
  EXPECT_EQ(qv_count_files(t.sub("third").c_str()), -1);
}

TEST(QvcFiles, ReadAndWriteBytes) {
  kivtest::TempDir t;
  // The length is given because the text holds a zero byte: built from the bare literal, the
  // string would end after "a".
  std::string bytes("a\0b\r\n", 5);
  ASSERT_EQ(qv_write_bytes(t.sub("f").c_str(), bytes.data(), bytes.size()), QV_OK);
  char* text = nullptr;
  ASSERT_EQ(qv_read_text(t.sub("f").c_str(), &text), QV_OK);
  EXPECT_EQ(std::string(text, 5), bytes);
  // A zero byte is added after the file's own bytes. No length is handed back, so a caller who
  // goes by that terminator stops early at a zero inside the file.
  EXPECT_EQ(text[5], '\0');
  // The buffer belongs to the caller and is released with free.
  free(text);
  ASSERT_EQ(qv_write_bytes(t.sub("f").c_str(), "", 0), QV_OK);  // truncates
  EXPECT_EQ(kivtest::TempDir::read(t.sub("f")), "");

  fs::create_directory(t.sub("dir"));
  // A pointer that is neither null nor valid shows whether the failing call resets it. As it does,
  // callers need not fear a stale pointer after QV_FAILED.
  text = reinterpret_cast<char*>(1);
  EXPECT_EQ(qv_read_text(t.sub("dir").c_str(), &text), QV_FAILED);  // a folder where a file should be
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(qv_read_text(t.sub("missing").c_str(), &text), QV_FAILED);
  EXPECT_EQ(qv_write_bytes(t.sub("dir").c_str(), "x", 1), QV_FAILED);
  // Writing a file does not create missing parent folders. That is left to qv_mkdir_p.
  EXPECT_EQ(qv_write_bytes(t.sub("no/such/folder").c_str(), "x", 1), QV_FAILED);
  EXPECT_EQ(qv_write_bytes(t.sub("full").c_str(), nullptr, 3), QV_FAILED);
}

TEST(QvcFiles, WriteTestLeavesNothing) {
  kivtest::TempDir t;
  EXPECT_TRUE(qv_writable(t.path().c_str()));
  // Whatever the check does to find out, no trace of it may stay in the folder.
  EXPECT_TRUE(fs::is_empty(t.path()));
  EXPECT_FALSE(qv_writable(t.sub("missing").c_str()));
  t.write("file", "");
  EXPECT_FALSE(qv_writable(t.sub("file").c_str()));
}

// The value ends at the first blank, so "1.2 beta" gives "1.2". The two failures differ in what
// they leave: a version line without a value empties the buffer, while a file with no such line
// leaves the buffer untouched.
TEST(QvcAddonFiles, TocVersion) {
  struct Case {
    const char* text;
    qv_result result;
    const char* value;  // buffer afterwards ("?" = left as it was)
  } cases[] = {
      {"## Interface: 11503\n## Version: 2.4.1\n", QV_OK, "2.4.1"},
      {"##Version:3.0\n", QV_OK, "3.0"},
      {"## \t Version: \t 1.2 beta\n", QV_OK, "1.2"},
      {"## Version: 7.7\r\n", QV_OK, "7.7"},
      {"## Version:\n## Version: 9.9\n", QV_FAILED, ""},  // the first such line decides
      {"## version: 1.0\n", QV_FAILED, "?"},              // case-sensitive
      {"# Version: 1.0\n", QV_FAILED, "?"},
      {" ## Version: 1.0\n", QV_FAILED, "?"},
      {"## Title: x\n", QV_FAILED, "?"},
      {"", QV_FAILED, "?"},
      {"## Version: 1.0", QV_OK, "1.0"},  // no final line feed
  };
  kivtest::TempDir t;
  for (const auto& c : cases) {
    std::string p = t.write("a.toc", c.text);
    // Refilled for every case, so that a buffer nobody wrote to can be told from one that was
    // emptied.
    char buf[64] = "?";
    EXPECT_EQ(qv_toc_version(p.c_str(), buf, sizeof buf), c.result) << c.text;
    EXPECT_STREQ(buf, c.value) << c.text;
  }
  std::string p = t.write("long.toc", "## Version: 123456789\n");
  // Room for four characters and the terminator: "123456789" is cut to "1234", and the call still
  // reports QV_OK.
  char small[5];
  EXPECT_EQ(qv_toc_version(p.c_str(), small, sizeof small), QV_OK);
  EXPECT_STREQ(small, "1234");
  char buf[64] = "?";
  EXPECT_EQ(qv_toc_version(t.sub("missing.toc").c_str(), buf, sizeof buf), QV_FAILED);
  fs::create_directory(t.sub("dir.toc"));
  EXPECT_EQ(qv_toc_version(t.sub("dir.toc").c_str(), buf, sizeof buf), QV_FAILED);
  EXPECT_STREQ(buf, "?");
}

// The text may hold several lines, and one matching line is enough. The key must start its line,
// match in case and be followed directly by the colon. The value must be exactly "1" once blanks
// and a carriage return are trimmed, so "10" and "1 x" fail where a mere prefix test would pass
// them.
TEST(QvcAddonFiles, StandInMarkerLine) {
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"## X-Dovrane-StandIn: 1\n", 1},
      {"## Title: T\n## X-Dovrane-StandIn: 1 \n", 1},
      {"## X-Dovrane-StandIn: 1\r\n", 1},
      {"##X-Dovrane-StandIn:1", 1},
      {"##\t X-Dovrane-StandIn:\t1\t\r", 1},
      {"## X-Dovrane-StandIn: 10\n", 0},
      {"## X-Dovrane-StandIn : 1\n", 0},
      {"## x-dovrane-standin: 1\n", 0},
      {"## X-Dovrane-StandIn: 0\n", 0},
      {"## X-Dovrane-StandIn:\n", 0},
      {" ## X-Dovrane-StandIn: 1\n", 0},
      {"## X-Dovrane-StandIn: 1 x\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(qv_standin_line(c.text), c.result) << c.text;
  EXPECT_FALSE(qv_standin_line(nullptr));
}

TEST(QvcAddonFiles, StandInFolder) {
  kivtest::TempDir t;
  const std::string marker = "## Title: Thandrel\n## X-Dovrane-StandIn: 1\n";
  t.write("stand/Thandrel.toc", marker);
  EXPECT_TRUE(qv_is_standin(t.sub("stand").c_str()));

  // Compared case-blind, as the game's disk on other systems does.
  for (const char* code : {"Core", "UI", "Engine", "core", "ui", "ENGINE"}) {
    t.write(std::string("with_") + code + "/Thandrel.toc", marker);
    fs::create_directory(t.sub(std::string("with_") + code + "/" + code));  // even empty
    EXPECT_FALSE(qv_is_standin(t.sub(std::string("with_") + code).c_str())) << code;
  }
  t.write("dangling/Thandrel.toc", marker);
  // The name alone decides, even when the link leads nowhere.
  fs::create_symlink(t.sub("nowhere"), t.sub("dangling/Core"));
  EXPECT_FALSE(qv_is_standin(t.sub("dangling").c_str()));

  t.write("unmarked/Thandrel.toc", "## Title: Thandrel\n");
  EXPECT_FALSE(qv_is_standin(t.sub("unmarked").c_str()));
  fs::create_directory(t.sub("empty"));
  EXPECT_FALSE(qv_is_standin(t.sub("empty").c_str()));
  // The marker file's name is taken by a folder, so there is no text to read and the answer is
  // false.
  fs::create_directories(t.sub("tocdir/Thandrel.toc"));
  EXPECT_FALSE(qv_is_standin(t.sub("tocdir").c_str()));

  t.write("lode/Lodemark.toc", marker);
  EXPECT_TRUE(qv_is_standin_named(t.sub("lode").c_str(), "Lodemark"));
  // qv_is_standin looks for Thandrel.toc. The same folder passes only when the other name is
  // given.
  EXPECT_FALSE(qv_is_standin(t.sub("lode").c_str()));
  EXPECT_FALSE(qv_is_standin_named(t.sub("lode").c_str(), std::string(200, 'L').c_str()));
}

TEST(QvcUserDirs, DataFolder) {
  ScopedEnv home("HOME", "/home/tester");
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(take(qv_kiv_data_dir()), std::string("/home/tester/.local/share/DovraneKiv"));
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data/");
    // The trailing slash of the variable does not end up doubled in the result.
    EXPECT_EQ(take(qv_kiv_data_dir()), std::string("/xdg/data/DovraneKiv"));
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    EXPECT_EQ(take(qv_kiv_data_dir()), std::string("/home/tester/.local/share/DovraneKiv"));
  }
  // HOME is tried both unset and set to an empty string. Either way every one of these functions
  // gives null, even the data folder, for which XDG_DATA_HOME holds a usable absolute path.
  for (std::optional<std::string> h : {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv no_home("HOME", h);
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    EXPECT_EQ(take(qv_kiv_data_dir()), std::nullopt);
    EXPECT_EQ(take(qv_kiv_data_dir_make()), std::nullopt);
    EXPECT_EQ(take(qv_documents_dir()), std::nullopt);
    EXPECT_EQ(take(qv_private_temp_dir()), std::nullopt);
  }
}

TEST(QvcUserDirs, MadeFoldersArePrivate) {
  kivtest::TempDir t;
  ScopedEnv home("HOME", t.path());
  ScopedEnv data("XDG_DATA_HOME", std::nullopt);
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
  auto made = take(qv_kiv_data_dir_make());
  ASSERT_EQ(made, t.path() + "/.local/share/DovraneKiv");
  // Only the last folder's mode is checked here, not those of the parents made on the way.
  EXPECT_EQ(lstat_of(*made).st_mode & 0777, 0700u);

  auto tmp = take(qv_private_temp_dir());
  ASSERT_EQ(tmp, t.path() + "/.cache/DovraneKiv/tmp");
  EXPECT_EQ(lstat_of(*tmp).st_mode & 0777, 0700u);
  chmod(tmp->c_str(), 0755);  // loosened by someone: made private again
  EXPECT_EQ(take(qv_private_temp_dir()), tmp);
  EXPECT_EQ(lstat_of(*tmp).st_mode & 0777, 0700u);

  // A link in its place, or a file, is refused.
  kivtest::TempDir other;
  ScopedEnv cache2("XDG_CACHE_HOME", other.path());
  fs::create_directories(other.sub("DovraneKiv"));
  // The link leads to a real folder, so a check that followed it would accept it. The temporary
  // folder has to be a folder itself.
  fs::create_directory_symlink(other.path(), other.sub("DovraneKiv/tmp"));
  EXPECT_EQ(take(qv_private_temp_dir()), std::nullopt);
  // Removes the link, not the folder behind it, which frees the name for the plain file.
  fs::remove(other.sub("DovraneKiv/tmp"));
  other.write("DovraneKiv/tmp", "");
  EXPECT_EQ(take(qv_private_temp_dir()), std::nullopt);
}

TEST(QvcUserDirs, DocumentsFolder) {
  kivtest::TempDir t;
  ScopedEnv home("HOME", t.path());
  // Points the lookup at the test's own folder, so the settings of whoever runs the test play no
  // part.
  ScopedEnv cfg("XDG_CONFIG_HOME", t.sub("cfg"));
  EXPECT_EQ(take(qv_documents_dir()), t.path() + "/Documents");  // no user-dirs.dirs
  // A usable value is absolute or starts with $HOME as a whole word, so "$HOMEX/a" is not
  // expanded. Escaped quotes are unescaped and a trailing slash is dropped. Anything else falls
  // back to Documents under the home folder. The folder need not exist: "Papiere" is never created
  // here.
  struct Case {
    const char* file;
    std::string want;
  } cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n", t.path() + "/Papiere"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", t.path() + "/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", t.path() + "/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/open\n", t.path() + "/Documents"},  // no closing quote
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", t.path() + "/Documents"},
  };
  for (const auto& c : cases) {
    t.write("cfg/user-dirs.dirs", c.file);
    EXPECT_EQ(take(qv_documents_dir()), c.want) << c.file;
  }
  fs::remove(t.sub("cfg/user-dirs.dirs"));
  fs::create_directory(t.sub("cfg/user-dirs.dirs"));  // a folder where the file should be
  EXPECT_EQ(take(qv_documents_dir()), t.path() + "/Documents");
}

// Unlike the documents folder, the result must exist. The folder named in user-dirs.dirs comes
// first, then Downloads, then the home folder, and each step is taken when the one before is not
// there.
TEST(QvcUserDirs, DownloadsFolder) {
  kivtest::TempDir t;
  ScopedEnv home("HOME", t.path());
  ScopedEnv cfg("XDG_CONFIG_HOME", t.sub("cfg"));
  EXPECT_EQ(take(qv_downloads_dir()), t.path());  // no Downloads folder: home
  fs::create_directory(t.sub("Downloads"));
  EXPECT_EQ(take(qv_downloads_dir()), t.path() + "/Downloads");
  t.write("cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\nXDG_DOWNLOAD_DIR=\"$HOME/Ladda ner\"\n");
  EXPECT_EQ(take(qv_downloads_dir()), t.path() + "/Downloads");  // named, but not there
  fs::create_directory(t.sub("Ladda ner"));
  EXPECT_EQ(take(qv_downloads_dir()), t.path() + "/Ladda ner");
  EXPECT_EQ(take(qv_documents_dir()), t.path() + "/Papiere");  // each key its own folder
  // Hides the earlier HOME for the rest of the test. With no home, the existing folders are not
  // considered.
  ScopedEnv no_home("HOME", "");
  EXPECT_EQ(take(qv_downloads_dir()), std::nullopt);
}

TEST(QvcTime, StampFormat) {
  auto s = take(qv_time_stamp());
  ASSERT_TRUE(s);
  // Only the shape is tested, since the clock moves on. regex_match must cover the whole string,
  // so the stamp is exactly 19 characters, as in 2001-02-03_04-05-06, with nothing before or
  // after.
  EXPECT_TRUE(std::regex_match(*s, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << *s;
}

}  // namespace
