/*
 * Checks the file operations everything else is built on: the real file system's single steps,
 * path joining and name rules, and the durable replace and create made from those steps. The
 * durable calls write a temporary file beside the target, sync it, rename it into place and sync
 * the folder. FaultFs breaks one step or runs a rival writer just before it, and the tests then
 * look at the result code, the target's bytes and any temporary left behind. MemoryFs appears
 * where it has to behave like the real file system or has to decline an operation.
 */
#include "core/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/fault_fs.h"
#include "testsupport/memory_fs.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::FaultFs;
using kivtest::FsOp;
using kivtest::TempDir;

TEST(RealFileSystem, LinksExistWithoutBeingFilesOrFolders) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string file = t.write("f.txt", "abc");
  ASSERT_EQ(::symlink(t.sub("missing").c_str(), t.sub("dangling").c_str()), 0);
  ASSERT_EQ(::symlink(file.c_str(), t.sub("to-file").c_str()), 0);
  ASSERT_EQ(::symlink(t.path().c_str(), t.sub("to-dir").c_str()), 0);

  // exists asks about the name itself, while is_file, is_dir and stat follow the link. A dangling
  // link is therefore there without being either kind, and code that wants a free name must ask
  // exists.
  EXPECT_TRUE(fs->exists(t.sub("dangling")));
  EXPECT_FALSE(fs->is_file(t.sub("dangling")));
  EXPECT_FALSE(fs->is_dir(t.sub("dangling")));
  EXPECT_FALSE(fs->stat(t.sub("dangling")));

  EXPECT_TRUE(fs->is_file(t.sub("to-file")));
  EXPECT_TRUE(fs->is_dir(t.sub("to-dir")));
  ASSERT_TRUE(fs->stat(t.sub("to-file")));
  // The size of the target's three bytes, not of the link.
  EXPECT_EQ(fs->stat(t.sub("to-file"))->size, 3u);
  EXPECT_TRUE(fs->list(t.sub("to-dir")));

  EXPECT_FALSE(fs->exists(t.sub("missing")));
  // A C call would stop at the null byte and look for "a" instead.
  EXPECT_FALSE(fs->exists(std::string("a\0b", 3)));
  EXPECT_FALSE(fs->exists(""));
}

TEST(RealFileSystem, ListSortsByBytesAndFailsOnNonFolders) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  for (const char* n : {"b", "a", "B", "ab", "\xC3\xA9", "z"}) t.write(std::string("d/") + n, "");
  t.write("d/sub/x", "");
  auto names = fs->list(t.sub("d"));
  ASSERT_TRUE(names);
  // Bytes compare as unsigned: "B" (0x42) comes before "a" (0x61), and the two-byte letter
  // starting with 0xC3 after "z". Signed characters would put it first.
  EXPECT_EQ(*names, (std::vector<std::string>{"B", "a", "ab", "b", "sub", "z", "\xC3\xA9"}));

  ASSERT_TRUE(fs->make_dirs(t.sub("empty")));
  ASSERT_TRUE(fs->list(t.sub("empty")));
  // An empty folder gives an empty list, a failure gives no list at all, and callers have to keep
  // the two apart.
  EXPECT_TRUE(fs->list(t.sub("empty"))->empty());
  EXPECT_FALSE(fs->list(t.sub("d/a")));      // a file
  EXPECT_FALSE(fs->list(t.sub("nothing")));  // missing
}

TEST(RealFileSystem, StatReadsSizeAndNoticesChange) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string f = t.write("f", "12345");
  auto a = fs->stat(f);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size, 5u);
  EXPECT_GT(a->mtime, 1000000000LL * 1000000000LL);  // after 2001, in nanoseconds
  // stat answers for files only; a folder gives nothing.
  EXPECT_FALSE(fs->stat(t.path()));
  EXPECT_FALSE(fs->stat(t.sub("missing")));
}

TEST(RealFileSystem, ReadLeavesOutputAloneOnFailure) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string out = "keep";
  EXPECT_FALSE(fs->read(t.sub("missing"), out));
  EXPECT_FALSE(fs->read(t.path(), out));  // a folder
  EXPECT_FALSE(fs->read_limited(t.sub("missing"), out, 10));
  EXPECT_EQ(out, "keep");

  std::string big(300000, 'x');
  // A null byte at the very end is lost if the contents are ever handled as a C string.
  big[299999] = '\0';
  std::string f = t.write("big", big);
  ASSERT_TRUE(fs->read(f, out));
  EXPECT_EQ(out, big);
}

