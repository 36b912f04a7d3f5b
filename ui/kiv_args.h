// The command line of Dovrane Kiv. Dovrane Kiv Helper starts the program with
// "--background --wow-pid <id>"; everything it does not know is ignored.
#pragma once

#include <cstdint>

namespace kiv {

struct KivArgs {
  bool background = false;   // "--background": tray icon, no window shown
  std::int64_t wow_pid = 0;  // "--wow-pid <id>": the game's process id; 0 = none or not valid
};

// Reads the arguments from index 1 on. "--background" sets background;
// "--wow-pid" with an argument after it consumes that argument and takes it
// as the id when it is 1 to 9 decimal digits, else sets the id to 0; a
// "--wow-pid" that is the last argument is ignored. The last "--wow-pid"
// wins; comparisons are exact, so "--wow-pid=5" is ignored like any other
// unknown argument. Reads the arguments only.
KivArgs parse_kiv_args(int argc, char** argv);

// "--help" and "--version": answered on standard output before anything
// starts. An argument taken as the value of a "--wow-pid" is not one of
// them; the first of them decides.
enum class KivAsk { Run, Help, Version };
KivAsk kiv_ask(int argc, char** argv);

// The answer to "--help": the usage and every option, one line each.
extern const char kKivUsage[];
// The answer to "--version": "Dovrane Kiv" and the build's version, one line.
extern const char kKivVersion[];

}  // namespace kiv
