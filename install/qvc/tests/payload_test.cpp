// Payload providers: the folder check, stage and count, and the "QVK1"
// package reader, check, stage and count.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv_install.h"
#include "testsupport/fixture_game.h"
#include "testsupport/fixture_suite.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using kivtest::GameFixture;
using kivtest::suite_toc;

namespace {

// Frees in its destructor what the constructor got from qv_payload_dir, so a case that leaves
// early through an ASSERT still gives the provider back.
struct DirPayload {
  qv_payload p;
  DirPayload(const std::string& dir, const std::string& version) : p(qv_payload_dir(dir.c_str(), version.c_str())) {}
  ~DirPayload() { qv_payload_dir_free(&p); }
  // 1/0 and the message.
  std::pair<int, std::string> check() {
    // The buffer starts empty, so a check that passes without writing a message reads back as "".
    char err[QV_ERR_SIZE] = "";
    int ok = p.check(p.ctx, err, sizeof err);
    return {ok, err};
  }
};

// Each case starts from a complete suite at 2.1.0, damages it with spoil, and expects one message.
// guide_version shows how far the check came: "stale" means it stopped before clearing the field,
// "" that it cleared it, and "1.4" that it read the guide engine's .toc.
TEST(PayloadDir, CheckFindsTheFirstProblemInOrder) {
  const std::string v = "2.1.0";
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> spoil;
    bool guide;
    int ok;
    const char* message;
    const char* guide_version;  // the provider's guide_version afterwards
  } cases[] = {
      {"complete", [](const std::string&) {}, false, 1, "", ""},
      {"complete with guide engine", [](const std::string&) {}, true, 1, "", "1.4"},
      {"plans at another version (and Thandrel broken too)",
       [](const std::string& d) {
         // Two faults at once, with the plans message expected, pin the order: the versions of the
         // suite folders are judged before the contents of Thandrel.
         GameFixture::write_file(d + "/DovraneSuite_Plans/DovraneSuite_Plans.toc", suite_toc("P", "2.0.9"));
         GameFixture::write_file(d + "/Thandrel/Core/x.lua", "");
       },
       false, 0, "DovraneSuite_Plans is missing or is not version 2.1.0", "stale"},
      {"main folder missing", [](const std::string& d) { fs::remove_all(d + "/DovraneSuite"); }, false, 0,
       "DovraneSuite is missing or is not version 2.1.0", "stale"},
      {"toc is a folder",
       [](const std::string& d) {
         // The file has to go first, because a folder cannot be made under a name that is taken.
         // The name then exists but cannot be read as a .toc, and the check answers as for a
         // missing folder.
         fs::remove(d + "/DovraneSuite_RouteData/DovraneSuite_RouteData.toc");
         fs::create_directory(d + "/DovraneSuite_RouteData/DovraneSuite_RouteData.toc");
       },
       false, 0, "DovraneSuite_RouteData is missing or is not version 2.1.0", "stale"},
      {"Thandrel holds a file named UI", [](const std::string& d) { GameFixture::write_file(d + "/Thandrel/UI", ""); },
       false, 0, "the Thandrel folder is not the stand-in (no code)", "stale"},
      {"Thandrel without the marker line",
       [](const std::string& d) { GameFixture::write_file(d + "/Thandrel/Thandrel.toc", suite_toc("T", "2.1.0")); },
       false, 0, "the Thandrel folder is not the stand-in (no code)", "stale"},
      {"a Lodemark file at the top", [](const std::string& d) { GameFixture::write_file(d + "/Lodemark", ""); }, true,
       0,
       "there is a small stand-in folder from an earlier Dovrane Suite in it, which Dovrane Suite does not "
       "install",
       ""},
      {"guide engine without languages", [](const std::string& d) { fs::remove_all(d + "/DovraneSuite_Languages"); },
       true, 0, "DovraneSuite_Languages is missing or is not version 2.1.0", ""},
      {"guide engine without a version",
       [](const std::string& d) {
         // The first Version line is empty and the second holds 3. The expected answer is "no
         // version", so the first such line decides and a later one does not make up for it.
         GameFixture::write_file(d + "/DovraneSuite/GuideEngine/DovraneGuide/DovraneGuide.toc",
                                 "## Version:\n## Version: 3\n");
       },
       true, 0, "the guide engine inside DovraneSuite has no version", ""},
      {"languages without guide engine",
       [](const std::string& d) { GameFixture::make_dirs(d + "/DovraneSuite_Languages"); }, false, 0,
       "the DovraneSuite_Languages folder is there but the guide engine inside DovraneSuite is not", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps the damage of one spoil out of the next.
    kivtest::TempDir tmp;
    kivtest::SuiteSpec spec;
    spec.version = v;
    // Left unset, the guide version makes write_suite leave the guide engine out, which the cases
    // with guide false rely on.
    if (c.guide) spec.guide_version = "1.4";
    kivtest::write_suite(tmp.path(), spec);
    c.spoil(tmp.path());
    DirPayload p(tmp.path(), v);
    // Plants a known value after the provider is made and before the check, so that "not touched"
    // and "cleared" can be told apart afterwards.
    std::strcpy(const_cast<char*>(p.p.guide_version), "stale");
    auto [ok, msg] = p.check();
    EXPECT_EQ(ok, c.ok);
    // The message is compared for failures alone; a pass is judged by ok and guide_version.
    if (!c.ok) {
      EXPECT_EQ(msg, c.message);
    }
    // Cleared from the Lodemark step on; untouched by earlier failures.
    EXPECT_STREQ(p.p.guide_version, c.guide_version);
  }
}

// The version has 41 characters and the provider keeps 31 of them,
// "1.2.3-a-very-long-prerelease-ve". The .toc files carry the full text, so the comparison already
// fails at DovraneSuite, the first folder, and the message shows the cut text.
TEST(PayloadDir, LongVersionIsCutWhenTheProviderIsMade) {
  kivtest::TempDir tmp;
  const std::string longv = "1.2.3-a-very-long-prerelease-version-text";
  kivtest::SuiteSpec spec;
  spec.version = longv;
  kivtest::write_suite(tmp.path(), spec);
  DirPayload p(tmp.path(), longv);
  auto [ok, msg] = p.check();
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(msg, "DovraneSuite is missing or is not version " + longv.substr(0, 31));
}

TEST(PayloadDir, StageCopiesOnlyTheSuiteAndCountsFiles) {
  kivtest::TempDir tmp;
  kivtest::SuiteSpec spec;
  spec.guide_version = "1.4";
  spec.files_per_folder = 12;
  std::string src = tmp.sub("payload");
  kivtest::write_suite(src, spec);
  // This file and the Extra folder below do not belong to the suite. They must not stop the check,
  // and they must not turn up in the staged folder.
  GameFixture::write_file(src + "/READ ME.txt", "hi");
  GameFixture::write_file(src + "/Extra/x.lua", "");
  // The target is relative to the folder of the link, so it means
  // DovraneSuite/Core/part0/file0.lua and still fits after the whole folder has been copied
  // elsewhere.
  fs::create_symlink("Core/part0/file0.lua", src + "/DovraneSuite/link.lua");
  DirPayload p(src, spec.version);
  ASSERT_EQ(p.check().first, 1);

  std::string dst = tmp.sub("staged");
  GameFixture::make_dirs(dst);
  char err[QV_ERR_SIZE] = "";
  ASSERT_EQ(p.p.stage(p.p.ctx, dst.c_str(), err, sizeof err), QV_OK) << err;
  std::vector<std::string> names;
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  for (auto& e : fs::directory_iterator(dst)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DovraneSuite", "DovraneSuite_Languages", "DovraneSuite_Plans",
                                             "DovraneSuite_QuestData", "DovraneSuite_RouteData", "Thandrel"}));
  // The link arrives as a link; it is not followed and turned into a second copy of the file.
  EXPECT_TRUE(fs::is_symlink(dst + "/DovraneSuite/link.lua"));
  // 12 fillers, the .toc and the guide-engine .toc; the link is not counted.
  EXPECT_EQ(p.p.count(p.p.ctx, "DovraneSuite"), 14);
  EXPECT_EQ(p.p.count(p.p.ctx, "Thandrel"), 1);
  // A folder that is not there gives -1, which keeps it apart from an empty one. The package
  // provider below answers 0 instead.
  EXPECT_EQ(p.p.count(p.p.ctx, "Missing"), -1);
  // Counting the staged copy by its path gives the same 14 as the provider's own count, so no file
  // was lost on the way and the link is again left out.
  EXPECT_EQ(qv_count_files((dst + "/DovraneSuite").c_str()), 14);
}

