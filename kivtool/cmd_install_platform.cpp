// kivtool subcommands of the game folders and this system's layer: the game
// install search, the game process check and the helper's autostart entry.
#include <cstdlib>
#include <iostream>
#include <string>

#include "install/game_folders.h"
#include "install/qvc/qv.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"

namespace {

// Puts three separate jobs on the command line: searching for game installs, asking whether the
// game runs, and showing or changing the helper's autostart entry. The commands share no state;
// each checks its arguments, makes its library calls and turns the result into text and an exit
// code. The search returns C++ objects, while the other two use a C interface, where the caller
// supplies the message buffer and frees returned strings.
const char kFindUsage[] = "find-installs [--root DIR] [--applications DIR] [--volumes DIR] [--home DIR]";

int cmd_find_installs(const kivtool::Args& args) {
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--root", "--applications", "--volumes", "--home"}, {}, o) || !o.rest.empty())
    return kivtool::usage_error(kFindUsage);
  qv::FinderOptions opt;
  opt.root = o.get("--root");
  opt.applications_dir = o.get("--applications");
  opt.volumes_dir = o.get("--volumes");
  opt.home_dir = o.get("--home");
  auto installs = qv::find_wow_installs(opt);
  // Finding nothing counts as failure, so a script can test the exit code alone.
  if (installs.empty()) {
    std::cerr << "No game install found.\n";
    return 1;
  }
  // Each root starts at the margin and its version folders follow indented by two spaces, which is
  // how a reader tells the two apart.
  for (const auto& in : installs) {
    std::cout << in.root << "\n";
    for (const auto& f : in.flavors) std::cout << "  " << qv::flavor_dir_name(f.flavor) << " " << f.dir << "\n";
  }
  return 0;
}

int cmd_wow_running(const kivtool::Args& args) {
  const char* usage = "wow-running [--proc DIR]";
  // Without arguments the library looks where it normally does; --proc points it at another
  // folder. "wow-running --proc" alone has size 1 and gets the usage error.
  if (args.empty()) {
    std::cout << qv_wow_running(nullptr) << "\n";
    return 0;
  }
  if (args.size() != 2 || args[0] != "--proc") return kivtool::usage_error(usage);
  // The answer is the printed number, not the exit code, which is 0 here whatever was found.
  std::cout << qv_wow_running_at(args[1].c_str()) << "\n";
  return 0;
}

int cmd_autostart(const kivtool::Args& args) {
  const char* usage = "autostart status|enable|disable [--helper PATH]";
  kivtool::Options o;
  // --helper belongs to enable only: "autostart status --helper /x" is refused rather than having
  // the path ignored.
  if (!kivtool::parse_options(args, {"--helper"}, {}, o) || o.rest.size() != 1 ||
      (o.given("--helper") && o.rest[0] != "enable"))
    return kivtool::usage_error(usage);
  const std::string& what = o.rest[0];
  const std::string helper = o.get("--helper");

  if (what == "status") {
    int s = qv_autostart_status();
    std::cout << s << " " << qv_autostart_words(s) << "\n";
    // Only these two states print entry details. Either string may be null, hence the tests;
    // std::free accepts null, so both are released without one.
    if (s == QV_AUTOSTART_ON || s == QV_AUTOSTART_USER_DISABLED) {
      char* entry = qv_autostart_entry_path();
      char* prog = qv_autostart_entry_program();
      if (entry) std::cout << "entry: " << entry << "\n";
      if (prog) std::cout << "program: " << prog << "\n";
      std::free(entry);
      std::free(prog);
    }
    return 0;
  }
  // Zeroed so that msg[0] can be tested below even when the call leaves no message.
  char msg[QV_ERR_SIZE] = {0};
  qv_result r;
  // An empty helper path is passed as null. Unknown words are caught by the last branch, so r is
  // set whenever the code goes on.
  if (what == "enable")
    r = qv_autostart_enable_program(helper.empty() ? nullptr : helper.c_str(), msg, sizeof msg);
  else if (what == "disable")
    r = qv_autostart_disable(msg, sizeof msg);
  else
    return kivtool::usage_error(usage);
  if (r == QV_FAILED) {
    std::cerr << msg << "\n";
    return 1;
  }
  // A message left by a successful call is shown first; otherwise the status is read afresh, after
  // the change, and put into words.
  std::cout << (msg[0] ? msg : qv_autostart_words(qv_autostart_status())) << "\n";
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("find-installs", kFindUsage,
                "list the game installs found (a given folder, or the usual places) with their "
                "Classic Era and WoW Forever folders",
                cmd_find_installs);
// This usage text and the one for autostart are repeated inside their commands, so a change has to
// be made in both places.
KIVTOOL_COMMAND("wow-running", "wow-running [--proc DIR]",
                "print 1 when a copy of the game runs (this user's processes), else 0", cmd_wow_running);
KIVTOOL_COMMAND("autostart", "autostart status|enable|disable [--helper PATH]",
                "show, make or remove the helper's autostart entry in $XDG_CONFIG_HOME/autostart", cmd_autostart);