TEST(RealFileSystem, ReadLimitedReadsOneByteMoreThanTheLimit) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  // The extra byte tells the caller that the file is over the limit without reading the rest: 50
  // bytes with limit 10 give 11. In the last case the limit is the largest size_t, where adding
  // one would wrap to 0 and read nothing.
  struct Case {
    std::size_t file_size, max, expect;
  } cases[] = {{11, 10, 11},
               {50, 10, 11},
               {10, 10, 10},
               {0, 10, 0},
               {0, 0, 0},
               {5, 0, 1},
               {200000, 100000, 100001},
               {200000, 65536, 65537},
               {100, static_cast<std::size_t>(-1), 100}};
  for (const auto& c : cases) {
    std::string body(c.file_size, 'q');
    std::string f = t.write("lim", body);
    // Old contents must be replaced even when the file is empty and nothing is read.
    std::string out = "old";
    ASSERT_TRUE(fs->read_limited(f, out, c.max)) << c.file_size << "/" << c.max;
    EXPECT_EQ(out.size(), c.expect) << c.file_size << "/" << c.max;
  }
}

TEST(RealFileSystem, WriteCreatesTruncatesAndFollowsLinks) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string f = t.sub("w");
  ASSERT_TRUE(fs->write(f, "", 0));
  EXPECT_TRUE(fs->is_file(f));
  EXPECT_EQ(TempDir::read(f), "");
  ASSERT_TRUE(fs->write(f, "long text", 9));
  ASSERT_TRUE(fs->write(f, "ab", 2));
  // A shorter text leaves no tail of the longer one before it.
  EXPECT_EQ(TempDir::read(f), "ab");
  // write does not make missing folders.
  EXPECT_FALSE(fs->write(t.sub("no/such/folder/x"), "a", 1));
  EXPECT_FALSE(fs->write(t.path(), "a", 1));

  ASSERT_EQ(::symlink(f.c_str(), t.sub("link").c_str()), 0);
  // Writing goes through a link and changes its target, unlike a rename, which takes the place of
  // the link.
  ASSERT_TRUE(fs->write(t.sub("link"), "via", 3));
  EXPECT_EQ(TempDir::read(f), "via");
}

TEST(RealFileSystem, RenameRemoveAndMakeDirs) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string a = t.write("a", "new"), b = t.write("b", "old");
  // Plain rename replaces an existing target; rename_new, tested further down, refuses to.
  ASSERT_TRUE(fs->rename(a, b));
  EXPECT_EQ(TempDir::read(b), "new");
  EXPECT_FALSE(fs->exists(a));
  EXPECT_FALSE(fs->rename(a, b));

  // Removing what is not there counts as success, since the wanted state is already reached.
  EXPECT_TRUE(fs->remove(t.sub("missing")));
  EXPECT_TRUE(fs->remove_all(t.sub("missing")));
  t.write("full/x", "1");
  // remove takes a file, a link or an empty folder. A folder with contents needs remove_all.
  EXPECT_FALSE(fs->remove(t.sub("full")));
  EXPECT_TRUE(fs->exists(t.sub("full/x")));
  ASSERT_TRUE(fs->make_dirs(t.sub("emptydir")));
  EXPECT_TRUE(fs->remove(t.sub("emptydir")));
  EXPECT_FALSE(fs->exists(t.sub("emptydir")));

  // A link is removed, never its target.
  ASSERT_EQ(::symlink(t.sub("full").c_str(), t.sub("lnk").c_str()), 0);
  EXPECT_TRUE(fs->remove(t.sub("lnk")));
  EXPECT_TRUE(fs->exists(t.sub("full/x")));

  EXPECT_TRUE(fs->make_dirs(t.sub("m/n/o")));
  // A folder that is already there is no failure, and doubled or trailing slashes do not matter.
  EXPECT_TRUE(fs->make_dirs(t.sub("m/n/o")));
  EXPECT_TRUE(fs->make_dirs(t.sub("m//p/")));
  EXPECT_TRUE(fs->is_dir(t.sub("m/p")));
  EXPECT_FALSE(fs->make_dirs(b));             // a file stands there
  EXPECT_FALSE(fs->make_dirs(b + "/under"));  // a file in the way
}

