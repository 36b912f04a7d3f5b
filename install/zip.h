// The release zip reader: unpacks one zip into a new folder, refusing
// anything a Dovrane Suite release zip does not hold (split archives, zip64,
// encryption, links, compression other than stored or deflate, names that
// could leave the folder or clash on a case-blind disk, unexpected top
// folders, and zips or files above the given sizes).
//
// The whole zip is held in memory and every entry is checked before anything
// is written. Writing goes only through the given file system; the
// destination folder is created exclusively (never through a link) and is
// removed again when writing fails part way. Files are written by up to 16
// threads at once without waiting for the disk, then synced together before
// success is reported (one sync of the file system where the file system
// object offers it, IFileSystem::sync_all_below, else file by file); the
// file system object must allow calls from several threads, as the real one
// does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"

namespace qv {

struct UnzipOptions {
  // The only names allowed as the first path component of an entry; empty
  // allows any. Compared exactly (letter case counts).
  std::vector<std::string> allowed_top;
  // Inclusive caps: a value equal to a cap passes. The defaults are the
  // figures used for a release zip of the suite.
  std::uint64_t max_zip_bytes = 268435456;    // the zip file
  std::uint64_t max_file_bytes = 134217728;   // one unpacked file
  std::uint64_t max_total_bytes = 536870912;  // all unpacked files together
  std::uint64_t max_entries = 20000;          // entries in the zip's list of files
};

// Result codes of unzip_to.
enum class UnzipCode : int {
  Ok = 0,
  Unreadable = 1,   // the zip cannot be read
  NotZip = 2,       // not a zip, or its structure is damaged
  Unsupported = 3,  // split, zip64, encrypted, unknown compression
  Refused = 4,      // a link, a bad name, a name twice, a file and folder clash
  OutsideTop = 5,   // an entry outside the allowed top folders
  TooLarge = 6,     // over a cap
  Damaged = 7,      // one file's data is damaged
  DestExists = 8,   // the destination is already there (or empty)
  WriteFailed = 9,  // a folder or file could not be made
};

// "ok", "unreadable", "not-zip", "unsupported", "refused", "outside-top",
// "too-large", "damaged", "dest-exists" or "write-failed".
const char* unzip_code_name(UnzipCode code);

struct UnzipResult {
  UnzipCode code = UnzipCode::Ok;
  std::string message;  // "unpacked", or why the zip was refused
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  // The distinct first path components of what was unpacked ("__MACOSX"
  // excluded), in byte order. Only filled on success.
  std::vector<std::string> top_names;
};

// Unpacks the zip file at zip_path into dest, which must not exist yet.
// Never throws for bad input: every refusal is a result.
UnzipResult unzip_to(const IFileSystem& fs, const std::string& zip_path, const std::string& dest,
                     const UnzipOptions& options);

// The same, for zip bytes already in memory (read once by the caller, for
// instance after checking their digest). A zip longer than max_zip_bytes is
// refused with TooLarge.
UnzipResult unzip_bytes_to(const IFileSystem& fs, std::string_view zip, const std::string& dest,
                           const UnzipOptions& options);

}  // namespace qv
