/*
 * Checks how a downloaded release zip is judged against a signed release list in the same folder,
 * from parsing the list's text to unpacking the zip. The fixture writes a zip to a temporary
 * folder, put_list signs a text and writes it and its signature beside the zip, and check returns
 * the verdict for a given public key. Tests start from a matching set of three files, break one
 * thing, and compare the verdict and its exact message. The last fixture swaps the zip between
 * check and unpack, to show that the combined call uses the bytes it hashed.
 */
#include "install/release.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "install/sha.h"
#include "testsupport/fault_fs.h"
#include "testsupport/memory_fs.h"
#include "testsupport/tempdir.h"
#include "testsupport/test_signer.h"
#include "testsupport/zip_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// These texts are compared in full with the message of a verdict, so a change of wording in the
// check must be made here too.
const char kNoList[] =
    "There is no signed Dovrane Suite release list beside this zip, so Dovrane Kiv cannot confirm who made it.";
const char kNoKey[] =
    "This copy of Dovrane Kiv has no Dovrane Suite release key built in, so it cannot confirm who made the zip.";
const char kHalfMissing[] = "The release list or its signature is missing from beside the zip.";
const char kListUnreadable[] = "The release list beside the zip could not be read, or is too long.";
const char kNotSignature[] = "The release list's signature is not a Dovrane Suite signature.";
const char kBadSignature[] =
    "The release list's signature does not match. This zip may not have come from Dovrane Suite.";

// Lower-case hex, the only letter case the list parser accepts for a digest.
std::string hex_digest(const std::string& bytes) {
  auto d = qv::sha256(bytes);
  return qv::to_hex(d.data(), d.size());
}

// Size and digest both come from the given bytes, not from the file on disk. A test that wants a
// mismatch passes other bytes under the zip's real name.
std::string file_line(const std::string& name, const std::string& bytes) {
  return "file " + name + " " + std::to_string(bytes.size()) + " " + hex_digest(bytes) + "\n";
}

using Signer = kivtest::TestSigner;

// Built on first use and then shared by all tests in the program, so a list signed in one place
// verifies with the key taken in another.
const Signer& signer() {
  static const Signer s;
  return s;
}
// A second signer whose key must differ from signer()'s. Its signatures are well formed but must
// not verify under the key the tests pass in.
const Signer& other_signer() {
  static const Signer s;
  return s;
}

// ---------------------------------------------------------------- parsing

struct ParseCase {
  const char* what;
  std::string text;
  std::string error;  // empty: parses
};

const std::string kHead = "dovrane-release-manifest 1\nversion 1.4.0\n";
// Round brackets matter here: they give 64 letters a, while braces would give a string of two
// characters.
const std::string kDigest(64, 'a');