// rename_over keeps the replaced file open, so that its bytes stay readable
// until the handle goes; nothing is held for a missing target or a link, and
// a failed rename changes nothing. A file system without its own form keeps
// nothing open and renames through its own rename (faults included).
TEST(FileSystems, RenameOverKeepsTheReplacedFileOpen) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string a = t.write("a", "new"), b = t.write("b", "old");
  {
    qv::FileHandle replaced;
    ASSERT_TRUE(fs->rename_over(a, b, replaced));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(TempDir::read(b), "new");
    char buf[8] = {};
    // The old file has lost its name, but the open handle still reaches its three bytes. The
    // buffer is filled with zeros, so the text read into it ends properly.
    EXPECT_EQ(::pread(replaced.fd(), buf, sizeof buf, 0), 3);
    EXPECT_EQ(std::string(buf), "old");
  }
  qv::FileHandle none;
  a = t.write("a", "1");
  ASSERT_TRUE(fs->rename_over(a, t.sub("c"), none));
  EXPECT_FALSE(none);
  a = t.write("a", "2");
  ASSERT_EQ(::symlink(t.sub("c").c_str(), t.sub("lnk").c_str()), 0);
  // The link itself is replaced by the file holding "2", and the file it pointed to keeps "1".
  ASSERT_TRUE(fs->rename_over(a, t.sub("lnk"), none));
  EXPECT_FALSE(none);
  EXPECT_EQ(TempDir::read(t.sub("c")), "1");
  EXPECT_FALSE(fs->rename_over(t.sub("missing"), b, none));
  EXPECT_EQ(TempDir::read(b), "new");

  FaultFs faults(*fs);
  faults.fail(FsOp::Rename);
  a = t.write("a", "3");
  qv::FileHandle held;
  // The fault is set on Rename alone, so this fails only because rename_over goes through the
  // wrapper's own rename.
  EXPECT_FALSE(faults.rename_over(a, b, held));
  EXPECT_FALSE(held);
  EXPECT_EQ(TempDir::read(b), "new");
}

// A file written ahead of its name leaves nothing in the folder until it is
// named, is named only where nothing is, and a stop before leaves nothing;
// file systems without such files say so and make nothing.
TEST(FileSystems, UnnamedFilesAppearOnlyWhenLinked) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  // Long enough that a write which stops early would show in the comparison below.
  const std::string bytes = "old bytes\n" + std::string(300000, 'x');
  {
    qv::FileHandle file;
    bool same = false;
    // Not every file system can make files without a name. Where it cannot, the whole test is
    // skipped, the later blocks included.
    if (!fs->write_unnamed(t.path(), bytes.data(), bytes.size(), file, same))
      GTEST_SKIP() << "no unnamed files on this file system";
    EXPECT_TRUE(same);
    EXPECT_TRUE(fs->list(t.path())->empty());
    EXPECT_TRUE(fs->link_unnamed(file, t.sub("copy")));
    EXPECT_EQ(TempDir::read(t.sub("copy")), bytes);
    t.write("taken", "mine");
    // The handle stays usable after the first link, so this fails only because the name is taken.
    EXPECT_FALSE(fs->link_unnamed(file, t.sub("taken")));
    EXPECT_EQ(TempDir::read(t.sub("taken")), "mine");
    EXPECT_FALSE(fs->link_unnamed(file, t.sub("no-folder/copy")));
  }
  {
    // Closed at the end of the block without having been linked, so its bytes disappear; the
    // listing below shows only the two named files.
    qv::FileHandle dropped;
    bool same = false;
    ASSERT_TRUE(fs->write_unnamed(t.path(), "x", 1, dropped, same));
  }
  EXPECT_EQ(*fs->list(t.path()), (std::vector<std::string>{"copy", "taken"}));

  qv::FileHandle none;
  bool same = false;
  EXPECT_FALSE(fs->write_unnamed(t.sub("missing"), "x", 1, none, same));
  EXPECT_FALSE(none);
  kivtest::MemoryFs memory;
  EXPECT_FALSE(memory.write_unnamed("/", "x", 1, none, same));
  EXPECT_FALSE(memory.link_unnamed(none, "/x"));
}