TEST(PayloadDir, StageReportsTheFolderItCouldNotCopy) {
  kivtest::TempDir tmp;
  std::string src = tmp.sub("payload");
  kivtest::write_suite(src, {});
  std::string dst = tmp.sub("staged");
  // A plain file takes the name of a folder that stage has to create, so the copy fails there, and
  // the message must name that very folder.
  GameFixture::write_file(dst + "/DovraneSuite_QuestData", "a file in the way");
  DirPayload p(src, "2.1.0");
  // stage is called without a check before it; it does its own error reporting and does not depend
  // on check having run.
  char err[QV_ERR_SIZE] = "";
  EXPECT_EQ(p.p.stage(p.p.ctx, dst.c_str(), err, sizeof err), QV_FAILED);
  EXPECT_STREQ(err, "could not copy DovraneSuite_QuestData");
}

TEST(PayloadDir, FreeIsHarmlessTwice) {
  // Making the provider does not need the folder to exist; a bad path comes to light later, in
  // check or stage.
  qv_payload p = qv_payload_dir("/nowhere", "1");
  EXPECT_NE(p.ctx, nullptr);
  qv_payload_dir_free(&p);
  // The first free sets ctx to null, and this is what lets the second one find nothing left to
  // give back.
  EXPECT_EQ(p.ctx, nullptr);
  qv_payload_dir_free(&p);
}