// Each case breaks one rule, or sits just inside a limit: versions of 32 and 33 characters, names
// of 200 and 201, sizes of 15 and 16 digits. Some also fix which error wins: an empty text is
// reported for its missing new line, not for being short. The last text is kHead, then x up to
// 65536 bytes, then a new line, so 65537 bytes, one over the limit.
std::vector<ParseCase> parse_cases() {
  // A valid file line that most cases append, so that the fault under test is the only one in the
  // text.
  const std::string line = "file DovraneSuite-1.4.0.zip 1234 " + kDigest + "\n";
  auto not_file = [](int n) { return "line " + std::to_string(n) + " of the release list is not a file line"; };
  return {
      {"a good list", kHead + line + "file other_file.txt 0 " + kDigest + "\n", ""},
      {"empty", "", "the release list does not end with a new line"},
      {"no final new line", kHead + line.substr(0, line.size() - 1), "the release list does not end with a new line"},
      {"header and version only", kHead, "the release list is too short"},
      {"header only", "dovrane-release-manifest 1\n\n", "the release list is too short"},
      {"carriage returns", "dovrane-release-manifest 1\r\nversion 1.4.0\r\n" + line,
       "this is not a Dovrane Suite release list"},
      {"other format number", "dovrane-release-manifest 2\nversion 1\n" + line,
       "this is not a Dovrane Suite release list"},
      {"two spaces in the version line", "dovrane-release-manifest 1\nversion  1.4\n" + line,
       "the release list has no plain version"},
      {"version begins with a dot", "dovrane-release-manifest 1\nversion .1.4\n" + line,
       "the release list has no plain version"},
      {"version ends with a dot", "dovrane-release-manifest 1\nversion 1.4.\n" + line,
       "the release list has no plain version"},
      {"33-character version", "dovrane-release-manifest 1\nversion " + std::string(33, '1') + "\n" + line,
       "the release list has no plain version"},
      {"32-character version", "dovrane-release-manifest 1\nversion " + std::string(32, '1') + "\n" + line, ""},
      {"two dots in a row", "dovrane-release-manifest 1\nversion 1..4\n" + line, ""},
      {"letter in the version", "dovrane-release-manifest 1\nversion 1.4b\n" + line,
       "the release list has no plain version"},
      {"no version word", "dovrane-release-manifest 1\nVersion 1.4\n" + line, "the release list has no plain version"},
      {"size with a leading zero", kHead + "file a.zip 01 " + kDigest + "\n", not_file(3)},
      {"digest in upper case", kHead + line + "file b.zip 1 " + std::string(64, 'A') + "\n", not_file(4)},
      {"short digest", kHead + "file a.zip 1 " + std::string(63, 'a') + "\n", not_file(3)},
      {"name with a space", kHead + "file my release.zip 1 " + kDigest + "\n", not_file(3)},
      {"name with a slash", kHead + "file dir/a.zip 1 " + kDigest + "\n", not_file(3)},
      {"name ..", kHead + "file .. 1 " + kDigest + "\n", not_file(3)},
      {"name of 201 characters", kHead + "file " + std::string(201, 'n') + " 1 " + kDigest + "\n", not_file(3)},
      {"name of 200 characters", kHead + "file " + std::string(200, 'n') + " 1 " + kDigest + "\n", ""},
      {"16-digit size", kHead + "file a.zip 1000000000000000 " + kDigest + "\n", not_file(3)},
      {"15-digit size", kHead + "file a.zip 999999999999999 " + kDigest + "\n", ""},
      {"empty line between file lines", kHead + line + "\n" + "file b.zip 1 " + kDigest + "\n", not_file(4)},
      {"trailing space", kHead + "file a.zip 1 " + kDigest + " \n", not_file(3)},
      {"other keyword", kHead + "File a.zip 1 " + kDigest + "\n", not_file(3)},
      {"same name twice", kHead + line + "file b.zip 1 " + kDigest + "\n" + line,
       "the release list names DovraneSuite-1.4.0.zip twice"},
      {"names differing in case", kHead + line + "file dovranesuite-1.4.0.zip 1 " + kDigest + "\n", ""},
      {"too long", kHead + std::string(65537 - kHead.size() - 1, 'x') + "\n", "the release list is too long"},
  };
}

TEST(ReleaseList, ParseTable) {
  for (const ParseCase& c : parse_cases()) {
    SCOPED_TRACE(c.what);
    qv::ReleaseManifest m;
    // A marker that shows whether the parser wrote to its output. A failed parse must leave the
    // version as it was and the file list empty, even when the bad line comes after good ones.
    m.version = "untouched";
    std::string error;
    const bool ok = qv::parse_release_manifest(c.text, m, error);
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << error;
      // Success must replace the marker, or the caller would get the old version with a true
      // result.
      EXPECT_NE(m.version, "untouched");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(m.version, "untouched");
      EXPECT_TRUE(m.files.empty());
    }
  }
}

// Files keep the order of the list, a size of 0 is valid, and the digest is kept as hex text.
TEST(ReleaseList, ParsedFields) {
  qv::ReleaseManifest m;
  std::string error;
  ASSERT_TRUE(qv::parse_release_manifest(
      kHead + "file DovraneSuite-1.4.0.zip 1234 " + kDigest + "\nfile b.zip 0 " + std::string(64, '0') + "\n", m,
      error));
  EXPECT_EQ(m.version, "1.4.0");
  ASSERT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.files[0].name, "DovraneSuite-1.4.0.zip");
  EXPECT_EQ(m.files[0].size, 1234u);
  EXPECT_EQ(m.files[0].sha256, kDigest);
  EXPECT_EQ(m.files[1].name, "b.zip");
  EXPECT_EQ(m.files[1].size, 0u);
}

