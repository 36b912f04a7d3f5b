// The only way the program changes the add-on's saved files. One call changes
// one top-level table of one saved file and keeps every other byte. Before the
// live file is touched: the table must be on the file's allow-list, the game
// must not run, the new text must be plain SavedVariables data, and the
// current file is copied into a new backup folder ("sv-" + stamp). Then a
// temporary file (".qv-new") is written, the game and the file are checked
// again, the temporary file is renamed over the live one and read back; when
// the result is not exactly what was meant, or the game started meanwhile,
// the old file is put back (through ".qv-restore").
//
// Threads: one writer is used by one thread at a time. Inside a call the
// writer runs work on side threads of its own (the checks of the new text,
// the backup copy, the syncs of a large file's parts, the parse for the
// read-back, the freeing of the old file's space); each reads only the call's
// own state and is joined before that state goes, because the call's members
// are declared in the order its steps make them and so go in the reverse
// order (SavedVarsWriter::Transaction in the source). Nothing a call starts
// outlives it, and no two calls share anything but the objects given here.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/value.h"
#include "core/write_result.h"

namespace qv {

class SavedVarsWriter {
 public:
  using EditFn = std::function<std::optional<Value>(const Value&)>;

  // The objects are not owned and must outlive the writer.
  SavedVarsWriter(const IFileSystem& fs, const IWowProcess& wow, const IClock& clock, std::string backup_root,
                  int keep = 5);

  // Writes value as the table; an existing table is merged with it key by
  // key, so old keys that value does not mention survive.
  WriteResult write_table(const SavedVarsFile& file, std::string_view table, const Value& value);
  // As write_table, but the entry `key` is taken whole from value (which must
  // be a table holding key as a string key).
  WriteResult write_table_setting_key(const SavedVarsFile& file, std::string_view table, std::string_view key,
                                      const Value& value);
  // Calls edit with the table's present value; a returned table is written,
  // nothing returned means there is nothing to change.
  WriteResult edit_table(const SavedVarsFile& file, std::string_view table, const EditFn& edit);
  // Writes value as the table, replacing the old one whole.
  WriteResult replace_table(const SavedVarsFile& file, std::string_view table, const Value& value);
  // Writes the given text, which must be exactly one assignment of table.
  WriteResult write_table_text(const SavedVarsFile& file, std::string_view table, std::string_view text);
  // Puts the table back from a copy inside a backup or snapshot folder; that
  // folder is spared by this call's pruning.
  WriteResult restore_table(const SavedVarsFile& file, std::string_view table, const std::string& copy_path);

  // Names of the backup folders under backup_root, oldest first.
  std::vector<std::string> list_backups() const;
  // Removes the oldest backup folders beyond keep; keep_name and the first
  // backup of every file this writer touched are spared and not counted.
  void prune_backups(const std::string& keep_name);
  // Where a saved file lies inside a backup or snapshot folder: the folder,
  // the version folder name, then the file's relative path.
  static std::string backup_file_in(const std::string& folder, const SavedVarsFile& file);
  // Puts old_text back at path (or removes path when there was no old file).
  // On failure error receives the reason.
  bool put_back(const std::string& path, const std::optional<std::string>& old_text, std::string& error) const;

  // Live file path -> name of the first backup folder this writer made for it.
  const std::map<std::string, std::string>& first_backups() const { return first_backups_; }

 private:
  struct Source;
  class BackupInMaking;
  class Transaction;
  WriteResult transaction(const SavedVarsFile& file, std::string_view table, const Source& source,
                          const std::string& keep_name);

  const IFileSystem& fs_;
  const IWowProcess& wow_;
  const IClock& clock_;
  std::string backup_root_;
  int keep_;
  std::map<std::string, std::string> first_backups_;
};

}  // namespace qv
