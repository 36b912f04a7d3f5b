// SHA-256 and SHA-512 (FIPS 180-4) and hexadecimal text.
//
// SHA-256 digests a release zip for its signed release list; SHA-512 is the
// hash inside the Ed25519 check. Both hash incrementally: update() any number
// of times, then finish() once (the object is spent afterwards).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  // Appends message bytes; a length of 0 changes nothing.
  void update(const void* data, std::size_t len);
  // The compression of one 64-byte block into the state.
  void block(const std::uint8_t* p);
  // Pads, and gives the digest. The object is spent afterwards.
  Digest finish();

 private:
  std::uint32_t h_[8];
  std::uint8_t buf_[64];
  std::size_t fill_ = 0;
  std::uint64_t total_ = 0;
};

class Sha512 {
 public:
  using Digest = std::array<std::uint8_t, 64>;

  Sha512();
  void update(const void* data, std::size_t len);
  // The compression of one 128-byte block into the state.
  void block(const std::uint8_t* p);
  Digest finish();

 private:
  std::uint64_t h_[8];
  std::uint8_t buf_[128];
  std::size_t fill_ = 0;
  std::uint64_t total_ = 0;
};

// One-shot digests.
Sha256::Digest sha256(std::string_view bytes);
Sha512::Digest sha512(std::string_view bytes);

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string to_hex(const void* data, std::size_t len);

namespace sha_detail {
// The SHA-256 compression of n consecutive 64-byte blocks into state: the
// portable code, and the one with the processor's SHA instructions (false,
// and nothing done, where the processor has none). Sha256 picks the second
// when it can; both are here so that tests can hold one against the other.
void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* p, std::size_t n);
bool sha256_blocks_accelerated(std::uint32_t state[8], const std::uint8_t* p, std::size_t n);
}  // namespace sha_detail

// Decodes hexadecimal text (either letter case). An empty text gives an empty
// vector. On an odd length or any other character, false, and out is left as
// it was.
bool from_hex(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace qv
