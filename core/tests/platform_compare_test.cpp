// Comparing a file with expected bytes while reading it must say exactly what
// reading it whole and comparing would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "testsupport/tempdir.h"

namespace {

// A file of 8 MiB or more is read and compared in parts on a few threads:
// its bytes, and a difference anywhere, must come out the same.
std::string large_text(std::size_t n) {
  std::string s(n, 'x');
  // The letters shift by one more place every 4093 bytes, so the text is not a plain repeat of the
  // alphabet.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  return s;
}

TEST(RealFileSystem, ReadEqualsAgreesWithReadingTheWholeFile) {
  kivtest::TempDir t;
  auto fs = qv::make_real_file_system();
  std::string big(700000, 'x');  // more than one piece of the comparison
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::string late = big;
  late[big.size() - 1] = '!';
  std::string mid = big;
  mid[300000] = '!';
  struct Case {
    std::string on_disk, expected;
  };
  std::vector<Case> cases = {
      {"", ""},
      {"abc", "abc"},
      {"abc", "abd"},
      {"abc", "ab"},
      {"ab", "abc"},
      {"", "a"},
      {"a", ""},
      {big, big},
      {big, late},
      {big, mid},
      {big, big + "y"},
      {big + "y", big},
      {big, big.substr(0, 262144)},
  };
  // About 10 MiB, above the size from which the file is split among threads.
  const std::string large = large_text((std::size_t(10) << 20) + 12345);
  // Changes at the first byte, in the middle, just past three quarters and at the last byte. "!"
  // is not in the generated text, so every change is a real difference.
  for (const std::size_t at : {std::size_t(0), std::size_t(5) << 20, large.size() / 4 * 3 + 1, large.size() - 1}) {
    std::string changed = large;
    changed[at] = '!';
    cases.push_back({large, changed});
  }
  cases.push_back({large, large});
  cases.push_back({large, large + "y"});
  cases.push_back({large + "y", large});
  cases.push_back({large, large.substr(0, large.size() - 1)});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string f = t.write(std::string("f").append(std::to_string(i)), cases[i].on_disk);
    std::string all;
    ASSERT_TRUE(fs->read(f, all)) << i;
    EXPECT_TRUE(all == cases[i].on_disk) << i;
    const bool want = cases[i].on_disk == cases[i].expected;
    // Starts as the wrong answer, so a call that succeeds without setting it fails the next check.
    bool same = !want;
    EXPECT_TRUE(fs->read_equals(f, cases[i].expected, same)) << i;
    EXPECT_EQ(same, want) << i;
    const std::size_t n = cases[i].on_disk.size();
    // Limits of nothing, below, at and above the size. The test for n > 0 keeps n - 1 from
    // wrapping to a huge limit.
    for (std::size_t max : {std::size_t(0), std::size_t(2), n, n > 0 ? n - 1 : 0, std::size_t(1) << 20}) {
      std::string whole;
      ASSERT_TRUE(fs->read_limited(f, whole, max));
      std::size_t size = 12345;
      // The wrong answer again, this time measured against the limited read.
      same = whole != cases[i].expected;
      // What counts is the part a limited read returns, up to one byte over the limit. "abc" with
      // limit 2 is still read whole and equals "abc"; with limit 0 only "a" is read, and the two
      // differ.
      EXPECT_TRUE(fs->read_limited_equals(f, cases[i].expected, max, size, same)) << i << " " << max;
      EXPECT_EQ(size, whole.size()) << i << " " << max;
      EXPECT_EQ(same, whole == cases[i].expected) << i << " " << max;
    }
  }
  bool same = true;
  std::size_t size = 7;
  EXPECT_FALSE(fs->read_equals(t.sub("missing"), "", same));
  EXPECT_FALSE(fs->read_limited_equals(t.sub("missing"), "", 10, size, same));
  EXPECT_FALSE(fs->read_equals(t.path(), "", same));
  // The failed calls must leave both outputs at the values set before them.
  EXPECT_TRUE(same);
  EXPECT_EQ(size, 7u);
}

}  // namespace
