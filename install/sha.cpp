/*
 * Computes SHA-256 and SHA-512 digests and converts bytes to and from hexadecimal. Each hasher
 * carries a running state h_, a buffer buf_ holding fill_ bytes of an unfinished block, and a byte
 * count total_. update completes the buffered block first, then hashes whole blocks straight from
 * the caller's memory and buffers the rest; finish pads the message and writes the state out
 * big-endian. SHA-256 blocks go to the processor's SHA instructions where present and to portable
 * code otherwise. finish does not restore the starting state, so each message needs a new hasher.
 */
#include "install/sha.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace qv {

namespace {

// Builds the value by shifts, so the result does not depend on the machine's byte order or on the
// alignment of p: bytes 01 02 03 04 give 0x01020304. Widening before the shift keeps a high first
// byte out of the sign bit of an int.
inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

inline std::uint64_t load_be64(const std::uint8_t* p) { return (std::uint64_t(load_be32(p)) << 32) | load_be32(p + 4); }

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

inline void store_be64(std::uint8_t* p, std::uint64_t v) {
  store_be32(p, std::uint32_t(v >> 32));
  store_be32(p + 4, std::uint32_t(v));
}

// n must lie from 1 to 31, or to 63 in the 64-bit form, because a shift by the full width is
// undefined. The rotations in this code use fixed counts within that range.
inline std::uint32_t rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint64_t rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Kept in round order: the portable code takes one entry per round, and sha256_ni loads four
// neighbours at a time from 4 * g.
constexpr std::uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// One constant for each of the 80 rounds. The upper halves of the first 64 equal the entries of
// kK256.
constexpr std::uint64_t kK512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

}  // namespace

// ---------------------------------------------------------------- SHA-256

Sha256::Sha256() : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

namespace {

// Mixes one 64-byte block into the state. The working variables start as a copy of the state and
// are added back to it at the end, so the old state must stay untouched during the rounds.
void sha256_portable_one(std::uint32_t* h_, const std::uint8_t* p) {
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];

  // Sixteen rounds per pass with the schedule kept in a 16-word ring.
#define KIV_S256_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                              \
  do {                                                                                                             \
    std::uint32_t t1 = h + (rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25)) + (g ^ (e & (f ^ g))) + kK256[i] + (wi); \
    std::uint32_t t2 = (rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22)) + ((a & b) | (c & (a | b)));                 \
    d += t1;                                                                                                       \
    h = t1 + t2;                                                                                                   \
  } while (0)
// Replaces slot j, which holds the word from 16 rounds ago, with the word for the current round.
// Offsets 14, 9 and 1 reach the words 2, 7 and 15 rounds back: round 16 adds terms from w[14],
// w[9] and w[1] to w[0]. Because it changes the ring, it must be evaluated once per round and in
// rising order; the round macro uses its wi argument just once for that reason.
#define KIV_S256_W(j)                                                                                            \
  (w[(j)&15] += (rotr32(w[((j) + 14) & 15], 17) ^ rotr32(w[((j) + 14) & 15], 19) ^ (w[((j) + 14) & 15] >> 10)) + \
                w[((j) + 9) & 15] +                                                                              \
                (rotr32(w[((j) + 1) & 15], 7) ^ rotr32(w[((j) + 1) & 15], 18) ^ (w[((j) + 1) & 15] >> 3)))
