// Putting one table back from a backup copy into the live saved file.
#include "app/restore.h"

#include "app/backups.h"
#include "app/kiv.h"
#include "app/texts.h"
#include "core/ops_journal.h"
#include "core/saved_vars_reader.h"
#include "core/saved_vars_writer.h"

namespace kiv {

namespace {

constexpr int kJournalKeep = 2000;
constexpr char kNothingChanged[] = "Nothing was changed.";
constexpr char kNoJournal[] = "(Dovrane Kiv could not add this to its own journal.)";

// The found version the file belongs to: the first version of the file's
// flavor in an install whose root is the file's game root.
const FoundFlavor* file_version(const Overview& overview, const qv::SavedVarsFile& file) {
  // The result points into the given overview, so it must not be used after that overview changes.
  // An install with the right root but without the flavor does not end the search.
  const std::string root = file.wow_root();
  for (const FoundInstall& install : overview.installs) {
    if (!same_root(install.root, root)) continue;
    for (const FoundFlavor& f : install.flavors)
      if (f.flavor == file.flavor) return &f;
  }
  return nullptr;
}

}  // namespace

const char* restore_code_name(RestoreCode code) {
  // Without a default, a compiler can warn when a new code has no name here; the return below the
  // switch covers values outside the list.
  switch (code) {
    case RestoreCode::WriterRan: return "writer-ran";
    case RestoreCode::NoYes: return "no-yes";
    case RestoreCode::NoBackupRoot: return "no-backup-root";
    case RestoreCode::CopyMissing: return "copy-missing";
    case RestoreCode::VersionNotFound: return "version-not-found";
    case RestoreCode::TableNotAllowed: return "table-not-allowed";
  }
  return "unknown";
}

// WriterRan is no refusal, so it falls to the default and leaves the headline empty. Callers use
// this only after a check has failed.
Words restore_refusal_words(RestoreCode code) {
  Words w;
  switch (code) {
    case RestoreCode::NoYes: w.headline = "Putting a table back needs your yes first."; break;
    case RestoreCode::NoBackupRoot:
      w.headline = "The Documents folder could not be found, so there are no backups to use.";
      break;
    case RestoreCode::CopyMissing:
      w.headline = "That backup, or its copy of this saved file, is not there any more.";
      break;
    case RestoreCode::VersionNotFound:
      w.headline =
          "Dovrane Kiv only puts tables back into Dovrane Suite's saved files in the Classic Era and WoW "
          "Forever folders it found itself.";
      break;
    case RestoreCode::TableNotAllowed:
      w.headline = "That is not one of Dovrane Suite's tables for this saved file.";
      break;
    default: break;
  }
  w.lines.push_back(kNothingChanged);
  return w;
}

// WriterRan is the good result here: every check passed and the writer may go ahead. Nothing is
// written. The caller may use copy_file only with that result, since the path is filled in before
// the last check and can name a file that is not there.
RestoreCode check_backup_copy(const Kiv& core, const FoundFlavor* version, const std::string& copy,
                              const qv::SavedVarsFile& file, std::string& copy_file) {
  const Env& env = core.env();
  if (env.backup_root.empty()) return RestoreCode::NoBackupRoot;
  // This must come before the path is joined: the name has to be a single path component and carry
  // a backup stamp, so that the folder looked for is one directly under the backup root.
  if (!qv::valid_path_component(copy) || backup_stamp(copy).empty()) return RestoreCode::CopyMissing;
  const std::string folder = qv::join_path(env.backup_root, copy);
  if (!env.fs->is_dir(folder)) return RestoreCode::CopyMissing;
  // file_version compares only game root and flavor, so the folder itself is compared here too. A
  // null version means that no found folder matches.
  if (!file.valid() || !version || !same_root(version->folder, file.flavor_dir)) return RestoreCode::VersionNotFound;
  copy_file = qv::SavedVarsWriter::backup_file_in(folder, file);
  return env.fs->is_file(copy_file) ? RestoreCode::WriterRan : RestoreCode::CopyMissing;
}

// Most outcomes end with the closing line that the file is unchanged. The cases where that would
// be untrue, namely a finished write, a failed put-back and an unconfirmed write, return before
// it.
Words write_words(const qv::WriteResult& result) {
  const char* closing = result.untouched ? "The saved file is exactly as it was." : kNothingChanged;
  Words w;
  switch (result.status) {
    case qv::WriteStatus::ok:
      w.headline = "Done. The saved file was updated.";
      if (!result.backup.empty()) w.lines.push_back("The file as it was just before is in " + result.backup + ".");
      return w;
    case qv::WriteStatus::not_our_file:
      w.headline =
          "Dovrane Kiv refused this file: it is not one of Dovrane Suite's saved files, or its folder is not "
          "there.";
      break;
    case qv::WriteStatus::table_not_allowed: w.headline = "That table does not belong in this saved file."; break;
    case qv::WriteStatus::bad_value:
      w.headline = "The backup copy cannot be used.";
      if (!result.message.empty()) w.lines.push_back(result.message);
      break;
    case qv::WriteStatus::wow_running: w.headline = "World of Warcraft is running. Close it, then try again."; break;
    case qv::WriteStatus::file_not_readable:
      w.headline = "The saved file in the game cannot be read as plain saved data, so it was left alone.";
      break;
    case qv::WriteStatus::backup_failed: w.headline = "The backup could not be made, so nothing was written."; break;
    case qv::WriteStatus::write_failed: w.headline = "The new file could not be written."; break;
    case qv::WriteStatus::wow_started: w.headline = "World of Warcraft started, so the change was dropped."; break;
    case qv::WriteStatus::file_changed:
      w.headline = "The saved file changed while Dovrane Kiv was working, so it was left as it is.";
      break;
    case qv::WriteStatus::swap_failed: w.headline = "The new file could not be moved into place."; break;
    case qv::WriteStatus::verify_failed:
      w.headline = "The new file did not read back right, so the old file was put back.";
      break;
    case qv::WriteStatus::wow_started_put_back:
      w.headline = "World of Warcraft started, so the old file was put back.";
      break;
    case qv::WriteStatus::put_back_failed:
      w.headline = "Something went wrong, and the old file could not be put back.";
      if (!result.message.empty()) w.lines.push_back(result.message);
      if (!result.backup.empty()) w.lines.push_back("A copy of the old file is in " + result.backup + ".");
      return w;
    // The new file is already in place here, yet the status is not ok, so restore_table reports ok
    // = false and keeps this headline.
    case qv::WriteStatus::not_confirmed:
      w.headline = "The new file is in place, but the disk did not confirm the write.";
      w.lines.push_back(
          "A power cut now may bring back the old file. If the disk keeps failing, copy your saved "
          "files somewhere else.");
      if (!result.backup.empty()) w.lines.push_back("A copy of the old file is in " + result.backup + ".");
      return w;
    default: break;
  }
  w.lines.push_back(closing);
  return w;
}

// Only reads: it lists what a copy offers before anything is asked. It uses the overview as it
// stands, whereas restore_table refreshes first and checks again.
RestoreOptions Kiv::restore_options(const std::string& copy, const qv::SavedVarsFile& file) {
  RestoreOptions out;
  std::string copy_file;
  const RestoreCode code = check_backup_copy(*this, file_version(overview_, file), copy, file, copy_file);
  if (code != RestoreCode::WriterRan) {
    out.words = restore_refusal_words(code);
    return out;
  }
  qv::SavedVarsReader reader(env_.fs);
  // 32 MiB, that is 32 x 1024 x 1024 bytes.
  reader.max_bytes = 33554432;
  reader.tries = 5;
  reader.limits = qv::ParseLimits{};
  const qv::ReadResult read = reader.read(copy_file);
  // The parsed data is used right below, so it must be present as well as the status being ok.
  if (read.status != qv::ReadStatus::ok || !read.parsed) {
    out.words = Words{"This backup copy cannot be read as plain saved data, so nothing can be put back from it.",
                      {kNothingChanged}};
    return out;
  }
  // Tables that don't belong to this kind of saved file are not offered. restore_table makes the
  // same test again, since a request need not come from this list.
  for (const auto& assignment : read.parsed->assignments)
    if (qv::table_allowed(file, assignment.name)) out.tables.push_back(assignment.name);
  if (out.tables.empty()) {
    out.words = Words{"This backup copy holds no Dovrane Suite table.", {kNothingChanged}};
    return out;
  }
  out.ok = true;
  out.words.headline = out.tables.size() == 1
                           ? std::string("This copy holds one table that can be put back.")
                           : "This copy holds " + std::to_string(out.tables.size()) + " tables that can be put back.";
  out.words.lines = {
      "Putting a table back replaces only that table in the saved file. The file's other tables stay as "
      "they are now.",
      "Nothing is written until you press the button and say yes."};
  return out;
}

// An empty text means there is no valid question to ask: the copy's name gives no label, the file
// is not valid, or the table is not allowed. It does not check that the backup is still there;
// restore_table does that.
std::string Kiv::restore_confirm_text(const RestoreRequest& request) const {
  const std::string label = backup_label(request.copy);
  if (label.empty() || !request.file.valid() || !qv::table_allowed(request.file, request.table)) return std::string();
  const std::string path = request.file.path();
  std::string text = "Put " + request.table + " back from this backup?\n\n";
  text += "Backup: " + label + "\n";
  text += "Saved file in the game: " + path + "\n\n";
  text +=
      "Only this one table is replaced. What it has saved since that backup is replaced by the older copy. "
      "The other tables in the file stay exactly as they are now.\n\n";
  // With no live file there is nothing to copy first, so the player is told that the file is made
  // anew instead of being promised a backup.
  if (env_.fs->is_file(path))
    text += "Before anything changes, the file as it is now is copied to:\n" + env_.backup_root + "\n\n";
  else
    text +=
        "That saved file is not in the game right now, so there is nothing to back up first. Dovrane Kiv "
        "makes the file again with this one table in it.\n\n";
  // Counts installs, not folders: the break leaves an install after its first match, so one
  // install adds 1 at most. From two on, the copy's origin is unclear and the player is warned.
  int with_flavor = 0;
  for (const FoundInstall& install : overview_.installs)
    for (const FoundFlavor& f : install.flavors)
      if (f.flavor == request.file.flavor) {
        ++with_flavor;
        break;
      }
  if (with_flavor >= 2)
    text += "More than one World of Warcraft folder on this computer has " +
            std::string(flavor_title(request.file.flavor)) +
            ", and a backup does not say which one it came from. Check that the saved file above is the "
            "one you mean.\n\n";
  text += "World of Warcraft must be closed. If any step fails, the old file is put back.";
  return text;
}

// The order is the player's yes, a refresh, the checks, the sweep, the write and then the journal.
// A refusal returns before the sweep, so it leaves the saved file alone and makes no journal
// entry.
RestoreOutcome Kiv::restore_table(const RestoreRequest& request, bool confirmed) {
  RestoreOutcome out;
  auto refuse = [&out](RestoreCode code) {
    out.code = code;
    out.words = restore_refusal_words(code);
    return out;
  };
  // Tested before everything else, so without a yes not even the refresh runs.
  if (!confirmed) return refuse(RestoreCode::NoYes);
  // Must run before file_version, which searches overview_ and returns a pointer into it.
  refresh();
  std::string copy_file;
  const RestoreCode code =
      check_backup_copy(*this, file_version(overview_, request.file), request.copy, request.file, copy_file);
  if (code != RestoreCode::WriterRan) return refuse(code);
  // Comes after check_backup_copy, which has by then made sure that the file description is valid.
  if (!qv::table_allowed(request.file, request.table)) return refuse(RestoreCode::TableNotAllowed);

  const std::string live = request.file.path();
  // Cuts the path at its last slash to get the folder: "W/SavedVariables/A.lua" gives
  // "W/SavedVariables". The sweep runs ahead of the new write, and its lines are kept for the end
  // of the card.
  const std::vector<std::string> swept = sweep_stopped_writes(live.substr(0, live.find_last_of('/')));
  const qv::WriteResult result = writer().restore_table(request.file, request.table, copy_file);
  out.status = result.status;
  out.refusal = result.refusal;
  out.ok = out.status == qv::WriteStatus::ok;
  out.words = write_words(result);
  out.backup = result.backup;
  // Replaces the general headline with one naming the table; the line about the backup stays.
  if (out.ok) out.words.headline = request.table + " was put back from the backup.";
  for (const std::string& line : swept) out.words.lines.push_back(line);

  bool journaled = false;
  // Failed writes are journaled as well, with their result. Without a data folder nothing is
  // added. Either way a missing entry only puts a line on the card and does not change ok, because
  // the saved file is already dealt with.
  if (!env_.data_dir.empty())
    journaled = qv::OpsJournal(&store_, env_.clock, kJournalKeep)
                    .add("restore", result, request.file, request.table + " from " + request.copy);
  if (!journaled) out.words.lines.push_back(kNoJournal);
  return out;
}

}  // namespace kiv
