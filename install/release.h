// The signed release list: a short text file "dovrane-release-manifest.txt"
// beside a release zip, naming each release file with its size and SHA-256
// digest, and its 64-byte Ed25519 signature "dovrane-release-manifest.txt.sig".
// check_release_zip answers whether a zip is on such a list, unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "install/zip.h"

namespace qv {

struct ReleaseFile {
  std::string name;        // a file name without any folder
  std::uint64_t size = 0;  // bytes
  std::string sha256;      // 64 lower-case hexadecimal digits
};

struct ReleaseManifest {
  std::string version;
  std::vector<ReleaseFile> files;  // in list order
};

// The verdict on a release zip.
enum class ReleaseKind : int {
  Confirmed = 0,      // on the signed list, unchanged
  CannotConfirm = 1,  // no list beside the zip, or no key to check it with
  Bad = 2,            // the list or the zip failed a check: do not install
};

// "confirmed", "cannot confirm" or "bad".
const char* release_kind_name(ReleaseKind kind);

struct ReleaseCheck {
  ReleaseKind kind = ReleaseKind::CannotConfirm;
  std::string message;  // one sentence for the user
  std::string version;  // the list's version; set only when confirmed
};

inline constexpr char kReleaseListName[] = "dovrane-release-manifest.txt";
inline constexpr char kReleaseSignatureName[] = "dovrane-release-manifest.txt.sig";

// Reads a release list. On success out is replaced and true returned; on
// failure error gets the reason (lower case, no full stop) and out is left
// alone.
bool parse_release_manifest(std::string_view text, ReleaseManifest& out, std::string& error);

// The release key built into this program (the KIV_RELEASE_PUBKEY build
// setting): 32 bytes, or empty when the setting is not 64 hexadecimal digits
// or is all zero.
std::vector<std::uint8_t> built_in_release_key();

// Checks the zip at zip_path against the list and signature in its folder,
// with the built-in key / with the given key (any length but 32 counts as no
// key). Reads, never writes; every failure is a verdict.
ReleaseCheck check_release_zip(const IFileSystem& fs, const std::string& zip_path);
ReleaseCheck check_release_zip(const IFileSystem& fs, const std::string& zip_path,
                               const std::vector<std::uint8_t>& key);

// The check and the unpacking of one zip from a single read of it, so that
// the bytes unpacked are the very bytes whose digest was checked: a zip
// swapped on disk between the two steps cannot be installed unchecked.
// When the verdict is bad nothing is unpacked (unpack_ran false). Otherwise
// the zip is unpacked into dest as unzip_to does: from the checked bytes when
// the zip was confirmed, and from one read of the file when the verdict is
// "cannot confirm" (nothing was read for the check then).
struct ReleaseUnpack {
  ReleaseCheck check;
  bool unpack_ran = false;
  UnzipResult unzip;
};
ReleaseUnpack check_and_unzip_release(const IFileSystem& fs, const std::string& zip_path, const std::string& dest,
                                      const UnzipOptions& options);
ReleaseUnpack check_and_unzip_release(const IFileSystem& fs, const std::string& zip_path, const std::string& dest,
                                      const UnzipOptions& options, const std::vector<std::uint8_t>& key);

}  // namespace qv
