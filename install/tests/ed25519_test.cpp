/*
 * Checks an Ed25519 signature verifier against known good signatures and against inputs it must
 * refuse. The vectors come from constants in the code and from a text file, and the tests bring
 * them to the verifier through one helper that checks sizes first. The refusal tests start from a
 * signature that verifies and change a copy of it, so a false result can be laid to that change.
 * The last two tests build their own signature around the identity point, where a sloppy decoder
 * would answer true.
 */
#include "install/ed25519.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "install/sha.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expectation is not fatal: a string that from_hex refuses is reported with its text, and the
// caller still gets b as from_hex left it.
Bytes unhex(std::string_view h) {
  Bytes b;
  EXPECT_TRUE(qv::from_hex(h, b)) << h;
  return b;
}

// Built from the iterator pair, so zero bytes inside a message are kept and the length stays
// exact.
std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The brace lists below fill this by position, so the order key, message, signature must stay.
struct Vector {
  Bytes key, msg, sig;
};

// The verifier gets bare pointers for key and signature, with no lengths, so both sizes are
// checked first and && stops before the call when one is wrong. The tests that expect false keep
// the sizes at 32 and 64, so their result comes from the verifier itself.
bool verify(const Vector& v) {
  return v.key.size() == 32 && v.sig.size() == 64 && qv::ed25519_verify(v.key.data(), as_text(v.msg), v.sig.data());
}

