#include "core/saved_vars_reader.h"

#include <limits>
#include <utility>

namespace qv {

const Value* ReadResult::table(std::string_view name) const {
  if (!parsed) return nullptr;
  const Assignment* a = parsed->find(name);
  return a ? &a->value : nullptr;
}

std::string ReadResult::table_text(std::string_view name) const {
  if (!parsed) return std::string();
  const Assignment* a = parsed->find(name);
  if (!a || a->begin > a->end || a->end > text.size()) return std::string();
  return text.substr(static_cast<std::size_t>(a->begin), static_cast<std::size_t>(a->end - a->begin));
}

namespace {

ReadResult failed(ReadStatus status, std::string message) {
  ReadResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

}  // namespace

ReadResult SavedVarsReader::read_unparsed(const std::string& path) const {
  const char* const kUnstable = "the file kept changing while it was read";
  if (tries < 1 || fs == nullptr) return failed(ReadStatus::unstable, kUnstable);
  const std::string too_big = "the file is bigger than " + std::to_string(max_bytes) + " bytes";
  // read_limited takes a size_t limit and may hand back one byte more.
  const std::size_t limit = max_bytes >= std::numeric_limits<std::size_t>::max()
                                ? std::numeric_limits<std::size_t>::max() - 1
                                : static_cast<std::size_t>(max_bytes);

  for (int attempt = 0; attempt < tries; ++attempt) {
    std::optional<FileStat> first = fs->stat(path);
    if (!first) {
      if (fs->exists(path)) return failed(ReadStatus::unreadable, "not a plain file or not readable");
      return failed(ReadStatus::missing, "no such file");
    }
    if (first->size > max_bytes) return failed(ReadStatus::too_big, too_big);

    std::string bytes;
    if (!fs->read_limited(path, bytes, limit)) return failed(ReadStatus::unreadable, "the file could not be read");
    if (bytes.size() > max_bytes) return failed(ReadStatus::too_big, too_big);

    // Stable when nothing about the file moved during the read.
    std::optional<FileStat> second = fs->stat(path);
    if (second && second->size == first->size && second->mtime == first->mtime && bytes.size() == first->size) {
      ReadResult r;
      r.status = ReadStatus::ok;
      r.text = std::move(bytes);
      r.stat = *second;
      return r;
    }
  }
  return failed(ReadStatus::unstable, kUnstable);
}

bool SavedVarsReader::reads_as(const std::string& path, std::string_view expected) const {
  if (tries < 1 || fs == nullptr) return false;
  const std::size_t limit = max_bytes >= std::numeric_limits<std::size_t>::max()
                                ? std::numeric_limits<std::size_t>::max() - 1
                                : static_cast<std::size_t>(max_bytes);
  for (int attempt = 0; attempt < tries; ++attempt) {
    std::optional<FileStat> first = fs->stat(path);
    if (!first) {
      fs->exists(path);  // asked as read_unparsed asks, to tell the two failures apart
      return false;
    }
    if (first->size > max_bytes) return false;
    std::size_t size = 0;
    bool same = false;
    if (!fs->read_limited_equals(path, expected, limit, size, same)) return false;
    if (size > max_bytes) return false;
    std::optional<FileStat> second = fs->stat(path);
    if (second && second->size == first->size && second->mtime == first->mtime && size == first->size) return same;
  }
  return false;
}

namespace {

ReadResult read_parsed(const SavedVarsReader& reader, const std::string& path,
                       std::optional<std::string_view> keep) {
  ReadResult r = reader.read_unparsed(path);
  if (r.status != ReadStatus::ok) return r;
  ParseOutcome parsed = keep ? parse_saved_variables_keeping(r.text, *keep, reader.limits)
                             : parse_saved_variables(r.text, reader.limits);
  if (!parsed.file) {
    const ParseError& e = *parsed.error;
    return failed(ReadStatus::not_plain, e.message + " (at byte " + std::to_string(e.offset) + ")");
  }
  r.parsed = std::move(parsed.file);
  return r;
}

}  // namespace

ReadResult SavedVarsReader::read(const std::string& path) const { return read_parsed(*this, path, std::nullopt); }

ReadResult SavedVarsReader::read_keeping(const std::string& path, std::string_view keep) const {
  return read_parsed(*this, path, keep);
}

}  // namespace qv