TEST(RealFileSystem, NewFilesAndFoldersAreMadeOnlyWhenNothingIsThere) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  // The target is never made, so a call that followed the link would create it, which the check on
  // "target" below would notice.
  ASSERT_EQ(::symlink(t.sub("target").c_str(), t.sub("link").c_str()), 0);
  EXPECT_TRUE(fs->make_dir_new(t.sub("d")));
  EXPECT_FALSE(fs->make_dir_new(t.sub("d")));
  EXPECT_FALSE(fs->make_dir_new(t.sub("link")));  // never through a link
  EXPECT_FALSE(fs->make_dir_new(t.sub("no/parent")));
  EXPECT_TRUE(fs->create_new(t.sub("f")));
  EXPECT_FALSE(fs->create_new(t.sub("f")));
  EXPECT_FALSE(fs->create_new(t.sub("link")));
  EXPECT_FALSE(fs->exists(t.sub("target")));
  struct stat st;
  ASSERT_EQ(::stat(t.sub("d").c_str(), &st), 0);
  // Only the owner may enter a folder made this way.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The real rename, its link-then-unlink way (for file systems without a
// no-replace rename) and the memory file system all refuse a taken name.
TEST(FileSystems, RenameNewNeverReplaces) {
  TempDir t;
  qv::RealFileSystem real;
  kivtest::MemoryFs memory;
  // All three ways use the same path strings, so the memory file system needs this folder as well.
  memory.add_dir(t.path());
  using Names = std::function<bool(const std::string&, const std::string&)>;
  // Takes the link's path first and its target second, the reverse of the system call.
  auto symlink = [](const std::string& p, const std::string& to) { return ::symlink(to.c_str(), p.c_str()) == 0; };
  // One way of renaming without replacing: fs is where the results are checked, and link makes a
  // link in that same place. Two ways share the real folder, so each file name starts with the
  // way's own word.
  struct Way {
    const char* what;
    const qv::IFileSystem& fs;
    Names rename_new;
    Names link;
  } ways[] = {
      {"real", real, [&](const std::string& a, const std::string& b) { return real.rename_new(a, b); }, symlink},
      {"link", real, qv::detail::rename_new_by_link, symlink},
      {"memory", memory, [&](const std::string& a, const std::string& b) { return memory.rename_new(a, b); },
       [&](const std::string& p, const std::string& to) {
         memory.add_link(p, to);
         return true;
       }},
  };
  auto put = [](const qv::IFileSystem& fs, const std::string& p, const std::string& text) {
    ASSERT_TRUE(fs.write(p, text.data(), text.size()));
  };
  // The marker stays when the read fails, which keeps a missing file apart from an empty one.
  auto bytes = [](const qv::IFileSystem& fs, const std::string& p) {
    std::string out = "(none)";
    fs.read(p, out);
    return out;
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    const std::string from = t.sub(std::string(w.what) + "-from"), to = t.sub(std::string(w.what) + "-to");
    put(w.fs, from, "new");
    put(w.fs, to, "old");
    // Cleared first, so an EEXIST left by an earlier call cannot pass for this one's.
    errno = 0;
    // Callers can tell a taken name from other failures by errno, and neither file may have
    // changed.
    EXPECT_FALSE(w.rename_new(from, to));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(bytes(w.fs, from), "new");
    EXPECT_EQ(bytes(w.fs, to), "old");

    // A dangling link takes the name too, and is not followed.
    const std::string dangling = t.sub(std::string(w.what) + "-dangling"), target = t.sub(std::string(w.what) + "-x");
    ASSERT_TRUE(w.link(dangling, target));
    errno = 0;
    EXPECT_FALSE(w.rename_new(from, dangling));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(w.fs.exists(target));
    EXPECT_FALSE(w.fs.is_file(dangling));

    const std::string fresh = t.sub(std::string(w.what) + "-fresh");
    EXPECT_TRUE(w.rename_new(from, fresh));
    EXPECT_FALSE(w.fs.exists(from));
    EXPECT_EQ(bytes(w.fs, fresh), "new");
    EXPECT_FALSE(w.rename_new(from, t.sub(std::string(w.what) + "-other")));  // nothing to move
  }
}

