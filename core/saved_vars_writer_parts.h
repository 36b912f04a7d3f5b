// The pieces a safe write is made of, for saved_vars_writer*.cpp alone: the
// outcomes and the check of a new text (saved_vars_writer_check.cpp), the
// merged text and the places of its assignments (saved_vars_writer_merge.cpp),
// the backup copy (saved_vars_writer_backup.cpp), and the work each of them
// does on a side thread while the transaction (saved_vars_writer.cpp) goes on.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lua_reader.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_writer.h"
#include "core/side_thread.h"
#include "core/value.h"

namespace qv {
namespace svw {

constexpr std::string_view kBackupPrefix = "sv-";

inline WriteResult result(WriteStatus status, std::string message, bool untouched = true) {
  WriteResult r;
  r.status = status;
  r.message = std::move(message);
  r.untouched = untouched;
  return r;
}

inline WriteResult refused(WriteRefusal code, const RefusalFacts& facts = {}, bool untouched = true) {
  WriteResult r = result(WriteStatus::bad_value, write_refusal_words(code, facts), untouched);
  r.refusal = code;
  return r;
}

// A refusal of the new text, as the text check gives it.
struct Refused {
  WriteRefusal code = WriteRefusal::None;
  std::string words;
};

inline Refused refusal_of(WriteRefusal code, const RefusalFacts& facts = {}) {
  return {code, write_refusal_words(code, facts)};
}

inline WriteResult refused(const Refused& r) {
  WriteResult out = result(WriteStatus::bad_value, r.words);
  out.refusal = r.code;
  return out;
}

inline void trim_end(std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r')) --n;
  s.resize(n);
}

// How deep the game's Lua (5.1) reads values in a saved file. Its parser
// counts one level for each value inside a table constructor and one more for
// the "-" of a negative number (a unary minus), and refuses the whole file
// past 200 levels ("chunk has too many syntax levels"); a few of those go to
// the chunk and to the code that loads it. Measured with lua5.1 on text as
// serialize_assignment writes it, loaded through loadfile or dofile: a value
// inside 196 tables loads and one inside 197 does not; a negative number
// inside 195 tables loads and one inside 196 does not. An empty table counts
// as a value, so 197 tables nest when the innermost is empty.
constexpr int kGameValueDepth = 196;

// Old files from this size on are merged into a temporary file begun while
// the merged text is made (Transaction::begin_parts).
constexpr std::size_t kPartsFrom = std::size_t(4) << 20;
constexpr std::size_t kPartsSyncStep = std::size_t(8) << 20;

// Checks that an assignment text without trailing blanks is exactly one plain
// assignment of table, that the game can read, which does not read as nil;
// the refusal otherwise. `values` gets the values it holds: the count is not
// capped here, so that the whole file's can be told (and how far it goes
// over).
std::optional<Refused> check_trimmed(std::string_view text, std::string_view table, std::uint64_t& values);

// Trims the assignment text, then checks it as check_trimmed does.
std::optional<Refused> check_text(std::string& text, std::string_view table, std::uint64_t& values);

// Tables merge key by key: old entries keep their place, new keys are
// appended, old keys that new lacks survive. Anything else: new wins.
Value merge(const Value& old_value, const Value& new_value);

// The front of a merged file: the old text before the table, the table's
// name and the start of its value (" = {}" when it is empty).
std::string merged_head(std::string_view old_text, std::size_t begin, std::string_view table, bool empty);

// The new assignment when `table` = merge(the old table, value), with the
// setting key taken whole from value when given, is written over the old
// one: the table as serialize_assignment writes it, which takes the place of
// the old text between `begin` and `end`. Made in place of the old entries'
// written text (which `written.text` holds on the way in and the new
// assignment on the way out), so the entries the merge leaves alone are
// neither built nor copied again. Only the old entries whose key value holds
// were built (WrittenEntries::build); false, with nothing changed, when an
// entry that was not built would take part after all. `at` and `size` give
// the place of the table's new text in the new file; the new file's first
// `kept` bytes are the old text before the table, its name and " = {\n", and
// the written text as it was up to the first entry made here.
bool merged_content(WrittenEntries& written, std::size_t begin, std::string_view table, const Value& value,
                    const std::optional<std::string_view>& key, std::size_t& at, std::size_t& size, std::size_t& kept);

inline std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The new file as the pieces it is made of, one after another: the old text
// before the new assignment (the whole old text, and a line feed where it
// lacked one, for an assignment added at the end), the assignment's text,
// and the old text after it (or a line feed). A large file is never joined
// into one text: the pieces around the assignment are the old text's own
// bytes. A small one is joined (`whole`), and its pieces lie in that text.
struct NewFile {
  std::string_view front;
  std::string_view gap;
  std::string_view assignment;
  std::string_view back;
  std::optional<std::string_view> whole;

