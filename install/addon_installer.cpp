#include "install/addon_installer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "install/qvc/qv_install.h"
#include "install/qvc/qv_leftovers.h"

namespace qv {

const char* install_code_word(InstallCode code) {
  switch (code) {
    case InstallCode::Installed: return "ok";
    case InstallCode::NoTargets: return "no-targets";
    case InstallCode::PayloadIncomplete: return "zip-incomplete";
    case InstallCode::WowRunning: return "wow-running";
    case InstallCode::NotWritable: return "not-writable";
    case InstallCode::BackupFailed: return "backup-failed";
    case InstallCode::FailedPutBack: return "failed-put-back";
    case InstallCode::WowStartedPutBack: return "wow-started-put-back";
    case InstallCode::RefusedFolder: return "refused-folder";
    case InstallCode::InstallRunning: return "install-running";
    case InstallCode::NameTaken: return "name-taken";
  }
  return "unknown";
}

const std::vector<std::string>& install_fail_points() {
  static const std::vector<std::string> points = {"copy",   "copy:_classic_era_",   "copy:_forever_",
                                                  "verify", "verify:_classic_era_", "verify:_forever_"};
  return points;
}

bool known_fail_point(const std::string& point) {
  for (const std::string& p : install_fail_points())
    if (p == point) return true;
  return false;
}

namespace {

// A writer that makes the plans folder holds the game root shared for a
// moment; an install waits that long rather than call it another install.
constexpr int kRootWaitMs = 1000;

InstallResult result(InstallCode code, std::string message) {
  InstallResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

void say_line(void* ctx, const char* line) { static_cast<InstallResult*>(ctx)->lines.emplace_back(line ? line : ""); }
int ask_cancel(void*, const char*) { return -1; }
char* choose_none(void*) { return nullptr; }
int give_up(void*, const char*) { return 0; }

// Frees what the library made for one install, whichever way it ends; the
// install lock of the game root goes last.
struct InstallState {
  int lock = -1;
  qv_payload payload{};
  qv_list folders{};
  qv_journal journal{};
  ~InstallState() {
    qv_free_journal(&journal);
    qv_list_free(&folders);
    qv_payload_dir_free(&payload);
    qv_unlock_root(lock);
  }
};

// The path of the flavor folder that something other than a folder holds
// where the install puts a folder; empty when none.
std::string name_in_the_way(const std::string& flavor_dir) {
  char* way = qv_name_in_the_way(flavor_dir.c_str());
  std::string out = way ? way : "";
  std::free(way);
  return out;
}

}  // namespace

std::string root_busy_words(const std::string& game_root) {
  if (qv_root_held_shared(game_root.c_str()))
    return "a plan, ticket or price write is making the plans add-on folder in " + game_root +
           " and did not finish in time; nothing was changed";
  return "another install into " + game_root + " is running; nothing was changed";
}

namespace {

// Appends the line to the list of texts given as ctx.
void say_recovered(void* ctx, const char* line) {
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(line ? line : "");
}

// What the request itself gets wrong, before any lock is taken: no folder,
// a folder that is not the Classic Era or Forever folder of the game root,
// no backup folder. Empty when the request may go on.
std::optional<InstallResult> refuse_request(const std::string& game_root, const std::vector<WowFlavor>& targets,
                                            const InstallOptions& options) {
  if (targets.empty()) return result(InstallCode::NoTargets, "no Classic Era or Forever folder was given");
  if (game_root.empty()) return result(InstallCode::RefusedFolder, "no game folder was given; nothing was changed");
  for (const WowFlavor& t : targets) {
    const std::string expected = join_path(game_root, flavor_dir_name(t.flavor));
    if (join_path(t.dir, "") != join_path(expected, ""))
      return result(InstallCode::RefusedFolder,
                    "'" + t.dir + "' is not " + expected +
                        "; only the Classic Era and Forever folders directly inside the game "
                        "folder are installed into; nothing was changed");
  }
  if (options.backup_root.empty())
    return result(InstallCode::BackupFailed, "no backup folder was given; nothing was changed");
  return std::nullopt;
}

// What the version folders on the disk refuse, checked before the backup so
// that a refusal never rotates backups out: a folder this program may not
// write into, or a file or a dangling link where the install puts a folder
// (it would fail the swap after the backup). Empty when none does.
std::optional<InstallResult> refuse_folders(const std::vector<WowFlavor>& targets) {
  for (const WowFlavor& t : targets) {
    const std::string addons = join_path(t.dir, "Interface/AddOns");
    const std::string& probe = qv_is_dir(addons.c_str()) ? addons : t.dir;
    if (!qv_writable(probe.c_str()))
      return result(InstallCode::NotWritable, "this program may not write into " + t.dir +
                                                  "; nothing was changed (it never raises its own rights)");
  }
  for (const WowFlavor& t : targets) {
    const std::string way = name_in_the_way(t.dir);
    if (!way.empty())
      return result(InstallCode::NameTaken,
                    way +
                        " is in the way: a file or a link to nothing holds the name of a folder the "
                        "install puts there; nothing was changed");
  }
  return std::nullopt;
}

}  // namespace

InstallResult AddonInstaller::install(const std::string& game_root, const std::vector<WowFlavor>& targets,
                                      const InstallOptions& options) const {
  if (std::optional<InstallResult> refused = refuse_request(game_root, targets, options)) return *refused;

  // One install per game root at a time, across processes: the lock is held
  // from the checks to the commit. An install another process left
  // unfinished is finished first.
  InstallState s;
  std::vector<std::string> recovered;
  s.lock = qv_lock_root_wait(game_root.c_str(), kRootWaitMs);
  // A writer making the plans folder holds the root shared; it is waited
  // for as long as a writer waits for an install, and named when it lasts.
  if (s.lock < 0 && errno == EWOULDBLOCK && qv_root_held_shared(game_root.c_str()))
    s.lock = qv_lock_root_wait(game_root.c_str(), qv_plans_lock_wait_ms());
  if (s.lock < 0 && errno == EWOULDBLOCK) return result(InstallCode::InstallRunning, root_busy_words(game_root));
  if (s.lock >= 0) {
    qv_ui rui{&recovered, say_recovered, ask_cancel, choose_none, give_up};
    qv_recover_root(game_root.c_str(), &rui);
    qv_sweep_backup_leftovers(options.backup_root.c_str(), &rui);
  }
  auto result = [&recovered](InstallCode code, std::string message) {
    InstallResult r;
    r.code = code;
    r.message = std::move(message);
    r.recovered = recovered;
    return r;
  };
  char err[QV_ERR_SIZE] = {0};
  s.payload = qv_payload_dir(options.payload_dir.c_str(), options.version.c_str());
  if (!s.payload.check(s.payload.ctx, err, sizeof err)) return result(InstallCode::PayloadIncomplete, err);

  if (wow_.running(game_root))
    return result(InstallCode::WowRunning, "World of Warcraft is running; nothing was changed");

  if (std::optional<InstallResult> refused = refuse_folders(targets)) {
    refused->recovered = recovered;
    return *refused;
  }
  for (const WowFlavor& t : targets) qv_list_add(&s.folders, t.dir.c_str());

  char* backup = qv_make_backup(&s.folders, options.backup_root.c_str(), game_root.c_str(), options.version.c_str(),
                                s.payload.guide_version, err, sizeof err);
  if (!backup) return result(InstallCode::BackupFailed, std::string("the backup could not be made: ") + err);
  InstallResult r = result(InstallCode::Installed, "");
  r.backup_folder = backup;
  std::free(backup);

  char stamp[64];
  qv_make_stamp(stamp, sizeof stamp);
  qv_ui ui{&r, say_line, ask_cancel, choose_none, give_up};
  qv_ctx ctx{};
  ctx.version = options.version.c_str();
  ctx.fail_at = options.fail_at.empty() ? nullptr : options.fail_at.c_str();

  for (const WowFlavor& t : targets) {
    err[0] = 0;
    const char* dir = t.dir.c_str();
    if (qv_stage_flavor(&ctx, &s.payload, dir, stamp, &s.journal, err, sizeof err) != QV_OK ||
        qv_swap_flavor(&s.journal, err, sizeof err) != QV_OK ||
        qv_verify_flavor(&ctx, &s.payload, dir, &s.journal, err, sizeof err) != QV_OK) {
      qv_undo_install(&s.journal, &ui);
      r.code = InstallCode::FailedPutBack;
      r.message = std::string(err) + " (everything was put back)";
      return r;
    }
  }

  if (wow_.running(game_root)) {
    qv_undo_install(&s.journal, &ui);
    r.code = InstallCode::WowStartedPutBack;
    r.message = "World of Warcraft started; everything was put back";
    return r;
  }
  err[0] = 0;
  if (qv_commit_install(&s.journal, err, sizeof err) != QV_OK) {
    qv_undo_install(&s.journal, &ui);
    r.code = InstallCode::FailedPutBack;
    r.message = std::string(err) + " (everything was put back)";
    return r;
  }
  qv_ui kept_ui{&r.kept, say_recovered, ask_cancel, choose_none, give_up};
  qv_say_plans_kept(&s.journal, &kept_ui);
  r.code = InstallCode::Installed;
  r.message = "installed";
  return r;
}

}  // namespace qv