// ---- "QVK1" packages ------------------------------------------------------

using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes the lowest byte first, whatever the byte order of the machine: 300 is 0x12C and becomes
// 2C 01 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// Builds a package: the magic, a 4-byte entry count, then for each entry a 2-byte name length, the
// name, a 4-byte data length and the data. One entry "a/b" with "xyz" takes 4+4+2+3+4+3 = 20
// bytes. A claimed count of 0 or more replaces the true one, to make packages that lie. Names must
// stay below 65536 bytes, since two length bytes are written.
std::string package(const Entries& entries, int64_t claimed = -1) {
  std::string b = "QVK1" + le32(claimed < 0 ? static_cast<uint32_t>(entries.size()) : static_cast<uint32_t>(claimed));
  for (const auto& [name, data] : entries) {
    b += static_cast<char>(name.size() & 0xFF);
    b += static_cast<char>((name.size() >> 8) & 0xFF);
    b += name + le32(static_cast<uint32_t>(data.size())) + data;
  }
  return b;
}

// The order of the entries is part of the contract, because cases below change them by index: 6 is
// the DovraneSuite_Plans .toc, 8 the Thandrel .toc, and with guide set 9 is the guide engine's
// .toc. A new entry put in before these moves them.
Entries suite_entries(const std::string& v, bool guide = false) {
  Entries e;
  for (const char* n : {"DovraneSuite", "DovraneSuite_QuestData", "DovraneSuite_RouteData", "DovraneSuite_Plans"}) {
    e.push_back({std::string(n) + "/" + n + ".toc", suite_toc(n, v)});
    e.push_back({std::string(n) + "/Core/a.lua", "print(1)\n"});
  }
  e.push_back({"Thandrel/Thandrel.toc", suite_toc("Thandrel", v, true)});
  if (guide) {
    // The line ends in CR LF, while the check is expected to report "7.2" without the CR.
    e.push_back({"DovraneSuite/GuideEngine/DovraneGuide/DovraneGuide.toc", "## Version: 7.2\r\n"});
    e.push_back({"DovraneSuite_Languages/DovraneSuite_Languages.toc", suite_toc("L", v)});
  }
  return e;
}

// Holds the package bytes next to the provider made from them, so the bytes live as long as the
// provider does. p starts zeroed: the reader leaves it alone when it refuses a package, and the
// destructor then frees a provider whose ctx is null.
struct Blob {
  std::string bytes;
  qv_payload p{};
  qv_result rc;
  Blob(std::string b, const std::string& v) : bytes(std::move(b)) {
    rc = qv_payload_blob(&p, bytes.data(), bytes.size(), v.c_str());
  }
  ~Blob() { qv_payload_blob_free(&p); }
  std::pair<int, std::string> check() {
    char err[QV_ERR_SIZE] = "";
    int ok = p.check(p.ctx, err, sizeof err);
    return {ok, err};
  }
};