// Shifts the names by one place each round instead of moving eight values. A round writes only its
// d and h, and the h it wrote is passed as a to the next one. After eight rounds the names are
// back in their first places, so these groups can follow one another.
#define KIV_S256_EIGHT(i, W0, W1, W2, W3, W4, W5, W6, W7) \
  KIV_S256_ROUND(a, b, c, d, e, f, g, h, (i) + 0, W0);    \
  KIV_S256_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W1);    \
  KIV_S256_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W2);    \
  KIV_S256_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W3);    \
  KIV_S256_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W4);    \
  KIV_S256_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W5);    \
  KIV_S256_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W6);    \
  KIV_S256_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W7)

  // The first sixteen rounds use the message words as loaded; the schedule starts to overwrite
  // them at round 16.
  KIV_S256_EIGHT(0, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  KIV_S256_EIGHT(8, w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
  // Three passes, starting at 16, 32 and 48, bring the total to 64 rounds, and each pass renews
  // the whole ring once.
  for (int i = 16; i < 64; i += 16) {
    KIV_S256_EIGHT(i, KIV_S256_W(0), KIV_S256_W(1), KIV_S256_W(2), KIV_S256_W(3), KIV_S256_W(4), KIV_S256_W(5),
                   KIV_S256_W(6), KIV_S256_W(7));
    KIV_S256_EIGHT(i + 8, KIV_S256_W(8), KIV_S256_W(9), KIV_S256_W(10), KIV_S256_W(11), KIV_S256_W(12), KIV_S256_W(13),
                   KIV_S256_W(14), KIV_S256_W(15));
  }
#undef KIV_S256_EIGHT
#undef KIV_S256_W
#undef KIV_S256_ROUND

  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

}  // namespace

namespace sha_detail {

// state carries over from block to block, so the blocks must be given in message order. With n = 0
// the state stays as it was.
void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* p, std::size_t n) {
  for (; n > 0; --n, p += 64) sha256_portable_one(state, p);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

namespace {

// All three features are needed because sha256_ni is compiled for them: it uses SSSE3 byte
// shuffles and an SSE4.1 blend besides the SHA instructions. If the processor lacks a cpuid leaf
// asked for here, the answer is false and the portable code runs.
bool cpu_has_sha() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  const bool sha = b & (1u << 29);
  return ssse3 && sse41 && sha;
}

// Four rounds per step with the SHA extensions: state is held as ABEF and
// CDGH, and the message schedule in a ring of four vectors of four words.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_ni(std::uint32_t state[8], const std::uint8_t* p,
                                                           std::size_t n) {
  // Reverses the bytes inside each 32-bit word, as load_be32 does for a single word. The lowest
  // four mask bytes are 3, 2, 1, 0, so message bytes 01 02 03 04 become the word 0x01020304.
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));  // DCBA
  __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));   // HGFE
  tmp = _mm_shuffle_epi32(tmp, 0xB1);                                          // CDAB
  s1 = _mm_shuffle_epi32(s1, 0x1B);                                            // EFGH
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);                                    // ABEF
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);                                         // CDGH

  for (; n > 0; --n, p += 64) {
    // Saved because the state before the block is added to the result of its 64 rounds.
    const __m128i abef = s0, cdgh = s1;
    __m128i w[4];
#pragma GCC unroll 16
    // g counts groups of four rounds, so sixteen groups make 64. Group g uses the vector w[g & 3].
    for (int g = 0; g < 16; ++g) {
      // Only the first four groups come from the message; later ones were already put in their
      // slots by the schedule steps below.
      if (g < 4) w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), mask);
      __m128i msg = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kK256[4 * g])));
      // Each call does two rounds with the low two words of msg and returns the new ABEF, while
      // the old ABEF serves as the new CDGH. The roles of s0 and s1 therefore swap here and swap
      // back with the second call.
      s1 = _mm_sha256rnds2_epu32(s1, s0, msg);
      // Groups 4 to 15 are made here, one step ahead of use, so g runs from 3 to 14. The aligned
      // vector t holds the words 7 rounds back: at g = 3 it is words 9 to 12, needed for words 16
      // to 19. The target slot must already have been through the msg1 step, which happened two
      // groups earlier.
      if (g >= 3 && g <= 14) {
        // Words of group g + 1 from those of groups g - 3 .. g.
        __m128i t = _mm_alignr_epi8(w[g & 3], w[(g - 1) & 3], 4);
        w[(g + 1) & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(w[(g + 1) & 3], t), w[g & 3]);
      }
      // Brings the upper two words down, where the second pair of rounds reads them.
      msg = _mm_shuffle_epi32(msg, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, msg);
      // Starts the schedule for group g + 3 in the slot of group g - 1. It has to follow the
      // making of t, which still needs the unchanged words of that slot. At g = 1 it prepares
      // w[0], which is finished at g = 3.
      if (g >= 1 && g <= 12) w[(g - 1) & 3] = _mm_sha256msg1_epu32(w[(g - 1) & 3], w[g & 3]);
    }
    s0 = _mm_add_epi32(s0, abef);
    s1 = _mm_add_epi32(s1, cdgh);
  }

  // Undoes the rearrangement made on entry, so that the caller's state is in plain word order and
  // either implementation can take the next block.
  tmp = _mm_shuffle_epi32(s0, 0x1B);    // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);     // DCHG
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);  // DCBA
  s1 = _mm_alignr_epi8(s1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), s1);
}

}  // namespace

