// The operations journal. What holds across a kill and a power cut (checked
// with KIV_CHECK, core/check.h, where the step runs):
//
//   1. Whole or old. The journal is replaced only by replace_file_durable:
//      the new text synced under a temporary name, renamed over the journal,
//      the data folder synced; so after any stop it holds the old or the new
//      entries, never a cut line.
//   2. The folder first. A data folder made by an add is synced into its
//      parent (make_dirs_durable) before the journal is written into it.
//   3. An entry after its operation. The operation's own files are on the
//      disk when its entry is added (each writer syncs before it reports),
//      so the journal never names a change a power cut took back (checked
//      where they report: saved_vars_writer.cpp's swap, snapshots.cpp's
//      shown folder).
#include "core/ops_journal.h"

#include <optional>
#include <string>

#include "core/check.h"
#include "core/saved_vars_folders.h"

namespace qv {
namespace {

constexpr std::string_view kFileName = "journal.log";

std::string one_line(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

JournalEntry split_line(std::string_view line) {
  JournalEntry e;
  std::string* fields[3] = {&e.stamp, &e.kind, &e.title};
  for (std::string* f : fields) {
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
      f->assign(line);
      return e;
    }
    f->assign(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  e.text.assign(line);
  return e;
}

// Whether the journal holds `text`, or is absent when there is none (the
// journal left as it was by a failed add).
[[maybe_unused]] bool journal_is(const IFileSystem& fs, const std::string& file,
                                 const std::optional<std::string>& text) {
  if (!text) return !fs.exists(file);
  std::string now;
  return fs.read(file, now) && now == *text;
}

}  // namespace

std::string OpsJournal::path() const { return join_path(store_->data_dir(), kFileName); }

std::vector<JournalEntry> OpsJournal::lines() const {
  std::vector<JournalEntry> out;
  if (!store_->data_dir_allowed()) return out;
  std::string text;
  if (!store_->fs()->read(path(), text)) return out;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    if (!line.empty()) out.push_back(split_line(line));
  }
  return out;
}

bool OpsJournal::add(std::string_view kind, std::string_view title, std::string_view text) const {
  if (!store_->data_dir_allowed()) return false;
  const IFileSystem& fs = *store_->fs();
  const std::string file = path();
  // Every process adds under the journal's lock, so no add is lost between
  // another one's reading and its replacing.
  if (!make_dirs_durable(fs, store_->data_dir())) return false;
  const FileLock lock(join_path(store_->data_dir(), ".journal.log.lock"));
  std::optional<std::string> old;
  if (fs.exists(file)) {
    // A journal that cannot be read is never replaced.
    old.emplace();
    if (!fs.read(file, *old)) return false;
  } else if (fs.exists(store_->data_dir())) {
    auto names = fs.list(store_->data_dir());
    if (!names) return false;
    for (const auto& n : *names) {
      if (n == kFileName) return false;
    }
  }

  std::vector<JournalEntry> entries = lines();
  entries.push_back(JournalEntry{clock_->now(), one_line(kind), one_line(title), one_line(text)});
  std::size_t first = 0;
  if (keep_ > 0 && entries.size() > static_cast<std::size_t>(keep_)) first = entries.size() - keep_;

  std::string out;
  for (std::size_t i = first; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    out += e.stamp;
    out += '\t';
    out += e.kind;
    out += '\t';
    out += e.title;
    out += '\t';
    out += e.text;
    out += '\n';
  }

  if (!fs.make_dirs(store_->data_dir())) return false;
  KIV_CHECK(2, fs.is_dir(store_->data_dir()));
  // Written under a name of its own and renamed over the journal, so a
  // reader (or a crash) only ever meets the old or the new whole file.
  const bool replaced = replace_file_durable(fs, file, out);
  KIV_CHECK(1, replaced ? fs.exists(file) : journal_is(fs, file, old));
  return replaced;
}

bool OpsJournal::add(std::string_view action, const WriteResult& result, const SavedVarsFile& file,
                     std::string_view table) const {
  std::string text(table);
  text += " in ";
  text += flavor_dir_name(file.flavor);
  text += '/';
  text += file.relative_path();
  text += ": ";
  text += result.message;
  if (!result.backup.empty()) {
    text += " (backup ";
    text += result.backup;
    text += ')';
  }
  return add(action, status_word(result.status), text);
}

bool OpsJournal::add(const SnapshotResult& result) const {
  std::string text = result.message;
  text += ", ";
  text += std::to_string(result.copied);
  text += " file(s)";
  if (!result.folder.empty()) {
    text += " (";
    text += result.folder;
    text += ')';
  }
  if (!result.skipped.empty()) {
    text += ", ";
    text += std::to_string(result.skipped.size());
    text += " skipped";
  }
  return add("snapshot", snapshot_word(result.status), text);
}

const char* status_word(WriteStatus status) {
  switch (status) {
    case WriteStatus::ok: return "ok";
    case WriteStatus::not_our_file: return "not-our-file";
    case WriteStatus::table_not_allowed: return "table-not-allowed";
    case WriteStatus::bad_value: return "bad-value";
    case WriteStatus::wow_running: return "wow-running";
    case WriteStatus::file_not_readable: return "file-not-readable";
    case WriteStatus::backup_failed: return "backup-failed";
    case WriteStatus::write_failed: return "write-failed";
    case WriteStatus::wow_started: return "wow-started";
    case WriteStatus::file_changed: return "file-changed";
    case WriteStatus::swap_failed: return "swap-failed";
    case WriteStatus::verify_failed: return "verify-failed";
    case WriteStatus::wow_started_put_back: return "wow-started-put-back";
    case WriteStatus::put_back_failed: return "put-back-failed";
  }
  return "unknown";
}

const char* snapshot_word(SnapshotStatus status) {
  switch (status) {
    case SnapshotStatus::Ok: return "ok";
    case SnapshotStatus::NothingToCopy: return "nothing-to-copy";
    case SnapshotStatus::NoBackupFolder: return "no-backup-folder";
    default: return "copy-failed";
  }
}

}  // namespace qv
