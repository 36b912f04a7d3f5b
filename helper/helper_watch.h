// Dovrane Kiv Helper's watch: follows the user's processes, and when the game
// starts it starts Dovrane Kiv in background mode, once per game process,
// unless the user paused it. The process scan, the starter of Dovrane Kiv, the
// data folder and the diagnostic output are passed in, so the logic can run
// over a fake process table. Plain C++ over the qv_ C library; no Qt.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/qvc/qv_proc.h"

namespace kivhelper {

// One process of the user: its id, its start time (clock ticks after boot)
// and its program path (empty when unknown).
struct Proc {
  long pid = 0;
  unsigned long long start = 0;
  std::string image;
};

// Lists the user's processes into out; false when the process table could not
// be read (the last picture is then kept).
using ScanFn = std::function<bool(std::vector<Proc>& out)>;

// The processes of this user under proc_root (empty: "/proc"), through
// qv_proc_scan; a process without a readable program path is left out.
ScanFn proc_scanner(const std::string& proc_root = "");

// Starts Dovrane Kiv for a game process.
class Starter {
 public:
  virtual ~Starter() = default;
  // Whether there is a program that may be started (checked at each use).
  virtual bool available() const = 0;
  // Starts it with "--background --wow-pid PID"; false when nothing started.
  virtual bool start(long pid) = 0;
  // Collects the ended children; called once per watch cycle.
  virtual void reap() {}
};

// The real starter: the program at `program`, only when it is a regular
// executable file owned by this user or root and writable by neither its group
// nor others; started with posix_spawn (no shell) in a session of its own, its
// standard streams on /dev/null, with the helper's environment.
class SpawnStarter : public Starter {
 public:
  explicit SpawnStarter(std::string program) : program_(std::move(program)) {}
  bool available() const override;
  bool start(long pid) override;
  void reap() override;
  const std::vector<pid_t>& children() const { return children_; }

 private:
  std::string program_;
  std::vector<pid_t> children_;
};

// "dovrane-kiv" in the folder of the running program (/proc/self/exe); empty
// when that cannot be read.
std::string program_beside_self();

// The game's exit watch (pidfd): replaceable for tests.
struct ExitWatchOps {
  std::function<int(long pid)> open = [](long pid) { return qv_proc_exit_watch_open(pid); };
  std::function<qv_result(int fd)> ended = [](int fd) { return qv_proc_exit_watch_ended(fd); };
  std::function<void(int fd)> close = [](int fd) { qv_proc_exit_watch_close(fd); };
};

struct WatchConfig {
  std::string folder;  // the data folder with the pause marker; empty: never paused
  bool dry_run = false;
  ScanFn scan;
  Starter* starter = nullptr;                   // not owned
  std::function<void(const std::string&)> say;  // one diagnostic line (without "[helper] ")
  int interval_ms = 2000;                       // between two scans
  ExitWatchOps exit_watch;
};

class Watcher {
 public:
  explicit Watcher(WatchConfig config);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Ends a pause (not in a dry run), starts the watch record and plays the
  // processes already running as started (never paused).
  void begin();
  // One turn of the loop: waits up to the next scan on the game's exit watch,
  // handles its end, and scans when a scan is due.
  void turn();
  // begin, then turns until stop becomes true (or forever without one).
  void run(const std::atomic<bool>* stop = nullptr);

  // Handlers, also for tests driving the watch by hand.
  void scan_now();
  void exit_watch_ready();

  const qv_watch& watch() const { return watch_; }
  int exit_fd() const { return exit_fd_; }
  long exit_pid() const { return exit_pid_; }

 private:
  void app_started(const Proc& p);
  void launched(const Proc& p);
  void drop_exit_watch();
  void say(const std::string& line) const;

  WatchConfig config_;
  qv_watch watch_{};
  std::set<std::pair<long, unsigned long long>> known_;
  int exit_fd_ = -1;
  long exit_pid_ = 0;
  long long next_scan_ms_ = 0;
};

// Milliseconds of a monotonic clock.
long long monotonic_ms();

}  // namespace kivhelper