TEST(RealFileSystem, RemoveAllNeverFollowsLinks) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  t.write("outside/keep.txt", "keep");
  t.write("tree/a/b/c.txt", "x");
  t.write("tree/d.txt", "y");
  ASSERT_EQ(::symlink(t.sub("outside").c_str(), t.sub("tree/a/link").c_str()), 0);
  ASSERT_EQ(::symlink(t.sub("nowhere").c_str(), t.sub("tree/dangling").c_str()), 0);
  // The tree holds a link to a folder outside it. Going down through that link would delete
  // keep.txt, so the link itself has to be removed.
  EXPECT_TRUE(fs->remove_all(t.sub("tree")));
  EXPECT_FALSE(fs->exists(t.sub("tree")));
  EXPECT_EQ(TempDir::read(t.sub("outside/keep.txt")), "keep");

  // A link at the path itself goes, its target stays.
  ASSERT_EQ(::symlink(t.sub("outside").c_str(), t.sub("top-link").c_str()), 0);
  EXPECT_TRUE(fs->remove_all(t.sub("top-link")));
  EXPECT_FALSE(fs->exists(t.sub("top-link")));
  EXPECT_TRUE(fs->is_file(t.sub("outside/keep.txt")));
  // remove_all also takes a single file.
  EXPECT_TRUE(fs->remove_all(t.sub("outside/keep.txt")));
  EXPECT_FALSE(fs->exists(t.sub("outside/keep.txt")));
}

// Slashes at the end of the first part and at the start of the second collapse into exactly one:
// "a//" and "//b/" give "a/b/". Slashes elsewhere and dot parts are left alone, so the result is
// not a normalized path.
TEST(Paths, JoinPath) {
  struct Case {
    const char *a, *b, *expect;
  } cases[] = {{"", "x", "/x"},
               {"/", "x", "/x"},
               {"a/", "/b", "a/b"},
               {"a", "", "a/"},
               {"a//", "//b/", "a/b/"},
               {"a/./b", "../c", "a/./b/../c"},
               {"a//b", "c//d", "a//b/c//d"},
               {"", "", "/"}};
  for (const auto& c : cases) EXPECT_EQ(qv::join_path(c.a, c.b), c.expect) << c.a << " + " << c.b;
  EXPECT_EQ(qv::join_path("root/", "/mid/", "/leaf"), "root/mid/leaf");
}

// A name that is a single step in a path: not empty, not "." or "..", without slash, backslash,
// colon or bytes below 0x20. Three dots, 0x7F and UTF-8 letters are allowed.
TEST(Paths, ValidPathComponent) {
  for (const char* bad : {"", ".", "..", "a/b", "a:b", "a\\b", "a\tb", "\x1f", "new\nline"})
    EXPECT_FALSE(qv::valid_path_component(bad)) << bad;
  EXPECT_FALSE(qv::valid_path_component(std::string("a\0b", 3)));
  for (const char* good : {"...", ".hidden", "Caf\xC3\xA9", "del\x7F", "a b", "WTF"})
    EXPECT_TRUE(qv::valid_path_component(good)) << good;
}

// Names in the folder that are temporary files of a durable replace.
std::vector<std::string> leftovers(const qv::IFileSystem& fs, const std::string& folder) {
  // A folder that cannot be listed counts as having no leftovers, so tests that expect a missing
  // folder check that separately.
  std::vector<std::string> out;
  for (const auto& n : fs.list(folder).value_or(std::vector<std::string>{}))
    if (n.find(".kiv-new") != std::string::npos) out.push_back(n);
  return out;
}

TEST(ReplaceFileDurable, ReplacesWholeAndLeavesNoTemporary) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string f = t.write("plans.lua", "old text");
  ASSERT_TRUE(qv::replace_file_durable(*fs, f, "new text"));
  EXPECT_EQ(TempDir::read(f), "new text");
  // Replacing also works where no file was, and an empty text still makes a file.
  ASSERT_TRUE(qv::replace_file_durable(*fs, t.sub("fresh"), ""));
  EXPECT_TRUE(fs->is_file(t.sub("fresh")));
  EXPECT_TRUE(leftovers(*fs, t.path()).empty());
}

TEST(ReplaceFileDurable, MissingFolderFailsWithoutTemporary) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  EXPECT_FALSE(qv::replace_file_durable(*fs, t.sub("no-folder/file"), "text"));
  // The folder is not made on the caller's behalf.
  EXPECT_FALSE(fs->exists(t.sub("no-folder")));
  EXPECT_TRUE(leftovers(*fs, t.path()).empty());
}