// RFC 8032 section 7.1: TEST 1, 2, 3, 1024 and SHA(abc).
std::vector<Vector> rfc_vectors() {
  std::vector<Vector> v;
  // Positions matter: one test expects the empty message at index 0, and another takes index 1 for
  // its scalar changes.
  v.push_back({unhex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"),
               {},
               unhex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")});
  v.push_back({unhex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), unhex("72"),
               unhex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")});
  v.push_back({unhex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), unhex("af82"),
               unhex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
                     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a")});
  v.push_back({unhex("278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"),
               unhex("08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98fa6e264bf09efe12ee50f8f54e9f77b1"
                     "e355f6c50544e23fb1433ddf73be84d879de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
                     "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc1a858efcb8550ee3a5e1998bd177e93a"
                     "7363c344fe6b199ee5d02e82d522c4feba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
                     "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbefefd75499da96bd68a8a97b928a8bbc10"
                     "3b6621fcde2beca1231d206be6cd9ec7aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
                     "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2d17ba70eb6248e594e1a2297acbbb39d"
                     "502f1a8c6eb6f1ce22b3de1a1f40cc24554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
                     "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc2732e69485bbc9c90bfbd62481d9089b"
                     "eccf80cfe2df16a2cf65bd92dd597b0707e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
                     "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51addd3b75a2b1ae0784504df543af8969b"
                     "e3ea7082ff7fc9888c144da2af58429ec96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
                     "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c42f58c30c04aafdb038dda0847dd988d"
                     "cda6f3bfd15c4b4c4525004aa06eeff8ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
                     "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08d78ff4ef5d63653a65040cf9bfd4aca7"
                     "984a74d37145986780fc0b16ac451649de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
                     "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a32ef5b52a1ecc820e308aa342721aac09"
                     "43bf6686b64b2579376504ccc493d97e6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
                     "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b50d334ba77c225bc307ba537152f3f161"
                     "0e4eafe595f6d9d90d11faa933a15ef1369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
                     "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c0618983f8741c5ef68d3a101e8a3b8ca"
                     "c60c905c15fc910840b94c00a0b9d0"),
               unhex("0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350"
                     "aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03")});
  // The signed message is the 64-byte digest, not the text "abc", so this vector also fails if
  // sha512 is wrong.
  auto abc = qv::sha512("abc");
  v.push_back({unhex("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf"), Bytes(abc.begin(), abc.end()),
               unhex("dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
                     "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704")});
  return v;
}

// Signatures made by OpenSSL (install/tests/data/make_ed25519_vectors.sh).
std::vector<Vector> openssl_vectors() {
  std::ifstream in(std::string(KIV_SOURCE_DIR) + "/install/tests/data/ed25519_openssl_vectors.txt");
  std::vector<Vector> v;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string k, m, s;
    // Fields are split at white space, so each line needs three non-empty ones. An empty message
    // could not be written here: the signature would be read into m and s would stay empty.
    ls >> k >> m >> s;
    v.push_back({unhex(k), unhex(m), unhex(s)});
  }
  return v;
}

TEST(Ed25519, Rfc8032VectorsVerify) {
  auto v = rfc_vectors();
  ASSERT_EQ(v.size(), 5u);
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(verify(v[i])) << "vector " << i;
  EXPECT_TRUE(v[0].msg.empty());  // an empty message is allowed
}

TEST(Ed25519, OpenSslVectorsVerify) {
  auto v = openssl_vectors();
  // A file that cannot be opened gives no lines and so no vectors; without this count the loop
  // below would pass having checked nothing.
  ASSERT_GE(v.size(), 100u);
  // Each line read adds exactly one vector, so index i is line i + 1 of the file.
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(verify(v[i])) << "line " << i + 1;
}

// Every single-byte change of the message, the key or the signature fails.
TEST(Ed25519, EveryByteChangeFails) {
  auto vectors = rfc_vectors();
  auto more = openssl_vectors();
  // Five RFC vectors and four from the file make nine, so "vector 5" in a failure message is the
  // first line of the file.
  vectors.insert(vectors.end(), more.begin(), more.begin() + 4);
  for (std::size_t n = 0; n < vectors.size(); ++n) {
    const Vector& v = vectors[n];
    // XOR with a non-zero value must change the byte: 0x01 flips its lowest bit, 0x80 its highest
    // and 0xff all eight.
    for (std::uint8_t delta : {0x01, 0x80, 0xff}) {
      // Bytes 0 to 31 are R and 32 to 63 are S, so both halves are covered.
      for (std::size_t i = 0; i < 64; ++i) {
        Vector c = v;
        c.sig[i] ^= delta;
        EXPECT_FALSE(verify(c)) << "vector " << n << " signature byte " << i;
      }
      for (std::size_t i = 0; i < 32; ++i) {
        Vector c = v;
        c.key[i] ^= delta;
        EXPECT_FALSE(verify(c)) << "vector " << n << " key byte " << i;
      }
    }
    for (std::size_t i = 0; i < v.msg.size(); ++i) {
      Vector c = v;
      // One bit is flipped per message byte, and its place moves along: byte 0 loses or gains bit
      // 0, byte 7 bit 7, and byte 8 bit 0 again.
      c.msg[i] ^= std::uint8_t(1u << (i % 8));
      EXPECT_FALSE(verify(c)) << "vector " << n << " message byte " << i;
    }
    Vector longer = v;
    // An added zero byte shows that the full length is signed; code that stopped at or ignored
    // trailing zeros would accept it.
    longer.msg.push_back(0);
    EXPECT_FALSE(verify(longer)) << "vector " << n;
    // pop_back on an empty vector is undefined, and the first RFC vector has an empty message.
    if (!v.msg.empty()) {
      Vector shorter = v;
      shorter.msg.pop_back();
      EXPECT_FALSE(verify(shorter)) << "vector " << n;
    }
  }
}

// Adds L to the little-endian 32-byte scalar at s.
void add_L(std::uint8_t* s) {
  Bytes l = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // Schoolbook addition from the lowest byte up: 0x20 + 0xed = 0x10d stores 0x0d and carries 1.
    // No carry is lost at the end when S is below L, since the sum is then below 2^254.
    carry += unsigned(s[i]) + l[i];
    s[i] = std::uint8_t(carry);
    carry >>= 8;
  }
}

TEST(Ed25519, NonCanonicalScalarIsRefused) {
  // S + L is the same scalar modulo L, so only the range check refuses it.
  for (const Vector& v : rfc_vectors()) {
    Vector c = v;
    // S starts at byte 32. In the first vector its top byte goes from 0x0b to 0x1b, which leaves
    // the top three bits clear, so a test of those bits alone would let the sum through.
    add_L(c.sig.data() + 32);
    EXPECT_FALSE(verify(c));
  }
  // S equal to L, and S with one of its top three bits set.
  Vector v = rfc_vectors()[1];
  Bytes l = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  std::copy(l.begin(), l.end(), v.sig.begin() + 32);
  EXPECT_FALSE(verify(v));
  for (std::uint8_t top : {0x20, 0x40, 0x80}) {
    Vector c = rfc_vectors()[1];
    // The top byte of S is 0x00 in this vector, so each pass sets a single bit and adds 2^253,
    // 2^254 or 2^255, each of them above L.
    c.sig[63] |= top;
    EXPECT_FALSE(verify(c));
  }
}

TEST(Ed25519, KeyWithYOfPOrMoreIsRefused) {
  // R = the identity's encoding and S = 0 make [S]B - [k]A equal R for the
  // identity key A (y = 1), whatever the message: the cofactorless check does
  // not refuse small-order keys, so that signature is valid.
  Vector v;
  v.key = unhex("0100000000000000000000000000000000000000000000000000000000000000");
  v.msg = {'x'};
  v.sig = Bytes(64, 0);
  v.sig[0] = 1;
  // This acceptance gives the refusals below their meaning: message and signature stay the same,
  // and only the key's encoding changes.
  EXPECT_TRUE(verify(v));
  // y = p + 1 would decode to that same identity point if it were reduced.
  v.key = unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(verify(v));
  // y = p, and every bit of y set.
  v.key = unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  EXPECT_FALSE(verify(v));
  v.key = unhex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // This y is 2^255 - 1, which is p + 18, the largest value that 255 bits can hold.
  EXPECT_FALSE(verify(v));
}

TEST(Ed25519, ZeroXWithSignBitIsRefused) {
  // The identity with its sign bit set would decode to the identity again
  // (-0 = 0) and so accept the signature of the test above.
  Vector v;
  // The sign of x is the top bit of the last byte, hence 0x80 there. For y = 1 the curve gives x =
  // 0, which has no negative form.
  v.key = unhex("0100000000000000000000000000000000000000000000000000000000000080");
  v.msg = {'x'};
  v.sig = Bytes(64, 0);
  v.sig[0] = 1;
  EXPECT_FALSE(verify(v));
}

}  // namespace
