// The application core's one object. main builds exactly one from an Env and
// keeps it for the whole run; the window, its pages and the main runner's
// jobs reach every core operation through it.
//
// Thread rule: the Kiv holds no lock and is used by one thread at a time:
// the main runner's worker while that runner is busy, otherwise the UI
// thread. It is never copied or moved after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive_ops.h"
#include "app/backups.h"
#include "app/core_interface.h"
#include "app/env.h"
#include "app/first_run_note.h"
#include "app/install_plan.h"
#include "app/prices_view.h"
#include "app/reports_view.h"
#include "app/restore.h"
#include "app/saved_data.h"
#include "core/archive_watcher.h"
#include "core/kiv_store.h"
#include "core/ops_journal.h"
#include "core/platform.h"
#include "core/report_poster.h"
#include "core/ruleset_helper.h"
#include "core/saved_vars.h"
#include "core/session_archive.h"
#include "install/game_folders.h"
#include "install/overview.h"
#include "install/release.h"
#include "reports/report_config.h"
#include "reports/report_pass.h"

namespace qv {
class SavedVarsWriter;
}  // namespace qv

namespace kiv {

// Two game roots are the same folder when they are equal after every
// trailing '/' is removed from each.
bool same_root(std::string_view a, std::string_view b);

// The pages' operations (ICore) are declared again below in their groups.
class Kiv : public ICore {
 public:
  // Moves the Env in; touches no file and makes no scan.
  explicit Kiv(Env env);
  ~Kiv();
  Kiv(const Kiv&) = delete;
  Kiv& operator=(const Kiv&) = delete;
  Kiv(Kiv&&) = delete;
  Kiv& operator=(Kiv&&) = delete;

  // What the Kiv was built from; fixed for its whole life.
  const Env& env() const { return env_; }
  // The last scan; empty until the first refresh, replaced whole by each.
  const Overview& overview() const { return overview_; }
  // The install plan: ready, its words and its targets for the install page.
  const InstallPlan& plan() const { return plan_; }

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
  // The one saved-variables writer (keep 5) over the Env's backup root, made
  // on the first call and the same object ever after.
  qv::SavedVarsWriter& writer();

  // ---- Install plan (UI thread) ----
  // Removes unzip folders that earlier runs left in the temporary folder;
  // returns how many were removed. Called once right after construction.
  int remove_leftover_zip_folders();
  // Finishes every install that a stopped process left unfinished in the
  // game folders found (undone, or committed when it was complete), each
  // under its game folder's install lock (a folder whose install is running
  // is left alone), and says so in the journal. The temporary files and
  // unfinished backup folders of writes that were stopped are removed too,
  // from the game folders, the data folder and the backup folder, whenever
  // the process that made them is gone. Returns how many things were done;
  // refreshes the overview when any.
  int finish_interrupted_installs();
  // Unpacks the zip into a new temporary folder and checks it; the plan is
  // then ready or holds the refusal. Rescans when the zip is accepted.
  const InstallPlan& prepare_install(const std::string& zip);
  // The question asked before installing into these game versions of root;
  // empty when no plan is ready.
  std::string confirm_text(const std::string& root, const std::vector<qv::Flavor>& flavors) const;
  // Forgets the plan and removes its unzip folder.
  void discard_plan();
  // Rebuilds plan.targets from the overview.
  void rebuild_plan_targets();

  // ---- Install run (main runner's worker) ----
  // Installs the ready plan into the given game versions of one game root,
  // journals the result and rescans.
  InstallOutcome run_install(const std::string& root, const std::vector<qv::Flavor>& flavors, bool confirmed);

  // ---- Backups ----
  // The "Back up now" question for one game version; empty when the version
  // is not found or there is no backup root.
  std::string backup_confirm_text(const std::string& root, qv::Flavor flavor) const;
  // Copies that version's saved files into a new snapshot folder (worker).
  BackupOutcome back_up_now(const std::string& root, qv::Flavor flavor, bool confirmed);
  // Every backup copy that holds a saved file of a version found now,
  // newest first.
  std::vector<BackupRow> backups();

