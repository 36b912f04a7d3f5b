// A test Ed25519 key pair made with the OpenSSL command line; the program
// itself only ever verifies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/tempdir.h"

namespace kivtest {

class TestSigner {
 public:
  TestSigner();
  // False when the openssl command could not make the key.
  bool ok() const { return public_key_.size() == 32; }
  // The raw 32-byte public key.
  const std::vector<std::uint8_t>& public_key() const { return public_key_; }
  // The raw 64-byte signature of message; empty on failure.
  std::string sign(const std::string& message) const;

 private:
  TempDir dir_;
  std::vector<std::uint8_t> public_key_;
};

}  // namespace kivtest
