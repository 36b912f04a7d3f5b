// The install run: the ready plan's payload into the chosen game version
// folders of one game root, through the add-on installer.
#include <algorithm>

#include "app/install_texts.h"
#include "app/kiv.h"
#include "app/texts.h"
#include "install/addon_installer.h"
#include "install/qvc/qv_leftovers.h"
#include "install/qvc/qv_txn.h"
#include "plans/plans_addon.h"

namespace kiv {

namespace {
// Carries out a ready plan in one game root and clears up after writes that were cut short.
// run_install settles its refusals first, matches the wanted versions against overview_, hands
// their folders to qv::AddonInstaller and journals the result. finish_interrupted_installs
// recovers each found root under its lock and then sweeps the program's own folders;
// sweep_stopped_writes does only such sweeps, plus one folder from its caller. Both gather the
// helpers' messages through collect_line and journal them one by one.
constexpr char kNothingChanged[] = "Nothing was changed.";
constexpr char kNoJournal[] = "(Dovrane Kiv could not add this to its own journal.)";
}  // namespace

namespace {
// The callback for qv_ui. ctx must point to a vector of strings that lives as long as the ui is
// used. A null line becomes an empty one, since building a std::string from null is undefined.
void collect_line(void* ctx, const char* line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line ? line : "");
}
}  // namespace

// Returns the number of lines reported, not of installs repaired: one root that reports three
// steps adds 3.
int Kiv::finish_interrupted_installs() {
  refresh();
  int done = 0;
  for (const FoundInstall& install : overview_.installs) {
    const int lock = qv_lock_root(install.root.c_str());
    // A root whose lock cannot be taken is left untouched, and the next call tries it again.
    if (lock < 0) continue;
    std::vector<std::string> lines;
    qv_ui ui{&lines, collect_line, nullptr, nullptr, nullptr};
    qv_recover_root(install.root.c_str(), &ui);
    // The plans add-on is recovered per game version folder, still under the root's lock and after
    // the suite's own recovery.
    for (const FoundFlavor& found : install.flavors) {
      const qv::PlansRecoverResult plans = qv::recover_plans_addon_folder(*env_.fs, {found.flavor, found.folder});
      if (!plans.line.empty()) lines.push_back(plans.line);
    }
    qv_unlock_root(lock);
    for (const std::string& line : lines) add_journal("install-recovery", "ok", line);
    done += static_cast<int>(lines.size());
  }
  // Temporary files and unfinished folders of writes that were stopped, in
  // the program's own folders (the game folders' went with the installs').
  std::vector<std::string> lines;
  qv_ui ui{&lines, collect_line, nullptr, nullptr, nullptr};
  if (!env_.data_dir.empty()) qv_sweep_write_leftovers(env_.data_dir.c_str(), 2, &ui);
  if (!env_.backup_root.empty()) qv_sweep_backup_leftovers(env_.backup_root.c_str(), &ui);
  for (const std::string& line : lines) add_journal("recovery", "ok", line);
  done += static_cast<int>(lines.size());
  if (done > 0) refresh();
  return done;
}

// Takes no root lock and recovers no install. An empty path skips its sweep, and the lines are
// returned as well as journaled so that the caller can show them.
std::vector<std::string> Kiv::sweep_stopped_writes(const std::string& folder) {
  std::vector<std::string> lines;
  qv_ui ui{&lines, collect_line, nullptr, nullptr, nullptr};
  if (!env_.backup_root.empty()) qv_sweep_backup_leftovers(env_.backup_root.c_str(), &ui);
  if (!folder.empty()) qv_sweep_write_leftovers(folder.c_str(), 0, &ui);
  // The program's own folder as at the window's start: a stopped write of
  // the journal or the store leaves its temporary file there.
  if (!env_.data_dir.empty()) qv_sweep_write_leftovers(env_.data_dir.c_str(), 2, &ui);
  for (const std::string& line : lines) add_journal("recovery", "ok", line);
  return lines;
}

InstallOutcome Kiv::run_install(const std::string& root, const std::vector<qv::Flavor>& flavors, bool confirmed) {
  InstallOutcome out;
  // Leaves code at NoTargets and ok at false, which is how a caller sees that the installer did
  // not run.
  auto refuse = [&out](InstallRefusal refusal, std::string headline) {
    out.refusal = refusal;
    out.words = Words{std::move(headline), {kNothingChanged}};
    return out;
  };
  if (!plan_.ready) return refuse(InstallRefusal::NoPlan, "Choose the Dovrane Suite zip first.");
  if (!confirmed) return refuse(InstallRefusal::NoYes, "The install needs your yes first.");
  if (env_.backup_root.empty())
    return refuse(InstallRefusal::NoBackupFolder,
                  "The Documents folder could not be found, so there is nowhere to put the backup. Nothing "
                  "is installed without a backup.");

  refresh();

  std::string game_root = root;
  std::vector<qv::WowFlavor> targets;
  std::vector<std::string> folder_names;
  std::vector<qv::Flavor> taken;
  for (qv::Flavor flavor : flavors) {
    const FoundInstall* install = nullptr;
    const FoundFlavor* found = nullptr;
    for (const FoundInstall& i : overview_.installs) {
      if (!same_root(i.root, root)) continue;
      for (const FoundFlavor& f : i.flavors)
        if (f.flavor == flavor) {
          install = &i;
          found = &f;
          break;
        }
      if (found) break;
    }
    // One missing version refuses the whole request. This loop ends before the installer is
    // called, so the versions already matched are not installed either.
    if (!found)
      return refuse(InstallRefusal::VersionNotFound,
                    std::string(flavor_title(flavor)) + " was not found in " + root +
                        ". Dovrane Kiv only installs into the Classic Era and WoW Forever folders it "
                        "found itself.");
    // A version asked for twice becomes one target: Classic Era, Classic Era, WoW Forever gives
    // two.
    if (std::find(taken.begin(), taken.end(), flavor) != taken.end()) continue;
    taken.push_back(flavor);
    // From here on the root is spelled as the scan found it; the caller's spelling only had to
    // pass same_root.
    game_root = install->root;
    targets.push_back(qv::WowFlavor{flavor, found->folder});
    folder_names.push_back(qv::flavor_dir_name(flavor));
  }

  qv::InstallOptions options;
  options.version = plan_.version;
  // The same "payload" folder that prepare_install unpacked into. It exists only until
  // discard_plan runs, so the plan must stay in place during the install.
  options.payload_dir = qv::join_path(unzip_dir_, "payload");
  options.backup_root = env_.backup_root;
  options.fail_at = env_.fail_at;
  const qv::InstallResult result = qv::AddonInstaller(*env_.wow).install(game_root, targets, options);

  out.code = result.code;
  out.ok = result.code == qv::InstallCode::Installed;
  out.words = install_words(result, plan_.version);
  out.backup_folder = result.backup_folder;
  out.details = result.lines;

  // Comes after out.words is assigned, or the added line would be lost. A journal that cannot be
  // written only adds a note and does not change the install's result.
  for (const std::string& line : result.recovered)
    if (!add_journal("install-recovery", "ok", line)) out.words.lines.push_back(kNoJournal);

  std::string text =
      "Dovrane Suite " + plan_.version + " into " + and_list(folder_names) + " at " + game_root + ": " + result.message;
  if (!result.backup_folder.empty()) text += " (backup: " + result.backup_folder + ")";
  if (!add_journal("install", qv::install_code_word(result.code), text)) out.words.lines.push_back(kNoJournal);

  // Runs after a failed install too, so that overview_ shows what is really in the folders now.
  refresh();
  return out;
}

}  // namespace kiv
