/*
 * Makes a key pair and signatures by running openssl on files in a temporary folder of its own.
 * The constructor leaves the public key empty when a step fails, which is what ok() reports.
 */
#include "testsupport/test_signer.h"

#include <cstdlib>
#include <filesystem>

#include "testsupport/run_tool.h"

namespace kivtest {

TestSigner::TestSigner() {
  const std::string key = dir_.sub("key.pem");
  if (std::system(("openssl genpkey -algorithm ed25519 -out '" + key + "' 2>/dev/null").c_str()) != 0) return;
  const std::string der = shell_output("openssl pkey -in '" + key + "' -pubout -outform DER 2>/dev/null");
  if (der.size() < 32) return;
  // The DER form of an Ed25519 public key ends with the 32 raw key bytes, after a fixed header.
  public_key_.assign(der.end() - 32, der.end());
}

std::string TestSigner::sign(const std::string& message) const {
  const std::string in = dir_.write("message", message);
  const std::string out = dir_.sub("signature");
  // Every call uses the same file name, so the previous signature must not be there to be read
  // back as this one.
  std::filesystem::remove(out);
  const std::string cmd = "openssl pkeyutl -sign -inkey '" + dir_.sub("key.pem") + "' -rawin -in '" + in + "' -out '" +
                          out + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return std::string();
  return TempDir::read(out);
}

}  // namespace kivtest
