#include "app/kiv.h"

#include <utility>

#include "core/saved_vars_writer.h"
#include "plans/parked_plans.h"
#include "plans/plans_addon.h"

namespace kiv {

namespace {

std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

bool same_root(std::string_view a, std::string_view b) {
  return without_trailing_slashes(a) == without_trailing_slashes(b);
}

namespace {
constexpr int kJournalKeep = 2000;
constexpr int kWriterKeep = 5;
}  // namespace

Kiv::Kiv(Env e)
    : env_(std::move(e)),
      store_(env_.fs, env_.data_dir),
      session_archive_(&store_, env_.clock),
      watcher_(env_.fs, &session_archive_) {
  // A plans folder parked by a stopped install and one made beside it since
  // are merged when recovery meets them, the newer folder kept in the backups.
  qv::set_parked_plans_merge(env_.backup_root);
  // An install makes the plans folder's data files its ".toc" files list
  // where there were none to carry.
  qv::make_first_plans_data_in_installs();
}

// Removes the plan's unzip folder; the members then go in reverse order.
Kiv::~Kiv() { discard_plan(); }

const FoundFlavor* Kiv::find_flavor(const std::string& root, qv::Flavor flavor) const {
  for (const auto& install : overview_.installs) {
    if (!same_root(install.root, root)) continue;
    for (const auto& f : install.flavors)
      if (f.flavor == flavor) return &f;
  }
  return nullptr;
}

bool Kiv::wow_running(const std::string& root) { return env_.wow->running(root); }

bool Kiv::add_journal(std::string_view kind, std::string_view word, std::string_view text) {
  if (env_.data_dir.empty()) return false;
  const qv::KivStore journal_store(env_.fs, env_.data_dir);
  return qv::OpsJournal(&journal_store, env_.clock, kJournalKeep).add(kind, word, text);
}

std::vector<qv::JournalEntry> Kiv::journal() {
  if (env_.data_dir.empty()) return {};
  const qv::KivStore journal_store(env_.fs, env_.data_dir);
  return qv::OpsJournal(&journal_store, env_.clock, kJournalKeep).lines();
}

qv::SavedVarsWriter& Kiv::writer() {
  if (!saved_vars_writer_)
    saved_vars_writer_ =
        std::make_unique<qv::SavedVarsWriter>(*env_.fs, *env_.wow, *env_.clock, env_.backup_root, kWriterKeep);
  return *saved_vars_writer_;
}

}  // namespace kiv