  // ---- Restore ----
  // The tables of one copy's file that may be put back into the live file.
  RestoreOptions restore_options(const std::string& copy, const qv::SavedVarsFile& file);
  // The question asked before putting a table back; empty when the request
  // cannot be shown.
  std::string restore_confirm_text(const RestoreRequest& request) const;
  // Puts one table back from a backup copy (worker).
  RestoreOutcome restore_table(const RestoreRequest& request, bool confirmed);

  // ---- First-run note ----
  std::vector<qv::HelperPage> helper_pages();
  // The account-wide WoW Forever saved file of that account (current name),
  // or null. Valid until the next refresh.
  const qv::SavedVarsFile* forever_account_file(const std::string& root, const std::string& account) const;
  FirstRunView first_run();
  Words choose_ruleset(qv::Ruleset ruleset);
  Words choose_preset(qv::ExperiencePreset preset);
  // The question asked before leaving the note; empty when no note can be
  // left there.
  std::string note_confirm_text(const std::string& root, const std::string& account);
  // Leaves the answers as a note in that account's WoW Forever saved file
  // (worker).
  NoteOutcome leave_note(const std::string& root, const std::string& account, bool confirmed);

  // ---- Problem reports ----
  // The account-wide saved files of every found game version, in scan order.
  std::vector<qv::SavedVarsFile> report_files() const;
  // Every found game version folder, in scan order.
  std::vector<qv::WowFlavor> game_folders() const;
  // The card's view of a pass, with the kept tickets and the given news.
  ReportsView reports_view(const qv::ReportPass& pass, const qv::ReportConfigRead& read,
                           std::vector<qv::TicketNote> news);
  // Counts only, with the built-in settings; reads and changes nothing else
  // (UI thread, main runner idle).
  ReportsView reports_status(double now);
  // Sends the waiting reports, follows their tickets, writes "Tickets.lua"
  // and journals what happened (main runner's worker).
  ReportsView send_reports(qv::IReportPoster& poster, double now);

  // ---- Auction prices ----
  // The price keeper over every WoW Forever folder found, with its
  // characters' realms; journals written or failed price files. fetcher may
  // be null: nothing is downloaded.
  PricesView run_prices(qv::IPriceFetcher* fetcher, double now, bool force);
  // The real pass (main runner's worker).
  PricesView update_prices(qv::IPriceFetcher& fetcher, double now, bool force);
  // The same pass without a transport (UI thread, main runner idle).
  PricesView prices_status(double now);
  // Every found game version folder and the WoW Forever characters' realms.
  AuctionInputs auction_inputs() const;

  // ---- Session and death archive (UI thread) ----
  // Imports what changed in the saved files into the archive and journals it.
  ArchiveCheck check_archive();
  // Every archived death and session as display rows, newest first.
  ArchiveView archive();

 private:
  // Removes what stopped writes left in the backup root (unfinished backup
  // and snapshot folders), in the program's data folder (a journal's or the
  // store's temporary file) and, when folder is given, beside the saved
  // files there; one line per removal, also kept in the journal.
  std::vector<std::string> sweep_stopped_writes(const std::string& folder);
  // Every refusal of prepare_install ends here: discards the plan, keeps the
  // zip path and the words.
  const InstallPlan& refuse_plan(const std::string& zip, Words words);

  Env env_;
  Overview overview_;
  std::string custom_root_;  // the game root the user chose; empty means none
  InstallPlan plan_;
  std::string unzip_dir_;               // the temporary folder the plan's zip went into; empty when none
  int unzip_count_ = 0;                 // temporary folder names tried during this run
  qv::KivStore store_;                  // the program store on the data folder
  qv::SessionArchive session_archive_;  // over store_ and the Env's clock
  qv::ArchiveWatcher watcher_;          // over the Env's fs and session_archive_
  std::unique_ptr<qv::SavedVarsWriter> saved_vars_writer_;  // made by the first writer()
};

}  // namespace kiv