// A valid list of exactly `size` bytes that names `entry` first. A file line
// with the size "1" takes 73 bytes besides its name.
std::string list_of_size(const std::string& entry, std::size_t size) {
  // The caller must leave at least 74 bytes after the entry, for a last line with a one-letter
  // name. The subtractions below are unsigned and would wrap with less room.
  std::string text = kHead + entry;
  int n = 0;
  // The last line can fill at most 273 bytes, 73 plus a 200-character name, so filler lines are
  // added until the rest fits in that.
  while (size - text.size() > 73 + 200) {
    // The 74 keeps room for the shortest last line. With 274 bytes left, len is 127, the filler
    // line takes 200 bytes, and the 74 that remain hold a last line named just g.
    const std::size_t len = std::min<std::size_t>(200, size - text.size() - 73 - 74);
    // The running number keeps the names apart, since the parser refuses a name that appears
    // twice. It has few digits, so it stays well below len, which is at least 127 here.
    std::string name = std::to_string(n++) + "f";
    name += std::string(len - name.size(), 'x');
    text += "file " + name + " 1 " + kDigest + "\n";
  }
  // The name takes up whatever is left. It starts with g while filler names start with a digit, so
  // it can't repeat one of them.
  text += "file g" + std::string(size - text.size() - 73 - 1, 'y') + " 1 " + kDigest + "\n";
  return text;
}

// ---------------------------------------------------------------- checking

class ReleaseCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp and keeps the test body from running, so no test works with a
    // signer that failed to start.
    if (!signer().ok() || !other_signer().ok()) GTEST_SKIP() << "the openssl command line is not available";
    zip_ = kivtest::make_zip({kivtest::zip_file("DovraneSuite/DovraneSuite.toc", "## Version: 1.4.0\n", 0)});
    zip_path_ = dir_.write("downloads/DovraneSuite-1.4.0.zip", zip_);
  }

  // Signs exactly the bytes it writes and replaces both files of an earlier call. Tests call it
  // first to restore a matching pair and then remove or overwrite one half. Passing other_signer()
  // gives a sound signature from the wrong key.
  void put_list(const std::string& text, const Signer& by = signer()) {
    dir_.write("downloads/dovrane-release-manifest.txt", text);
    dir_.write("downloads/dovrane-release-manifest.txt.sig", by.sign(text));
  }
  // Describes the zip as held in memory, so it stays the list of the original even after the file
  // on disk is replaced.
  std::string good_list() const { return kHead + file_line("DovraneSuite-1.4.0.zip", zip_); }

  // Takes the file system as an argument so that a test can pass one that fails or misreports a
  // chosen operation.
  qv::ReleaseCheck check(const qv::IFileSystem& fs, const Bytes& key) {
    return qv::check_release_zip(fs, zip_path_, key);
  }
  qv::ReleaseCheck check(const Bytes& key) { return check(*fs_, key); }
  const Bytes& key() const { return signer().public_key(); }

  kivtest::TempDir dir_;
  std::unique_ptr<qv::IFileSystem> fs_ = qv::make_real_file_system();
  // The bytes that were written to zip_path_, kept so that lists can be computed from them without
  // reading the file back.
  std::string zip_;
  std::string zip_path_;
};

// Also holds the rule that a version is given only with a Confirmed verdict, so a caller can't
// show the version of a list that was not accepted.
void expect_verdict(const qv::ReleaseCheck& c, qv::ReleaseKind kind, const std::string& message) {
  EXPECT_EQ(c.kind, kind);
  EXPECT_EQ(c.message, message);
  if (kind != qv::ReleaseKind::Confirmed) {
    EXPECT_EQ(c.version, "");
  }
}

TEST_F(ReleaseCheckTest, Confirmed) {
  put_list(good_list());
  qv::ReleaseCheck c = check(key());
  EXPECT_EQ(c.kind, qv::ReleaseKind::Confirmed);
  EXPECT_EQ(c.message,
            "Signed by Dovrane Suite (Halvern Holdings LLC): this zip is on its release list for 1.4.0, unchanged.");
  EXPECT_EQ(c.version, "1.4.0");
}

