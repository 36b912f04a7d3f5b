// A fake running game for tests: a copy of /bin/sleep placed at a game-like
// path and started with a chosen argv[0] (and extra environment), so that the
// /proc scan sees it as the game. Killed and reaped on destruction.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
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
  FakeGameProcess(pid_t pid, std::string program, int lock_fd)
      : pid_(pid), program_(std::move(program)), lock_fd_(lock_fd) {}
  pid_t pid_;
  std::string program_;
  int lock_fd_;  // shared hold on the machine-wide fake-game lock, or -1
};

// For a test that needs to know every fake game on the machine: the real
// game-process check counts any running copy of the game, and test programs
// run in parallel. Every FakeGameProcess holds a shared lock on one file for
// its life; a SoleGameLock takes it exclusively, so while it is held no other
// process has a fake game running and none can start one. Fake games that
// this process starts meanwhile take no lock.
class SoleGameLock {
 public:
  SoleGameLock();
  ~SoleGameLock();
  SoleGameLock(const SoleGameLock&) = delete;
  SoleGameLock& operator=(const SoleGameLock&) = delete;

 private:
  int fd_;
};

}  // namespace kivtest
