// kivtool: a command-line harness that runs one behaviour of the program on the
// user's own files. Each cmd_*.cpp file registers its subcommands with
// KIVTOOL_COMMAND. Exit codes: 0 done, 1 refused or failed (the program's own
// message on standard error), 2 bad usage.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kivtool {

using Args = std::vector<std::string>;  // the words after the subcommand
using Handler = std::function<int(const Args&)>;

struct Command {
  std::string name;
  std::string usage;  // e.g. "lua-parse FILE"
  std::string help;   // one line
  Handler run;
};

bool register_command(Command c);
int usage_error(const std::string& usage);  // prints "usage: kivtool ..." and returns 2

// Small file helpers for commands.
bool read_file(const std::string& path, std::string& out);

// Whether point is a simulated-failure point the installer knows; otherwise
// prints the refusal with the list of known points on standard error (the
// caller then exits 2).
bool check_fail_point(const std::string& point);
// Whether path can be read as a file: refuses (with a message on standard
// error naming it) a folder, a pipe or another kind that is not a regular
// file or a link to one. A missing path passes (the command's own reading
// reports it).
bool check_file_arg(const std::string& path);

// For a command of kivtool that leaves a rare case to kivtool-qt, the
// program beside it that holds every command: starts kivtool-qt in this
// program's place with the same words, and returns only when that fails
// (1, with the reason on standard error). In kivtool-qt itself it fails.
int hand_on_to_partner(const std::string& name, const Args& args);

}  // namespace kivtool

#define KIVTOOL_CAT2(a, b) a##b
#define KIVTOOL_CAT(a, b) KIVTOOL_CAT2(a, b)
#define KIVTOOL_COMMAND(NAME, USAGE, HELP, FN)            \
  static const bool KIVTOOL_CAT(kivtool_reg_, __LINE__) = \
      ::kivtool::register_command(::kivtool::Command{NAME, USAGE, HELP, FN})