TEST_F(ReleaseCheckTest, CannotConfirm) {
  expect_verdict(check(key()), qv::ReleaseKind::CannotConfirm, kNoList);
  // With neither file present the missing list is reported first, whether or not there is a key.
  expect_verdict(check(Bytes{}), qv::ReleaseKind::CannotConfirm, kNoList);
  // One file of the pair is enough to move on to the key check.
  dir_.write("downloads/dovrane-release-manifest.txt.sig", std::string(64, 's'));
  expect_verdict(check(Bytes{}), qv::ReleaseKind::CannotConfirm, kNoKey);  // the missing list is not reported
  // Keys of 31 and 33 bytes, one off on either side of 32, are treated like no key at all. The
  // verdict is CannotConfirm and not Bad, since it says nothing about the zip.
  expect_verdict(check(Bytes(31, 1)), qv::ReleaseKind::CannotConfirm, kNoKey);
  put_list(good_list());
  expect_verdict(check(Bytes{}), qv::ReleaseKind::CannotConfirm, kNoKey);
  expect_verdict(check(Bytes(33, 1)), qv::ReleaseKind::CannotConfirm, kNoKey);
  // A folder where the list should be counts as no list.
  std::filesystem::remove(dir_.sub("downloads/dovrane-release-manifest.txt"));
  // The signature has to go as well. Left alone beside the folder, it would count as half of a
  // pair and give a Bad verdict.
  std::filesystem::remove(dir_.sub("downloads/dovrane-release-manifest.txt.sig"));
  std::filesystem::create_directories(dir_.sub("downloads/dovrane-release-manifest.txt"));
  expect_verdict(check(key()), qv::ReleaseKind::CannotConfirm, kNoList);
}

// Only meaningful in a build without a key. The call without a key argument then falls back to the
// empty built-in key, and even a well-signed list can't be confirmed.
TEST_F(ReleaseCheckTest, BuiltInKey) {
  const std::string setting = KIV_RELEASE_PUBKEY;
  if (!setting.empty()) GTEST_SKIP() << "this build has a release key";
  EXPECT_TRUE(qv::built_in_release_key().empty());
  put_list(good_list());
  expect_verdict(qv::check_release_zip(*fs_, zip_path_), qv::ReleaseKind::CannotConfirm, kNoKey);
}

// With a usable key, any flaw in the pair is Bad, not CannotConfirm. Both files missing is an
// ordinary download, but one missing or not matching means something happened to the set.
TEST_F(ReleaseCheckTest, BadListOrSignature) {
  put_list(good_list());
  std::filesystem::remove(dir_.sub("downloads/dovrane-release-manifest.txt.sig"));
  expect_verdict(check(key()), qv::ReleaseKind::Bad, kHalfMissing);

  put_list(good_list());
  std::filesystem::remove(dir_.sub("downloads/dovrane-release-manifest.txt"));
  expect_verdict(check(key()), qv::ReleaseKind::Bad, kHalfMissing);

  // Only 64 bytes count as a signature. The empty file is there, so it is reported as not a
  // signature and not as missing.
  for (std::size_t size : {63u, 65u, 0u}) {
    put_list(good_list());
    dir_.write("downloads/dovrane-release-manifest.txt.sig", std::string(size, 's'));
    expect_verdict(check(key()), qv::ReleaseKind::Bad, kNotSignature);
  }

  put_list(good_list(), other_signer());
  expect_verdict(check(key()), qv::ReleaseKind::Bad, kBadSignature);

  put_list(good_list());
  // The added line is valid in itself, but the signature on disk covers the shorter text, so the
  // list must be refused before its content counts.
  dir_.write("downloads/dovrane-release-manifest.txt", good_list() + "file x.zip 1 " + kDigest + "\n");
  expect_verdict(check(key()), qv::ReleaseKind::Bad, kBadSignature);

  // This list and the next are signed with the right key, so they pass the signature check and
  // reach the parser. Its error is then quoted after a fixed opening.
  put_list("dovrane-release-manifest 1\r\nversion 1.4.0\r\n" + file_line("DovraneSuite-1.4.0.zip", zip_));
  expect_verdict(check(key()), qv::ReleaseKind::Bad,
                 "The release list is damaged: this is not a Dovrane Suite release list.");

  put_list(kHead);
  expect_verdict(check(key()), qv::ReleaseKind::Bad, "The release list is damaged: the release list is too short.");
}

