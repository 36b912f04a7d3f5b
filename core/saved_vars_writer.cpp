// How a write stays safe when the process is killed at any moment: what is
// on disk after a crash at each step of SavedVarsWriter::transaction, and
// what makes the step. "Live file" is the saved-variables file the game reads.
//
//   steps 1-9   checks, the read of the live file (SavedVarsReader), the new
//               content in memory: nothing written; the live file as it was.
//               The folder's FileLock is held from step 4 on and goes with
//               the process.
//   step 10     backup: the old bytes into "sv-<stamp>.making/..." below the
//               backup root (IFileSystem::write, synced), read back, then
//               the folder renamed to "sv-<stamp>" (IFileSystem::rename),
//               under the backup root's FileLock. The copy is made on a
//               thread of its own while steps 6-9 work out the new text
//               (BackupInMaking); the rename waits for them, and a call that
//               ends before removes the ".making" folder. Killed before the rename:
//               an unfinished ".making" folder the listing never shows
//               (removed by the start-up sweep, qv_sweep_backup_leftovers,
//               or by the next backup that picks that name); the live file
//               untouched. After it: a whole backup; the live file untouched.
//   steps 11-13 the new bytes into "<file>.qv-new" (IFileSystem::create_new,
//               write, copy_mode), then the game and the live file checked
//               again. Killed here: a stray ".qv-new" beside the untouched
//               live file; qv_sweep_write_leftovers removes it once it can
//               take the folder's lock.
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

#include "core/saved_vars_writer.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/saved_vars_folders.h"
#include "core/saved_vars_reader.h"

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

// Trims the assignment text and checks that it is exactly one plain
// assignment of table; the refusal's message otherwise.
// The game's Lua reads at most this many tables nested in one assignment
// (one more and it refuses the whole file: "chunk has too many syntax levels").
constexpr int kGameMaxDepth = 197;

std::optional<std::string> check_trimmed(std::string_view text, std::string_view table, std::uint64_t& values) {
  ParseLimits limits;
  limits.max_depth = kGameMaxDepth;
  ParseOutcome parsed = parse_saved_variables_keeping(text, std::string_view(), limits);  // places only
  if (!parsed.file) {
    if (parsed.error->message == "tables are nested too deep")
      return "the new text nests tables deeper than the game can read (at most " + std::to_string(kGameMaxDepth) +
             " levels)";
    return "the new text is not plain SavedVariables: " + parsed.error->message;
  }
  const auto& a = parsed.file->assignments;
  if (a.size() != 1 || a[0].name != table || a[0].begin != 0 || a[0].end != text.size())
    return "the new text must be exactly one assignment of " + std::string(table);
  values = a[0].values;
  return std::nullopt;
}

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

