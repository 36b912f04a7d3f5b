// A fake running game for tests: a copy of /bin/sleep placed at a game-like
// path and started with a chosen argv[0] (and extra environment), so that the
// process scan sees it as the game once the test puts it in its process table
// (ProcTable::add). Killed and reaped on destruction.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivtest {

class FakeGameProcess {
 public:
  ~FakeGameProcess();
  FakeGameProcess(const FakeGameProcess&) = delete;
  FakeGameProcess& operator=(const FakeGameProcess&) = delete;

  // Copies /bin/sleep to program_path (making its folders) and starts it
  // with argv {argv0 or program_path, "600"}, the environment of this
  // process plus extra_env ("NAME=value"). Null when it cannot be started.
  static std::unique_ptr<FakeGameProcess> start(const std::string& program_path, const std::string& argv0 = "",
                                                const std::vector<std::string>& extra_env = {});

  // The macOS form: the program inside "World of Warcraft.app" of a version
  // folder (version_dir/World of Warcraft.app/Contents/MacOS/World of Warcraft).
  static std::unique_ptr<FakeGameProcess> start_bundle(const std::string& version_dir);

  // The Wine form: a loader named "wine64-preloader" in loader_dir whose
  // argv[0] is a Windows path ("C:\...\WowClassic.exe"), with WINEPREFIX set.
  static std::unique_ptr<FakeGameProcess> start_wine(const std::string& loader_dir, const std::string& wine_prefix,
                                                     const std::string& windows_argv0);

  // Makes a Wine prefix: prefix/drive_c and the link dosdevices/c: -> ../drive_c.
  static void make_wine_prefix(const std::string& prefix);

  pid_t pid() const { return pid_; }
  const std::string& program() const { return program_; }
  bool alive() const { return pid_ > 0; }
  // SIGKILL and reap; nothing when already done.
  void kill();

 private:
  FakeGameProcess(pid_t pid, std::string program) : pid_(pid), program_(std::move(program)) {}
  pid_t pid_;
  std::string program_;
};

// A process table the test owns: a folder laid out as /proc is (one folder
// per process, named by its pid, with exe, cmdline, environ and stat), read
// by the game-process check in place of the machine's own /proc. A test that
// looks at game processes looks only at such a table, so a game the player
// runs on the same machine, or another test's fake game, is never seen:
// in-process through the proc root of the check (qv::make_real_wow_process,
// qv_proc_scan), and in a program the test runs (kivtool, the helper, the
// window program; builds with the test hooks only) through the environment
// variable program_env() gives. run_shell and run_kivtool give the programs
// they run the empty table unless the test names one.
class ProcTable {
 public:
  // Makes the (empty) table at root.
  explicit ProcTable(std::string root);

  // One empty table for this test program, made at first use.
  static const ProcTable& empty();

  const std::string& root() const { return root_; }

  // One entry: exe is where the exe link points (none when empty), argv and
  // env the NUL-separated cmdline and environ, start field 22 of stat (the
  // start time). name is the pid, or any other name to try the scan's rules.
  // Returns the entry's folder.
  std::string add(const std::string& name, const std::string& exe, const std::vector<std::string>& argv = {},
                  const std::vector<std::string>& env = {}, const std::string& start = "4711") const;
  // The entry of a running process as /proc shows it now: its exe link,
  // cmdline, environ and stat. Empty when the process cannot be read.
  std::string add(const FakeGameProcess& process) const;
  // Takes the entry of a pid away, as its end takes it from /proc.
  void remove(pid_t pid) const;

  // The environment variable that gives a program this table.
  std::pair<std::string, std::string> program_env() const { return {kVariable, root_}; }
  static constexpr const char* kVariable = "KIV_TEST_PROC_ROOT";

 private:
  std::string root_;
};

}  // namespace kivtest
