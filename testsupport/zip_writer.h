// A small zip writer for tests: well-formed zips of stored and deflated
// entries, and every kind of crafted damage the zip reader must refuse (wrong
// sizes and CRCs, encryption flags, links, zip64 markers, split-archive
// numbers, bad signatures, trailing bytes).
//
//   std::string zip = kivtest::make_zip({kivtest::zip_dir("Suite/"),
//                                        kivtest::zip_file("Suite/Suite.toc", "## Version: 1\n")});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kivtest {

struct ZipEntry {
  std::string name;          // as stored; a folder ends with "/"
  std::string data;          // the uncompressed bytes
  std::uint16_t method = 8;  // 0 stored, 8 deflated; any other number stores `data` as it is
  std::uint16_t flags = 0;   // general purpose flags (bit 0: encrypted)
  std::uint8_t host = 3;     // high byte of "version made by": 3 Unix, 0 MS-DOS
  std::uint32_t mode = 0;    // Unix mode for the external attributes; 0 gives 0100644 / 040755

  // Overrides of what the central directory says (the local header always
  // carries the true values).
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> compressed_size;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> local_offset;
  std::optional<std::string> raw;  // the bytes stored as compressed data, instead of compressing `data`

  std::string extra;             // extra field, in both headers
  std::string local_extra_more;  // further bytes only in the local extra field
  std::string comment;           // entry comment in the central directory
  bool bad_local_signature = false;
};

struct ZipEnd {
  std::uint16_t disk = 0;
  std::uint16_t cd_disk = 0;
  std::optional<std::uint16_t> entries_on_disk;  // default: the number of entries
  std::optional<std::uint16_t> total_entries;    // default: the number of entries
  std::optional<std::uint32_t> cd_size;
  std::optional<std::uint32_t> cd_offset;
  std::string comment;
  std::optional<std::uint16_t> comment_length;  // default: comment.size()
  std::string trailing;                         // bytes after the end record
  std::string prefix;                           // bytes before the first local header
};

ZipEntry zip_file(std::string name, std::string data, std::uint16_t method = 8);
ZipEntry zip_dir(std::string name);  // a "/" is appended when missing
ZipEntry zip_link(std::string name, std::string target);

std::string make_zip(const std::vector<ZipEntry>& entries, const ZipEnd& end = ZipEnd{});

// Raw deflate (no zlib or gzip wrapper) of the bytes.
std::string raw_deflate(const std::string& bytes, int level = 6);

}  // namespace kivtest
