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

struct InstallResult {
  // 0 installed; 1 no targets; 2 payload incomplete; 3 game running; 4 not
  // writable; 5 backup failed; 6 failed and put back; 7 game started and put
  // back; 8 refused folder; 9 another install into the same game root is
  // running; 10 a file or a dangling link holds the name of a folder the
  // install makes.
  int code = 0;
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
const char* install_code_word(int code);

// Every simulated-failure point the install transaction knows ("copy",
// "verify", and each with ":_classic_era_" or ":_forever_").
const std::vector<std::string>& install_fail_points();
// Whether point is one of them.
bool known_fail_point(const std::string& point);

class AddonInstaller {
 public:
  explicit AddonInstaller(const IWowProcess& wow) : wow_(wow) {}

  // Never throws on its own account; codes 1 to 5 and 8 to 10 change nothing on
  // disk, 6 and 7 leave the game folders as they were (see lines). Holds the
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
