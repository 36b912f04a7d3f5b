// kivtool subcommands of the add-on installer: install Dovrane Suite from an
// unpacked payload folder into a game install, and show the installed suite
// status of a game version folder.
#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "core/platform.h"
#include "install/addon_installer.h"
#include "install/game_folders.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_leftovers.h"
#include "install/qvc/qv_txn.h"
#include "install/suite_status.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"
#include "plans/plans_addon.h"

namespace {

// Installs the suite into a game folder, settles what a stopped install left there, and reports
// what a version folder holds. The install command turns its words into targets and options, fills
// in a missing version, backup folder or flavor list, and leaves the work to the installer.
// Recovery holds the root's lock while it goes through installs and plans folders, and sweeps the
// program's own folders after letting go. The status command prints what the suite reader finds.
const char kInstallUsage[] =
    "install PAYLOAD_DIR GAME_ROOT [--flavor classic|forever]... [--fail-at POINT] "
    "[--version V] [--backup-root DIR]";

// "classic" / "_classic_era_" and "forever" / "_forever_".
bool parse_flavor(const std::string& word, qv::Flavor& out) {
  if (word == "classic" || word == "classic-era" || word == "_classic_era_") {
    out = qv::Flavor::ClassicEra;
    return true;
  }
  if (word == "forever" || word == "_forever_") {
    out = qv::Flavor::Forever;
    return true;
  }
  // An unknown word leaves out unwritten, so the caller must stop on false, as cmd_install does:
  // its variable has no starting value.
  return false;
}

int cmd_install(const kivtool::Args& args) {
  kivtool::Options o;
  if (!kivtool::parse_options(
          args, {.with_value = {"--fail-at", "--version", "--backup-root"}, .repeated = {"--flavor"}}, o) ||
      o.rest.size() != 2)
    return kivtool::usage_error(kInstallUsage);
  std::vector<qv::Flavor> flavors;
  for (const std::string& word : o.all("--flavor")) {
    qv::Flavor f;
    if (!parse_flavor(word, f)) return kivtool::usage_error(kInstallUsage);
    flavors.push_back(f);
  }
  const std::vector<std::string>& plain = o.rest;
  qv::InstallOptions opt;
  opt.fail_at = o.get("--fail-at");
  opt.version = o.get("--version");
  opt.backup_root = o.get("--backup-root");
  // Whether an option was given is kept apart from its value, so only an absent one is filled in
  // below.
  const bool have_version = o.given("--version"), have_backup = o.given("--backup-root");
  // Checked before the installer is made, so a mistyped point ends with exit code 2 and no install
  // is started.
  if (!opt.fail_at.empty() && !kivtool::check_fail_point(opt.fail_at)) return 2;
  opt.payload_dir = plain[0];
  const std::string& root = plain[1];

  if (!have_version) {
    // The version the payload's main folder carries.
    char v[64] = "";
    std::string toc = qv::join_path(opt.payload_dir, "DovraneSuite/DovraneSuite.toc");
    // The version is read from the payload and not from an installed copy. Without one the command
    // stops, as it has nothing to pass on as the version.
    if (qv_toc_version(toc.c_str(), v, sizeof v) != QV_OK) {
      std::cerr << "kivtool: " << toc << " has no version; give one with --version\n";
      return 1;
    }
    opt.version = v;
  }
  if (!have_backup) opt.backup_root = qv::default_backup_root();
  // Flavors named on the command line are used without looking for their folders. The search below
  // may find none, and the installer is then called with an empty target list.
  if (flavors.empty()) {
    // Every game version folder directly in the root.
    for (qv::Flavor f : {qv::Flavor::ClassicEra, qv::Flavor::Forever})
      if (qv_is_dir(qv::join_path(root, qv::flavor_dir_name(f)).c_str())) flavors.push_back(f);
  }
  std::vector<qv::WowFlavor> targets;
  for (qv::Flavor f : flavors) targets.push_back({f, qv::join_path(root, qv::flavor_dir_name(f))});

  auto wow = qv::make_real_wow_process();
  qv::AddonInstaller installer(*wow);
  qv::InstallResult r = installer.install(root, targets, opt);
  // The outcome and its details go to stdout on success and to stderr otherwise, while the
  // "recovered:" lines go to stdout in both cases.
  std::ostream& out = r.code == qv::InstallCode::Installed ? std::cout : std::cerr;
  for (const std::string& line : r.recovered) std::cout << "recovered: " << line << "\n";
  out << static_cast<int>(r.code) << " " << qv::install_code_word(r.code) << ": " << r.message << "\n";
  for (const std::string& line : r.lines) out << line << "\n";
  for (const std::string& line : r.kept) out << "kept: " << line << "\n";
  if (!r.backup_folder.empty()) out << "backup: " << r.backup_folder << "\n";
  return r.code == qv::InstallCode::Installed ? 0 : 1;
}

// Given to the recovery and sweep calls as their line printer. The first argument is not used, and
// a null line prints as an empty one.
void say_line(void*, const char* line) { std::cout << (line ? line : "") << "\n"; }

int cmd_recover(const kivtool::Args& args) {
  const char* usage = "recover GAME_ROOT";
  if (args.size() != 1) return kivtool::usage_error(usage);
  const std::string& root = args[0];
  if (!qv_is_dir(root.c_str())) {
    std::cerr << "kivtool: " << root << " is not a folder\n";
    return 1;
  }
  // The lock comes before any recovery, so that this command does not work on a root that another
  // process has locked. A negative value means that it was not obtained.
  int lock = qv_lock_root(root.c_str());
  // A writer making the plans folder holds the root shared for a moment.
  if (lock < 0 && errno == EWOULDBLOCK && qv_root_held_shared(root.c_str()))
    lock = qv_lock_root_wait(root.c_str(), qv_plans_lock_wait_ms());
  // EWOULDBLOCK means that somebody else holds the root and gives the busy words; any other error
  // is told as a root that cannot be opened.
  if (lock < 0) {
    std::cerr << "kivtool: " << (errno == EWOULDBLOCK ? qv::root_busy_words(root) : root + " cannot be opened") << "\n";
    return 1;
  }
  qv_ui ui{nullptr, say_line, nullptr, nullptr, nullptr};
  // n adds up what each of the steps below did, so the closing "nothing to recover" appears only
  // when the total is 0.
  int n = qv_recover_root(root.c_str(), &ui);
  for (const qv::Flavor flavor : {qv::Flavor::ClassicEra, qv::Flavor::Forever}) {
    const qv::PlansRecoverResult plans = qv::recover_plans_addon_folder(
        qv::RealFileSystem(), {flavor, qv::join_path(root, qv::flavor_dir_name(flavor))});
    // An empty line means there is nothing to tell about this version folder's plans, so it is
    // neither printed nor counted.
    if (plans.line.empty()) continue;
    std::cout << plans.line << "\n";
    ++n;
  }
  // No return lies between taking the lock and this call; an early exit added there would have to
  // unlock as well. The sweeps below work on the data and backup folders, so they run without the
  // root's lock.
  qv_unlock_root(lock);
  // What stopped writes left in the program's own folders, as the window's
  // start sweeps them.
  const std::string data_dir = qv::default_kiv_data_dir(), backup_root = qv::default_backup_root();
  // A default folder may come back empty, and it is then skipped instead of being handed to the
  // sweep.
  if (!data_dir.empty()) n += qv_sweep_write_leftovers(data_dir.c_str(), 2, &ui);
  if (!backup_root.empty()) n += qv_sweep_backup_leftovers(backup_root.c_str(), &ui);
  if (n == 0) std::cout << "nothing to recover\n";
  return 0;
}

// These words must keep step with the numbers in SuiteStatus::state. A number outside 0 to 4
// prints as "unknown".
const char* state_words(int state) {
  switch (state) {
    case 0: return "not installed";
    case 1: return "installed";
    case 2: return "partly installed or damaged";
    case 3: return "mixed versions";
    case 4: return "only the earlier add-on";
    default: return "unknown";
  }
}

int cmd_suite_status(const kivtool::Args& args) {
  const char* usage = "suite-status VERSION_FOLDER";
  if (args.size() != 1) return kivtool::usage_error(usage);
  // A copy is trimmed to find the flavor; the path passed on stays as it was typed.
  std::string leaf = args[0];
  while (leaf.size() > 1 && leaf.back() == '/') leaf.pop_back();
  // In "/games/_forever_" the last slash is at 6, so the name starts at 7. A path without a slash
  // is used from 0, and an unfamiliar name counts as Forever.
  leaf = leaf.substr(leaf.find_last_of('/') == std::string::npos ? 0 : leaf.find_last_of('/') + 1);
  qv::WowFlavor flavor{leaf == "_classic_era_" ? qv::Flavor::ClassicEra : qv::Flavor::Forever, args[0]};
  auto fs = qv::make_real_file_system();
  qv::SuiteStatus st = qv::read_suite_status(*fs, flavor);
  std::cout << "state " << st.state << " (" << state_words(st.state) << ")\n"
            << "version " << (st.version.empty() ? "-" : st.version) << "\n"
            << "addons_found " << (st.addons_found ? 1 : 0) << "\n"
            << "thandrel_has_code " << (st.thandrel_has_code ? 1 : 0) << "\n";
  if (!st.damaged_file.empty()) std::cout << "damaged " << st.damaged_file << "\n";
  for (const qv::SuiteFolder& f : st.folders)
    std::cout << "  " << f.name << " present=" << f.present << " toc_read=" << f.toc_read
              << " version=" << (f.version.empty() ? "-" : f.version) << "\n";
  // Exit code 0 says that a status was printed, not that the suite is whole; a missing or damaged
  // suite shows in the state line.
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("install", kInstallUsage,
                "install Dovrane Suite from an unpacked payload folder into the game's version "
                "folders (all found when no --flavor), with backup, verify and undo; prints the "
                "outcome code, its word and message",
                cmd_install);
KIVTOOL_COMMAND("recover", "recover GAME_ROOT",
                "finish every install a stopped process left unfinished in the game root's version "
                "folders (undone, or committed when it was complete) and print what was done",
                cmd_recover);
KIVTOOL_COMMAND("suite-status", "suite-status VERSION_FOLDER",
                "show which Dovrane Suite folders a game version folder holds, their versions "
                "and the status (0 not installed ... 4 only the earlier add-on)",
                cmd_suite_status);
