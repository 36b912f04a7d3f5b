// Fuzzes the release list parser: it must not crash, and what it accepts
// must keep the list's rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "install/release.h"

// Gives the bytes to parse_release_manifest and aborts when the outcome breaks a rule. A refusal
// must carry a text and leave the manifest without version or files, so no half-read list remains.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  qv::ReleaseManifest m;
  std::string error;
  if (!qv::parse_release_manifest(text, m, error)) {
    if (error.empty() || !m.files.empty() || !m.version.empty()) std::abort();
    return 0;
  }
  if (!error.empty() || size > 65536 || text.back() != '\n') std::abort();
  if (m.version.empty() || m.version.size() > 32 || m.version.front() == '.' || m.version.back() == '.') std::abort();
  std::unordered_set<std::string> names;
  for (const qv::ReleaseFile& f : m.files) {
    if (f.name.empty() || f.name.size() > 200 || f.name == "." || f.name == "..") std::abort();
    // The set has no slash, backslash or colon, so with the dot names refused above a name stays a
    // single path component.
    if (f.name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-._") !=
        std::string::npos)
      std::abort();
    if (f.sha256.size() != 64 || f.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) std::abort();
    if (f.size > 999999999999999ULL) std::abort();
    // The comparison is exact, so names differing only in case count as two.
    if (!names.insert(f.name).second) std::abort();
  }
  return 0;
}
