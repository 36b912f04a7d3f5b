/*
 * Decides whether a release zip is the very file that a signed list beside it names, and unpacks a
 * zip on request. Control runs through check, which stops at the first failure: list and signature
 * present, key usable, signature good, list well formed, zip named on it, size right, digest
 * right. The list's contents are parsed only after the signature over its raw bytes has verified.
 * The public functions wrap check with the built-in key or a given one, and the unpacking form
 * also takes over the bytes that check hashed.
 */
#include "install/release.h"

#include <unordered_set>

#include "build_settings.h"
#include "install/ed25519.h"
#include "install/sha.h"

namespace qv {

namespace {

// Caps both the read of the list in check and the text that parse_release_manifest accepts, so the
// two must stay in step.
constexpr std::size_t kListLimit = 65536;
constexpr std::uint64_t kZipLimit = 536870912;  // 512 MiB

const char kNoList[] =
    "There is no signed Dovrane Suite release list beside this zip, so Dovrane Kiv cannot confirm who made it.";
const char kNoKey[] =
    "This copy of Dovrane Kiv has no Dovrane Suite release key built in, so it cannot confirm who made the zip.";
const char kHalfMissing[] = "The release list or its signature is missing from beside the zip.";
const char kListUnreadable[] = "The release list beside the zip could not be read, or is too long.";
const char kNotSignature[] = "The release list's signature is not a Dovrane Suite signature.";
const char kBadSignature[] =
    "The release list's signature does not match. This zip may not have come from Dovrane Suite.";
const char kWrongSize[] = "This zip is not the size the signed release list says. It was changed or is incomplete.";
const char kTooLarge[] = "This zip is larger than a Dovrane Suite zip should be.";
const char kZipUnreadable[] = "This zip could not be read to check it.";
const char kChanged[] = "This zip does not match the signed release list. It was changed after Dovrane Suite made it.";

ReleaseCheck verdict(ReleaseKind kind, std::string message, std::string version = std::string()) {
  ReleaseCheck c;
  c.kind = kind;
  c.message = std::move(message);
  c.version = std::move(version);
  return c;
}

// Keeps empty pieces, so a doubled separator shows up as an extra part: "a  b" split at a space
// gives "a", "" and "b". Empty input gives one empty part. The parts are views into s and must not
// outlive its text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The empty test comes first because front() and back() need at least one character. "1.20"
// passes, while ".5" and "5." do not.
bool plain_version(std::string_view v) {
  if (v.empty() || v.size() > 32 || v.front() == '.' || v.back() == '.') return false;
  for (char c : v)
    if (!is_digit(c) && c != '.') return false;
  return true;
}

// The permitted characters leave out spaces, slashes and backslashes, so a listed name can neither
// upset the splitting of its line nor carry a folder.
bool file_name_ok(std::string_view n) {
  if (n.empty() || n.size() > 200 || n == "." || n == "..") return false;
  for (char c : n) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !is_digit(c) && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

// Fifteen digits stay far below the 64-bit maximum, so the sum cannot overflow. A leading zero is
// refused, which leaves one spelling for each size: "0" passes, "007" does not. out is written
// only on success.
bool size_ok(std::string_view s, std::uint64_t& out) {
  if (s.empty() || s.size() > 15 || (s.size() > 1 && s[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    v = v * 10 + std::uint64_t(c - '0');
  }
  out = v;
  return true;
}

// Upper case is refused because check compares this text directly with the lower-case output of
// to_hex.
bool digest_ok(std::string_view d) {
  if (d.size() != 64) return false;
  for (char c : d)
    if (!is_digit(c) && !(c >= 'a' && c <= 'f')) return false;
  return true;
}

// The folder part of a zip path (up to its last "/" or backslash), or
// nothing when the path has no separator.
std::string beside(const std::string& zip_path, const char* name) {
  std::size_t sep = zip_path.find_last_of("/\\");
  if (sep == std::string::npos) return name;
  return join_path(std::string_view(zip_path).substr(0, sep), name);
}

// Splits at the same separators as beside. A path that ends in a separator gives an empty name,
// which no list can hold since file_name_ok refuses it.
std::string file_name_of(const std::string& zip_path) {
  std::size_t sep = zip_path.find_last_of("/\\");
  return sep == std::string::npos ? zip_path : zip_path.substr(sep + 1);
}

// The whole check. When the zip itself was read (the last steps), its bytes
// are handed out through zip_bytes.
ReleaseCheck check(const IFileSystem& fs, const std::string& zip_path, const std::vector<std::uint8_t>& key,
                   std::string* zip_bytes, bool* zip_read) {
  const std::string list_path = beside(zip_path, kReleaseListName);
  const std::string sig_path = beside(zip_path, kReleaseSignatureName);
  const bool have_list = fs.is_file(list_path);
  const bool have_sig = fs.is_file(sig_path);
  // The order of these three tests decides the verdict. With neither file present, or with no
  // usable key, nothing can be confirmed; a lone list or lone signature counts as bad only when
  // there is a key to check with.
  if (!have_list && !have_sig) return verdict(ReleaseKind::CannotConfirm, kNoList);
  if (key.size() != 32) return verdict(ReleaseKind::CannotConfirm, kNoKey);
  if (!have_list || !have_sig) return verdict(ReleaseKind::Bad, kHalfMissing);

  std::string list;
  if (!fs.read_limited(list_path, list, kListLimit) || list.size() > kListLimit)
    return verdict(ReleaseKind::Bad, kListUnreadable);
  std::string sig;
  // The signature file holds the 64 raw bytes of an Ed25519 signature and nothing else, so even a
  // trailing new line makes it fail.
  if (!fs.read_limited(sig_path, sig, 64) || sig.size() != 64) return verdict(ReleaseKind::Bad, kNotSignature);
  if (!ed25519_verify(key.data(), list, reinterpret_cast<const std::uint8_t*>(sig.data())))
    return verdict(ReleaseKind::Bad, kBadSignature);

  ReleaseManifest manifest;
  std::string error;
  if (!parse_release_manifest(list, manifest, error))
    return verdict(ReleaseKind::Bad, "The release list is damaged: " + error + ".");

  const std::string name = file_name_of(zip_path);
  const ReleaseFile* listed = nullptr;
  for (const ReleaseFile& f : manifest.files) {
    // The match is exact, including case, so a renamed zip is not found. The parser refuses
    // repeated names, so the first match is the only one.
    if (f.name == name) {
      listed = &f;
      break;
    }
  }
  if (!listed) return verdict(ReleaseKind::Bad, "This zip (" + name + ") is not on the signed release list beside it.");

  auto st = fs.stat(zip_path);
  // Comparing sizes first spares reading and hashing a zip that cannot match.
  if (!st || st->size != listed->size) return verdict(ReleaseKind::Bad, kWrongSize);
  // The whole zip is held in memory below, so even a size on the signed list is bounded before the
  // read.
  if (st->size > kZipLimit) return verdict(ReleaseKind::Bad, kTooLarge);

  std::string bytes;
  // The file may change between the stat and the read, so the length actually read is compared
  // with the list again.
  if (!fs.read_limited(zip_path, bytes, std::size_t(st->size)) || bytes.size() != listed->size)
    return verdict(ReleaseKind::Bad, kZipUnreadable);
  const Sha256::Digest digest = sha256(bytes);
  if (to_hex(digest.data(), digest.size()) != listed->sha256) return verdict(ReleaseKind::Bad, kChanged);

  // Reached only when every check has passed, so the caller gets bytes for a confirmed zip and
  // otherwise finds its flag unchanged. The two pointers are passed both set or both null.
  if (zip_bytes) {
    *zip_bytes = std::move(bytes);
    *zip_read = true;
  }
  return verdict(ReleaseKind::Confirmed,
                 "Signed by Dovrane Suite (Halvern Holdings LLC): this zip is on its release list for " +
                     manifest.version + ", unchanged.",
                 manifest.version);
}

}  // namespace

const char* release_kind_name(ReleaseKind kind) {
  switch (kind) {
    case ReleaseKind::Confirmed: return "confirmed";
    case ReleaseKind::CannotConfirm: return "cannot confirm";
    case ReleaseKind::Bad: return "bad";
  }
  // Reached by a number cast to ReleaseKind that matches none of its names.
  return "unknown";
}

bool parse_release_manifest(std::string_view text, ReleaseManifest& out, std::string& error) {
  if (text.size() > kListLimit) {
    error = "the release list is too long";
    return false;
  }
  // Requiring the final new line exposes a list cut off in its last line. It is removed before the
  // split, which would otherwise yield an empty last line.
  if (text.empty() || text.back() != '\n') {
    error = "the release list does not end with a new line";
    return false;
  }
  const std::vector<std::string_view> lines = split(text.substr(0, text.size() - 1), '\n');
  if (lines.size() < 3) {
    error = "the release list is too short";
    return false;
  }
  if (lines[0] != "dovrane-release-manifest 1") {
    error = "this is not a Dovrane Suite release list";
    return false;
  }
  const std::vector<std::string_view> head = split(lines[1], ' ');
  if (head.size() != 2 || head[0] != "version" || !plain_version(head[1])) {
    error = "the release list has no plain version";
    return false;
  }

  ReleaseManifest m;
  m.version = std::string(head[1]);
  // The set holds views into text, which outlives it, so the names are not copied just to find
  // repeats.
  std::unordered_set<std::string_view> names;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string_view> p = split(lines[i], ' ');
    ReleaseFile f;
    if (p.size() != 4 || p[0] != "file" || !file_name_ok(p[1]) || !size_ok(p[2], f.size) || !digest_ok(p[3])) {
      error = "line " + std::to_string(i + 1) + " of the release list is not a file line";
      return false;
    }
    if (!names.insert(p[1]).second) {
      error = "the release list names " + std::string(p[1]) + " twice";
      return false;
    }
    f.name = std::string(p[1]);
    f.sha256 = std::string(p[3]);
    m.files.push_back(std::move(f));
  }
  out = std::move(m);
  return true;
}

std::vector<std::uint8_t> built_in_release_key() {
  std::vector<std::uint8_t> key;
  if (!from_hex(KIV_RELEASE_PUBKEY, key) || key.size() != 32) return {};
  for (std::uint8_t b : key)
    if (b != 0) return key;
  return {};
}

ReleaseCheck check_release_zip(const IFileSystem& fs, const std::string& zip_path) {
  return check_release_zip(fs, zip_path, built_in_release_key());
}

ReleaseCheck check_release_zip(const IFileSystem& fs, const std::string& zip_path,
                               const std::vector<std::uint8_t>& key) {
  return check(fs, zip_path, key, nullptr, nullptr);
}

ReleaseUnpack check_and_unzip_release(const IFileSystem& fs, const std::string& zip_path, const std::string& dest,
                                      const UnzipOptions& options) {
  return check_and_unzip_release(fs, zip_path, dest, options, built_in_release_key());
}

ReleaseUnpack check_and_unzip_release(const IFileSystem& fs, const std::string& zip_path, const std::string& dest,
                                      const UnzipOptions& options, const std::vector<std::uint8_t>& key) {
  ReleaseUnpack r;
  std::string bytes;
  bool read = false;
  r.check = check(fs, zip_path, key, &bytes, &read);
  if (r.check.kind == ReleaseKind::Bad) return r;
  r.unpack_ran = true;
  r.unzip = read ? unzip_bytes_to(fs, bytes, dest, options) : unzip_to(fs, zip_path, dest, options);
  return r;
}

}  // namespace qv