// Each name goes into a package with one entry, and the reader's own result is tested, without
// check. A part made up of one or two dots is refused, but "..b" and ".hidden" are ordinary names.
// The name with a zero byte is built with its length, 3, because a plain literal would end after
// "a", which is allowed.
TEST(PayloadBlob, NameRules) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"Folder/file.lua", true},
      {"a", true},
      {"Thandrel/UI", true},
      {"a/.hidden", true},
      {"a/..b", true},
      {"", false},
      {"/abs", false},
      {"a//b", false},
      {"a/", false},
      {"./a", false},
      {"a/./b", false},
      {"a/..", false},
      {"../a", false},
      {"C:a", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blob b(package({{c.name, "x"}}), "1");
    EXPECT_EQ(b.rc, c.ok ? QV_OK : QV_FAILED);
  }
}

// The damaged packages cut or falsify one field at a time. In the last case the name length says
// 1, the name is "a", and two of the four bytes of the data length follow. An empty package is
// accepted, since whether the suite is complete is for check to say, not for the reader.
TEST(PayloadBlob, ReaderRefusesBrokenPackagesAndLeavesTheProviderAlone) {
  std::string good = package({{"a/b", "xyz"}});
  struct Case {
    const char* what;
    std::string bytes;
    qv_result rc;
  } cases[] = {
      {"good", good, QV_OK},
      {"trailing bytes ignored", good + "garbage", QV_OK},
      {"no entries", package({}), QV_OK},
      {"short", "QVK1\0\0\0", QV_FAILED},
      {"wrong magic", "QVK2" + le32(0), QV_FAILED},
      {"claims more entries than it holds", package({{"a/b", "xyz"}}, 2), QV_FAILED},
      {"claims four billion entries", package({{"a/b", "xyz"}}, 4000000000LL), QV_FAILED},
      {"data cut short", good.substr(0, good.size() - 1), QV_FAILED},
      {"name length field cut", std::string("QVK1") + le32(1) + "\x05", QV_FAILED},
      {"data length field cut", std::string("QVK1") + le32(1) + std::string("\x01\0a\0\0", 5), QV_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv_payload p{};
    int sentinel = 0;
    // A recognisable address in ctx shows whether the reader wrote to the provider: it must be
    // replaced on success and still be there after a refusal.
    p.ctx = &sentinel;
    qv_result rc = qv_payload_blob(&p, c.bytes.data(), c.bytes.size(), "1");
    EXPECT_EQ(rc, c.rc);
    if (rc == QV_OK) {
      EXPECT_NE(p.ctx, &sentinel);
      // Freed on success alone. After a refusal ctx still points to the local sentinel, which the
      // provider does not own.
      qv_payload_blob_free(&p);
      EXPECT_EQ(p.ctx, nullptr);
    } else {
      EXPECT_EQ(p.ctx, &sentinel);
    }
  }
}

TEST(PayloadBlob, CheckFindsTheFirstProblemInOrder) {
  const std::string v = "2.1.0";
  // Takes the entries by value, so each case changes its own copy and can be written inside the
  // table.
  auto with = [&](Entries e, std::function<void(Entries&)> f) {
    f(e);
    return e;
  };
  // Removes entries by their full name; the other files of the same folder stay, so a folder can
  // lose its .toc and keep its code.
  auto drop = [](Entries& e, const std::string& name) {
    e.erase(std::remove_if(e.begin(), e.end(), [&](auto& x) { return x.first == name; }), e.end());
  };
  struct Case {
    const char* what;
    Entries entries;
    int ok;
    const char* message;
    const char* guide;
  } cases[] = {
      {"complete", suite_entries(v), 1, "", ""},
      {"complete with guide engine", suite_entries(v, true), 1, "", "7.2"},
      {"quest data missing",
       with(suite_entries(v), [&](Entries& e) { drop(e, "DovraneSuite_QuestData/DovraneSuite_QuestData.toc"); }), 0,
       "DovraneSuite_QuestData is missing", "stale"},
      {"plans without a version line", with(suite_entries(v), [](Entries& e) { e[6].second = "## Title: P\n"; }), 0,
       "DovraneSuite_Plans is not version 2.1.0", "stale"},
      {"an entry named exactly Thandrel/UI is fine",
       with(suite_entries(v),
            [](Entries& e) {
              // The package check lets this pass, while the folder check above refuses a file
              // named UI in Thandrel.
              e.push_back({"Thandrel/UI", ""});
            }),
       1, "", ""},
      {"Thandrel with code",
       with(suite_entries(v),
            [](Entries& e) {
              // One entry below a subfolder of Thandrel is enough to fail, even though its data is
              // empty.
              e.push_back({"Thandrel/Engine/x.lua", ""});
            }),
       0, "the Thandrel folder is not the stand-in (no code)", "stale"},
      {"Thandrel without the marker",
       with(suite_entries(v), [&](Entries& e) { e[8].second = suite_toc("Thandrel", v); }), 0,
       "the Thandrel folder is not the stand-in (no code)", "stale"},
      {"Lodemark inside",
       with(suite_entries(v, true),
            [](Entries& e) {
              // The guide engine is present here, yet the expected guide version is "": the field
              // has been cleared, and the check stops before filling it.
              e.push_back({"Lodemark/x", ""});
            }),
       0, "there is a small stand-in folder from an earlier Dovrane Suite in it, which Dovrane Suite does not install",
       ""},
      {"guide engine without languages",
       with(suite_entries(v, true), [&](Entries& e) { drop(e, "DovraneSuite_Languages/DovraneSuite_Languages.toc"); }),
       0, "DovraneSuite_Languages is missing or is not version 2.1.0", ""},
      {"guide engine without version", with(suite_entries(v, true), [](Entries& e) { e[9].second = "## Version: \n"; }),
       0, "the guide engine inside DovraneSuite has no version", ""},
      {"languages without guide engine",
       with(suite_entries(v),
            [](Entries& e) {
              // The folder has no .toc here; any entry below its name makes it count as present.
              e.push_back({"DovraneSuite_Languages/x.lua", ""});
            }),
       0, "the DovraneSuite_Languages folder is there but the guide engine inside DovraneSuite is not", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Blob b(package(c.entries), v);
    // The spoiled packages are all well formed, so the reader must accept them and the fault is
    // left for check to find.
    ASSERT_EQ(b.rc, QV_OK);
    std::strcpy(const_cast<char*>(b.p.guide_version), "stale");
    auto [ok, msg] = b.check();
    EXPECT_EQ(ok, c.ok);
    // Compared for passing cases too, so a check that succeeds must leave the message empty.
    EXPECT_EQ(msg, c.message);
    EXPECT_STREQ(b.p.guide_version, c.guide);
  }
}

TEST(PayloadBlob, StageWritesEveryEntryAndCountsByFolder) {
  kivtest::TempDir tmp;
  Entries e = suite_entries("2.1.0", true);
  // Unlike the folder provider, which copies the suite's folders alone, the package provider
  // writes this foreign entry too, making both folders on its path.
  e.push_back({"Extra/deep/file.txt", "extra"});
  // The name begins with "DovraneSuite" but is another folder. The count must compare the whole
  // first part of the path, or it would give 4 instead of 3.
  e.push_back({"DovraneSuiteX/file", "not in DovraneSuite"});
  Blob b(package(e), "2.1.0");
  ASSERT_EQ(b.rc, QV_OK);
  ASSERT_EQ(b.check().first, 1);
  char err[QV_ERR_SIZE] = "";
  ASSERT_EQ(b.p.stage(b.p.ctx, tmp.path().c_str(), err, sizeof err), QV_OK);
  EXPECT_EQ(kivtest::TempDir::read(tmp.sub("Extra/deep/file.txt")), "extra");
  EXPECT_EQ(kivtest::TempDir::read(tmp.sub("DovraneSuite/Core/a.lua")), "print(1)\n");
  EXPECT_EQ(b.p.count(b.p.ctx, "DovraneSuite"), 3);  // .toc, Core/a.lua, the guide engine .toc
  EXPECT_EQ(b.p.count(b.p.ctx, "Thandrel"), 1);
  // A folder without entries gives 0, not the -1 of the folder provider.
  EXPECT_EQ(b.p.count(b.p.ctx, "Nothing"), 0);

  // A file standing where a folder must go.
  kivtest::TempDir other;
  GameFixture::write_file(other.sub("Extra"), "in the way");
  // The same provider stages a second time, into another folder, so a finished stage does not use
  // it up.
  EXPECT_EQ(b.p.stage(b.p.ctx, other.path().c_str(), err, sizeof err), QV_FAILED);
  EXPECT_STREQ(err, "could not write a file of the add-on");
}

}  // namespace
