#include "app/kiv.h"

#include <utility>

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
    : env(std::move(e)),
      store(env.fs, env.data_dir),
      session_archive(&store, env.clock),
      watcher(env.fs, &session_archive) {
  session_archive.death_keys = {"deathLog.list", "deathLog", "deaths"};
  session_archive.session_keys = {"sessionLog", "sessions", "sessionHistory"};
  session_archive.current_session_keys = {"session"};
  session_archive.id_fallback_key = "start";
  session_archive.max_depth = 3;
}

// Removes the plan's unzip folder; the members then go in reverse order.
Kiv::~Kiv() { discard_plan(); }

const FoundFlavor* Kiv::find_flavor(const std::string& root, qv::Flavor flavor) const {
  for (const auto& install : overview.installs) {
    if (!same_root(install.root, root)) continue;
    for (const auto& f : install.flavors)
      if (f.flavor == flavor) return &f;
  }
  return nullptr;
}

bool Kiv::wow_running(const std::string& root) { return env.wow->running(root); }

bool Kiv::add_journal(std::string_view kind, std::string_view word, std::string_view text) {
  if (env.data_dir.empty()) return false;
  const qv::KivStore journal_store(env.fs, env.data_dir);
  return qv::OpsJournal(&journal_store, env.clock, kJournalKeep).add(kind, word, text);
}

std::vector<qv::JournalEntry> Kiv::journal() {
  if (env.data_dir.empty()) return {};
  const qv::KivStore journal_store(env.fs, env.data_dir);
  return qv::OpsJournal(&journal_store, env.clock, kJournalKeep).lines();
}

qv::SavedVarsWriter& Kiv::writer() {
  if (!saved_vars_writer)
    saved_vars_writer = std::make_unique<qv::SavedVarsWriter>(*env.fs, *env.wow, *env.clock,
                                                              env.backup_root, kWriterKeep);
  return *saved_vars_writer;
}

}  // namespace kiv
