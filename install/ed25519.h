// Ed25519 signature check (RFC 8032, plain Ed25519 without context or
// prehash). The program only verifies; it never signs.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// True only when sig (64 bytes: R then S) is a valid signature of message by
// the public key (32 bytes). The caller guarantees both lengths. A signature
// whose S is not below the group order, or a key that does not decode to a
// curve point, is refused. Safe to call from any thread.
bool ed25519_verify(const std::uint8_t* public_key, std::string_view message, const std::uint8_t* sig);

}  // namespace qv
