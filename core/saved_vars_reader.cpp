/*
 * Reads a saved file in a state that held still from start to end, and parses it. Each reading
 * method hands stable_read a callback that does one read in its own way: copying the bytes,
 * comparing them with expected ones, or parsing them in a view. stable_read checks the file's
 * state around that read and tries again when it moved. Any other ending becomes a ReadResult with
 * a status and message, or plain false from reads_as. Reading and parsing can also be done as two
 * steps, read_unparsed and then parse_read.
 */
#include "core/saved_vars_reader.h"

#include <cerrno>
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
  // begin and end are byte offsets into text, end not included: 10 and 34 give 24 bytes. A result
  // of read_keeping_view has no text, so the range check makes this return empty instead of
  // reading past the end.
  if (!a || a->begin > a->end || a->end > text.size()) return std::string();
  return text.substr(static_cast<std::size_t>(a->begin), static_cast<std::size_t>(a->end - a->begin));
}

namespace {

ReadResult failed(ReadStatus status, std::string message, ParseLimit limit = ParseLimit::None) {
  ReadResult r;
  r.status = status;
  r.message = std::move(message);
  r.limit = limit;
  return r;
}

}  // namespace

namespace {

// How a stable read ended.
enum class Stable { Ok, Missing, NotPlain, Unreadable, NotPermitted, TooBig, Unstable };

// Reads the file until one read finds nothing about it moved from start to
// end, at most reader.tries times. read_once(limit, size) reads at most
// limit bytes and tells how many it read; false when the file could not be
// read. On ok, `stat` is the file's state after the read.
template <typename ReadOnce>
Stable stable_read(const SavedVarsReader& reader, const std::string& path, ReadOnce&& read_once, FileStat& stat) {
  if (reader.tries < 1 || reader.fs == nullptr) return Stable::Unstable;
  // read_limited takes a size_t limit and may hand back one byte more.
  const std::size_t limit = reader.max_bytes >= std::numeric_limits<std::size_t>::max()
                                ? std::numeric_limits<std::size_t>::max() - 1
                                : static_cast<std::size_t>(reader.max_bytes);
  for (int attempt = 0; attempt < reader.tries; ++attempt) {
    std::optional<FileStat> first = reader.fs->stat(path);
    // A path that exists but gives no stat is reported as not a plain file rather than as missing.
    if (!first) return reader.fs->exists(path) ? Stable::NotPlain : Stable::Missing;
    if (first->size > reader.max_bytes) return Stable::TooBig;
    std::size_t size = 0;
    // errno still has to be the one the failed read left, so nothing may be called between the
    // read and this test. A failed read ends the loop; only a changed file is tried again.
    if (!read_once(limit, size)) return errno == EACCES || errno == EPERM ? Stable::NotPermitted : Stable::Unreadable;
    // The file may have grown since the first stat. With max_bytes 100 a read can hand back 101
    // bytes, and that extra byte is what shows the file is too big.
    if (size > reader.max_bytes) return Stable::TooBig;
    std::optional<FileStat> second = reader.fs->stat(path);
    // The two stats must agree, and the bytes read must match them: a file of 500 bytes that gave
    // only 480 is read again. Comparing mtime as well catches a rewrite of the same length.
    if (second && second->size == first->size && second->mtime == first->mtime && size == first->size) {
      stat = *second;
      return Stable::Ok;
    }
  }
  return Stable::Unstable;
}

// The result of a read that did not end well.
ReadResult unstable_failure(Stable outcome, std::uint64_t max_bytes) {
  switch (outcome) {
    case Stable::Missing: return failed(ReadStatus::missing, "no such file");
    case Stable::NotPlain: return failed(ReadStatus::unreadable, "not a plain file or not readable");
    case Stable::Unreadable: return failed(ReadStatus::unreadable, "the file could not be read");
    case Stable::NotPermitted: return failed(ReadStatus::unreadable, kReadNotPermitted);
    case Stable::TooBig:
      return failed(ReadStatus::too_big, "the file is bigger than " + std::to_string(max_bytes) + " bytes");
    case Stable::Ok:
    case Stable::Unstable: break;
  }
  return failed(ReadStatus::unstable, "the file kept changing while it was read");
}

}  // namespace

ReadResult SavedVarsReader::read_unparsed(const std::string& path) const {
  std::string bytes;
  FileStat stat;
  const Stable outcome = stable_read(
      *this, path,
      [&](std::size_t limit, std::size_t& size) {
        // A retry must not add to the bytes of the attempt before it.
        bytes.clear();
        if (!fs->read_limited(path, bytes, limit)) return false;
        size = bytes.size();
        return true;
      },
      stat);
  if (outcome != Stable::Ok) return unstable_failure(outcome, max_bytes);
  ReadResult r;
  r.status = ReadStatus::ok;
  r.text = std::move(bytes);
  r.stat = stat;
  return r;
}