TEST(ReplaceFileDurable, FailuresKeepTheOldFileAndRemoveTheTemporary) {
  // step tells how far the replace got: NotWritten covers claiming, writing and syncing the
  // temporary, NotMoved the rename. In both the old file is untouched.
  struct Case {
    const char* what;
    std::function<void(FaultFs&)> arm;
    qv::ReplaceFailure step;
  } cases[] = {
      {"rename fails", [](FaultFs& f) { f.fail(FsOp::Rename); }, qv::ReplaceFailure::NotMoved},
      {"write fails", [](FaultFs& f) { f.fail(FsOp::Write); }, qv::ReplaceFailure::NotWritten},
      {"short write", [](FaultFs& f) { f.short_write(1, 3); }, qv::ReplaceFailure::NotWritten},
      {"claim fails", [](FaultFs& f) { f.fail(FsOp::CreateNew); }, qv::ReplaceFailure::NotWritten},
      {"the new file's sync fails", [](FaultFs& f) { f.fail(FsOp::WriteSync); }, qv::ReplaceFailure::NotWritten},
  };
  for (const auto& c : cases) {
    TempDir t;
    FaultFs fs;
    c.arm(fs);
    // Written directly to disk and not through the fault layer, so preparing the file does not use
    // up the fault.
    std::string f = t.write("tickets.json", "old whole text");
    qv::ReplaceFailure step = qv::ReplaceFailure::None;
    EXPECT_FALSE(qv::replace_file_durable(fs, f, "new whole text", &step)) << c.what;
    EXPECT_EQ(step, c.step) << c.what;
    EXPECT_EQ(TempDir::read(f), "old whole text") << c.what;
    EXPECT_TRUE(leftovers(fs, t.path()).empty()) << c.what;
  }
}

// The folder's sync after the rename fails: the new text is in place, and
// the call says the disk did not confirm it, never that it is done.
TEST(ReplaceFileDurable, AFolderSyncThatFailsIsNoSuccess) {
  TempDir t;
  FaultFs fs;
  fs.fail(FsOp::SyncDir);
  const std::string f = t.write("tickets.json", "old whole text");
  qv::ReplaceFailure step = qv::ReplaceFailure::None;
  // False here does not mean that the old file is still there. A caller that wants to know which
  // text is in place has to look at step.
  EXPECT_FALSE(qv::replace_file_durable(fs, f, "new whole text", &step));
  EXPECT_EQ(step, qv::ReplaceFailure::NotConfirmed);
  EXPECT_EQ(TempDir::read(f), "new whole text");
  EXPECT_TRUE(leftovers(fs, t.path()).empty());

  FaultFs created;
  created.fail(FsOp::SyncDir);
  // Creating a file has the same last step and the same answer: the file exists but is not
  // confirmed.
  EXPECT_EQ(qv::create_file_durable(created, t.sub("Tickets.lua"), "text"), qv::CreateFileResult::NotConfirmed);
  EXPECT_EQ(TempDir::read(t.sub("Tickets.lua")), "text");
}

TEST(CreateFileDurable, MakesTheFileOnlyWhereNothingIs) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  const std::string f = t.sub("Prices.lua");
  EXPECT_EQ(qv::create_file_durable(*fs, f, "first"), qv::CreateFileResult::Created);
  EXPECT_EQ(TempDir::read(f), "first");
  // An existing file is an answer of its own, not a failure, and its text is kept.
  EXPECT_EQ(qv::create_file_durable(*fs, f, "second"), qv::CreateFileResult::AlreadyThere);
  EXPECT_EQ(TempDir::read(f), "first");
  EXPECT_EQ(qv::create_file_durable(*fs, t.sub("empty"), ""), qv::CreateFileResult::Created);
  EXPECT_TRUE(fs->is_file(t.sub("empty")));

  // Another writer puts its file in place after our text is written but
  // before ours is installed: theirs stays.
  FaultFs raced;
  const std::string g = t.sub("Plans.lua");
  // The rival's file appears just before the first rename_new, after any earlier look at the name.
  // Only a rename that refuses a taken name can still notice it.
  raced.before(FsOp::RenameNew, 1, [&](const std::string&) { t.write("Plans.lua", "sent meanwhile"); });
  EXPECT_EQ(qv::create_file_durable(raced, g, "empty"), qv::CreateFileResult::AlreadyThere);
  EXPECT_EQ(TempDir::read(g), "sent meanwhile");
  EXPECT_TRUE(leftovers(*fs, t.path()).empty());
}

