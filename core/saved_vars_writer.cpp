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
// first). What keeps every step above true across one, as invariants. Each
// sync's answer is kept: a step that needs an earlier one to be on the disk
// goes on only when that sync said yes, and the call reports what the disk
// confirmed, never "written" after a failed sync (after a failed fsync the
// system may drop the unwritten pages and report the next sync as a success,
// so the first failure is the only warning). The transaction records what
// the disk confirmed (Transaction::confirmed_) and each step checks the
// record with KIV_CHECK (core/check.h) before it relies on it:
//
//   1. Bytes before names. Every file this writer makes (the backup copy,
//      ".qv-new", ".qv-restore") is written with IFileSystem::write, which
//      syncs, before the rename that makes it count; the backup copy may
//      instead be written and synced unnamed (write_unnamed) before it gets
//      its name (link_unnamed), and ".qv-new" in parts, synced by
//      finish_parts. Checked at the swap: the file renamed is the one whose
//      sync said yes, unchanged since.
//   2. The backup before the swap. Every folder inside "sv-<stamp>.making" is
//      synced, then it is renamed and the backup root synced
//      (show_made_folder), all before step 14; so no power cut keeps the new
//      live file and loses the backup of the old one. A backup root this
//      writer makes is synced into its parent (make_dirs_durable). Checked
//      at the swap: a call with an old file has a backup the disk confirmed,
//      and it is still there.
//   3. The swap holds. The live file's folder is synced after the swap and
//      after a put-back (its rename or removal) before the call reports, so
//      a "written" never turns back into the old file, nor a put-back into
//      the refused one. A failed sync there is reported as such (status
//      not_confirmed, or a put-back that failed). Checked before "written".
//   4. Only its own names. The sweeps that follow a stop remove only names
//      this program makes (qv_leftovers.h): ".qv-new", ".qv-restore" and
//      "<prefix><stamp>.making" / ".removing" of its own stamped folders.
//      The names are made here from the parsed stamped names alone
//      (making_folder_name, removing_folder_name), so there is nothing left
//      to check where they are used.

#include "core/saved_vars_writer.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/check.h"
#include "core/lua51_limits.h"
#include "core/lua_reader.h"
#include "core/lua_writer.h"
#include "core/memory_room.h"
#include "core/planted_faults.h"
#include "core/saved_vars_folders.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer_parts.h"
#include "core/side_thread.h"

namespace qv {

using namespace svw;

namespace {

// A kept table from about this size on is written in stretches apart, one
// eighth of it by the first reader (the reader's plan_pieces).
constexpr std::size_t kWrittenApartFrom = std::size_t(8) << 20;

// Large blocks freed during a write go back to the system at once. Without
// this, glibc raises its threshold for mapping a block of its own to the
// largest one freed, and the large blocks that follow (the tables of the
// loadability trace, the text of the stretches) come from the heaps of the
// threads that made them and stay there: a fifth more memory at the peak.
void keep_mapping_large_blocks() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
  static std::once_flag once;
  std::call_once(once, [] { ::mallopt(M_MMAP_THRESHOLD, 128 * 1024); });  // glibc's own default, held fixed
#endif
}

// About how many bytes the first assignment of `table` takes in a text in
// the game's layout: from its name at a line's start to the next line that
// starts with "}", or to the end. The whole text where the name is not
// found so.
std::size_t guessed_table_size(std::string_view text, std::string_view table) {
  auto named_at = [&](std::size_t at) {
    const std::size_t after = at + table.size();
    return text.compare(at, table.size(), table) == 0 && after < text.size() &&
           (text[after] == ' ' || text[after] == '=' || text[after] == '\t');
  };
  std::size_t at = std::string_view::npos;
  if (named_at(0)) {
    at = 0;
  } else {
    const std::string line = "\n" + std::string(table);
    for (std::size_t hit = text.find(line); hit != std::string_view::npos; hit = text.find(line, hit + 1)) {
      if (named_at(hit + 1)) {
        at = hit + 1;
        break;
      }
    }
  }
  if (at == std::string_view::npos) return text.size();
  const std::size_t end = text.find("\n}", at);
  return end == std::string_view::npos ? text.size() - at : end + 2 - at;
}

}  // namespace

