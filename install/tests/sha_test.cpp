/*
 * Checks SHA-256, SHA-512 and the hex conversions against several independent sources. Published
 * digests and the coreutils tools confirm the one-shot functions, which then serve as the
 * reference for hashing in pieces. The SHA-256 block function is also run directly, first on a
 * block padded by hand and then side by side with the accelerated one.
 */
#include "install/sha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace {

std::string hex256(std::string_view s) {
  auto d = qv::sha256(s);
  return qv::to_hex(d.data(), d.size());
}
std::string hex512(std::string_view s) {
  auto d = qv::sha512(s);
  return qv::to_hex(d.data(), d.size());
}

// Deterministic bytes of every value, so that padding bugs that depend on the
// content (sign extension, byte order) show up.
std::string pattern(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  // Unsigned arithmetic wraps at 32 bits, so the same seed gives the same bytes on each run and
  // platform.
  std::uint32_t x = seed * 2654435761u + 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    // Takes bits 23 to 30, as the low bits of such a generator repeat after short cycles.
    c = char(x >> 23);
  }
  return s;
}

// "<digest> <name>" lines of a coreutils sum tool over the given files.
std::map<std::string, std::string> run_sum_tool(const std::string& tool, const std::string& dir,
                                                const std::vector<std::string>& names) {
  // Only the folder is quoted, so the names must hold no spaces or shell characters. The test
  // passes names such as 17.bin.
  std::string cmd = "cd '" + dir + "' && " + tool;
  for (auto& n : names) cmd += " " + n;
  std::map<std::string, std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  // An empty map stands for failure here, as it does when the tool is not installed. The caller's
  // size checks turn either into a test failure.
  if (!p) return out;
  // Room for 128 hex digits of SHA-512 and a short name, so a line is not split over two reads.
  char line[512];
  while (fgets(line, sizeof line, p)) {
    std::istringstream ls(line);
    std::string digest, name;
    ls >> digest >> name;
    out[name] = digest;
  }
  pclose(p);
  return out;
}

