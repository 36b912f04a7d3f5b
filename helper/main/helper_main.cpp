// Dovrane Kiv Helper: the login item. With an option it reports, makes or
// removes its login-item registration; without one it watches for the game
// and starts Dovrane Kiv in background mode, once per game process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "build_settings.h"
#include "helper/helper_watch.h"
#include "install/qvc/qv_base.h"
#include "install/qvc/qv_login.h"

namespace {

int report(int result, const char* buf) {
  if (buf[0])
    std::printf("%s\n", buf);
  else
    std::printf("%s\n", qv_autostart_words(qv_autostart_status()));
  return result;
}

const char kUsage[] =
    "Usage: dovrane-kiv-helper [--dry-run] [--status | --register | --unregister]\n"
    "Dovrane Kiv Helper starts Dovrane Kiv in the background when World of Warcraft starts.\n"
    "Without an option it waits for the game.\n"
    "\n"
    "  --dry-run      say what would be started, start nothing\n"
    "  --background   accepted and ignored\n"
    "  --status       say whether the helper is among your desktop's startup applications\n"
    "  --register     add the helper to your desktop's startup applications\n"
    "  --unregister   remove the helper from your desktop's startup applications\n"
    "  --help         show this text and exit\n"
    "  --version      show the program's name and version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  bool dry_run = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--dry-run") == 0) {
      dry_run = true;
    } else if (std::strcmp(a, "--background") == 0) {
      // Accepted and ignored.
    } else if (std::strcmp(a, "--status") == 0) {
      (void)qv_autostart_refresh();
      std::printf("%s\n", qv_autostart_words(qv_autostart_status()));
      return 0;
    } else if (std::strcmp(a, "--register") == 0) {
      char buf[512] = {0};
      const qv_result r = qv_autostart_enable(buf, sizeof buf);
      return report(r == QV_FAILED ? 1 : 0, buf);
    } else if (std::strcmp(a, "--unregister") == 0) {
      char buf[512] = {0};
      const qv_result r = qv_autostart_disable(buf, sizeof buf);
      return report(r != QV_OK ? 1 : 0, buf);
    } else if (std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (std::strcmp(a, "--version") == 0) {
      std::fputs("Dovrane Kiv Helper " KIV_VERSION "\n", stdout);
      return 0;
    } else {
      std::fprintf(stderr, "Dovrane Kiv Helper: unknown option %s\n", a);
      std::fputs(kUsage, stderr);
      return 64;
    }
  }

  // Started by the login item, most likely: an older version's entry gains
  // the line that lets the desktop skip it once the helper is removed.
  if (qv_autostart_refresh() != QV_OK)
    std::fprintf(stderr, "[helper] the login item could not be brought up to date\n");
  char* dir = qv_kiv_data_dir();
  const std::string folder = dir ? dir : "";
  std::free(dir);
  kivhelper::SpawnStarter starter(kivhelper::program_beside_self());
  kivhelper::WatchConfig config;
  config.folder = folder;
  config.dry_run = dry_run;
  config.scan = kivhelper::proc_scanner();
  config.starter = &starter;
  config.say = [](const std::string& line) {
    std::fprintf(stderr, "[helper] %s\n", line.c_str());
    std::fflush(stderr);
  };
  kivhelper::Watcher watcher(std::move(config));
  watcher.run();
  return 0;
}