TEST(CreateFileDurable, FailuresMakeNothingAndRemoveTheTemporary) {
  // Every fault comes at or before the install, so the answer is Failed and not NotConfirmed, and
  // the name stays free.
  struct Case {
    const char* what;
    std::function<void(FaultFs&)> arm;
  } cases[] = {
      {"install fails", [](FaultFs& f) { f.fail(FsOp::RenameNew); }},
      {"write fails", [](FaultFs& f) { f.fail(FsOp::Write); }},
      {"short write", [](FaultFs& f) { f.short_write(1, 3); }},
      {"claim fails", [](FaultFs& f) { f.fail(FsOp::CreateNew); }},
      {"the new file's sync fails", [](FaultFs& f) { f.fail(FsOp::WriteSync); }},
  };
  for (const auto& c : cases) {
    // A new folder and fault layer for each case, so leftovers seen below belong to that case.
    TempDir t;
    FaultFs fs;
    c.arm(fs);
    EXPECT_EQ(qv::create_file_durable(fs, t.sub("Tickets.lua"), "text"), qv::CreateFileResult::Failed) << c.what;
    EXPECT_FALSE(fs.exists(t.sub("Tickets.lua"))) << c.what;
    EXPECT_TRUE(leftovers(fs, t.path()).empty()) << c.what;
  }
  TempDir t;
  auto fs = qv::make_real_file_system();
  EXPECT_EQ(qv::create_file_durable(*fs, t.sub("no-folder/file"), "text"), qv::CreateFileResult::Failed);
  EXPECT_FALSE(fs->exists(t.sub("no-folder")));
}

TEST(ReplaceFileDurable, TakenTemporaryNameMovesToTheNextOne) {
  TempDir t;
  FaultFs fs;
  std::string f = t.sub("cache.json");
  // Another writer grabs the first name we pick, just before we claim it.
  std::string taken;
  // Runs just before the first claim. A dangling link is enough to take the name, and writing
  // through it would put the text somewhere else.
  fs.before(FsOp::CreateNew, 1, [&](const std::string& p) {
    taken = p;
    ASSERT_EQ(::symlink("/nowhere", p.c_str()), 0);
  });
  ASSERT_TRUE(qv::replace_file_durable(fs, f, "mine"));
  EXPECT_EQ(TempDir::read(f), "mine");
  // The first claim is refused, the second name succeeds.
  EXPECT_EQ(fs.calls(FsOp::CreateNew), 2);
  EXPECT_TRUE(fs.exists(taken));  // the other writer's file is left alone
  // The temporary's name is the target's full path, ".kiv-new", the process id and a dash, then a
  // part that changes between tries. It therefore lies in the target's own folder, where a rename
  // needs no copying. Searching backwards from position 0 tests for a prefix.
  EXPECT_EQ(taken.rfind(f + ".kiv-new" + std::to_string(::getpid()) + "-", 0), 0u) << taken;
}

TEST(ReplaceFileDurable, ConcurrentWritersNeverLeaveAMixedFile) {
  TempDir t;
  auto fs = qv::make_real_file_system();
  std::string f = t.sub("market.json");
  // Different letters and lengths, so a file mixed from both or cut short equals neither.
  const std::string a(40000, 'A'), b(25000, 'B');
  // The file exists before the reader starts, so both texts it may see are whole from the first
  // read on.
  ASSERT_TRUE(qv::replace_file_durable(*fs, f, a));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0}, mixed{0};
  // Both writers run in one process and share its id, so their temporary names must differ in the
  // part after it.
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 150; ++i)
      if (!qv::replace_file_durable(*fs, f, text)) failures++;
  };
  std::thread reader([&] {
    while (!stop) {
      std::string got;
      // A failed read is passed over; only contents that equal neither text count.
      if (fs->read(f, got) && got != a && got != b) mixed++;
    }
  });
  std::thread w1(writer, a), w2(writer, b);
  w1.join();
  w2.join();
  // Set only after both writers are done, so the reader watches through all 300 replacements;
  // without it the reader would never end.
  stop = true;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  std::string last = TempDir::read(f);
  // Either writer may come last, so both texts are right.
  EXPECT_TRUE(last == a || last == b);
  EXPECT_TRUE(leftovers(*fs, t.path()).empty());
}

}  // namespace