struct SavedVarsWriter::Source {
  enum class Kind { Value, Text, Edit };
  Kind kind = Kind::Value;
  const Value* value = nullptr;
  std::optional<std::string_view> key;  // value source only
  std::string_view text;
  const EditFn* edit = nullptr;
  const Value* listable = nullptr;  // text source: the value the text was written from, if any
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
  if (key.empty() || !value.is_table() || !value.as_table().find(key)) return refused(WriteRefusal::KeyMissing);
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
  s.listable = &value;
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
  RefusalFacts facts;
  facts.reason = copy.message;
  facts.table = table;
  if (copy.status != ReadStatus::ok) return refused(WriteRefusal::CopyUnreadable, facts, false);
  const std::string text = copy.table_text(table);
  if (!copy.table(table) || text.empty()) return refused(WriteRefusal::CopyLacksTable, facts, false);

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
  Value merged_value() const;
  Step apply_edit();
  bool listing_may_help(const WriteResult& refusal) const;
  Step relist();
  void assemble_content();
  Step back_up();
  Step write_temporary();
  Step swap_in();
  Step verify();
  std::optional<WriteResult> whole_file_refusal();
  void begin_parts();
  void write_settled(std::size_t assignment_begin, std::string_view final_text);
  bool write_new_file();
  bool write_parts_from(std::size_t done);
  bool finish_written_parts();
  void start_trace();
  Lua51Fit game_load();
  WriteResult fail(WriteStatus status, std::string message, bool untouched = true);
  std::optional<std::string> take_old_text();

  SavedVarsWriter& w_;
  const SavedVarsFile& file_;
  const std::string_view table_;
  const std::string table_name_;
  const Source& source_;
  // An edit's table, kept for relist (the edit is called once).
  std::optional<Value> edited_;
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
  // The new assignment of a merge made in place (merge_value), and the new
  // file as its pieces (assemble_content); a small file is joined in joined_.
  std::string content_;
  std::string joined_;
  NewFile new_file_;
  std::optional<PendingCheck> pending_check_;
  bool merged_written_ = false;
  std::size_t new_at_ = 0;
  std::size_t new_size_ = 0;
  std::string_view new_view_;  // the new assignment's text, in new_file_
  WriteResult r_;
  std::string temp_;
  // What the disk confirmed, step by step (the sync answers kept): each
  // later step checks what it relies on.
  enum class Confirmed {
    Nothing,
    TempSynced,  // temp_ written whole and its sync said yes (invariant 1)
    Swapped,     // temp_ renamed over the live file; its folder not synced yet
    SwapSynced,  // the live file's folder synced after the swap (invariant 3)
  };
  Confirmed confirmed_ = Confirmed::Nothing;
  bool backup_confirmed_ = false;  // the backup shown and its folders synced (invariant 2)
#if QV_CHECKS
  std::optional<FileStat> temp_stat_;  // temp_ as its sync left it
#endif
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
  std::optional<SideThread> parts_sync_;
  std::vector<Span> old_spans_;
  const Span* replaced_ = nullptr;
  // Whether the game's Lua loads the new file, worked out beside the other
  // checks of the new file.
  std::optional<Pending<Lua51Fit>> game_load_;
  std::optional<BackgroundParse> content_parse_;
  FileHandle old_file_;  // the replaced file, open until its space is given back
  std::optional<SideThread> release_old_;
  // Declared last: its thread reads the fields above, and is joined before they go.
  std::optional<BackupInMaking> backup_;
};