// The new file when `table` = merge(the old table, value), with the setting
// key taken whole from value when given, is written over the old one: the
// old text before the table, the table as serialize_assignment writes it, the
// old text after it. Made in place of the old entries' written text (which
// `written.text` holds on the way in and the new file on the way out), so
// the entries the merge leaves alone are neither built nor copied again.
// Only the old entries whose key value holds were built
// (WrittenEntries::build); false, with nothing changed, when an entry that
// was not built would take part after all. `at` and `size` give the place of
// the table's new text.
bool merged_content(WrittenEntries& written, std::string_view old_text, std::size_t begin, std::size_t end,
                    std::string_view table, const Value& value, const std::optional<std::string_view>& key,
                    std::size_t& at, std::size_t& size) {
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
  std::string head(old_text.substr(0, begin));
  head.append(table);
  head += now.empty() ? " = {}" : " = {\n";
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
  written.entries.clear();
  return true;
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string last_component(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

}  // namespace

// The backup copy of step 10, made on a thread of its own while the calling
// thread works out the new text (parse, merge, check). It is made under the
// ".making" name that listings never show, and shown (renamed) only by
// finish(), so until then the call has changed nothing anyone can see; when
// the call ends before, the copy is removed. The calling thread makes no file
// step until it has waited for the copy, so every file step comes in the
// same order as in a call that makes the copy in its turn.
class SavedVarsWriter::BackupInMaking {
 public:
  // old_text must stay as it is until the copy is finished or dropped.
  BackupInMaking(SavedVarsWriter& writer, const SavedVarsFile& file, std::string_view old_text)
      : writer_(writer), file_(file), old_text_(old_text) {}
  BackupInMaking(const BackupInMaking&) = delete;
  BackupInMaking& operator=(const BackupInMaking&) = delete;
  ~BackupInMaking() {
    wait();
    if (!making_.empty()) writer_.fs.remove_all(making_);
  }

  // Step 10 once the copy is made: status ok with the folder, or the failure.
  WriteResult finish(std::string& folder) {
    wait();
    const bool shown = made_ && writer_.fs.rename(making_, folder_);
    if (!shown && !making_.empty()) writer_.fs.remove_all(making_);
    making_.clear();
    lock_.reset();
    if (!shown) return result(WriteStatus::backup_failed, made_ ? kNoBackup : failure_);
    folder = folder_;
    return result(WriteStatus::ok, std::string());
  }

 private:
  static constexpr const char* kNoBackup = "the backup could not be made; nothing was changed";

  void wait() { worker_.wait(); }

  void make() {
    const IFileSystem& fs = writer_.fs;
    const std::string stamp = writer_.clock.now();
    const std::string name = next_stamped_folder_name(writer_.list_backups(), kBackupPrefix, stamp);
    folder_ = join_path(writer_.backup_root, name);
    failure_ = kNoBackup;
    // A folder the listing would not find could never be restored from.
    if (!parse_stamped_folder_name(name, kBackupPrefix)) return;
    if (fs.exists(folder_)) {
      failure_ = "the backup folder name is already taken; nothing was changed";
      return;
    }
    // Held while the folder is unfinished, so the start-up sweep leaves it.
    fs.make_dirs(writer_.backup_root);
    lock_.emplace(writer_.backup_root, true);
    making_ = making_folder_name(folder_);
    fs.remove_all(making_);  // left by an earlier run that stopped halfway
    const std::string copy = backup_file_in(making_, file_);
    bool same = false;
    made_ = fs.make_dirs(parent_of(copy)) && fs.write(copy, old_text_.data(), old_text_.size()) &&
            fs.read_equals(copy, old_text_, same) && same;
  }

  SavedVarsWriter& writer_;
  const SavedVarsFile& file_;
  const std::string_view old_text_;
  std::string folder_;
  std::string making_;  // made (maybe in part) and not yet shown or removed
  std::string failure_;
  bool made_ = false;
  std::optional<FileLock> lock_;
  // Declared last: started after the fields above exist.
  Worker worker_{[this] { make(); }};
};

struct SavedVarsWriter::Source {
  enum class Kind { value, text, edit };
  Kind kind = Kind::value;
  const Value* value = nullptr;
  std::optional<std::string_view> key;  // value source only
  std::string_view text;
  const EditFn* edit = nullptr;
};

SavedVarsWriter::SavedVarsWriter(const IFileSystem& fs_, const IWowProcess& wow_, const IClock& clock_,
                                 std::string backup_root_, int keep_)
    : fs(fs_), wow(wow_), clock(clock_), backup_root(std::move(backup_root_)), keep(keep_) {}

WriteResult SavedVarsWriter::write_table(const SavedVarsFile& file, std::string_view table, const Value& value) {
  if (!is_identifier(table)) return result(WriteStatus::table_not_allowed, "not a table name", false);
  Source s;
  s.kind = Source::Kind::value;
  s.value = &value;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::write_table_setting_key(const SavedVarsFile& file, std::string_view table,
                                                     std::string_view key, const Value& value) {
  if (!is_identifier(table)) return result(WriteStatus::table_not_allowed, "not a table name", false);
  if (key.empty() || !value.is_table() || !value.as_table().find(key))
    return result(WriteStatus::bad_value, "the value does not hold the key to set");
  Source s;
  s.kind = Source::Kind::value;
  s.value = &value;
  s.key = key;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::edit_table(const SavedVarsFile& file, std::string_view table, const EditFn& edit) {
  if (!is_identifier(table) || !edit) return result(WriteStatus::table_not_allowed, "not a table name", false);
  Source s;
  s.kind = Source::Kind::edit;
  s.edit = &edit;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::replace_table(const SavedVarsFile& file, std::string_view table, const Value& value) {
  if (!is_identifier(table)) return result(WriteStatus::table_not_allowed, "not a table name", false);
  const std::string text = serialize_assignment(table, value);
  Source s;
  s.kind = Source::Kind::text;
  s.text = text;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::write_table_text(const SavedVarsFile& file, std::string_view table,
                                              std::string_view text) {
  Source s;
  s.kind = Source::Kind::text;
  s.text = text;
  return transaction(file, table, s, std::string());
}

WriteResult SavedVarsWriter::restore_table(const SavedVarsFile& file, std::string_view table,
                                           const std::string& copy_path) {
  const SavedVarsReader reader(&fs);
  const ReadResult copy = reader.read(copy_path);
  if (copy.status != ReadStatus::ok)
    return result(WriteStatus::bad_value, "the backup file cannot be used: " + copy.message, false);
  const std::string text = copy.table_text(table);
  if (!copy.table(table) || text.empty())
    return result(WriteStatus::bad_value, "the backup has no " + std::string(table), false);

  std::string keep_name;
  if (!backup_root.empty()) {
    const std::string root_slash = join_path(backup_root, "");
    if (copy_path.size() > root_slash.size() && copy_path.compare(0, root_slash.size(), root_slash) == 0) {
      std::string rest = copy_path.substr(root_slash.size());
      keep_name = rest.substr(0, rest.find('/'));
    }
  }
  Source s;
  s.kind = Source::Kind::text;
  s.text = text;
  return transaction(file, table, s, keep_name);
}

std::vector<std::string> SavedVarsWriter::list_backups() const {
  return list_stamped_folders(fs, backup_root, kBackupPrefix);
}

void SavedVarsWriter::prune_backups(const std::string& keep_name) {
  const FileLock backups_lock(backup_root, true);
  std::vector<std::string> names;
  for (auto& n : list_backups()) {
    if (!keep_name.empty() && n == keep_name) continue;
    bool protected_first = false;
    for (const auto& [path, first] : first_backups)
      if (first == n) protected_first = true;
    if (!protected_first) names.push_back(std::move(n));
  }
  const std::size_t k = keep > 0 ? static_cast<std::size_t>(keep) : 0;
  for (std::size_t i = 0; i + k < names.size(); ++i) remove_stamped_folder(fs, backup_root, names[i]);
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
    fs.remove(tmp);
    if (!fs.create_new(tmp) || !fs.write(tmp, old_text->data(), old_text->size()) || !fs.copy_mode(path, tmp)) {
      fs.remove(tmp);
      error = "the old file could not be written back";
      return false;
    }
    if (!fs.rename(tmp, path)) {
      fs.remove(tmp);
      error = "the old file could not be moved back";
      return false;
    }
    bool same = false;
    if (!fs.read_equals(path, *old_text, same) || !same) {
      error = "the old file did not read back the same";
      return false;
    }
    return true;
  }
  if (fs.exists(path) && !fs.remove(path)) {
    error = "the new file could not be removed";
    return false;
  }
  return !fs.exists(path);
}

WriteResult SavedVarsWriter::transaction(const SavedVarsFile& file, std::string_view table, const Source& source,
                                         const std::string& keep_name) {
  const std::string table_name(table);

  // 1-3: whose file, which table, and a new text that is plain data.
  if (!file.valid()) return result(WriteStatus::not_our_file, "not a Dovrane Suite or Thandrel SavedVariables file");
  if (!table_allowed(file, table))
    return result(WriteStatus::table_not_allowed,
                  table_name + " is not a table of " + file.file_name() + " at this level");
  std::string new_text;
  std::uint64_t new_values = 0;  // values counted in new_text
  if (source.kind != Source::Kind::edit) {
    new_text =
        source.kind == Source::Kind::value ? serialize_assignment(table, *source.value) : std::string(source.text);
    if (auto refusal = check_text(new_text, table, new_values)) return result(WriteStatus::bad_value, *refusal);
  }

  // 4-6: the folder, the game, the current file. A saved file that is a
  // link is replaced at the file it points to, so it stays a link.
  const std::string live_path = file.path();
  const std::string path = fs.write_target(live_path);
  const std::string game = file.wow_root();
  if (!fs.is_dir(parent_of(live_path)))
    return result(WriteStatus::not_our_file, "the SavedVariables folder does not exist");
  // One write at a time into this folder, across processes: the lock keeps a
  // second writer's read-change-write from losing this one's, and tells the
  // start-up sweep that the temporary files here are still in use.
  const FileLock folder_lock(parent_of(path), true);
  if (wow.running(game)) return result(WriteStatus::wow_running, "World of Warcraft is running; nothing was changed");
  const SavedVarsReader reader(&fs);
  // Only a merge or an edit looks at the table's present value; the other
  // assignments are needed for their places alone.
  const bool needs_value = source.kind != Source::Kind::text;
  // A table value merges into the old table: only the old entries it names
  // are built; the others are written out as they are read.
  WrittenEntries written;
  const bool merging = source.kind == Source::Kind::value && source.value->is_table();
  if (merging) {
    const Table& incoming = source.value->as_table();
    written.build = [&incoming](const Value& key) { return incoming.find_key(key) != nullptr; };
  }
  ReadResult old = reader.read_unparsed(path);
  // The new file is made in place of the written entries (merged_content).
  if (merging && old.status == ReadStatus::ok) {
    written.text.reserve(old.text.size() + old.text.size() / 4 + 65536);
    map_in_for_filling(written.text.data(), old.text.size());
  }
  // The backup copy (step 10) is made meanwhile when the text is plain;
  // nothing else touches the disk until it is done (an edit may change
  // nothing, so its backup waits for the edit).
  std::optional<BackupInMaking> early_backup;
  if (old.status == ReadStatus::ok && source.kind != Source::Kind::edit && !backup_root.empty())
    early_backup.emplace(*this, file, old.text);
  reader.parse_read(old, needs_value ? table : std::string_view(), merging ? &written : nullptr);
  if (old.status != ReadStatus::ok && old.status != ReadStatus::missing)
    return result(WriteStatus::file_not_readable, "the current file was left alone: " + old.message);
  const bool have_old = old.status == ReadStatus::ok;
  const Assignment* old_assignment = have_old ? old.parsed->find(table) : nullptr;

  // 7: a value merges into the table already there. A merged text made in
  // place is checked on a thread of its own while the backup is shown and the
  // temporary file written (the new file is in `content` by then); the swap
  // waits for the answer, and a refusal then undoes those two and wins over
  // any outcome met meanwhile.
  std::string content;
  std::optional<PendingCheck> pending_check;
  bool merged_written = false;
  std::size_t new_at = 0;
  std::size_t new_size = 0;
  if (source.kind == Source::Kind::value && old_assignment && written.done) {
    merged_written = merged_content(written, old.text, static_cast<std::size_t>(old_assignment->begin),
                                    static_cast<std::size_t>(old_assignment->end), table, *source.value, source.key,
                                    new_at, new_size);
    if (!merged_written) {
      written = WrittenEntries();
      // An old entry the merge would change was not built: build the table
      // (the backup is then made in its turn).
      early_backup.reset();
      old = reader.read_keeping(path, table);
      if (old.status != ReadStatus::ok)
        return result(WriteStatus::file_not_readable, "the current file was left alone: " + old.message);
      old_assignment = old.parsed->find(table);
    }
  }
  if (merged_written) {
    content = std::move(written.text);
    // Serialized text ends with its value's "}": there is nothing to trim.
    pending_check.emplace(std::string_view(content).substr(new_at, new_size), table);
  } else if (source.kind == Source::Kind::value && old_assignment) {
    Value merged = merge(old_assignment->value, *source.value);
    if (source.key && merged.is_table() && source.value->is_table()) {
      if (const Value* entry = source.value->as_table().find(*source.key)) {
        Table t = merged.as_table();
        t.set(Value(*source.key), *entry);
        merged = table_value(std::move(t));
      }
    }
    new_text = serialize_assignment(table, merged);
    if (auto refusal = check_text(new_text, table, new_values)) return result(WriteStatus::bad_value, *refusal);
  }

  // 8: an edit sees the table's present value.
  if (source.kind == Source::Kind::edit) {
    if (!old_assignment) return result(WriteStatus::ok, "nothing to change: the file has no " + table_name);
    std::optional<Value> edited = (*source.edit)(old_assignment->value);
    if (!edited) return result(WriteStatus::ok, "nothing to change");
    if (!edited->is_table()) return result(WriteStatus::bad_value, "the edit did not give a table");
    new_text = serialize_assignment(table, *edited);
    if (auto refusal = check_text(new_text, table, new_values)) return result(WriteStatus::bad_value, *refusal);
  }

  // 9: the new file: only the table's bytes change.
  if (merged_written) {
    // Made above.
  } else if (old_assignment) {
    const std::size_t begin = static_cast<std::size_t>(old_assignment->begin);
    const std::size_t end = static_cast<std::size_t>(old_assignment->end);
    content.reserve(old.text.size() - (end - begin) + new_text.size());
    map_in_for_filling(content.data(), content.capacity());
    content.append(old.text, 0, begin);
    new_at = content.size();
    new_size = new_text.size();
    content += new_text;
    content.append(old.text, end, std::string::npos);
  } else if (have_old) {
    content.reserve(old.text.size() + new_text.size() + 2);
    map_in_for_filling(content.data(), content.capacity());
    content = old.text;
    if (!content.empty() && content.back() != '\n') content += '\n';
    new_at = content.size();
    new_size = new_text.size();
    content += new_text;
    content += '\n';
  } else {
    new_size = new_text.size();
    content = new_text + "\n";
  }
  // The new assignment's text, in the new file.
  const std::string_view new_view = std::string_view(content).substr(new_at, new_size);

  WriteResult r;
  r.untouched = true;
  bool first_backup_added = false;
  const std::string temp = path + ".qv-new";
  // Any outcome before the swap, after the pending check's answer.
  auto checked = [&](WriteResult outcome) -> WriteResult {
    if (!pending_check) return outcome;
    const std::optional<std::string>& refusal = pending_check->refusal(new_values);
    if (!refusal) return outcome;
    fs.remove(temp);
    if (!r.backup.empty()) fs.remove_all(r.backup);
    if (first_backup_added) first_backups.erase(live_path);
    return result(WriteStatus::bad_value, *refusal);
  };

  if (have_old && backup_root.empty())
    return checked(result(WriteStatus::backup_failed, "no backup folder is set; nothing was changed"));

  // From here on only the old assignments' places are needed, not their values.
  std::vector<Span> old_spans;
  if (have_old) old_spans = spans_of(*old.parsed);
  const Span* replaced = nullptr;
  if (old_assignment) {
    for (const auto& s : old_spans)
      if (s.begin == old_assignment->begin) replaced = &s;
  }
  old_assignment = nullptr;

  // 10: a backup of the current file, complete before the live file is
  // touched (no backup root: refused above).
  if (have_old && early_backup) {
    std::string folder;
    if (WriteResult made = early_backup->finish(folder); made.status != WriteStatus::ok) return checked(made);
    r.backup = folder;
    first_backup_added = first_backups.emplace(live_path, last_component(folder)).second;
  } else if (have_old) {
    const std::string stamp = clock.now();
    const std::string name = next_stamped_folder_name(list_backups(), kBackupPrefix, stamp);
    const std::string folder = join_path(backup_root, name);
    const char* const kNoBackup = "the backup could not be made; nothing was changed";
    // A folder the listing would not find could never be restored from.
    if (!parse_stamped_folder_name(name, kBackupPrefix)) return result(WriteStatus::backup_failed, kNoBackup);
    if (fs.exists(folder))
      return result(WriteStatus::backup_failed, "the backup folder name is already taken; nothing was changed");
    // Held while the folder is unfinished, so the start-up sweep leaves it.
    fs.make_dirs(backup_root);
    const FileLock backups_lock(backup_root, true);
    const std::string making = making_folder_name(folder);
    fs.remove_all(making);  // left by an earlier run that stopped halfway
    const std::string copy = backup_file_in(making, file);
    bool same = false;
    bool made = fs.make_dirs(parent_of(copy)) && fs.write(copy, old.text.data(), old.text.size()) &&
                fs.read_equals(copy, old.text, same) && same;
    if (made) made = fs.rename(making, folder);
    if (!made) {
      fs.remove_all(making);
      return result(WriteStatus::backup_failed, kNoBackup);
    }
    r.backup = folder;
    first_backups.emplace(live_path, last_component(folder));
  }

  auto fail = [&r](WriteStatus status, std::string message, bool untouched = true) {
    r.status = status;
    r.message = std::move(message);
    r.untouched = untouched;
    return r;
  };
  // The outcomes of steps 11-13.
  auto fail_unswapped = [&](WriteStatus status, std::string message) {
    return checked(fail(status, std::move(message)));
  };

  // 11-14: temporary file, checks again, swap. The temporary file is made
  // afresh (a leftover, a link included, is removed first and never
  // followed) and gets the live file's mode and owner.
  fs.remove(temp);
  if (!fs.create_new(temp) || !fs.write(temp, content.data(), content.size()) ||
      (have_old && !fs.copy_mode(path, temp))) {
    fs.remove(temp);
    return fail_unswapped(WriteStatus::write_failed, "the new file could not be written; the old file is untouched");
  }
  if (wow.running(game)) {
    fs.remove(temp);
    return fail_unswapped(WriteStatus::wow_started,
                          "World of Warcraft started; the new file was dropped and the old file is untouched");
  }
  bool unchanged;
  if (have_old) {
    std::optional<FileStat> now = fs.stat(path);
    unchanged = now && now->size == old.stat.size && now->mtime == old.stat.mtime;
  } else {
    unchanged = !fs.exists(path);
  }
  if (!unchanged) {
    fs.remove(temp);
    return fail_unswapped(WriteStatus::file_changed,
                          "the file changed while the new one was being made; it was left as it is");
  }
  if (pending_check) {
    if (WriteResult c = checked(fail(WriteStatus::ok, std::string())); c.status != WriteStatus::ok) return c;
    pending_check.reset();
  }
  BackgroundParse content_parse(content, std::move(old.parsed),
                                joined_spans(content, old_spans, replaced, table, new_values, new_at, new_size));
  if (!fs.rename(temp, path)) {
    fs.remove(temp);
    return fail(WriteStatus::swap_failed, "the new file could not be moved into place; the old file is untouched");
  }

  // 15-16: the swapped file must read back as meant, and the game must still be closed.
  auto old_text = [&]() -> std::optional<std::string> {
    if (!have_old) return std::nullopt;
    return std::move(old.text);  // the last use of the old text
  };
  std::string error;
  {
    bool right = reader.reads_as(path, content);
    if (right) {
      // The bytes are the content: the reader's parse of them is the content's parse.
      const auto& spans = content_parse.spans();
      right = spans && span_text(content, *spans, table) == new_view;
      if (right) {
        for (const auto& a : old_spans) {
          if (a.name == table) continue;
          if (span_text(content, *spans, a.name) != text_of(old.text, a)) {
            right = false;
            break;
          }
        }
      }
    }
    if (!right) {
      if (put_back(path, old_text(), error))
        return fail(WriteStatus::verify_failed, "the new file did not read back right; the old file was put back");
      return fail(WriteStatus::put_back_failed,
                  "the new file did not read back right and the old one could not be put back (" + error +
                      "); the old file is in " + r.backup,
                  false);
    }
  }
  if (wow.running(game)) {
    if (put_back(path, old_text(), error))
      return fail(WriteStatus::wow_started_put_back, "World of Warcraft started; the old file was put back");
    return fail(WriteStatus::put_back_failed,
                "World of Warcraft started and the old file could not be put back (" + error +
                    "); the old file is in " + r.backup,
                false);
  }

  // 17.
  prune_backups(keep_name);
  return fail(WriteStatus::ok, "written", false);
}

}  // namespace qv