TEST_F(ReleaseCheckTest, ListSizeLimitIsInclusive) {
  // The real entry comes first and filler lines bring the text to the limit of 65536 bytes, so the
  // verdict can still be Confirmed.
  std::string exact = list_of_size(file_line("DovraneSuite-1.4.0.zip", zip_), 65536);
  ASSERT_EQ(exact.size(), 65536u);
  put_list(exact);
  EXPECT_EQ(check(key()).kind, qv::ReleaseKind::Confirmed) << check(key()).message;

  // One byte more cannot even be signed usefully: it is refused unread.
  dir_.write("downloads/dovrane-release-manifest.txt", exact + "\n");
  // The signature on disk still belongs to the shorter text, yet the message is about length: the
  // limit is applied before the signature is looked at.
  expect_verdict(check(key()), qv::ReleaseKind::Bad, kListUnreadable);
}

TEST_F(ReleaseCheckTest, ZipNotAsListed) {
  // Letter case counts in the name.
  put_list(kHead + file_line("dovranesuite-1.4.0.zip", zip_));
  expect_verdict(check(key()), qv::ReleaseKind::Bad,
                 "This zip (DovraneSuite-1.4.0.zip) is not on the signed release list beside it.");

  // The entry is one byte longer and has another digest too. The size message wins, so the size is
  // compared before the digest.
  put_list(kHead + file_line("DovraneSuite-1.4.0.zip", zip_ + "x"));
  expect_verdict(check(key()), qv::ReleaseKind::Bad,
                 "This zip is not the size the signed release list says. It was changed or is incomplete.");

  std::string changed = zip_;
  // Flipping one bit keeps the length, so the entry passes the name and size comparisons and only
  // the digest can tell. The changed bytes go into the list while the file on disk stays as it
  // was.
  changed[changed.size() / 2] ^= 1;
  put_list(kHead + file_line("DovraneSuite-1.4.0.zip", changed));
  expect_verdict(check(key()), qv::ReleaseKind::Bad,
                 "This zip does not match the signed release list. It was changed after Dovrane Suite made it.");
}

TEST_F(ReleaseCheckTest, ReadFailuresAndTheSizeCap) {
  put_list(good_list());
  {
    // Each block makes its own FaultFs, so the count of 1 means the first matching call of that
    // check alone.
    kivtest::FaultFs fs;
    fs.fail(kivtest::FsOp::ReadLimited, 1, "manifest.txt");
    expect_verdict(check(fs, key()), qv::ReleaseKind::Bad, kListUnreadable);
  }
  {
    kivtest::FaultFs fs;
    fs.fail(kivtest::FsOp::ReadLimited, 1, ".sig");
    // A signature that can't be read gives the same message as one of the wrong length.
    expect_verdict(check(fs, key()), qv::ReleaseKind::Bad, kNotSignature);
  }
  {
    kivtest::FaultFs fs;
    fs.fail(kivtest::FsOp::ReadLimited, 1, "1.4.0.zip");
    expect_verdict(check(fs, key()), qv::ReleaseKind::Bad, "This zip could not be read to check it.");
  }
  {
    kivtest::FaultFs fs;
    // When the size can't be had, the zip is reported as having the wrong size, not as unreadable.
    fs.fail(kivtest::FsOp::Stat, 1, "1.4.0.zip");
    expect_verdict(check(fs, key()), qv::ReleaseKind::Bad,
                   "This zip is not the size the signed release list says. It was changed or is incomplete.");
  }
  // A listed size that the zip seems to have: 512 MiB passes the cap (and
  // then reads short), one byte more does not.
  for (const std::uint64_t big : {536870912ULL, 536870913ULL}) {
    put_list(kHead + "file DovraneSuite-1.4.0.zip " + std::to_string(big) + " " + hex_digest(zip_) + "\n");
    kivtest::FaultFs fs;
    // Raises the size reported for the zip to exactly big, the size on the list. The two then
    // agree, and the check goes on to the cap, which is what this loop is after.
    fs.change_stat(1, "1.4.0.zip", 0, std::int64_t(big - zip_.size()));
    expect_verdict(check(fs, key()), qv::ReleaseKind::Bad,
                   big == 536870912ULL ? "This zip could not be read to check it."
                                       : "This zip is larger than a Dovrane Suite zip should be.");
  }
}

