// How a write stays safe when the process is killed at any moment: what is
// on disk after a crash at each step of SavedVarsWriter::transaction, and
// what makes the step. "Live file" is the saved-variables file the game reads.
//
//   steps 1-9   checks, the read of the live file (SavedVarsReader), the new
//               content in memory: nothing written, but for a merge into a
//               large file the front of "<file>.qv-new" (begun at step 4,
//               see steps 11-13); the live file as it was. The folder's
//               FileLock is held from step 4 on and goes with the process.
//   step 10     backup: the old bytes into "sv-<stamp>.making/..." below the
//               backup root (IFileSystem::write, synced), read back, then
//               the folder renamed to "sv-<stamp>" (IFileSystem::rename),
//               under the backup root's FileLock. The copy is made on a
//               thread of its own while step 11 writes the temporary file
//               (BackupInMaking): its bytes are written, synced and read
//               back at once in a file with no name (write_unnamed), which
//               gets its name in the ".making" folder (link_unnamed) only
//               once the new file passed every check (a refused write makes
//               no backup folder, and a stop before leaves no file); the checks of steps
//               12-13 and the swap wait for the rename, and a call that ends
//               before removes the ".making" folder. Killed before the rename:
//               an unfinished ".making" folder the listing never shows
//               (removed by the start-up sweep, qv_sweep_backup_leftovers,
//               or by the next backup that picks that name); the live file
//               untouched. After it: a whole backup; the live file untouched.
//   steps 11-13 the new bytes into "<file>.qv-new" (IFileSystem::create_new,
//               write, copy_mode; or, where a merge began it at step 4,
//               start_parts, write_part and finish_parts), then the game and
//               the live file checked again. Killed here, or during a merge's
//               steps 4-9: a stray ".qv-new" beside the untouched live file;
//               qv_sweep_write_leftovers removes it once it can take the
//               folder's lock.
//   step 14     the swap, IFileSystem::rename of ".qv-new" over the live file:
//               one step, so the live file is whole, old or new, never mixed.
//   steps 15-16 the read-back (SavedVarsReader::reads_as and the assignment
//               places) and the game check; on a fault put_back writes the
//               old bytes to "<file>.qv-restore" and renames that over the
//               live file. Killed here: the live file whole (new, or old once
//               put back), a stray ".qv-restore" at most (swept like
//               ".qv-new"), and the old bytes in the step 10 backup.
//   step 17     prune_backups: each backup beyond the kept number renamed to
//               "<name>.removing" and removed (remove_stamped_folder). Killed
//               here: a ".removing" folder the listing never shows (swept at
//               start-up); the live file is the new one.
//
// A power cut can lose more than a kill: bytes not yet synced, and a rename,
// create or removal whose folder was not synced since (undone, later ones
// first). What keeps every step above true across one, as invariants:
//
//   1. Bytes before names. Every file this writer makes (the backup copy,
//      ".qv-new", ".qv-restore") is written with IFileSystem::write, which
//      syncs, before the rename that makes it count; the backup copy may
//      instead be written and synced unnamed (write_unnamed) before it gets
//      its name (link_unnamed), and ".qv-new" in parts, synced by
//      finish_parts.
//   2. The backup before the swap. Every folder inside "sv-<stamp>.making" is
//      synced, then it is renamed and the backup root synced
//      (show_made_folder), all before step 14; so no power cut keeps the new
//      live file and loses the backup of the old one. A backup root this
//      writer makes is synced into its parent (make_dirs_durable).
//   3. The swap holds. The live file's folder is synced after the swap and
//      after a put-back (its rename or removal) before the call reports, so
//      a "written" never turns back into the old file, nor a put-back into
//      the refused one.
//   4. Only its own names. The sweeps that follow a stop remove only names
//      this program makes (qv_leftovers.h): ".qv-new", ".qv-restore" and
//      "<prefix><stamp>.making" / ".removing" of its own stamped folders.

#include "core/saved_vars_writer.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "core/lua51_limits.h"
#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/planted_faults.h"
#include "core/saved_vars_folders.h"
#include "core/saved_vars_reader.h"
#include "install/qvc/qv_check.h"