bool SavedVarsReader::reads_as(const std::string& path, std::string_view expected) const {
  bool same = false;
  FileStat stat;
  const Stable outcome = stable_read(
      *this, path,
      [&](std::size_t limit, std::size_t& size) { return fs->read_limited_equals(path, expected, limit, size, same); },
      stat);
  // same counts only after a stable read. A missing, oversized or changing file gives false too,
  // so false does not prove that the contents differ.
  return outcome == Stable::Ok && same;
}

bool SavedVarsReader::reads_as(const std::string& path, const std::vector<std::string_view>& expected) const {
  bool same = false;
  FileStat stat;
  const Stable outcome = stable_read(
      *this, path,
      [&](std::size_t limit, std::size_t& size) {
        return fs->read_limited_equals_parts(path, expected, limit, size, same);
      },
      stat);
  return outcome == Stable::Ok && same;
}

namespace {

// On a parse failure the text stays; see parse_read.
void parse_text(const SavedVarsReader& reader, ReadResult& r, std::optional<std::string_view> keep,
                WrittenEntries* written) {
  if (r.status != ReadStatus::ok) return;
  // written decides first: when it is given, a missing keep is passed on as an empty name. Without
  // it, keep chooses between the keeping parse and the plain one.
  ParseOutcome parsed = written ? parse_saved_variables_writing(r.text, keep.value_or(""), *written, reader.limits)
                        : keep  ? parse_saved_variables_keeping(r.text, *keep, reader.limits)
                                : parse_saved_variables(r.text, reader.limits);
  if (!parsed.file) {
    const ParseError& e = *parsed.error;
    r.status = ReadStatus::not_plain;
    r.message = e.message + " (at byte " + std::to_string(e.offset) + ")";
    r.limit = e.limit;
    r.stat = FileStat();
    return;
  }
  r.parsed = std::move(parsed.file);
}

ReadResult read_parsed(const SavedVarsReader& reader, const std::string& path, std::optional<std::string_view> keep) {
  ReadResult r = reader.read_unparsed(path);
  parse_text(reader, r, keep, nullptr);
  // A fresh failure is built here so that the text parse_text leaves in place is not handed out
  // with it.
  if (r.status != ReadStatus::ok) return failed(r.status, std::move(r.message), r.limit);
  return r;
}

}  // namespace

ReadResult SavedVarsReader::read(const std::string& path) const { return read_parsed(*this, path, std::nullopt); }

ReadResult SavedVarsReader::read_keeping(const std::string& path, std::string_view keep) const {
  return read_parsed(*this, path, keep);
}

// The bytes are parsed while they are mapped, so the file's state is
// taken after the parse: a write in place during it is seen as a change.
ReadResult SavedVarsReader::read_keeping_view(const std::string& path, std::string_view keep, FileView& view) const {
  ParseOutcome parsed;
  FileStat stat;
  const Stable outcome = stable_read(
      *this, path,
      [&](std::size_t limit, std::size_t& size) {
        // Each attempt drops the parse of the one before, whose bytes may no longer be what the
        // view shows.
        parsed = ParseOutcome();
        if (!fs->view_limited(path, view, limit)) return false;
        size = view.bytes().size();
        // A file over the limit is not parsed; its size still goes back to stable_read, which ends
        // with TooBig.
        if (size <= max_bytes) parsed = parse_saved_variables_keeping(view.bytes(), keep, limits);
        if (view.cut()) size = 0;  // cut short: never the size the file had before
        return true;
      },
      stat);
  if (outcome != Stable::Ok) {
    view = FileView();
    return unstable_failure(outcome, max_bytes);
  }
  // Parse errors are looked at only after a stable read, so one caused by a file caught halfway
  // through a write is dropped with its attempt and not reported.
  if (!parsed.file) {
    const ParseError& e = *parsed.error;
    view = FileView();
    return failed(ReadStatus::not_plain, e.message + " (at byte " + std::to_string(e.offset) + ")", e.limit);
  }
  ReadResult r;
  // text stays empty here, because the bytes remain in the caller's view.
  r.stat = stat;
  r.parsed = std::move(parsed.file);
  return r;
}

void SavedVarsReader::parse_read(ReadResult& r, std::string_view keep, WrittenEntries* written) const {
  // r should come from read_unparsed with its text still in place; a result whose status is not ok
  // is left as it is.
  parse_text(*this, r, keep, written);
}

}  // namespace qv