TEST(ReleaseCheckPaths, ListIsFoundBesideTheZip) {
  if (!signer().ok()) GTEST_SKIP() << "the openssl command line is not available";
  const std::string zip = kivtest::make_zip({kivtest::zip_file("a/b", "c")});
  // The list names the bare r.zip, so Confirmed also proves that the folder part was cut from each
  // path below before the name was looked up.
  const std::string list = kHead + file_line("r.zip", zip);
  const std::string sig = signer().sign(list);
  struct Case {
    std::string zip_path, folder;
  };
  // The second text is the folder where the list must be found. A bare name leads to the root of
  // the memory file system, a backslash separates folders just as a slash does, and a doubled
  // slash still leads to /dl/.
  for (const Case& c : std::vector<Case>{{"/r.zip", "/"},
                                         {"r.zip", "/"},
                                         {"/dl/r.zip", "/dl/"},
                                         {"C:\\dl\\r.zip", "/C:\\dl/"},
                                         {"/dl//r.zip", "/dl/"}}) {
    SCOPED_TRACE(c.zip_path);
    kivtest::MemoryFs fs;
    fs.add_file(c.folder + "dovrane-release-manifest.txt", list);
    fs.add_file(c.folder + "dovrane-release-manifest.txt.sig", sig);
    fs.add_file(c.zip_path, zip);
    qv::ReleaseCheck r = qv::check_release_zip(fs, c.zip_path, signer().public_key());
    EXPECT_EQ(r.kind, qv::ReleaseKind::Confirmed) << r.message;
  }
}

// ---------------------------------------------------------------- one read

// The zip is replaced on disk after it was hashed and before it is unpacked.
class SwappedZipTest : public ReleaseCheckTest {
 protected:
  void SetUp() override {
    ReleaseCheckTest::SetUp();
    // A skip in the base SetUp returns only from that function. Without this line the code below
    // would go on with an empty zip and a signer that doesn't work.
    if (IsSkipped()) return;
    put_list(good_list());
    // Same size, so that only the bytes tell them apart.
    evil_ = kivtest::make_zip({kivtest::zip_file("DovraneSuite/DovraneSuite.toc", "## Version: 6.6.6\n", 0)});
    // Holds because both version texts have five characters. With other sizes, a size comparison
    // alone could notice the swap.
    ASSERT_EQ(evil_.size(), zip_.size());
  }
  // A file system that swaps the zip when the unpack step first looks at
  // its destination.
  void arm(kivtest::FaultFs& fs, const std::string& dest) {
    // The hook runs before the first Exists call on dest and writes to the real folder. It depends
    // on the unpack step asking about dest after the check has read the zip, and a change there
    // could leave the swap too late or never done.
    fs.before(
        kivtest::FsOp::Exists, 1, [this](const std::string&) { dir_.write("downloads/DovraneSuite-1.4.0.zip", evil_); },
        dest);
  }
  std::string evil_;
};

TEST_F(SwappedZipTest, CheckAndUnpackUseTheSameBytes) {
  const std::string dest = dir_.sub("unpacked");
  kivtest::FaultFs fs;
  arm(fs, dest);
  qv::ReleaseUnpack r = qv::check_and_unzip_release(fs, zip_path_, dest, {}, key());
  EXPECT_EQ(r.check.kind, qv::ReleaseKind::Confirmed) << r.check.message;
  ASSERT_TRUE(r.unpack_ran);
  ASSERT_EQ(r.unzip.code, qv::UnzipCode::Ok) << r.unzip.message;
  // The old version proves that the unpack used the bytes that were hashed and did not open the
  // path again.
  EXPECT_EQ(kivtest::TempDir::read(dest + "/DovraneSuite/DovraneSuite.toc"), "## Version: 1.4.0\n");
  EXPECT_EQ(kivtest::TempDir::read(zip_path_), evil_);  // the swap did happen
}