WriteResult SavedVarsWriter::transaction(const SavedVarsFile& file, std::string_view table, const Source& source,
                                         const std::string& keep_name) {
  Transaction t(*this, file, table, source);
  return t.run(keep_name);
}

WriteResult SavedVarsWriter::Transaction::run(const std::string& keep_name) {
  if (Step s = check_request()) return *s;  // 1-3
  keep_mapping_large_blocks();
  if (Step s = read_current()) return *s;  // 4-6
  if (Step s = merge_value()) return *s;   // 7
  if (Step s = apply_edit()) return *s;    // 8
  // A table refused for what its lists' keys cost is tried once more with
  // its lists as the game writes them (relist); `first` is the refusal of
  // the table as serialize_assignment writes it.
  std::optional<WriteResult> first;
  for (;;) {
    assemble_content();             // 9
    Step s = back_up();             // 10
    if (!s) s = write_temporary();  // 11-13
    if (!s) break;
    if (first) return s->status == WriteStatus::bad_value && s->refusal != first->refusal ? *first : *s;
    if (!listing_may_help(*s)) return *s;
    first = *s;
    if (Step again = relist()) return again->status == WriteStatus::bad_value ? *first : *again;
  }
  if (Step s = swap_in()) return *s;  // 14
  if (Step s = verify()) return *s;   // 15-16
  KIV_CHECK(3, confirmed_ == Confirmed::SwapSynced);
  w_.prune_backups(keep_name);  // 17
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
    if (auto refusal = check_text(new_text_, table_, new_values_)) return refused(*refusal);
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
  // The new assignment is made in place of the written entries
  // (merged_content). Room for the whole file is kept, but only what the
  // parse fills itself is mapped in, on a thread of its own while the parse
  // fills it from the front (mapping in leaves what is written as it is):
  // the table as the old file has it, or of a large one only the first
  // reader's stretch (the others are written apart and then copied in, and
  // their room is touched only then).
  std::optional<SideThread> map_in;
  if (merging_ && old_.status == ReadStatus::ok) {
    written_.text.reserve(old_.text.size() + old_.text.size() / 4 + 65536);
    const std::size_t guess = guessed_table_size(old_.text, table_);
    const std::size_t n = guess < kWrittenApartFrom ? guess + guess / 8 : guess / 8;
    map_in.emplace([p = written_.text.data(), n = std::min(old_.text.size(), n)] { map_in_for_filling(p, n); });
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
// (the new assignment is in content_ by then); the backup waits for the answer
// (whole_file_refusal), and a refusal removes the temporary file and wins
// over any outcome met meanwhile.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::merge_value() {
  if (source_.kind == Source::Kind::Value && old_assignment_ && written_.done) {
    merged_written_ = merged_content(written_, static_cast<std::size_t>(old_assignment_->begin), table_, *source_.value,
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
    pending_check_.emplace(std::string_view(content_), table_);
  } else if (source_.kind == Source::Kind::Value && old_assignment_) {
    new_text_ = serialize_assignment(table_, merged_value());
    if (auto refusal = check_text(new_text_, table_, new_values_)) return refused(*refusal);
  }
  return std::nullopt;
}

// The old table (built) merged with the value, the setting key taken whole.
Value SavedVarsWriter::Transaction::merged_value() const {
  Value merged = merge(old_assignment_->value, *source_.value);
  if (source_.key && merged.is_table() && source_.value->is_table()) {
    if (const Value* entry = source_.value->as_table().find(*source_.key)) {
      Table t = merged.as_table();
      t.set(Value(*source_.key), *entry);
      merged = table_value(std::move(t));
    }
  }
  return merged;
}

// 8: an edit sees the table's present value.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::apply_edit() {
  if (source_.kind != Source::Kind::Edit) return std::nullopt;
  if (!old_assignment_) return result(WriteStatus::ok, "nothing to change: the file has no " + table_name_);
  std::optional<Value> edited = (*source_.edit)(old_assignment_->value);
  if (!edited) return result(WriteStatus::ok, "nothing to change");
  if (!edited->is_table()) return refused(WriteRefusal::NotATable);
  new_text_ = serialize_assignment(table_, *edited);
  edited_ = std::move(edited);
  if (auto refusal = check_text(new_text_, table_, new_values_)) return refused(*refusal);
  return std::nullopt;
}

// serialize_assignment writes every entry with its key, a list's items too,
// where the game writes a list's items without (and so does a table the
// player's add-on kept as a list): each item is then two values where the
// game's text has one, and past the first 256 constants lua5.1 takes a
// register for each level's number key. A table refused for the values or
// the registers alone may fit with its lists written as the game writes
// them (when it holds a list at all).
bool SavedVarsWriter::Transaction::listing_may_help(const WriteResult& refusal) const {
  if (refusal.status != WriteStatus::bad_value ||
      (refusal.refusal != WriteRefusal::Values && refusal.refusal != WriteRefusal::Registers))
    return false;
  return source_.kind != Source::Kind::Text || source_.listable;
}

// The same table written again with its lists as the game writes them
// (serialize_assignment_listed), under the lock and over the old text of
// this call: nothing of the refused attempt is left (no backup was made,
// its temporary file is gone). Nothing when there is a new text to try; an
// outcome that ends the call otherwise (a bad_value one gives way to the
// first refusal).
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::relist() {
  // What the disk confirmed of the refused attempt counts for nothing now.
  confirmed_ = Confirmed::Nothing;
  backup_confirmed_ = false;
  backup_.reset();
  game_load_.reset();
  pending_check_.reset();
  ahead_copy_.reset();  // its file went with the refused attempt's backup
  replaced_ = nullptr;
  old_spans_.clear();
  if (merged_written_) {
    // The merge was made from the old entries' text: the old table is built
    // now (the refused text stays in content_ until it is compared).
    written_ = WrittenEntries();
    old_trace_.reset();
    old_ = reader_.read_keeping(path_, table_);
    if (old_.status != ReadStatus::ok)
      return result(WriteStatus::file_not_readable, "the current file was left alone: " + old_.message);
    start_trace();
  }
  old_assignment_ = have_old_ ? old_.parsed->find(table_) : nullptr;
  std::string listed;
  if (source_.kind == Source::Kind::Edit)
    listed = serialize_assignment_listed(table_, *edited_);
  else if (source_.kind == Source::Kind::Text)
    listed = serialize_assignment_listed(table_, *source_.listable);
  else if (old_assignment_)
    listed = serialize_assignment_listed(table_, merged_value());
  else
    listed = serialize_assignment_listed(table_, *source_.value);
  const bool same = listed == (merged_written_ ? new_view_ : std::string_view(new_text_));
  merged_written_ = false;
  content_ = std::string();
  joined_ = std::string();
  new_file_ = NewFile();
  if (same) return result(WriteStatus::bad_value, std::string());  // no list: the first refusal stands
  new_text_ = std::move(listed);
  return check_text(new_text_, table_, new_values_) ? result(WriteStatus::bad_value, std::string()) : Step();
}

// 9: the new file: only the table's bytes change. A large file is kept as
// its pieces (the old text around the new assignment is not copied); a
// small one is joined.
void SavedVarsWriter::Transaction::assemble_content() {
  const std::string_view old = old_.text;
  NewFile f;
  if (merged_written_) {
    // Made in merge_value: content_ holds the new assignment, new_at_ its place.
    f.front = old.substr(0, new_at_);
    f.assignment = content_;
    f.back = old.substr(static_cast<std::size_t>(old_assignment_->end));
  } else if (old_assignment_) {
    f.front = old.substr(0, static_cast<std::size_t>(old_assignment_->begin));
    f.assignment = new_text_;
    f.back = old.substr(static_cast<std::size_t>(old_assignment_->end));
  } else if (have_old_) {
    f.front = old;
    if (!old.empty() && old.back() != '\n') f.gap = "\n";
    f.assignment = new_text_;
    f.back = "\n";
  } else {
    f.assignment = new_text_;
    f.back = "\n";
  }
  new_at_ = f.front.size() + f.gap.size();
  new_size_ = f.assignment.size();
  if (f.size() < kPartsFrom) {
    joined_ = f.joined();
    const std::string_view whole = joined_;
    f.whole = whole;
    f.front = whole.substr(0, f.front.size());
    f.gap = whole.substr(f.front.size(), f.gap.size());
    f.assignment = whole.substr(new_at_, new_size_);
    f.back = whole.substr(new_at_ + new_size_);
  }
  new_file_ = f;
  new_view_ = new_file_.assignment;
}

// The new file as a whole: its bytes and the values of all its assignments
// must stay within what the reader reads back, and a merged text made in
// place waits here for its check. Asked before any backup is made, so that a
// refused write makes none.
std::optional<WriteResult> SavedVarsWriter::Transaction::whole_file_refusal() {
  if (pending_check_) {
    if (const std::optional<Refused>& refusal = pending_check_->refusal(new_values_)) return refused(*refusal);
  }
  RefusalFacts facts;
  facts.count = new_file_.size();
  facts.limit = reader_.max_bytes;
  if (facts.count > facts.limit) return refused(WriteRefusal::Size, facts);
  std::uint64_t values = new_values_;
  for (const auto& s : old_spans_)
    if (&s != replaced_) values += s.values;
  facts.count = values;
  facts.limit = reader_.limits.max_values;
  if (facts.count > facts.limit) return refused(WriteRefusal::Values, facts);
  // What the game's Lua can load: a file it loads now must stay so (one it
  // refuses already is not made worse by a write).
  if (const Lua51Fit& load = game_load_->get(); !load.ok) return refused(load.refusal);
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
// the new file's front. A large file begun no such way is written from its
// pieces. Parts that could not be written cost only the time: the file is
// written whole then (its pieces joined).
bool SavedVarsWriter::Transaction::write_new_file() {
  const bool begun = parts_begun_;
  if (parts_begun_) {
    parts_sync_.reset();
    parts_begun_ = false;  // from here on removed as any temporary file
    const std::size_t done = parts_head_.empty() ? 0 : parts_head_.size() + parts_body_;
    // A failed sync is told once: the file is written again.
    if (parts_ && !parts_sync_failed_ && merged_written_ && done <= kept_front_ && new_file_.holds_at(0, parts_head_))
      return write_parts_from(done) && finish_written_parts();
    parts_.reset();
  }
  if (!new_file_.whole && !begun && fs().start_parts(temp_, parts_)) {
    if (write_parts_from(0)) return finish_written_parts();
    parts_.reset();
  }
  fs().remove(temp_);
  if (new_file_.whole)
    return fs().create_new(temp_) && fs().write(temp_, new_file_.whole->data(), new_file_.whole->size());
  const std::string joined = new_file_.joined();
  return fs().create_new(temp_) && fs().write(temp_, joined.data(), joined.size());
}

// The new file's bytes from `done` on added to the file in parts.
bool SavedVarsWriter::Transaction::write_parts_from(std::size_t done) {
  for (std::string_view p : new_file_.parts_from(done))
    if (!fs().write_part(parts_, p.data(), p.size())) return false;
  return true;
}

// The file in parts on the disk whole, and closed.
bool SavedVarsWriter::Transaction::finish_written_parts() {
  return fault_planted(PlantedFault::WriterLeavesParts) ? (parts_.reset(), true) : fs().finish_parts(parts_);
}

void SavedVarsWriter::Transaction::start_trace() { old_trace_.emplace(old_.text, table_, true); }

// How the game's Lua takes the new file, where it took the old one: only the
// new assignment is followed where the old file's trace tells the rest.
Lua51Fit SavedVarsWriter::Transaction::game_load() {
  if (!have_old_) return new_file_.whole ? lua51_fit(*new_file_.whole) : lua51_fit(new_file_.joined());
  Lua51Change change;
  change.begin = replaced_ ? static_cast<std::size_t>(replaced_->begin) : old_.text.size();
  change.end = replaced_ ? static_cast<std::size_t>(replaced_->end) : old_.text.size();
  change.at = new_at_;
  change.size = new_size_;
  Lua51Text after;
  after.assignment = new_file_.assignment;
  after.back = new_file_.back;
  after.size = new_file_.size();
  after.whole = [this] { return new_file_.joined(); };
  return lua51_fit_after_write(*old_trace_, old_.text, after, change);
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
  if (written) confirmed_ = Confirmed::TempSynced;
#if QV_CHECKS
  if (written) temp_stat_ = fs().stat(temp_);
#endif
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
    backup_confirmed_ = true;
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
  content_parse_.emplace(new_file_, std::move(old_.parsed),
                         joined_spans(new_file_, old_spans_, replaced_, table_, new_values_, new_at_, new_size_));
#if QV_CHECKS
  const std::optional<FileStat> temp_now = fs().stat(temp_);
#endif
  KIV_CHECK(1, confirmed_ == Confirmed::TempSynced && temp_now && temp_stat_ && temp_now->size == temp_stat_->size &&
                   temp_now->mtime == temp_stat_->mtime);
  KIV_CHECK(2, !have_old_ || (backup_confirmed_ && fs().is_dir(r_.backup)));
  if (!fs().rename_over(temp_, path_, old_file_)) {
    fs().remove(temp_);
    return fail(WriteStatus::swap_failed, "the new file could not be moved into place; the old file is untouched");
  }
  confirmed_ = Confirmed::Swapped;
  // The space the old file held is given back on a thread of its own while
  // the new file is read back (for a large file that takes as long).
  if (old_file_) release_old_.emplace([this] { old_file_.reset(); });
  // Invariant 3: the swap survives a power cut only once its folder is
  // synced. When the disk does not confirm that, the call says so: a power
  // cut may still bring back the old file.
  if (!fs().sync_dir(parent_folder(path_)))
    return fail(WriteStatus::not_confirmed,
                have_old_ ? "the new file is in place but the disk did not confirm it; a power cut may bring back "
                            "the old file, which is also in " +
                                r_.backup
                          : std::string("the new file is in place but the disk did not confirm it; a power cut may "
                                        "take it away again"),
                false);
  confirmed_ = Confirmed::SwapSynced;
  return std::nullopt;
}

std::optional<std::string> SavedVarsWriter::Transaction::take_old_text() {
  if (!have_old_) return std::nullopt;
  ahead_copy_.reset();          // its thread may still read the text,
  game_load_.reset();           // its thread may still read the trace,
  old_trace_.reset();           // and this one the text,
  content_parse_.reset();       // and this one the new file's pieces of it
  return std::move(old_.text);  // the last use of the old text
}

// 15-16: the swapped file must read back as meant, and the game must still
// be closed.
SavedVarsWriter::Transaction::Step SavedVarsWriter::Transaction::verify() {
  std::string error;
  // The game is looked for again (after the swap) while the file is read back.
  bool game_running = false;
  SideThread game_check([this, &game_running] { game_running = w_.wow_.running(game_); });
  bool right = reader_.reads_as(path_, new_file_.parts());
  if (right) {
    // The bytes are the content: the reader's parse of them is the content's parse.
    const auto& spans = content_parse_->spans();
    right = spans && span_holds(new_file_, *spans, table_, new_view_);
    if (right) {
      for (const auto& a : old_spans_) {
        if (a.name == table_) continue;
        if (!span_holds(new_file_, *spans, a.name, text_of(old_.text, a))) {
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
