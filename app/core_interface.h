// What the window's pages ask of the application core: the last scan, the
// install plan, the reads that fill a page and the long operations its jobs
// run. kiv::Kiv is the one real core; a page test gives a page a small core
// of its own that answers only what the page asks (ui/tests/fake_core.h).
//
// Thread rule, as for kiv::Kiv: one thread at a time, the main runner's
// worker while that runner is busy, otherwise the UI thread. The operations
// marked "worker" are the ones the job starters run.
#pragma once

#include <string>
#include <vector>

#include "app/archive_ops.h"
#include "app/backups.h"
#include "app/env.h"
#include "app/first_run_note.h"
#include "app/install_plan.h"
#include "app/prices_view.h"
#include "app/reports_view.h"
#include "app/restore.h"
#include "app/saved_data.h"
#include "core/ops_journal.h"
#include "core/ruleset_helper.h"
#include "core/saved_vars.h"
#include "install/overview.h"

namespace kiv {

class ICore {
 public:
  virtual ~ICore() = default;

  // What the core was built from; fixed for its whole life.
  virtual const Env& env() const = 0;
  // The last scan; replaced whole by each refresh.
  virtual const Overview& overview() const = 0;
  // The install plan: ready, its words and its targets.
  virtual const InstallPlan& plan() const = 0;

  // ---- The scan and the saved-data page ----
  virtual void refresh() = 0;
  virtual CustomRootResult use_custom_root(const std::string& path) = 0;
  virtual SavedDataView open_saved_data(const qv::SavedVarsFile& file) = 0;
  // Whether the game runs (asked each time).
  virtual bool wow_running(const std::string& root) = 0;
  // Every journal entry, oldest first.
  virtual std::vector<qv::JournalEntry> journal() = 0;

  // ---- Install or update ----
  // Worker: unpacks and checks the zip; the plan is then ready or refused.
  virtual const InstallPlan& prepare_install(const std::string& zip) = 0;
  virtual std::string confirm_text(const std::string& root, const std::vector<qv::Flavor>& flavors) const = 0;
  // Worker.
  virtual InstallOutcome run_install(const std::string& root, const std::vector<qv::Flavor>& flavors,
                                     bool confirmed) = 0;

  // ---- Backups ----
  virtual std::string backup_confirm_text(const std::string& root, qv::Flavor flavor) const = 0;
  // Worker.
  virtual BackupOutcome back_up_now(const std::string& root, qv::Flavor flavor, bool confirmed) = 0;
  virtual std::vector<BackupRow> backups() = 0;

  // ---- Restore ----
  virtual RestoreOptions restore_options(const std::string& copy, const qv::SavedVarsFile& file) = 0;
  virtual std::string restore_confirm_text(const RestoreRequest& request) const = 0;
  // Worker.
  virtual RestoreOutcome restore_table(const RestoreRequest& request, bool confirmed) = 0;

  // ---- Getting started ----
  virtual FirstRunView first_run() = 0;
  virtual Words choose_ruleset(qv::Ruleset ruleset) = 0;
  virtual Words choose_preset(qv::ExperiencePreset preset) = 0;
  virtual std::string note_confirm_text(const std::string& root, const std::string& account) = 0;
  // Worker.
  virtual NoteOutcome leave_note(const std::string& root, const std::string& account, bool confirmed) = 0;

  // ---- The "Your game" page's cards (UI thread, main runner idle) ----
  virtual ReportsView reports_status(double now) = 0;
  virtual PricesView prices_status(double now) = 0;
  // Every found game version folder and the WoW Forever characters' realms
  // (the planners' and the auction page's prices).
  virtual AuctionInputs auction_inputs() const = 0;

  // ---- Sessions and deaths ----
  // Every archived death and session as display rows, newest first.
  virtual ArchiveView archive() = 0;
};

}  // namespace kiv
