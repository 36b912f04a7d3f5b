// A core of the page tests' own: answers every page operation with an empty
// result and the game "not running", and keeps what a test sets (the
// overview, the plan, the running roots, the install outcome). It remembers
// the install runs it was asked for. A page over it reads files only through
// the file system its env names (none by default), so a test gives a page a
// state that is slow or hard to reach on disk. Any page library's tests may
// include it from here.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/core_interface.h"

namespace pagetest {

class FakeCore : public kiv::ICore {
 public:
  // What a test sets.
  kiv::Env env_set;
  kiv::Overview overview_set;
  kiv::InstallPlan plan_set;
  std::set<std::string> running_roots;
  kiv::InstallOutcome install_outcome;

  // What the page asked for.
  struct InstallRun {
    std::string root;
    std::vector<qv::Flavor> flavors;
    bool confirmed = false;
  };
  std::vector<InstallRun> install_runs;  // written on the runner's worker
  std::vector<std::string> running_asked;

  const kiv::Env& env() const override { return env_set; }
  const kiv::Overview& overview() const override { return overview_set; }
  const kiv::InstallPlan& plan() const override { return plan_set; }

  void refresh() override {}
  kiv::CustomRootResult use_custom_root(const std::string&) override { return {}; }
  kiv::SavedDataView open_saved_data(const qv::SavedVarsFile&) override { return {}; }
  bool wow_running(const std::string& root) override {
    running_asked.push_back(root);
    return running_roots.count(root) > 0;
  }
  std::vector<qv::JournalEntry> journal() override { return {}; }

  const kiv::InstallPlan& prepare_install(const std::string&) override { return plan_set; }
  std::string confirm_text(const std::string& root, const std::vector<qv::Flavor>&) const override {
    return "Install into " + root + "?";
  }
  kiv::InstallOutcome run_install(const std::string& root, const std::vector<qv::Flavor>& flavors,
                                  bool confirmed) override {
    install_runs.push_back(InstallRun{root, flavors, confirmed});
    return install_outcome;
  }

  std::string backup_confirm_text(const std::string&, qv::Flavor) const override { return {}; }
  kiv::BackupOutcome back_up_now(const std::string&, qv::Flavor, bool) override { return {}; }
  std::vector<kiv::BackupRow> backups() override { return {}; }

  kiv::RestoreOptions restore_options(const std::string&, const qv::SavedVarsFile&) override { return {}; }
  std::string restore_confirm_text(const kiv::RestoreRequest&) const override { return {}; }
  kiv::RestoreOutcome restore_table(const kiv::RestoreRequest&, bool) override { return {}; }

  kiv::FirstRunView first_run() override { return {}; }
  kiv::Words choose_ruleset(qv::Ruleset) override { return {}; }
  kiv::Words choose_preset(qv::ExperiencePreset) override { return {}; }
  std::string note_confirm_text(const std::string&, const std::string&) override { return {}; }
  kiv::NoteOutcome leave_note(const std::string&, const std::string&, bool) override { return {}; }

  kiv::ReportsView reports_status(double) override { return {}; }
  kiv::PricesView prices_status(double) override { return {}; }
  kiv::AuctionInputs auction_inputs() const override { return {}; }
  kiv::ArchiveView archive() override { return {}; }
};

// A found install whose one version folder is WoW Forever, as the core's
// scan gives it.
inline kiv::FoundInstall forever_install(const std::string& root, const std::string& forever_dir) {
  kiv::FoundFlavor f;
  f.flavor = qv::Flavor::Forever;
  f.folder = forever_dir;
  f.root = root;
  return kiv::FoundInstall{root, {f}};
}

}  // namespace pagetest