TEST(Sha, StandardVectors) {
  EXPECT_EQ(hex256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding fills a block of its own. For
  // SHA-512 below they are 7812 blocks of 128 and 64 bytes over.
  EXPECT_EQ(hex256(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  EXPECT_EQ(hex512(""),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  EXPECT_EQ(hex512("abc"),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(hex512("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                   "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
            "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
            "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909");
  EXPECT_EQ(hex512(std::string(1000000, 'a')),
            "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
            "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// Every length from 0 to 300 crosses both algorithms' padding edges (55/56,
// 63/64/65 and 111/112, 127/128/129, and their next blocks); coreutils gives
// the expected digests.
TEST(Sha, MatchesCoreutilsAroundEveryPaddingEdge) {
  kivtest::TempDir dir;
  std::vector<std::string> names;
  std::map<std::string, std::string> data;
  for (std::size_t n = 0; n <= 300; ++n) {
    std::string name = std::to_string(n) + ".bin";
    // The length is also the seed, so files of different lengths don't just share a common
    // beginning.
    data[name] = pattern(n, unsigned(n));
    dir.write(name, data[name]);
    names.push_back(name);
  }
  auto s256 = run_sum_tool("sha256sum", dir.path(), names);
  auto s512 = run_sum_tool("sha512sum", dir.path(), names);
  // Must come before the loop, because looking up a missing name in the map would add an empty
  // digest.
  ASSERT_EQ(s256.size(), names.size());
  ASSERT_EQ(s512.size(), names.size());
  for (auto& name : names) {
    EXPECT_EQ(hex256(data[name]), s256[name]) << name;
    EXPECT_EQ(hex512(data[name]), s512[name]) << name;
  }
}

TEST(Sha, ChunkedEqualsOneShot) {
  // A fixed seed, so a failing split comes back on the next run.
  std::mt19937 rng(7);
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 4099u}) {
    std::string s = pattern(n, unsigned(n) + 3);
    for (int round = 0; round < 20; ++round) {
      qv::Sha256 a;
      qv::Sha512 b;
      std::size_t at = 0;
      // For n = 0 the loop never runs, which tests finish without any update.
      while (at < s.size()) {
        // Steps of 0 to 199 bytes cover pieces that stay inside a block, complete one, or run over
        // several. A step of 0 makes no progress and the loop just draws again.
        std::size_t step = std::min<std::size_t>(s.size() - at, rng() % 200);
        a.update(s.data() + at, step);  // steps of 0 included
        b.update(s.data() + at, step);
        at += step;
      }
      EXPECT_EQ(a.finish(), qv::sha256(s)) << n;
      EXPECT_EQ(b.finish(), qv::sha512(s)) << n;
    }
  }
}

// The portable compression must give the standard digest on its own, and the
// processor's SHA instructions (where there are some) the same state.
TEST(Sha, PortableAndAcceleratedCompressionAgree) {
  // The whole padded message in one block: three bytes, the 0x80 mark, zeros, and the length 3 * 8
  // = 24 in the last byte.
  std::uint8_t abc[64] = {'a', 'b', 'c', 0x80};
  abc[63] = 24;  // the length in bits
  // The standard starting state of SHA-256. The block function updates it in place and does no
  // padding.
  std::uint32_t st[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  qv::sha_detail::sha256_blocks_portable(st, abc, 1);
  // The first and last words of the state are the first and last eight digits of the digest of abc
  // in StandardVectors.
  EXPECT_EQ(st[0], 0xba7816bfu);
  EXPECT_EQ(st[7], 0xf20015adu);

  std::mt19937 rng(11);
  for (std::size_t blocks : {1u, 2u, 3u, 17u}) {
    std::string data = pattern(64 * blocks, unsigned(blocks));
    std::uint32_t a[8], b[8];
    // Both start from the same random state, so they are also compared on states other than the
    // standard one.
    for (int i = 0; i < 8; ++i) a[i] = b[i] = std::uint32_t(rng());
    qv::sha_detail::sha256_blocks_portable(a, reinterpret_cast<const std::uint8_t*>(data.data()), blocks);
    // False means the processor can't do it. The skip comes after the portable checks above, so
    // those have run by then.
    if (!qv::sha_detail::sha256_blocks_accelerated(b, reinterpret_cast<const std::uint8_t*>(data.data()), blocks))
      GTEST_SKIP() << "this processor has no SHA instructions";
    EXPECT_TRUE(std::equal(a, a + 8, b)) << blocks;
  }
}

TEST(Sha, ToHexAndFromHex) {
  const std::uint8_t two[] = {0x00, 0xAB};
  EXPECT_EQ(qv::to_hex(two, 2), "00ab");
  EXPECT_EQ(qv::to_hex(two, 0), "");

  std::vector<std::uint8_t> out;
  EXPECT_TRUE(qv::from_hex("00AB", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0xAB}));
  out.clear();
  EXPECT_TRUE(qv::from_hex("00ab", out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0x00, 0xAB}));
  // out still holds two bytes from the call before, so this also shows that a successful call
  // replaces the old content.
  EXPECT_TRUE(qv::from_hex("", out));
  EXPECT_TRUE(out.empty());

  const std::vector<std::uint8_t> kept{1, 2, 3};
  // Odd lengths, letters outside a to f, and texts such as -1 and 0x that a general number parser
  // might take in part. "00 1" has an even length, so only the space can give it away.
  for (const char* bad : {"0", "abc", "0g", "g0", "00 1", "-1", "0x"}) {
    out = kept;
    EXPECT_FALSE(qv::from_hex(bad, out)) << bad;
    // A failed call must not leave half-converted bytes behind, even when the first digits were
    // good.
    EXPECT_EQ(out, kept) << bad;
  }
}

}  // namespace
