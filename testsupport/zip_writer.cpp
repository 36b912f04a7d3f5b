/*
 * Builds zip archives in memory, with chosen fields open to falsification. For each entry make_zip
 * appends a local header and the stored bytes to the output, and collects the matching central
 * directory record in a second buffer. That buffer and the end record follow once all the offsets
 * are known.
 */
#include "testsupport/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace kivtest {

namespace {

// Low byte first, as zip wants: 0x1234 is written as 34 12. Higher bits are dropped, so a name
// length of 65536 would be written as 0.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(char(v & 0xff));
  out.push_back(char((v >> 8) & 0xff));
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

}  // namespace

ZipEntry zip_file(std::string name, std::string data, std::uint16_t method) {
  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.method = method;
  return e;
}

ZipEntry zip_dir(std::string name) {
  ZipEntry e;
  if (name.empty() || name.back() != '/') name += "/";
  e.name = std::move(name);
  e.method = 0;
  return e;
}

// A link is a stored entry whose data is the target path; only the file type bits in its mode mark
// it as a link.
ZipEntry zip_link(std::string name, std::string target) {
  ZipEntry e;
  e.name = std::move(name);
  e.data = std::move(target);
  e.method = 0;
  e.mode = 0120777;
  return e;
}

std::string raw_deflate(const std::string& bytes, int level) {
  // Negative window bits ask zlib for a bare deflate stream, as zip entries need. The zeroed
  // z_stream selects zlib's default allocator.
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives the largest possible result, so a single deflate call with Z_FINISH can
  // complete.
  std::string out(deflateBound(&zs, uLong(bytes.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = uInt(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = uInt(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string make_zip(const std::vector<ZipEntry>& entries, const ZipEnd& end) {
  std::string out = end.prefix;
  std::string cd;
  for (const ZipEntry& e : entries) {
    const std::uint32_t crc =
        std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
    // raw wins over method. The CRC and the uncompressed size still come from data, so raw bytes
    // that do not unpack to data make a mismatch.
    std::string stored = e.raw ? *e.raw : e.method == 8 ? raw_deflate(e.data) : e.data;
    const bool folder = !e.name.empty() && e.name.back() == '/';
    std::uint32_t mode = e.mode ? e.mode : folder ? 040755u : 0100644u;

    // Taken before the local header is written and counted from the start of the output, so a
    // prefix is included.
    const std::uint32_t offset = std::uint32_t(out.size());
    put32(out, e.bad_local_signature ? 0x04034b51u : 0x04034b50u);
    put16(out, 20);  // version needed
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);     // time
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    put32(out, std::uint32_t(stored.size()));
    put32(out, std::uint32_t(e.data.size()));
    put16(out, std::uint32_t(e.name.size()));
    put16(out, std::uint32_t(e.extra.size() + e.local_extra_more.size()));
    out += e.name;
    out += e.extra;
    out += e.local_extra_more;
    out += stored;

    put32(cd, 0x02014b50u);
    // The host goes in the high byte: 3 gives 0x0314, where 0x14 is version 2.0.
    put16(cd, std::uint32_t(e.host) << 8 | 20);  // version made by
    put16(cd, 20);
    put16(cd, e.flags);
    put16(cd, e.method);
    put16(cd, 0);
    put16(cd, 0x21);
    put32(cd, e.crc.value_or(crc));
    put32(cd, e.compressed_size.value_or(std::uint32_t(stored.size())));
    put32(cd, e.size.value_or(std::uint32_t(e.data.size())));
    put16(cd, std::uint32_t(e.name.size()));
    put16(cd, std::uint32_t(e.extra.size()));
    put16(cd, std::uint32_t(e.comment.size()));
    put16(cd, 0);  // disk number start
    put16(cd, 0);  // internal attributes
    // The Unix mode fills the upper 16 bits and the MS-DOS folder bit is 0x10. A default folder
    // has mode 040755, or 0x41ED, and gives 0x41ED0010; with a host other than 3 only the folder
    // bit can be set.
    put32(cd, (e.host == 3 ? mode << 16 : 0) | (folder ? 0x10u : 0u));
    put32(cd, e.local_offset.value_or(offset));
    cd += e.name;
    cd += e.extra;
    cd += e.comment;
  }
  const std::uint32_t cd_offset = std::uint32_t(out.size());
  out += cd;
  put32(out, 0x06054b50u);
  put16(out, end.disk);
  put16(out, end.cd_disk);
  // The count is cut to 16 bits, so 65536 entries would be written as 0 unless overridden.
  put16(out, end.entries_on_disk.value_or(std::uint16_t(entries.size())));
  put16(out, end.total_entries.value_or(std::uint16_t(entries.size())));
  put32(out, end.cd_size.value_or(std::uint32_t(cd.size())));
  put32(out, end.cd_offset.value_or(cd_offset));
  put16(out, end.comment_length.value_or(std::uint16_t(end.comment.size())));
  out += end.comment;
  out += end.trailing;
  return out;
}

}  // namespace kivtest
