// Reads one saved file (or a backup copy of one) whole while the game may be
// writing it: refuses files that are too big, reads again when the file
// changed under the read, and parses the text as plain SavedVariables data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/value.h"

namespace qv {

enum class ReadStatus : int {
  ok = 0,
  missing = 1,     // "no such file"
  unreadable = 2,  // "not a plain file or not readable" / "the file could not be read" / kReadNotPermitted
  unstable = 3,    // "the file kept changing while it was read"
  too_big = 4,     // "the file is bigger than N bytes"
  not_plain = 5,   // the parse error's message + " (at byte N)"
};

// The message of an unreadable file whose permissions keep this program
// from reading it (not the game writing it, nor another program holding it).
inline constexpr char kReadNotPermitted[] = "Dovrane Kiv may not read the file (its permissions do not allow it)";

struct ReadResult {
  ReadStatus status = ReadStatus::ok;
  std::string message;               // empty on success
  std::string text;                  // the whole file on success, else empty
  std::optional<ParsedFile> parsed;  // present exactly on success
  FileStat stat;                     // size and time right after the good read; zero otherwise
  // Which of the reader's caps the text went over (status not_plain); None otherwise.
  ParseLimit limit = ParseLimit::None;

  // The value of the top-level assignment `name`, or null. Lives as long as the result.
  const Value* table(std::string_view name) const;
  // The exact text of that assignment (name to the end of the value or its ";"),
  // or the empty string.
  std::string table_text(std::string_view name) const;
};

// A settings record built on the spot; every caller keeps the defaults.
struct SavedVarsReader {
  SavedVarsReader() = default;
  explicit SavedVarsReader(const IFileSystem* file_system) : fs(file_system) {}

  const IFileSystem* fs = nullptr;     // not owned
  std::uint64_t max_bytes = 33554432;  // 32 MiB
  int tries = 5;                       // reads at most while the file keeps changing
  ParseLimits limits;

  // Never writes, never throws for a bad file, keeps no state between calls.
  ReadResult read(const std::string& path) const;
  // The same stable read without the parse: on success `text` and `stat` are
  // set and `parsed` stays empty. For callers that already hold the parse of
  // exactly these bytes (the parse depends on nothing but the bytes).
  ReadResult read_unparsed(const std::string& path) const;
  // Whether the same stable read as read_unparsed would succeed with exactly
  // `expected` as its text; the bytes are compared as they are read and not
  // kept.
  bool reads_as(const std::string& path, std::string_view expected) const;
  // The same with `expected` given as parts that follow one another.
  bool reads_as(const std::string& path, const std::vector<std::string_view>& expected) const;
  // The same as read, but only the assignment named `keep` gets its value
  // (the others hold nil; see parse_saved_variables_keeping): the same
  // statuses and messages, for callers that need one table and the places.
  ReadResult read_keeping(const std::string& path, std::string_view keep) const;
  // The same as read_keeping, but the bytes are not copied: they stay in
  // `view` (mapped where the file system can), `text` stays empty, and the
  // places of the assignments point into view.bytes(). For callers that only
  // scan the text; they keep the view while they read those places. On
  // failure the view is empty.
  ReadResult read_keeping_view(const std::string& path, std::string_view keep, FileView& view) const;
  // Parses the text of a good read_unparsed result in place as read_keeping
  // does, so that the two steps together give what read_keeping gives, except
  // that on a parse failure `text` is left for the caller to drop (it may
  // still be in use there); with `written`, the kept table goes there where it
  // can (see parse_saved_variables_writing). For callers with work to start
  // between the read and the parse. Any other result is left as it is.
  void parse_read(ReadResult& r, std::string_view keep, WrittenEntries* written = nullptr) const;
};

}  // namespace qv
