// The install plan and the install run's records: the release zip the user
// chose, unpacked into a temporary folder and checked, with one target per
// game version folder found; the install page's jobs and their outcomes.
#pragma once

#include <string>
#include <vector>

#include "core/flavor.h"
#include "core/words.h"
#include "install/addon_installer.h"
#include "install/release.h"

namespace kiv {

// One place the plan can install into.
struct InstallTarget {
  std::string root;  // the game root of the found install
  qv::Flavor flavor = qv::Flavor::ClassicEra;
  std::string title;               // "Classic Era" or "WoW Forever"
  std::string status;              // the headline of the folder's suite words
  std::string action;              // what installing would do there
  bool installed_already = false;  // this very version is installed there whole
};

struct InstallPlan {
  bool ready = false;                  // only after prepare_install accepted the zip
  Words words;                         // the plan's headline and lines, or the refusal
  std::string zip;                     // the zip given to the last prepare_install
  std::string version;                 // the suite version inside the zip; empty unless ready
  std::vector<InstallTarget> targets;  // filled only while ready
  // Confirmed or CannotConfirm (a zip found bad makes no plan).
  qv::ReleaseKind release_kind = qv::ReleaseKind::CannotConfirm;
  std::string release_text;  // the release-list sentence of a ready plan
};

// One install the page asks for: the checked game versions of one root.
struct InstallJob {
  std::string root;
  std::vector<qv::Flavor> flavors;
  bool confirmed = false;
};

// Why the install page's install did not run the installer.
enum class InstallRefusal : int {
  None = 0,  // the installer ran
  NoPlan = 1,
  NoYes = 2,
  VersionNotFound = 3,  // a game version folder not found
  NoBackupFolder = 4,
};

// "none", "no-plan", "no-yes", "version-not-found" or "no-backup-folder".
const char* install_refusal_name(InstallRefusal refusal);

// One version box the user checked on the install page.
struct InstallChoice {
  std::string root;
  qv::Flavor flavor = qv::Flavor::ClassicEra;
};

// The checked versions as one unconfirmed job per game root, in the order of
// each root's first choice; a root's versions keep their order.
std::vector<InstallJob> jobs_by_root(const std::vector<InstallChoice>& chosen);

struct InstallOutcome {
  InstallRefusal refusal = InstallRefusal::None;
  qv::InstallCode code = qv::InstallCode::NoTargets;  // the installer's code when it ran, else NoTargets
  bool ok = false;                                    // the installer ran and installed
  Words words;
  std::string backup_folder;         // the installer's backup; empty when none
  std::vector<std::string> details;  // the installer's own step lines
};

// "A", "A and B", "A, B and C"; empty for no items.
std::string and_list(const std::vector<std::string>& items);

// Whether a name in the temporary folder is one of our unzip folders:
// "dovrane-kiv-zip-" + "dddd-dd-dd_dd-dd-dd" + "-" + one or more digits.
bool is_zip_folder_name(const std::string& name);

}  // namespace kiv