  std::size_t size() const { return front.size() + gap.size() + assignment.size() + back.size(); }
  // The pieces, in order (the joined text alone where there is one).
  std::vector<std::string_view> parts() const;
  // The pieces from byte `at` on.
  std::vector<std::string_view> parts_from(std::size_t at) const;
  // The byte at i < size().
  char at(std::size_t i) const;
  // Whether the bytes from `at` on begin with exactly `text`.
  bool holds_at(std::size_t at, std::string_view text) const;
  std::string joined() const;
};

// Where each top-level assignment of a text lies (its value is not kept).
struct Span {
  std::string name;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t values = 0;
};

std::vector<Span> spans_of(const ParsedFile& parsed);

// The places of the assignments of the new file, worked out from the places
// of the old text's assignments and of the new assignment text, each read
// once already: the new text starts with its name and ends with its value
// (or ";"), and every old assignment is followed only by blanks, comments and
// the next name, so reading the joined text finds exactly these places. It
// is read afresh only where the joint could read otherwise (the new text's
// last value running into a name right behind it) or where the joined text
// holds more values than one file may. `at` is where the new text starts in
// content; `replaced` the old assignment it takes the place of, or null.
std::optional<std::vector<Span>> joined_spans(const NewFile& content, const std::vector<Span>& old_spans,
                                              const Span* replaced, std::string_view table, std::uint64_t new_values,
                                              std::size_t at, std::size_t new_size);

// The text of an assignment at its place, or the empty text where the place
// lies outside the text.
std::string_view text_of(const std::string& text, const Span& s);

// Whether the first assignment of this name in the new file holds exactly
// `text` (an assignment not found, or whose place lies outside the file,
// holds the empty text).
bool span_holds(const NewFile& file, const std::vector<Span>& spans, std::string_view name, std::string_view text);

// The text check of a trimmed text on a thread of its own (or at once when
// no thread can be had); refusal() waits for its answer.
class PendingCheck {
 public:
  PendingCheck(std::string_view text, std::string_view table) : text_(text), table_(table) {}
  PendingCheck(const PendingCheck&) = delete;
  PendingCheck& operator=(const PendingCheck&) = delete;

  // The refusal, or nothing and the values the text holds.
  const std::optional<Refused>& refusal(std::uint64_t& values) {
    worker_.wait();
    if (error_) std::rethrow_exception(error_);
    values = values_;
    return refusal_;
  }

