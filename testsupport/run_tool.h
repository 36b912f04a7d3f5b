// Runs the kivtool developer harness (or any shell command) as a child
// process for tests, and captures what it prints and how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kivtest {

// The kivtool program of this build.
std::string kivtool_path();
// True when kivtool has been built beside the tests; tests skip without it.
bool kivtool_built();

// s in single quotes as one word of a shell command line.
std::string shell_quote(const std::string& s);

struct ToolOptions {
  std::string input;                                     // standard input (else empty)
  std::vector<std::pair<std::string, std::string>> env;  // variables set for the child
  std::vector<std::string> unset_env;                    // variables removed for the child
  bool together = false;                                 // standard error goes into out as well
};

struct ToolRun {
  int status = -1;  // exit code; -1 when it could not start or did not exit
  std::string out;  // standard output (with together: standard output and error in order)
  std::string err;  // standard error (empty with together)
};

// Options that give a program a private home folder: HOME is home, and the
// XDG folder variables are removed, so the program's store, backups, journal
// and cache lie under home (created by the test) and never in the user's own.
ToolOptions home_options(const std::string& home);

// Runs a command line with /bin/sh -c. The programs it starts see the game
// processes of the process table that options.env names (ProcTable::
// program_env() in fake_game_process.h), else those of an empty one.
ToolRun run_shell(const std::string& command, const ToolOptions& options = {});
// Runs kivtool with args: the rest of its command line, words as a shell reads
// them (quote paths with shell_quote).
ToolRun run_kivtool(const std::string& args, const ToolOptions& options = {});

// Standard output of a shell command (standard error is left alone).
std::string shell_output(const std::string& command);

}  // namespace kivtest