// False means that nothing was hashed and the state is untouched, so the caller must do the work
// another way. The processor is asked only once, on the first call.
bool sha256_blocks_accelerated(std::uint32_t state[8], const std::uint8_t* p, std::size_t n) {
  static const bool available = cpu_has_sha();
  if (!available) return false;
  sha256_ni(state, p, n);
  return true;
}

#else

// Builds for other processors or compilers report the fast path as absent, which leaves
// sha256_blocks the same everywhere.
bool sha256_blocks_accelerated(std::uint32_t*, const std::uint8_t*, std::size_t) { return false; }

#endif

}  // namespace sha_detail

namespace {
void sha256_blocks(std::uint32_t state[8], const std::uint8_t* p, std::size_t n) {
  if (!sha_detail::sha256_blocks_accelerated(state, p, n)) sha_detail::sha256_blocks_portable(state, p, n);
}
}  // namespace

void Sha256::block(const std::uint8_t* p) { sha256_blocks(h_, p, 1); }

void Sha256::update(const void* data, std::size_t len) {
  // An empty string_view may have a null data pointer; returning here keeps it away from memcpy.
  if (len == 0) return;
  auto* p = static_cast<const std::uint8_t*>(data);
  total_ += len;
  // A block begun earlier must be completed before newer bytes are hashed. With 10 bytes buffered
  // and 100 given, 54 fill the block, which is hashed, and the other 46 are buffered below. If the
  // block is still short, all input has been taken.
  if (fill_ > 0) {
    std::size_t take = 64 - fill_;
    if (take > len) take = len;
    std::memcpy(buf_ + fill_, p, take);
    fill_ += take;
    p += take;
    len -= take;
    if (fill_ < 64) return;
    block(buf_);
    fill_ = 0;
  }
  // The buffer is empty here, so whole blocks need no copying: of 200 bytes, three blocks take 192
  // and 8 remain.
  if (len >= 64) {
    sha256_blocks(h_, p, len / 64);
    p += len / 64 * 64;
    len %= 64;
  }
  if (len > 0) {
    std::memcpy(buf_, p, len);
    fill_ = len;
  }
}

Sha256::Digest Sha256::finish() {
  std::uint64_t bits = total_ * 8;
  // update never leaves a full buffer, so there is room for this marker byte. Padding is written
  // straight into buf_ and does not count in total_.
  buf_[fill_++] = 0x80;
  // The last 8 bytes of the final block hold the length in bits. With 55 buffered bytes the marker
  // brings fill_ to 56 and one block is enough; with 56 it reaches 57, and the length moves to a
  // further block.
  if (fill_ > 56) {
    std::memset(buf_ + fill_, 0, 64 - fill_);
    block(buf_);
    fill_ = 0;
  }
  std::memset(buf_ + fill_, 0, 56 - fill_);
  store_be64(buf_ + 56, bits);
  block(buf_);
  fill_ = 0;
  Digest out;
  for (int i = 0; i < 8; ++i) store_be32(out.data() + 4 * i, h_[i]);
  return out;
}

// ---------------------------------------------------------------- SHA-512

Sha512::Sha512()
    : h_{0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
         0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL} {}

// The same scheme as sha256_portable_one with 64-bit words, 128-byte blocks and 80 rounds, so it
// needs its own rotation counts and constants.
void Sha512::block(const std::uint8_t* p) {
  std::uint64_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load_be64(p + 8 * i);
  std::uint64_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];

#define KIV_S512_ROUND(a, b, c, d, e, f, g, h, i, wi)                                                               \
  do {                                                                                                              \
    std::uint64_t t1 = h + (rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41)) + (g ^ (e & (f ^ g))) + kK512[i] + (wi); \
    std::uint64_t t2 = (rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39)) + ((a & b) | (c & (a | b)));                 \
    d += t1;                                                                                                        \
    h = t1 + t2;                                                                                                    \
  } while (0)
