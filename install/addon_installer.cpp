#include "install/addon_installer.h"

#include <cstdlib>
#include <cstring>

#include "install/qvc/qv_install.h"

namespace qv {

const char* install_code_word(int code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "no-targets";
    case 2: return "zip-incomplete";
    case 3: return "wow-running";
    case 4: return "not-writable";
    case 5: return "backup-failed";
    case 6: return "failed-put-back";
    case 7: return "wow-started-put-back";
    case 8: return "refused-folder";
    default: return "unknown";
  }
}

namespace {

InstallResult result(int code, std::string message) {
  InstallResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

void say_line(void* ctx, const char* line) {
  static_cast<InstallResult*>(ctx)->lines.emplace_back(line ? line : "");
}
int ask_cancel(void*, const char*) { return -1; }
char* choose_none(void*) { return nullptr; }
int give_up(void*, const char*) { return 0; }

// Frees what the library made for one install, whichever way it ends.
struct InstallState {
  qv_payload payload{};
  qv_list folders{};
  qv_journal journal{};
  ~InstallState() {
    qv_free_journal(&journal);
    qv_list_free(&folders);
    qv_payload_dir_free(&payload);
  }
};

}  // namespace

InstallResult AddonInstaller::install(const std::string& game_root, const std::vector<WowFlavor>& targets,
                                      const InstallOptions& options) const {
  if (targets.empty()) return result(1, "no Classic Era or Forever folder was given");
  if (game_root.empty()) return result(8, "no game folder was given; nothing was changed");
  for (const WowFlavor& t : targets) {
    const std::string expected = join_path(game_root, flavor_dir_name(t.flavor));
    if (join_path(t.dir, "") != join_path(expected, ""))
      return result(8, "'" + t.dir + "' is not " + expected +
                           "; only the Classic Era and Forever folders directly inside the game "
                           "folder are installed into; nothing was changed");
  }
  if (options.backup_root.empty()) return result(5, "no backup folder was given; nothing was changed");

  InstallState s;
  char err[QV_ERR_SIZE] = {0};
  s.payload = qv_payload_dir(options.payload_dir.c_str(), options.version.c_str());
  if (!s.payload.check(s.payload.ctx, err, sizeof err)) return result(2, err);

  if (wow_.running(game_root)) return result(3, "World of Warcraft is running; nothing was changed");

  for (const WowFlavor& t : targets) {
    qv_list_add(&s.folders, t.dir.c_str());
    const std::string addons = join_path(t.dir, "Interface/AddOns");
    const std::string& probe = qv_is_dir(addons.c_str()) ? addons : t.dir;
    if (!qv_writable(probe.c_str()))
      return result(4, "this program may not write into " + t.dir +
                           "; nothing was changed (it never raises its own rights)");
  }

  char* backup = qv_make_backup(&s.folders, options.backup_root.c_str(), game_root.c_str(),
                                options.version.c_str(), err, sizeof err);
  if (!backup) return result(5, std::string("the backup could not be made: ") + err);
  InstallResult r;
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
    if (qv_stage_flavor(&ctx, &s.payload, dir, stamp, &s.journal, err, sizeof err) != 0 ||
        qv_swap_flavor(&s.journal, err, sizeof err) != 0 ||
        qv_verify_flavor(&ctx, &s.payload, dir, &s.journal, err, sizeof err) != 0) {
      qv_undo_install(&s.journal, &ui);
      r.code = 6;
      r.message = std::string(err) + " (everything was put back)";
      return r;
    }
  }

  if (wow_.running(game_root)) {
    qv_undo_install(&s.journal, &ui);
    r.code = 7;
    r.message = "World of Warcraft started; everything was put back";
    return r;
  }
  qv_commit_install(&s.journal);
  r.code = 0;
  r.message = "installed";
  return r;
}

}  // namespace qv