 private:
  void run() {
    try {
      refusal_ = check_trimmed(text_, table_, values_);
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  const std::string_view text_;
  const std::string_view table_;
  std::optional<Refused> refusal_;
  std::uint64_t values_ = 0;
  std::exception_ptr error_;
  // Declared last: started after the fields above exist.
  SideThread worker_{[this] { run(); }};
};

// The parse of the new file's bytes, made on a worker thread while the backup
// and the temporary file are written. The read-back compares the bytes on disk
// with these bytes; when they are equal, this is exactly the parse the reader
// would make of them. Only the places of the assignments are kept; the value
// trees (this one's, and the old file's handed in) are freed by the workers
// so that freeing them does not hold up the call.
class BackgroundParse {
 public:
  // With `known` places the text is not read again (else it is joined here
  // and read).
  BackgroundParse(const NewFile& text, std::optional<ParsedFile> old_tree, std::optional<std::vector<Span>> known)
      : text_(text),
        old_tree_(std::move(old_tree)),
        spans_(std::move(known)),
        ready_(spans_.has_value()),
        free_old_([this] { old_tree_.reset(); }),
        parse_([this] {
          if (!ready_.load()) run();
        }) {}
  BackgroundParse(const BackgroundParse&) = delete;
  BackgroundParse& operator=(const BackgroundParse&) = delete;

  // The assignments of the new text, or nothing when it does not parse.
  const std::optional<std::vector<Span>>& spans() {
    ready_.wait(false);
    if (error_) std::rethrow_exception(error_);
    return spans_;
  }

 private:
  void run() {
    std::optional<ParsedFile> tree;
    try {
      const std::string joined = text_.whole ? std::string() : text_.joined();
      const std::string_view text = text_.whole ? *text_.whole : std::string_view(joined);
      ParseOutcome parsed = parse_saved_variables_keeping(text, std::string_view());  // places only
      if (parsed.file) spans_ = spans_of(*parsed.file);
      tree = std::move(parsed.file);
    } catch (...) {
      error_ = std::current_exception();
    }
    ready_.store(true);
    ready_.notify_all();
    // tree is freed here, after the answer is out.
  }

  const NewFile text_;
  std::optional<ParsedFile> old_tree_;
  std::optional<std::vector<Span>> spans_;
  std::exception_ptr error_;
  std::atomic<bool> ready_{false};
  // Declared last: started after the fields above exist, joined before they go.
  SideThread free_old_;
  SideThread parse_;
};

// The old bytes written, synced and read back in a file with no name yet
// (IFileSystem::write_unnamed) on the backup root's file system: the backup
// copy is this file given its name once the new file passed its checks.
// Nothing under the root has a new name before, and a stop leaves nothing.
// Nothing where no such file can be had (the copy is then written as a named
// file).
FileHandle write_ahead_copy(const IFileSystem& fs, const std::string& backup_root, std::string_view text);

// The same on a thread of its own from the moment the bytes are read: take()
// gives the file. The text must stay as it is until the copy is taken or
// dropped.
class AheadCopy {
 public:
  AheadCopy(const IFileSystem& fs, const std::string& backup_root, std::string_view text)
      : fs_(fs), root_(backup_root), text_(text) {}
  AheadCopy(const AheadCopy&) = delete;
  AheadCopy& operator=(const AheadCopy&) = delete;

  FileHandle take() {
    worker_.wait();
    return std::move(file_);
  }

 private:
  void run() { file_ = write_ahead_copy(fs_, root_, text_); }

  const IFileSystem& fs_;
  const std::string root_;
  const std::string_view text_;
  FileHandle file_;
  // Declared last: started after the fields above exist.
  SideThread worker_{[this] { run(); }};
};

}  // namespace svw

// The backup copy of step 10, made on a thread of its own while the calling
// thread writes the temporary file. The new file's last checks come first on
// that thread (the gate: a refused write makes no backup at all, not even a
// folder). The copy is made under the ".making" name that listings never
// show, and shown (renamed) on that thread once it is whole and on the disk;
// when the call ends before, the copy is removed. The calling thread checks
// the game and the live file again and swaps only after finish().
class SavedVarsWriter::BackupInMaking {
 public:
  // The gate's refusal ends the call before any backup is made. old_text
  // must stay as it is until the copy is finished or dropped; `ahead` (when
  // given) holds the same bytes, and must stay until then too.
  using Gate = std::function<std::optional<WriteResult>()>;
  BackupInMaking(SavedVarsWriter& writer, const SavedVarsFile& file, std::string_view old_text, svw::AheadCopy* ahead,
                 Gate gate)
      : writer_(writer), file_(file), old_text_(old_text), ahead_copy_(ahead), gate_(std::move(gate)) {}
  BackupInMaking(const BackupInMaking&) = delete;
  BackupInMaking& operator=(const BackupInMaking&) = delete;
  ~BackupInMaking();

  // Step 10 once the copy is made: status ok with the folder, or the gate's
  // refusal, or the failure.
  WriteResult finish(std::string& folder);

 private:
  static constexpr const char* kNoBackup = "the backup could not be made; nothing was changed";

  void make();
  // The old bytes written ahead (write_ahead_copy) on this thread, where
  // the call did not start that already.
  void write_ahead();
  // The copy under its name: the bytes written ahead given that name, or
  // written there now; either way synced and read back the same.
  bool write_copy();
  // The whole copy shown under its name (invariant 2), or removed.
  void show();
  void make_copy();

  SavedVarsWriter& writer_;
  const SavedVarsFile& file_;
  const std::string_view old_text_;
  svw::AheadCopy* const ahead_copy_;
  const Gate gate_;
  std::optional<WriteResult> refusal_;
  std::exception_ptr error_;
  std::string folder_;
  std::string making_;  // made (maybe in part) and not yet shown or removed
  std::string copy_;    // the copy of the live file inside making_
  std::string failure_;
  bool made_ = false;
  bool shown_ = false;
  FileHandle ahead_;  // the old bytes on disk under no name yet (write_ahead)
  std::optional<FileLock> lock_;
  // Declared last: started after the fields above exist.
  SideThread worker_{[this] { make(); }};
};

}  // namespace qv
