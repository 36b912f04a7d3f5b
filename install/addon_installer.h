// The add-on installer: runs every safety check (targets, payload, game not
// running, folders writable), makes the backup, then stages, swaps and
// verifies Dovrane Suite in each game version folder, undoing everything on
// the first failure or when the game was started meanwhile, and otherwise
// commits. Runs on a job worker, one install at a time per process.
#pragma once

#include <string>
#include <vector>

#include "core/platform.h"
#include "install/game_folders.h"

namespace qv {

struct InstallOptions {
  std::string version;      // the suite version the payload must carry
  std::string payload_dir;  // the unpacked payload folder
  std::string backup_root;  // where the install backup is made
  std::string fail_at;      // test hook ("copy", "verify:_forever_" ...); empty in normal use
};

// The outcome of an install. The numbers are printed and kept in logs beside
// the word (install_code_word), so each keeps its value.
enum class InstallCode : int {
  Installed = 0,
  NoTargets = 1,
  PayloadIncomplete = 2,
  WowRunning = 3,
  NotWritable = 4,
  BackupFailed = 5,
  FailedPutBack = 6,
  WowStartedPutBack = 7,
  RefusedFolder = 8,
  InstallRunning = 9,  // another install into the same game root is running
  NameTaken = 10,      // a file or a dangling link holds the name of a folder the install makes
};

struct InstallResult {
  InstallCode code = InstallCode::Installed;
  std::string message;
  std::string backup_folder;       // empty when the install stopped before the backup
  std::vector<std::string> lines;  // what the library said during the install
  // After an install: the line that the plans, prices and tickets of the
  // plans add-on folder were kept (when there were any), and one line for
  // each such file left behind in the backup (a link, a folder, unreadable).
  std::vector<std::string> kept;
  // What finishing an install that another process left unfinished did,
  // before this one began (one line each); empty when there was none.
  std::vector<std::string> recovered;
};

// The word recorded for an outcome code ("ok", "no-targets", ...,
// "refused-folder", "install-running", "name-taken"); "unknown" for any other
// value.
const char* install_code_word(InstallCode code);

// Every simulated-failure point the install transaction knows ("copy",
// "verify", and each with ":_classic_era_" or ":_forever_").
const std::vector<std::string>& install_fail_points();
// Whether point is one of them.
bool known_fail_point(const std::string& point);

class AddonInstaller {
 public:
  explicit AddonInstaller(const IWowProcess& wow) : wow_(wow) {}

  // Never throws on its own account; codes NoTargets to BackupFailed and
  // RefusedFolder to NameTaken change nothing on disk, FailedPutBack and
  // WowStartedPutBack leave the game folders as they were (see lines). Holds the
  // game root's install lock throughout; an interrupted install found under
  // it is finished first (see recovered).
  InstallResult install(const std::string& game_root, const std::vector<WowFlavor>& targets,
                        const InstallOptions& options) const;

 private:
  const IWowProcess& wow_;
};

// Why the game root's install lock is taken: another install, or a plan,
// ticket or price write that makes the plans folder and holds the root
// shared meanwhile. Lower case, ends with "nothing was changed".
std::string root_busy_words(const std::string& game_root);

}  // namespace qv