namespace qv {

namespace {

constexpr std::string_view kBackupPrefix = "sv-";

WriteResult result(WriteStatus status, std::string message, bool untouched = true) {
  WriteResult r;
  r.status = status;
  r.message = std::move(message);
  r.untouched = untouched;
  return r;
}

void trim_end(std::string& s) {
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
// the refusal's message otherwise. `values` gets the values it holds: the
// count is not capped here, so that the whole file's can be told (and how far
// it goes over).
std::optional<std::string> check_trimmed(std::string_view text, std::string_view table, std::uint64_t& values) {
  ParseLimits limits;
  limits.max_value_depth = kGameValueDepth;
  limits.max_values = std::numeric_limits<std::uint64_t>::max();
  ParseOutcome parsed = parse_saved_variables_keeping(text, std::string_view(), limits);  // places only
  if (!parsed.file) {
    if (parsed.error->message == "tables are nested too deep")
      return "the new text nests tables deeper than the game can read (a value may lie at most " +
             std::to_string(kGameValueDepth) + " tables deep, a negative number " +
             std::to_string(kGameValueDepth - 1) + ")";
    return "the new text is not plain SavedVariables: " + parsed.error->message;
  }
  const auto& a = parsed.file->assignments;
  if (a.size() != 1 || a[0].name != table || a[0].begin != 0 || a[0].end != text.size())
    return "the new text must be exactly one assignment of " + std::string(table);
  // One value: no table with entries, so reading it whole costs nothing.
  if (a[0].values == 1) {
    ParseOutcome kept = parse_saved_variables_keeping(text, table, limits);
    if (kept.file && kept.file->assignments[0].value.is_nil())
      return "the new text gives " + std::string(table) + " no value (it reads as nil)";
  }
  values = a[0].values;
  return std::nullopt;
}

// Trims the assignment text, then checks it as check_trimmed does.
std::optional<std::string> check_text(std::string& text, std::string_view table, std::uint64_t& values) {
  trim_end(text);
  return check_trimmed(text, table, values);
}

// Tables merge key by key: old entries keep their place, new keys are
// appended, old keys that new lacks survive. Anything else: new wins.
Value merge(const Value& old_value, const Value& new_value);

// Sets each entry of incoming into out, merged with the entry out holds.
void merge_into(Table& out, const Table& incoming) {
  for (const auto& e : incoming.entries()) {
    const Value* present = out.find_key(e.key);
    if (present)
      out.set(e.key, merge(*present, e.value));
    else
      out.set(e.key, e.value);
  }
}

Value merge(const Value& old_value, const Value& new_value) {
  if (!old_value.is_table() || !new_value.is_table()) return new_value;
  Table out = old_value.as_table();
  merge_into(out, new_value.as_table());
  return table_value(std::move(out));
}

// The front of a merged file: the old text before the table, the table's
// name and the start of its value (" = {}" when it is empty).
std::string merged_head(std::string_view old_text, std::size_t begin, std::string_view table, bool empty) {
  std::string head(old_text.substr(0, begin));
  head.append(table);
  head += empty ? " = {}" : " = {\n";
  return head;
}

// The new file when `table` = merge(the old table, value), with the setting
// key taken whole from value when given, is written over the old one: the
// old text before the table, the table as serialize_assignment writes it, the
// old text after it. Made in place of the old entries' written text (which
// `written.text` holds on the way in and the new file on the way out), so
// the entries the merge leaves alone are neither built nor copied again.
// Only the old entries whose key value holds were built
// (WrittenEntries::build); false, with nothing changed, when an entry that
// was not built would take part after all. `at` and `size` give the place of
// the table's new text; the new file's first `kept` bytes are the old text
// before the table, its name and " = {\n", and the written text as it was
// up to the first entry made here.
bool merged_content(WrittenEntries& written, std::string_view old_text, std::size_t begin, std::size_t end,
                    std::string_view table, const Value& value, const std::optional<std::string_view>& key,
                    std::size_t& at, std::size_t& size, std::size_t& kept) {
  // Entries that were only written hold this one string payload meanwhile.
  const Value written_mark{std::string()};
  const auto& old = written.entries;
  std::vector<Table::Entry> entries;
  entries.reserve(old.size());
  for (const auto& e : old) entries.push_back({e.key, e.built ? e.value : written_mark});
  Table out = Table::from_entries(std::move(entries));
  merge_into(out, value.as_table());  // as merge() does with the old table
  if (key)
    if (const Value* entry = value.as_table().find(*key)) out.set(Value(*key), *entry);
  const auto& now = out.entries();
  if (now.size() < old.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool copied = i < old.size() && !old[i].built;
    if (copied != (now[i].value.identity() == written_mark.identity())) return false;
  }

  // What goes in between the written entries: the entries made here, each
  // at the place in the written text it takes.
  struct Insert {
    std::size_t pos;
    std::string text;
  };
  std::vector<Insert> inserts;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (i < old.size() && !old[i].built) continue;
    Insert in{i < old.size() ? old[i].begin : written.text.size(), std::string()};
    append_lua_entry(in.text, now[i].key, now[i].value, 0);
    inserts.push_back(std::move(in));
  }
  const std::string head = merged_head(old_text, begin, table, now.empty());
  const std::string_view tail_text = old_text.substr(end);
  const std::size_t body = written.text.size();
  std::size_t total = head.size() + body + (now.empty() ? 0 : 1) + tail_text.size();
  for (const auto& in : inserts) total += in.text.size();

  // From the end backwards, so that every piece moves only toward the end.
  std::string& t = written.text;
  t.resize(total);
  char* d = t.data();
  std::size_t dst = total - tail_text.size();
  std::memcpy(d + dst, tail_text.data(), tail_text.size());
  if (!now.empty()) d[--dst] = '}';
  std::size_t src_end = body;
  for (auto in = inserts.rbegin(); in != inserts.rend(); ++in) {
    const std::size_t len = src_end - in->pos;
    dst -= len;
    std::memmove(d + dst, d + in->pos, len);
    dst -= in->text.size();
    std::memcpy(d + dst, in->text.data(), in->text.size());
    src_end = in->pos;
  }
  dst -= src_end;
  std::memmove(d + dst, d, src_end);
  std::memcpy(d, head.data(), head.size());
  at = begin;
  size = total - begin - tail_text.size();
  kept = now.empty() ? 0 : head.size() + (inserts.empty() ? body : inserts.front().pos);
  written.entries.clear();
  return true;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where each top-level assignment of a text lies (its value is not kept).
struct Span {
  std::string name;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t values = 0;
};

std::vector<Span> spans_of(const ParsedFile& parsed) {
  std::vector<Span> out;
  out.reserve(parsed.assignments.size());
  for (const auto& a : parsed.assignments) out.push_back({a.name, a.begin, a.end, a.values});
  return out;
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The places of the assignments of the new file, worked out from the places
// of the old text's assignments and of the new assignment text, each read
// once already: the new text starts with its name and ends with its value
// (or ";"), and every old assignment is followed only by blanks, comments and
// the next name, so reading the joined text finds exactly these places. It
// is read afresh only where the joint could read otherwise (the new text's
// last value running into a name right behind it) or where the joined text
// holds more values than one file may. `at` is where the new text starts in
// content; `replaced` the old assignment it takes the place of, or null.
std::optional<std::vector<Span>> joined_spans(const std::string& content, const std::vector<Span>& old_spans,
                                              const Span* replaced, std::string_view table, std::uint64_t new_values,
                                              std::size_t at, std::size_t new_size) {
  std::uint64_t values = new_values;
  for (const auto& s : old_spans)
    if (&s != replaced) values += s.values;
  if (values > ParseLimits{}.max_values) return std::nullopt;
  const std::size_t after = at + new_size;
  if (after < content.size() && (name_char(content[after]) || content[after] == '.')) return std::nullopt;

  std::vector<Span> out;
  out.reserve(old_spans.size() + 1);
  const Span mine{std::string(table), at, after, new_values};
  if (!replaced) {
    out = old_spans;
    out.push_back(mine);
    return out;
  }
  const std::int64_t shift =
      static_cast<std::int64_t>(new_size) - static_cast<std::int64_t>(replaced->end - replaced->begin);
  for (const auto& s : old_spans) {
    if (&s == replaced) {
      out.push_back(mine);
    } else if (s.begin > replaced->begin) {
      out.push_back({s.name, static_cast<std::uint64_t>(static_cast<std::int64_t>(s.begin) + shift),
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(s.end) + shift), s.values});
    } else {
      out.push_back(s);
    }
  }
  return out;
}

std::string_view text_of(const std::string& text, const Span& s) {
  if (s.begin > s.end || s.end > text.size()) return std::string_view();
  return std::string_view(text).substr(static_cast<std::size_t>(s.begin), static_cast<std::size_t>(s.end - s.begin));
}

// The text of the first assignment of this name, or the empty text.
std::string_view span_text(const std::string& text, const std::vector<Span>& spans, std::string_view name) {
  for (const auto& s : spans)
    if (s.name == name) return text_of(text, s);
  return std::string_view();
}

// Runs a task on a thread of its own (or at once when no thread can be had)
// and waits for it when destroyed.
class Worker {
 public:
  explicit Worker(std::function<void()> task) : task_(std::move(task)) {
    try {
      thread_ = std::thread([this] { task_(); });
    } catch (const std::system_error&) {
      task_();
    }
  }
  ~Worker() { wait(); }
  // Returns once the task has run.
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

 private:
  std::function<void()> task_;
  std::thread thread_;
};

// The text check of a trimmed text on a thread of its own (or at once when
// no thread can be had); refusal() waits for its answer.
class PendingCheck {
 public:
  PendingCheck(std::string_view text, std::string_view table) : text_(text), table_(table) {}
  PendingCheck(const PendingCheck&) = delete;
  PendingCheck& operator=(const PendingCheck&) = delete;

  // The refusal, or nothing and the values the text holds.
  const std::optional<std::string>& refusal(std::uint64_t& values) {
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
  std::optional<std::string> refusal_;
  std::uint64_t values_ = 0;
  std::exception_ptr error_;
  // Declared last: started after the fields above exist.
  Worker worker_{[this] { run(); }};
};

// A value worked out on a thread of its own (or at once when no thread can be
// had); get() waits for it. What make reads must stay as it is until then.
template <typename T>
class Pending {
 public:
  explicit Pending(std::function<T()> make) : make_(std::move(make)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  const T& get() {
    worker_.wait();
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 private:
  void run() {
    try {
      value_.emplace(make_());
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  const std::function<T()> make_;
  std::optional<T> value_;
  std::exception_ptr error_;
  // Declared last: started after the fields above exist.
  Worker worker_{[this] { run(); }};
};

// The parse of the new file's bytes, made on a worker thread while the backup
// and the temporary file are written. The read-back compares the bytes on disk
// with these bytes; when they are equal, this is exactly the parse the reader
// would make of them. Only the places of the assignments are kept; the value
// trees (this one's, and the old file's handed in) are freed by the workers
// so that freeing them does not hold up the call.
class BackgroundParse {
 public:
  // With `known` places the text is not read again.
  BackgroundParse(const std::string& text, std::optional<ParsedFile> old_tree, std::optional<std::vector<Span>> known)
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
      ParseOutcome parsed = parse_saved_variables_keeping(text_, std::string_view());  // places only
      if (parsed.file) spans_ = spans_of(*parsed.file);
      tree = std::move(parsed.file);
    } catch (...) {
      error_ = std::current_exception();
    }
    ready_.store(true);
    ready_.notify_all();
    // tree is freed here, after the answer is out.
  }

  const std::string& text_;
  std::optional<ParsedFile> old_tree_;
  std::optional<std::vector<Span>> spans_;
  std::exception_ptr error_;
  std::atomic<bool> ready_{false};
  // Declared last: started after the fields above exist, joined before they go.
  Worker free_old_;
  Worker parse_;
};

// The old bytes written, synced and read back in a file with no name yet
// (IFileSystem::write_unnamed) on the backup root's file system: the backup
// copy is this file given its name once the new file passed its checks.
// Nothing under the root has a new name before, and a stop leaves nothing.
// Nothing where no such file can be had (the copy is then written as a named
// file).
FileHandle write_ahead_copy(const IFileSystem& fs, const std::string& backup_root, std::string_view text) {
  std::string dir = backup_root;
  while (!dir.empty() && dir != "/" && dir != "." && !fs.is_dir(dir)) dir = parent_folder(dir);
  FileHandle file;
  bool same = false;
  if (dir.empty() || !fs.write_unnamed(dir, text.data(), text.size(), file, same) || !same) file.reset();
  return file;
}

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
  Worker worker_{[this] { run(); }};
};

}  // namespace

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
  BackupInMaking(SavedVarsWriter& writer, const SavedVarsFile& file, std::string_view old_text, AheadCopy* ahead,
                 Gate gate)
      : writer_(writer), file_(file), old_text_(old_text), ahead_copy_(ahead), gate_(std::move(gate)) {}
  BackupInMaking(const BackupInMaking&) = delete;
  BackupInMaking& operator=(const BackupInMaking&) = delete;
  ~BackupInMaking() {
    wait();
    if (!making_.empty()) writer_.fs_.remove_all(making_);
  }

  // Step 10 once the copy is made: status ok with the folder, or the gate's
  // refusal, or the failure.
  WriteResult finish(std::string& folder) {
    wait();
    if (error_) std::rethrow_exception(error_);
    if (refusal_) return *refusal_;
    if (!shown_) return result(WriteStatus::backup_failed, made_ ? kNoBackup : failure_);
    folder = folder_;
    return result(WriteStatus::ok, std::string());
  }

 private:
  static constexpr const char* kNoBackup = "the backup could not be made; nothing was changed";

  void wait() { worker_.wait(); }

  void make() {
    try {
      if (ahead_copy_)
        ahead_ = ahead_copy_->take();
      else
        write_ahead();
      refusal_ = gate_();
      if (!refusal_) {
        make_copy();
        show();
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  // The old bytes written ahead (write_ahead_copy) on this thread, where
  // the call did not start that already.
  void write_ahead() { ahead_ = write_ahead_copy(writer_.fs_, writer_.backup_root_, old_text_); }

  // The copy under its name: the bytes written ahead given that name, or
  // written there now; either way synced and read back the same.
  bool write_copy() {
    const IFileSystem& fs = writer_.fs_;
    if (ahead_ && fs.link_unnamed(ahead_, copy_)) return true;
    bool same = false;
    return fs.write(copy_, old_text_.data(), old_text_.size()) && fs.read_equals(copy_, old_text_, same) && same;
  }

  // The whole copy shown under its name (invariant 2), or removed.
  void show() {
    shown_ = made_ && show_made_folder(writer_.fs_, making_, {copy_}, folder_);
    if (!shown_ && !making_.empty()) writer_.fs_.remove_all(making_);
    making_.clear();
    lock_.reset();
  }

  void make_copy() {
    const IFileSystem& fs = writer_.fs_;
    const std::string stamp = writer_.clock_.now();
    const std::string name = next_stamped_folder_name(writer_.list_backups(), kBackupPrefix, stamp);
    folder_ = join_path(writer_.backup_root_, name);
    failure_ = kNoBackup;
    // A folder the listing would not find could never be restored from.
    if (!parse_stamped_folder_name(name, kBackupPrefix)) return;
    if (fs.exists(folder_)) {
      failure_ = "the backup folder name is already taken; nothing was changed";
      return;
    }
    // Held while the folder is unfinished, so the start-up sweep leaves it.
    make_dirs_durable(fs, writer_.backup_root_);
    lock_.emplace(writer_.backup_root_, true);
    making_ = making_folder_name(folder_);
    fs.remove_all(making_);  // left by an earlier run that stopped halfway
    copy_ = backup_file_in(making_, file_);
    made_ = fs.make_dirs(parent_of(copy_)) && write_copy();
  }

  SavedVarsWriter& writer_;
  const SavedVarsFile& file_;
  const std::string_view old_text_;
  AheadCopy* const ahead_copy_;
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
  Worker worker_{[this] { make(); }};
};

struct SavedVarsWriter::Source {
  enum class Kind { Value, Text, Edit };
  Kind kind = Kind::Value;
  const Value* value = nullptr;
  std::optional<std::string_view> key;  // value source only
  std::string_view text;
  const EditFn* edit = nullptr;
};

SavedVarsWriter::SavedVarsWriter(const IFileSystem& fs, const IWowProcess& wow, const IClock& clock,
                                 std::string backup_root, int keep)
    : fs_(fs), wow_(wow), clock_(clock), backup_root_(std::move(backup_root)), keep_(keep) {}

WriteResult SavedVarsWriter::write_table(const SavedVarsFile& file, std::string_view table, const Value& value) {
  if (!is_identifier(table)) return result(WriteStatus::table_not_allowed, "not a table name", false);
  Source s;
  s.kind = Source::Kind::Value;
  s.value = &value;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::write_table_setting_key(const SavedVarsFile& file, std::string_view table,
                                                     std::string_view key, const Value& value) {
  if (!is_identifier(table)) return result(WriteStatus::table_not_allowed, "not a table name", false);
  if (key.empty() || !value.is_table() || !value.as_table().find(key))
    return result(WriteStatus::bad_value, "the value does not hold the key to set");
  Source s;
  s.kind = Source::Kind::Value;
  s.value = &value;
  s.key = key;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::edit_table(const SavedVarsFile& file, std::string_view table, const EditFn& edit) {
  if (!is_identifier(table) || !edit) return result(WriteStatus::table_not_allowed, "not a table name", false);
  Source s;
  s.kind = Source::Kind::Edit;
  s.edit = &edit;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::replace_table(const SavedVarsFile& file, std::string_view table, const Value& value) {
  if (!is_identifier(table)) return result(WriteStatus::table_not_allowed, "not a table name", false);
  const std::string text = serialize_assignment(table, value);
  Source s;
  s.kind = Source::Kind::Text;
  s.text = text;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::write_table_text(const SavedVarsFile& file, std::string_view table,
                                              std::string_view text) {
  Source s;
  s.kind = Source::Kind::Text;
  s.text = text;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::restore_table(const SavedVarsFile& file, std::string_view table,
                                           const std::string& copy_path) {
  const SavedVarsReader reader(&fs_);
  const ReadResult copy = reader.read(copy_path);
  if (copy.status != ReadStatus::ok)
    return result(WriteStatus::bad_value, "the backup file cannot be used: " + copy.message, false);
  const std::string text = copy.table_text(table);
  if (!copy.table(table) || text.empty())
    return result(WriteStatus::bad_value, "the backup has no " + std::string(table), false);

  std::string keep_name;
  if (!backup_root_.empty()) {
    const std::string root_slash = join_path(backup_root_, "");
    if (copy_path.size() > root_slash.size() && copy_path.compare(0, root_slash.size(), root_slash) == 0) {
      std::string rest = copy_path.substr(root_slash.size());
      keep_name = rest.substr(0, rest.find('/'));
    }
  }
  Source s;
  s.kind = Source::Kind::Text;
  s.text = text;
  return transaction(file, table, s, keep_name);
}

std::vector<std::string> SavedVarsWriter::list_backups() const {
  return list_stamped_folders(fs_, backup_root_, kBackupPrefix);
}

void SavedVarsWriter::prune_backups(const std::string& keep_name) {
  const FileLock backups_lock(backup_root_, true);
  std::vector<std::string> names;
  for (auto& n : list_backups()) {
    if (!keep_name.empty() && n == keep_name) continue;
    bool protected_first = false;
    for (const auto& [path, first] : first_backups_)
      if (first == n) protected_first = true;
    if (!protected_first) names.push_back(std::move(n));
  }
  const std::size_t k = keep_ > 0 ? static_cast<std::size_t>(keep_) : 0;
  for (std::size_t i = 0; i + k < names.size(); ++i) remove_stamped_folder(fs_, backup_root_, names[i]);
}

std::string SavedVarsWriter::backup_file_in(const std::string& folder, const SavedVarsFile& file) {
  return join_path(folder, flavor_dir_name(file.flavor), file.relative_path());
}

bool SavedVarsWriter::put_back(const std::string& path, const std::optional<std::string>& old_text,
                               std::string& error) const {
  if (old_text) {
    // Made afresh (a leftover, a link included, is removed first, never
    // followed), with the mode of the file it replaces.
    const std::string tmp = path + ".qv-restore";
    fs_.remove(tmp);
    if (!fs_.create_new(tmp) || !fs_.write(tmp, old_text->data(), old_text->size()) || !fs_.copy_mode(path, tmp)) {
      fs_.remove(tmp);
      error = "the old file could not be written back";
      return false;
    }
    if (!fs_.rename(tmp, path)) {
      fs_.remove(tmp);
      error = "the old file could not be moved back";
      return false;
    }
    fs_.sync_dir(parent_folder(path));
    bool same = false;
    if (!fs_.read_equals(path, *old_text, same) || !same) {
      error = "the old file did not read back the same";
      return false;
    }
    return true;
  }
  if (fs_.exists(path) && !fs_.remove(path)) {
    error = "the new file could not be removed";
    return false;
  }
  fs_.sync_dir(parent_folder(path));
  return !fs_.exists(path);
}

// One call of transaction: what it holds from step to step, each step (or
// group of steps) a method. The members are declared in the order the steps
// make them, so they go in the reverse order: the checks and the copies that
// run on threads of their own before the text they read, the folder lock last.
class SavedVarsWriter::Transaction {
 public:
  Transaction(SavedVarsWriter& writer, const SavedVarsFile& file, std::string_view table, const Source& source)
      : w_(writer), file_(file), table_(table), table_name_(table), source_(source), reader_(&writer.fs_) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // A temporary file begun while the merged text was made, and not handed
  // on to step 11, goes with the call.
  ~Transaction() {
    if (!parts_begun_) return;
    parts_sync_.reset();
    parts_.reset();
    fs().remove(temp_);
  }

  WriteResult run(const std::string& keep_name);

 private:
  using Step = std::optional<WriteResult>;  // an outcome ends the call

  const IFileSystem& fs() const { return w_.fs_; }
  Step check_request();
  Step read_current();
  Step merge_value();
  Step apply_edit();
  void assemble_content();
  Step back_up();
  Step write_temporary();
  Step swap_in();
  Step verify();
  std::optional<WriteResult> whole_file_refusal();
  void begin_parts();
  void write_settled(std::size_t assignment_begin, std::string_view final_text);
  bool write_new_file();
  void start_trace();
  Lua51Fit game_load();
  WriteResult fail(WriteStatus status, std::string message, bool untouched = true);
  std::optional<std::string> take_old_text();

  SavedVarsWriter& w_;
  const SavedVarsFile& file_;
  const std::string_view table_;
  const std::string table_name_;
  const Source& source_;
  std::string new_text_;
  std::uint64_t new_values_ = 0;  // values counted in new_text_
  std::string live_path_;
  std::string path_;  // the file written: the live file, or the file it links to
  std::string game_;
  std::optional<FileLock> folder_lock_;
  const SavedVarsReader reader_;
  WrittenEntries written_;
  bool merging_ = false;
  ReadResult old_;
  // What the game's Lua makes of the old file, followed on a thread of its
  // own (declared after old_: gone, its thread joined, before the text it
  // follows).
  std::optional<Lua51Trace> old_trace_;
  // The old bytes' backup copy, written ahead from the moment they are read
  // (declared after old_ too).
  std::optional<AheadCopy> ahead_copy_;
  bool have_old_ = false;
  const Assignment* old_assignment_ = nullptr;
  std::string content_;
  std::optional<PendingCheck> pending_check_;
  bool merged_written_ = false;
  std::size_t new_at_ = 0;
  std::size_t new_size_ = 0;
  std::string_view new_view_;  // the new assignment's text, in content_
  WriteResult r_;
  std::string temp_;
  // A large merged file is written to temp_ while it is made, as far as its
  // text is final (begin_parts): parts_head_ and then the first parts_body_
  // bytes of the written entries; the rest at step 11, where the front
  // written is checked to be the new file's (kept_front_).
  FileHandle parts_;
  bool parts_begun_ = false;  // temp_ was made by begin_parts
  std::string parts_head_;
  std::size_t parts_body_ = 0;
  std::size_t parts_seen_ = 0;                             // written entries looked at
  std::size_t parts_stop_ = static_cast<std::size_t>(-1);  // where the first built entry goes
  std::size_t kept_front_ = 0;
  // The parts are synced now and then on a thread of their own, so that
  // little is left for the sync at step 11 (declared after parts_: joined
  // before it goes).
  std::size_t parts_synced_ = 0;
  std::atomic<bool> parts_syncing_{false};
  bool parts_sync_failed_ = false;  // read once parts_sync_ is joined
  std::optional<Worker> parts_sync_;
  std::vector<Span> old_spans_;
  const Span* replaced_ = nullptr;
  // Whether the game's Lua loads the new file, worked out beside the other
  // checks of the new file.
  std::optional<Pending<Lua51Fit>> game_load_;
  std::optional<BackgroundParse> content_parse_;
  FileHandle old_file_;  // the replaced file, open until its space is given back
  std::optional<Worker> release_old_;
  // Declared last: its thread reads the fields above, and is joined before they go.
  std::optional<BackupInMaking> backup_;
};

WriteResult SavedVarsWriter::transaction(const SavedVarsFile& file, std::string_view table, const Source& source,
                                         const std::string& keep_name) {
  Transaction t(*this, file, table, source);
  return t.run(keep_name);
}

WriteResult SavedVarsWriter::Transaction::run(const std::string& keep_name) {
  if (Step s = check_request()) return *s;    // 1-3
  if (Step s = read_current()) return *s;     // 4-6
  if (Step s = merge_value()) return *s;      // 7
  if (Step s = apply_edit()) return *s;       // 8
  assemble_content();                         // 9
  if (Step s = back_up()) return *s;          // 10
  if (Step s = write_temporary()) return *s;  // 11-13
  if (Step s = swap_in()) return *s;          // 14
  if (Step s = verify()) return *s;           // 15-16
  w_.prune_backups(keep_name);                // 17
  return fail(WriteStatus::ok, "written", false);
}

// 1-3: whose file, which table, and a new text that is plain data.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::check_request() {
  if (!file_.valid()) return result(WriteStatus::not_our_file, "not a Dovrane Suite or Thandrel SavedVariables file");
  if (!table_allowed(file_, table_))
    return result(WriteStatus::table_not_allowed,
                  table_name_ + " is not a table of " + file_.file_name() + " at this level");
  if (source_.kind != Source::Kind::Edit) {
    new_text_ =
        source_.kind == Source::Kind::Value ? serialize_assignment(table_, *source_.value) : std::string(source_.text);
    if (auto refusal = check_text(new_text_, table_, new_values_)) return result(WriteStatus::bad_value, *refusal);
  }
  return std::nullopt;
}

// 4-6: the folder, the game, the current file. A saved file that is a link
// is replaced at the file it points to, so it stays a link.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::read_current() {
  live_path_ = file_.path();
  path_ = fs().write_target(live_path_);
  game_ = file_.wow_root();
  if (!fs().is_dir(parent_of(live_path_)))
    return result(WriteStatus::not_our_file, "the SavedVariables folder does not exist");
  // One write at a time into this folder, across processes: the lock keeps a
  // second writer's read-change-write from losing this one's, and tells the
  // start-up sweep that the temporary files here are still in use.
  folder_lock_.emplace(parent_of(path_), true);
  if (w_.wow_.running(game_))
    return result(WriteStatus::wow_running, "World of Warcraft is running; nothing was changed");
  // Only a merge or an edit looks at the table's present value; the other
  // assignments are needed for their places alone.
  const bool needs_value = source_.kind != Source::Kind::Text;
  // A table value merges into the old table: only the old entries it names
  // are built; the others are written out as they are read.
  merging_ = source_.kind == Source::Kind::Value && source_.value->is_table();
  if (merging_) {
    const Table& incoming = source_.value->as_table();
    written_.build = [&incoming](const Value& key) { return incoming.find_key(key) != nullptr; };
  }
  old_ = reader_.read_unparsed(path_);
  // What the game's Lua makes of the old file, worked out while it is parsed,
  // and its backup copy written ahead meanwhile (not for an edit, which may
  // find nothing to change).
  if (old_.status == ReadStatus::ok) {
    start_trace();
    if (!w_.backup_root_.empty() && source_.kind != Source::Kind::Edit)
      ahead_copy_.emplace(fs(), w_.backup_root_, old_.text);
  }
  // The new file is made in place of the written entries (merged_content).
  // Its memory is mapped in on a thread of its own while the parse fills it
  // from the front (mapping in leaves what is written as it is).
  std::optional<Worker> map_in;
  if (merging_ && old_.status == ReadStatus::ok) {
    written_.text.reserve(old_.text.size() + old_.text.size() / 4 + 65536);
    map_in.emplace([p = written_.text.data(), n = old_.text.size()] { map_in_for_filling(p, n); });
    if (old_.text.size() >= kPartsFrom) begin_parts();
  }
  reader_.parse_read(old_, needs_value ? table_ : std::string_view(), merging_ ? &written_ : nullptr);
  map_in.reset();
  if (old_.status != ReadStatus::ok && old_.status != ReadStatus::missing)
    return result(WriteStatus::file_not_readable, "the current file was left alone: " + old_.message);
  have_old_ = old_.status == ReadStatus::ok;
  old_assignment_ = have_old_ ? old_.parsed->find(table_) : nullptr;
  return std::nullopt;
}

// 7: a value merges into the table already there. A merged text made in
// place is checked on a thread of its own while the temporary file is written
// (the new file is in content_ by then); the backup waits for the answer
// (whole_file_refusal), and a refusal removes the temporary file and wins
// over any outcome met meanwhile.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::merge_value() {
  if (source_.kind == Source::Kind::Value && old_assignment_ && written_.done) {
    merged_written_ = merged_content(written_, old_.text, static_cast<std::size_t>(old_assignment_->begin),
                                     static_cast<std::size_t>(old_assignment_->end), table_, *source_.value,
                                     source_.key, new_at_, new_size_, kept_front_);
    if (!merged_written_) {
      written_ = WrittenEntries();
      // An old entry the merge would change was not built: build the table.
      // The file is read again, and its copy made of what is read then.
      ahead_copy_.reset();
      old_trace_.reset();
      old_ = reader_.read_keeping(path_, table_);
      if (old_.status != ReadStatus::ok)
        return result(WriteStatus::file_not_readable, "the current file was left alone: " + old_.message);
      start_trace();
      old_assignment_ = old_.parsed->find(table_);
    }
  }
  if (merged_written_) {
    content_ = std::move(written_.text);
    // Serialized text ends with its value's "}": there is nothing to trim.
    pending_check_.emplace(std::string_view(content_).substr(new_at_, new_size_), table_);
  } else if (source_.kind == Source::Kind::Value && old_assignment_) {
    Value merged = merge(old_assignment_->value, *source_.value);
    if (source_.key && merged.is_table() && source_.value->is_table()) {
      if (const Value* entry = source_.value->as_table().find(*source_.key)) {
        Table t = merged.as_table();
        t.set(Value(*source_.key), *entry);
        merged = table_value(std::move(t));
      }
    }
    new_text_ = serialize_assignment(table_, merged);
    if (auto refusal = check_text(new_text_, table_, new_values_)) return result(WriteStatus::bad_value, *refusal);
  }
  return std::nullopt;
}

// 8: an edit sees the table's present value.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::apply_edit() {
  if (source_.kind != Source::Kind::Edit) return std::nullopt;
  if (!old_assignment_) return result(WriteStatus::ok, "nothing to change: the file has no " + table_name_);
  std::optional<Value> edited = (*source_.edit)(old_assignment_->value);
  if (!edited) return result(WriteStatus::ok, "nothing to change");
  if (!edited->is_table()) return result(WriteStatus::bad_value, "the edit did not give a table");
  new_text_ = serialize_assignment(table_, *edited);
  if (auto refusal = check_text(new_text_, table_, new_values_)) return result(WriteStatus::bad_value, *refusal);
  return std::nullopt;
}

// 9: the new file: only the table's bytes change.
void SavedVarsWriter::Transaction::assemble_content() {
  if (merged_written_) {
    // Made in merge_value.
  } else if (old_assignment_) {
    const std::size_t begin = static_cast<std::size_t>(old_assignment_->begin);
    const std::size_t end = static_cast<std::size_t>(old_assignment_->end);
    content_.reserve(old_.text.size() - (end - begin) + new_text_.size());
    map_in_for_filling(content_.data(), content_.capacity());
    content_.append(old_.text, 0, begin);
    new_at_ = content_.size();
    new_size_ = new_text_.size();
    content_ += new_text_;
    content_.append(old_.text, end, std::string::npos);
  } else if (have_old_) {
    content_.reserve(old_.text.size() + new_text_.size() + 2);
    map_in_for_filling(content_.data(), content_.capacity());
    content_ = old_.text;
    if (!content_.empty() && content_.back() != '\n') content_ += '\n';
    new_at_ = content_.size();
    new_size_ = new_text_.size();
    content_ += new_text_;
    content_ += '\n';
  } else {
    new_size_ = new_text_.size();
    content_ = new_text_ + "\n";
  }
  new_view_ = std::string_view(content_).substr(new_at_, new_size_);
}

// The new file as a whole: its bytes and the values of all its assignments
// must stay within what the reader reads back, and a merged text made in
// place waits here for its check. Asked before any backup is made, so that a
// refused write makes none.
std::optional<WriteResult> SavedVarsWriter::Transaction::whole_file_refusal() {
  if (pending_check_) {
    if (const std::optional<std::string>& refusal = pending_check_->refusal(new_values_))
      return result(WriteStatus::bad_value, *refusal);
  }
  const std::uint64_t size = content_.size();
  const std::uint64_t max_bytes = reader_.max_bytes;
  if (size > max_bytes)
    return result(WriteStatus::bad_value, "the new file would be too big to read back: " + std::to_string(size) +
                                              " bytes, " + std::to_string(size - max_bytes) + " more than the " +
                                              std::to_string(max_bytes) +
                                              " a saved file may have; nothing was changed");
  std::uint64_t values = new_values_;
  for (const auto& s : old_spans_)
    if (&s != replaced_) values += s.values;
  const std::uint64_t max_values = reader_.limits.max_values;
  if (values > max_values)
    return result(WriteStatus::bad_value,
                  "the new file would hold too many values to read back: " + std::to_string(values) + " values, " +
                      std::to_string(values - max_values) + " more than the " + std::to_string(max_values) +
                      " a saved file may hold; nothing was changed");
  // What the game's Lua can load: a file it loads now must stay so (one it
  // refuses already is not made worse by a write).
  if (const Lua51Fit& load = game_load_->get(); !load.ok)
    return result(WriteStatus::bad_value,
                  "the game could not load the new file: " + load.problem + "; nothing was changed");
  return std::nullopt;
}

// A large merged file takes the disk a while: its temporary file is begun
// before the parse, and the merged text is written to it as far as it is
// final while the rest is still being made (write_settled), so that most of
// it is on the disk by step 11. Where the file system offers no such file,
// step 11 writes the file whole.
void SavedVarsWriter::Transaction::begin_parts() {
  temp_ = path_ + ".qv-new";
  if (!fs().start_parts(temp_, parts_)) return;
  parts_begun_ = true;
  written_.settled = [this](std::size_t begin, std::string_view text) { write_settled(begin, text); };
}

// The new file's front as the parse tells it final: its head (merged_head,
// as merged_content begins it), then the written entries up to the first one
// built (the merge puts the entries it makes in their places). A failed write
// drops the parts: step 11 then writes the file whole.
void SavedVarsWriter::Transaction::write_settled(std::size_t assignment_begin, std::string_view final_text) {
  if (!parts_) return;
  for (; parts_seen_ < written_.entries.size(); ++parts_seen_) {
    const WrittenEntries::Entry& e = written_.entries[parts_seen_];
    if (e.built) parts_stop_ = std::min(parts_stop_, e.begin);
  }
  bool ok = true;
  if (parts_head_.empty()) {
    parts_head_ = merged_head(old_.text, assignment_begin, table_, false);
    ok = fs().write_part(parts_, parts_head_.data(), parts_head_.size());
  }
  const std::size_t end = std::min(final_text.size(), parts_stop_);
  if (ok && end > parts_body_) {
    ok = fs().write_part(parts_, final_text.data() + parts_body_, end - parts_body_);
    parts_body_ = end;
  }
  if (ok && parts_body_ - parts_synced_ >= kPartsSyncStep && !parts_syncing_.load()) {
    parts_sync_.reset();  // its sync is over
    parts_syncing_.store(true);
    parts_synced_ = parts_body_;
    parts_sync_.emplace([this] {
      if (!fs().sync_parts(parts_)) parts_sync_failed_ = true;
      parts_syncing_.store(false);
    });
  }
  if (!ok) {
    parts_sync_.reset();
    parts_.reset();
  }
}

// Step 11's writing: the temporary file made afresh (a leftover, a link
// included, is removed first and never followed) and written whole, or the
// one begun while the merged text was made finished, when what it holds is
// the new file's front.
bool SavedVarsWriter::Transaction::write_new_file() {
  if (parts_begun_) {
    parts_sync_.reset();
    parts_begun_ = false;  // from here on removed as any temporary file
    const std::size_t done = parts_head_.empty() ? 0 : parts_head_.size() + parts_body_;
    // A failed sync is told once: the file is written again.
    if (parts_ && !parts_sync_failed_ && merged_written_ && done <= kept_front_ &&
        content_.compare(0, parts_head_.size(), parts_head_) == 0)
      return fs().write_part(parts_, content_.data() + done, content_.size() - done) &&
             (fault_planted(PlantedFault::WriterLeavesParts) ? (parts_.reset(), true) : fs().finish_parts(parts_));
    parts_.reset();
  }
  fs().remove(temp_);
  return fs().create_new(temp_) && fs().write(temp_, content_.data(), content_.size());
}

void SavedVarsWriter::Transaction::start_trace() { old_trace_.emplace(old_.text, table_, true); }

// How the game's Lua takes the new file, where it took the old one: only the
// new assignment is followed where the old file's trace tells the rest.
Lua51Fit SavedVarsWriter::Transaction::game_load() {
  if (!have_old_) return lua51_fit(content_);
  Lua51Change change;
  change.begin = replaced_ ? static_cast<std::size_t>(replaced_->begin) : old_.text.size();
  change.end = replaced_ ? static_cast<std::size_t>(replaced_->end) : old_.text.size();
  change.at = new_at_;
  change.size = new_size_;
  return lua51_fit_after_write(*old_trace_, old_.text, content_, change);
}

WriteResult SavedVarsWriter::Transaction::fail(WriteStatus status, std::string message, bool untouched) {
  r_.status = status;
  r_.message = std::move(message);
  r_.untouched = untouched;
  return r_;
}

// 10: a backup of the current file, complete before the live file is
// touched: made on a thread of its own (BackupInMaking) while the temporary
// file is written, once the new file as a whole passed its checks.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::back_up() {
  r_.untouched = true;
  temp_ = path_ + ".qv-new";

  // From here on only the old assignments' places are needed, not their values.
  if (have_old_) old_spans_ = spans_of(*old_.parsed);
  if (old_assignment_) {
    for (const auto& s : old_spans_)
      if (s.begin == old_assignment_->begin) replaced_ = &s;
  }
  old_assignment_ = nullptr;
  game_load_.emplace([this] { return game_load(); });

  if (have_old_ && !w_.backup_root_.empty()) {
    backup_.emplace(w_, file_, old_.text, ahead_copy_ ? &*ahead_copy_ : nullptr,
                    [this] { return whole_file_refusal(); });
    return std::nullopt;
  }
  if (std::optional<WriteResult> refusal = whole_file_refusal()) return *refusal;
  if (have_old_) return result(WriteStatus::backup_failed, "no backup folder is set; nothing was changed");
  return std::nullopt;
}

// 11-13: temporary file, then the backup shown, then the game and the live
// file checked again. The temporary file (write_new_file) gets the live
// file's mode and owner. What the backup's thread met (a refusal of the new
// file, a failed backup) comes first: it belongs to the steps before.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::write_temporary() {
  const bool written = write_new_file() && (!have_old_ || fs().copy_mode(path_, temp_));
  // Looked for while the backup may still be in the making; a game that
  // starts after this look is met by the one after the swap.
  const bool game_running = written && w_.wow_.running(game_);
  if (backup_) {
    std::string folder;
    if (WriteResult made = backup_->finish(folder); made.status != WriteStatus::ok) {
      fs().remove(temp_);
      return made;
    }
    r_.backup = folder;
    w_.first_backups_.emplace(live_path_, last_component(folder));
  }
  if (!written) {
    fs().remove(temp_);
    return fail(WriteStatus::write_failed, "the new file could not be written; the old file is untouched");
  }
  if (game_running) {
    fs().remove(temp_);
    return fail(WriteStatus::wow_started,
                "World of Warcraft started; the new file was dropped and the old file is untouched");
  }
  bool unchanged;
  if (have_old_) {
    std::optional<FileStat> now = fs().stat(path_);
    unchanged = now && now->size == old_.stat.size && now->mtime == old_.stat.mtime;
  } else {
    unchanged = !fs().exists(path_);
  }
  if (!unchanged) {
    fs().remove(temp_);
    return fail(WriteStatus::file_changed, "the file changed while the new one was being made; it was left as it is");
  }
  return std::nullopt;
}

// 14: the swap.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::swap_in() {
  content_parse_.emplace(content_, std::move(old_.parsed),
                         joined_spans(content_, old_spans_, replaced_, table_, new_values_, new_at_, new_size_));
  QV_CHECK(2, r_.backup.empty() || (fs().is_dir(r_.backup) && !fs().exists(making_folder_name(r_.backup))));
  if (!fs().rename_over(temp_, path_, old_file_)) {
    fs().remove(temp_);
    return fail(WriteStatus::swap_failed, "the new file could not be moved into place; the old file is untouched");
  }
  fs().sync_dir(parent_folder(path_));  // invariant 3: the swap survives a power cut
  // The space the old file held is given back on a thread of its own while
  // the new file is read back (for a large file that takes as long).
  if (old_file_) release_old_.emplace([this] { old_file_.reset(); });
  return std::nullopt;
}

std::optional<std::string> SavedVarsWriter::Transaction::take_old_text() {
  if (!have_old_) return std::nullopt;
  ahead_copy_.reset();          // its thread may still read the text,
  game_load_.reset();           // its thread may still read the trace,
  old_trace_.reset();           // and this one the text
  return std::move(old_.text);  // the last use of the old text
}

// 15-16: the swapped file must read back as meant, and the game must still
// be closed.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::verify() {
  std::string error;
  // The game is looked for again (after the swap) while the file is read back.
  bool game_running = false;
  Worker game_check([this, &game_running] { game_running = w_.wow_.running(game_); });
  bool right = reader_.reads_as(path_, content_);
  if (right) {
    // The bytes are the content: the reader's parse of them is the content's parse.
    const auto& spans = content_parse_->spans();
    right = spans && span_text(content_, *spans, table_) == new_view_;
    if (right) {
      for (const auto& a : old_spans_) {
        if (a.name == table_) continue;
        if (span_text(content_, *spans, a.name) != text_of(old_.text, a)) {
          right = false;
          break;
        }
      }
    }
  }
  game_check.wait();
  if (!right) {
    if (w_.put_back(path_, take_old_text(), error))
      return fail(WriteStatus::verify_failed, "the new file did not read back right; the old file was put back");
    return fail(WriteStatus::put_back_failed,
                "the new file did not read back right and the old one could not be put back (" + error +
                    "); the old file is in " + r_.backup,
                false);
  }
  if (game_running) {
    if (w_.put_back(path_, take_old_text(), error))
      return fail(WriteStatus::wow_started_put_back, "World of Warcraft started; the old file was put back");
    return fail(WriteStatus::put_back_failed,
                "World of Warcraft started and the old file could not be put back (" + error +
                    "); the old file is in " + r_.backup,
                false);
  }
  return std::nullopt;
}

}  // namespace qv
