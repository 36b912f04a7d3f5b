// The application core's one object. main builds exactly one from an Env and
// keeps it for the whole run; the window, its pages and the main runner's
// jobs reach every core operation through it.
//
// Thread rule: the Kiv holds no lock and is used by one thread at a time:
// the main runner's worker while that runner is busy, otherwise the UI
// thread. It is never copied or moved after construction.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/overview.h"
#include "app/saved_data.h"
#include "core/archive_watcher.h"
#include "core/kiv_store.h"
#include "core/ops_journal.h"
#include "core/platform.h"
#include "core/saved_vars.h"
#include "core/saved_vars_writer.h"
#include "core/session_archive.h"
#include "install/game_folders.h"

namespace kiv {

// What the Kiv is built from. The three platform objects are owned by main
// and outlive the Kiv.
struct Env {
  qv::IFileSystem* fs = nullptr;
  qv::IWowProcess* wow = nullptr;
  qv::IClock* clock = nullptr;
  std::string backup_root;  // backups and snapshots
  std::string data_dir;     // the program's store documents and journal
  std::string temp_dir;     // holds the temporary unzip folders
  qv::FinderOptions finder; // where a scan looks for the game
  std::string fail_at;      // simulated-failure point for the installer; empty in use
};

// Two game roots are the same folder when they are equal after every
// trailing '/' is removed from each.
bool same_root(std::string_view a, std::string_view b);

class Kiv {
 public:
  // Moves the Env in; touches no file and makes no scan.
  explicit Kiv(Env env);
  ~Kiv();
  Kiv(const Kiv&) = delete;
  Kiv& operator=(const Kiv&) = delete;
  Kiv(Kiv&&) = delete;
  Kiv& operator=(Kiv&&) = delete;

  Env env;
  // The last scan; empty until the first refresh, replaced whole by each.
  Overview overview;

 private:
  std::string custom_root;  // the game root the user chose; empty means none
  qv::KivStore store;       // the program store on the data folder
  qv::SessionArchive session_archive;  // over store and the Env's clock
  qv::ArchiveWatcher watcher;          // over the Env's fs and session_archive
  std::unique_ptr<qv::SavedVarsWriter> saved_vars_writer;  // made by the first writer()

 public:
  // Scans for the game and replaces the overview.
  void refresh();
  // Points the scan at a game folder the usual search does not find (a
  // version folder counts as its game folder); an empty path goes back to
  // the usual places. Kept in memory only.
  CustomRootResult use_custom_root(const std::string& path);

  // Reads one saved file of the add-on into a bounded tree for the
  // saved-data page. Changes nothing.
  SavedDataView open_saved_data(const qv::SavedVarsFile& file);

  // The version folder of that root and game version in the overview, or
  // null. Valid until the next refresh.
  const FoundFlavor* find_flavor(const std::string& root, qv::Flavor flavor) const;
  // Whether the game runs (asked each time).
  bool wow_running(const std::string& root);
  // Appends one record to the operations journal (keep 2000); false when
  // there is no data folder or the record could not be written.
  bool add_journal(std::string_view kind, std::string_view word, std::string_view text);
  // Every journal entry, oldest first; empty without a data folder.
  std::vector<qv::JournalEntry> journal();
  // The one saved-variables writer (keep 5), made on the first call with the
  // backup root the Env has then, and the same object ever after.
  qv::SavedVarsWriter& writer();
};

}  // namespace kiv
