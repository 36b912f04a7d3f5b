/*
 * Reads the command line in two independent walks: kiv_ask looks for a question to answer instead
 * of a normal run, and parse_kiv_args collects the options of a run. Both skip null entries and
 * step over the value of "--wow-pid". Neither reports an error.
 */
#include "ui/kiv_args.h"

#include <cstring>

#include "build_settings.h"

namespace kiv {

namespace {

// The id of a "--wow-pid" value: 1 to 9 digits 0-9, else 0.
std::int64_t pid_value(const char* text) {
  const std::size_t n = std::strlen(text);
  // With nine digits the largest value is 999999999, so the sum below cannot overflow.
  if (n == 0 || n > 9) return 0;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

KivArgs parse_kiv_args(int argc, char** argv) {
  KivArgs args;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (std::strcmp(arg, "--background") == 0) {
      args.background = true;
    } else if (std::strcmp(arg, "--wow-pid") == 0 && i + 1 < argc) {
      // The value is consumed whatever it is: "--wow-pid --background" gives id 0 and leaves
      // background false.
      ++i;
      args.wow_pid = argv[i] ? pid_value(argv[i]) : 0;
    }
  }
  return args;
}

KivAsk kiv_ask(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (std::strcmp(arg, "--wow-pid") == 0) {
      // When "--wow-pid" comes last this steps past argc, which ends the loop with Run.
      ++i;  // its value is no option
    } else if (std::strcmp(arg, "--help") == 0) {
      return KivAsk::Help;
    } else if (std::strcmp(arg, "--version") == 0) {
      return KivAsk::Version;
    }
  }
  return KivAsk::Run;
}

const char kKivUsage[] =
    "Usage: dovrane-kiv [--background] [--wow-pid PID]\n"
    "Dovrane Kiv installs Dovrane Suite, backs up its saved data and follows your sessions.\n"
    "\n"
    "  --background     start with the tray icon only, the window hidden (Dovrane Kiv Helper starts it so)\n"
    "  --wow-pid PID    the process id of the running game\n"
    "  --help           show this text and exit\n"
    "  --version        show the program's name and version and exit\n"
    "\n"
    "Other arguments are ignored.\n";

const char kKivVersion[] = "Dovrane Kiv " KIV_VERSION "\n";

}  // namespace kiv