// What the two separate calls would have installed.
TEST_F(SwappedZipTest, SeparateCheckAndUnpackWouldInstallTheSwappedZip) {
  const std::string dest = dir_.sub("unpacked");
  kivtest::FaultFs fs;
  arm(fs, dest);
  // The check has no reason to ask about dest, so the swap waits until unzip_to runs and reads the
  // zip by its path. This also shows that the hook comes early enough for the test above to mean
  // something.
  EXPECT_EQ(qv::check_release_zip(fs, zip_path_, key()).kind, qv::ReleaseKind::Confirmed);
  ASSERT_EQ(qv::unzip_to(fs, zip_path_, dest, {}).code, qv::UnzipCode::Ok);
  EXPECT_EQ(kivtest::TempDir::read(dest + "/DovraneSuite/DovraneSuite.toc"), "## Version: 6.6.6\n");
}

TEST_F(ReleaseCheckTest, CheckAndUnpackVerdicts) {
  const std::string dest = dir_.sub("unpacked");
  // No list: nothing to confirm, unpacked from the file.
  qv::ReleaseUnpack r = qv::check_and_unzip_release(*fs_, zip_path_, dest, {}, key());
  // CannotConfirm doesn't stop the unpack. The caller gets both results and has to tell the user
  // what could not be confirmed.
  expect_verdict(r.check, qv::ReleaseKind::CannotConfirm, kNoList);
  EXPECT_TRUE(r.unpack_ran);
  EXPECT_EQ(r.unzip.code, qv::UnzipCode::Ok);
  EXPECT_EQ(kivtest::TempDir::read(dest + "/DovraneSuite/DovraneSuite.toc"), "## Version: 1.4.0\n");

  // A bad verdict unpacks nothing.
  put_list(good_list(), other_signer());
  r = qv::check_and_unzip_release(*fs_, zip_path_, dir_.sub("second"), {}, key());
  expect_verdict(r.check, qv::ReleaseKind::Bad, kBadSignature);
  EXPECT_FALSE(r.unpack_ran);
  // Not even the destination folder may be made after a Bad verdict.
  EXPECT_FALSE(std::filesystem::exists(dir_.sub("second")));

  // Confirmed, but over the unpack caps: the unzip result tells.
  put_list(good_list());
  qv::UnzipOptions small;
  // One byte below the zip's size. This cap belongs to the unpack and leaves the verdict alone, so
  // the check is still Confirmed while the unpack stops with TooLarge. unpack_ran means that the
  // unpack was tried, not that it worked, so callers must read the unzip code as well.
  small.max_zip_bytes = zip_.size() - 1;
  r = qv::check_and_unzip_release(*fs_, zip_path_, dir_.sub("third"), small, key());
  EXPECT_EQ(r.check.kind, qv::ReleaseKind::Confirmed);
  EXPECT_TRUE(r.unpack_ran);
  EXPECT_EQ(r.unzip.code, qv::UnzipCode::TooLarge);
  EXPECT_FALSE(std::filesystem::exists(dir_.sub("third")));
}

// kivtool check-release prints these words before the message.
TEST(ReleaseKind, Names) {
  EXPECT_STREQ(qv::release_kind_name(qv::ReleaseKind::Confirmed), "confirmed");
  EXPECT_STREQ(qv::release_kind_name(qv::ReleaseKind::CannotConfirm), "cannot confirm");
  EXPECT_STREQ(qv::release_kind_name(qv::ReleaseKind::Bad), "bad");
  // A value outside the three named ones must still give a printable word. A new kind that takes
  // the value 3 would need this line changed.
  EXPECT_STREQ(qv::release_kind_name(static_cast<qv::ReleaseKind>(3)), "unknown");
}

}  // namespace