// Like the 32-bit schedule, this changes slot j, so each use must be evaluated once and in round
// order.
#define KIV_S512_W(j)                                                                                           \
  (w[(j)&15] += (rotr64(w[((j) + 14) & 15], 19) ^ rotr64(w[((j) + 14) & 15], 61) ^ (w[((j) + 14) & 15] >> 6)) + \
                w[((j) + 9) & 15] +                                                                             \
                (rotr64(w[((j) + 1) & 15], 1) ^ rotr64(w[((j) + 1) & 15], 8) ^ (w[((j) + 1) & 15] >> 7)))
#define KIV_S512_EIGHT(i, W0, W1, W2, W3, W4, W5, W6, W7) \
  KIV_S512_ROUND(a, b, c, d, e, f, g, h, (i) + 0, W0);    \
  KIV_S512_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W1);    \
  KIV_S512_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W2);    \
  KIV_S512_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W3);    \
  KIV_S512_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W4);    \
  KIV_S512_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W5);    \
  KIV_S512_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W6);    \
  KIV_S512_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W7)

  KIV_S512_EIGHT(0, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  KIV_S512_EIGHT(8, w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
  // Four passes, starting at 16, 32, 48 and 64, follow the sixteen rounds above.
  for (int i = 16; i < 80; i += 16) {
    KIV_S512_EIGHT(i, KIV_S512_W(0), KIV_S512_W(1), KIV_S512_W(2), KIV_S512_W(3), KIV_S512_W(4), KIV_S512_W(5),
                   KIV_S512_W(6), KIV_S512_W(7));
    KIV_S512_EIGHT(i + 8, KIV_S512_W(8), KIV_S512_W(9), KIV_S512_W(10), KIV_S512_W(11), KIV_S512_W(12), KIV_S512_W(13),
                   KIV_S512_W(14), KIV_S512_W(15));
  }
#undef KIV_S512_EIGHT
#undef KIV_S512_W
#undef KIV_S512_ROUND

  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

void Sha512::update(const void* data, std::size_t len) {
  if (len == 0) return;
  auto* p = static_cast<const std::uint8_t*>(data);
  total_ += len;
  // Tops up a begun block first, as in the SHA-256 version, but with a block of 128 bytes.
  if (fill_ > 0) {
    std::size_t take = 128 - fill_;
    if (take > len) take = len;
    std::memcpy(buf_ + fill_, p, take);
    fill_ += take;
    p += take;
    len -= take;
    if (fill_ < 128) return;
    block(buf_);
    fill_ = 0;
  }
  for (; len >= 128; p += 128, len -= 128) block(p);
  if (len > 0) {
    std::memcpy(buf_, p, len);
    fill_ = len;
  }
}

Sha512::Digest Sha512::finish() {
  std::uint64_t bits = total_ * 8;
  buf_[fill_++] = 0x80;
  // The length field takes 16 bytes here, so 111 buffered bytes still fit in one block with the
  // marker, while 112 need a second.
  if (fill_ > 112) {
    std::memset(buf_ + fill_, 0, 128 - fill_);
    block(buf_);
    fill_ = 0;
  }
  // The length field is 128 bits; its upper half is always zero here.
  std::memset(buf_ + fill_, 0, 120 - fill_);
  store_be64(buf_ + 120, bits);
  block(buf_);
  fill_ = 0;
  Digest out;
  for (int i = 0; i < 8; ++i) store_be64(out.data() + 8 * i, h_[i]);
  return out;
}

// ---------------------------------------------------------------- helpers

Sha256::Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.finish();
}

Sha512::Digest sha512(std::string_view bytes) {
  Sha512 h;
  h.update(bytes.data(), bytes.size());
  return h.finish();
}

// Each byte gives two digits, high half first, so 0x3c becomes "3c". The output is in lower case,
// which the digest comparison in release checking relies on.
std::string to_hex(const void* data, std::size_t len) {
  static const char digits[] = "0123456789abcdef";
  auto* p = static_cast<const std::uint8_t*>(data);
  std::string out(len * 2, '0');
  for (std::size_t i = 0; i < len; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  return out;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Takes digits of either case, so "aF" gives 0xaf. Odd length or a character that is no digit
// fails and leaves out alone, since the bytes are collected separately first. Empty text succeeds
// with no bytes, so a caller that needs a fixed length must check it.
bool from_hex(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = std::uint8_t(hi << 4 | lo);
  }
  out = std::move(bytes);
  return true;
}

}  // namespace qv
