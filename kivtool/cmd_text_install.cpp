// kivtool text-install: the library's text-mode installer conversation in a
// terminal. Lines are printed as they are said; questions are answered with
// y, n or q on standard input.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "install/qvc/qv.h"
#include "install/qvc/qv_install.h"
#include "kivtool/args.h"
#include "kivtool/kivtool.h"

namespace {

// Runs the installer library's conversation on a terminal. The command checks its words, finds the
// version if none was given, fills a context and a table of callbacks, and calls qv_run. The
// library then speaks, asks, wants a folder or waits for the game through those callbacks, which
// share read_answer. End of input counts as cancelling in each of them that reads, so a closed
// standard input cannot leave the conversation hanging.
const char kUsage[] =
    "text-install PAYLOAD_DIR GAME_ROOT [--version V] [--backup-root DIR] [--fail-at POINT] "
    "[--running-marker PATH]";

// One line of standard input without its line ending and surrounding blanks;
// false at the end of input.
bool read_answer(std::string& out) {
  if (!std::getline(std::cin, out)) return false;
  while (!out.empty() && (out.back() == '\r' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
  std::size_t start = out.find_first_not_of(" \t");
  // A line of blanks only comes out empty, which the folder question takes as cancel.
  out = start == std::string::npos ? "" : out.substr(start);
  return true;
}

// Flushed line by line, so progress shows at once even when the output is a pipe.
void console_say(void*, const char* line) { std::cout << line << "\n" << std::flush; }

// Returns 1 for yes, 0 for no and -1 for cancel or end of input. Any other answer, an empty one
// included, asks again.
int console_ask(void*, const char* question) {
  std::cout << "\n" << question << "\n";
  for (;;) {
    std::cout << "[y = yes, n = no, q = cancel] > " << std::flush;
    std::string a;
    if (!read_answer(a)) {
      std::cout << "\n";
      return -1;
    }
    if (a == "y" || a == "Y" || a == "yes") return 1;
    if (a == "n" || a == "N" || a == "no") return 0;
    if (a == "q" || a == "Q" || a == "cancel") return -1;
  }
}

char* console_choose_folder(void*) {
  std::cout << "Type the path of your \"World of Warcraft\" folder (an empty line cancels) > " << std::flush;
  std::string a;
  if (!read_answer(a) || a.empty()) {
    std::cout << "\n";
    return nullptr;
  }
  // The answer is a local string, so the library is handed a copy of its own; null stands for
  // cancel.
  return qv_strdup(a.c_str());
}

// Returns 0 to give up and 1 to go on. It does not look whether the game has quit; any line but q
// counts as going on.
int console_wait_for_game(void*, const char* root) {
  std::cout << "World of Warcraft is running (" << root << "). Quit it, then press Enter to go on (q gives up) > "
            << std::flush;
  std::string a;
  if (!read_answer(a) || a == "q" || a == "Q") return 0;
  return 1;
}

int cmd_text_install(const kivtool::Args& args) {
  kivtool::Options o;
  if (!kivtool::parse_options(args, {"--version", "--backup-root", "--fail-at", "--running-marker"}, {}, o) ||
      o.rest.size() != 2 || o.rest[0].empty() || o.rest[1].empty())
    return kivtool::usage_error(kUsage);
  const std::vector<std::string>& plain = o.rest;
  std::string version = o.get("--version");
  // These strings stay in locals because ctx keeps bare pointers into them until qv_run returns.
  const std::string backup_root = o.get("--backup-root"), fail_at = o.get("--fail-at");
  const std::string marker = o.get("--running-marker");
  // Remembered apart from the values, so that an absent option reaches the library as null and not
  // as an empty string.
  const bool have_backup = o.given("--backup-root"), have_fail = o.given("--fail-at");
  const bool have_marker = o.given("--running-marker");
  if (have_fail && !kivtool::check_fail_point(fail_at)) return 2;

  if (version.empty()) {
    // The version the payload's main folder carries.
    char v[64] = "";
    std::string toc = plain[0] + "/DovraneSuite/DovraneSuite.toc";
    if (qv_toc_version(toc.c_str(), v, sizeof v) != QV_OK) {
      std::cerr << "kivtool: " << toc << " has no version; give one with --version\n";
      return 1;
    }
    version = v;
  }

  // The braces zero every field, so those not set below are null or 0.
  qv_ctx ctx{};
  ctx.version = version.c_str();
  ctx.root = plain[1].c_str();
  ctx.backup_root = have_backup ? backup_root.c_str() : nullptr;
  ctx.fail_at = have_fail ? fail_at.c_str() : nullptr;
  ctx.running_marker = have_marker ? marker.c_str() : nullptr;
  // The leading null is the pointer that each callback receives first and ignores.
  qv_ui ui{nullptr, &console_say, &console_ask, &console_choose_folder, &console_wait_for_game};
  qv_payload payload = qv_payload_dir(plain[0].c_str(), version.c_str());
  const qv_result r = qv_run(&ctx, &payload, &ui);
  // Freed before the result is looked at, so success and failure both release it.
  qv_payload_dir_free(&payload);
  if (r != QV_OK) {
    std::cerr << "kivtool: text-install ended with result " << r << " (" << qv_result_name(r) << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace

KIVTOOL_COMMAND("text-install", kUsage,
                "run the text-mode installer conversation in the terminal: check the payload, "
                "choose the game folders, back up, install with undo and switch the new add-on "
                "names on in AddOns.txt (answers y/n/q on standard input)",
                cmd_text_install);
