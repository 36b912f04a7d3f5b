/*
 * Polls the process table and compares each picture with the set of (pid, start time) pairs seen
 * before. Starts and ends found that way go to the qv_watch record, whose answer decides whether
 * the starter is called. Between scans the loop sleeps on a descriptor for the followed game's
 * exit, so its end can be handled before the next scan. begin() has to come before turn(): it
 * resets the record, takes the first picture and sets the time of the next scan.
 */
#include "helper/helper_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "install/qvc/qv_login.h"

extern char** environ;

namespace kivhelper {

// Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
long long monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

// Carries the output vector through the void pointer of the C callback.
struct ScanCtx {
  std::vector<Proc>* out;
};

int visit(void* ctx, long pid, unsigned long long start_time, const char* image_path) {
  if (!image_path || !*image_path) return 0;  // vanished, or its link could not be read
  static_cast<ScanCtx*>(ctx)->out->push_back(Proc{pid, start_time, image_path});
  return 0;
}

}  // namespace

// The root is captured by value because the returned function outlives this call. After a false
// result the vector may hold a partial list, so callers must not use it.
ScanFn proc_scanner(const std::string& proc_root) {
  return [proc_root](std::vector<Proc>& out) {
    out.clear();
    ScanCtx ctx{&out};
    return qv_proc_scan(proc_root.empty() ? nullptr : proc_root.c_str(), visit, &ctx) == QV_OK;
  };
}

std::string program_beside_self() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  // readlink writes no terminating zero, so the length has to come from its result.
  std::string path(self, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // slash + 1 keeps the slash: "/opt/kiv/dovrane-kiv-helper" gives "/opt/kiv/dovrane-kiv".
  return path.substr(0, slash + 1) + "dovrane-kiv";
}

bool SpawnStarter::available() const {
  if (program_.empty()) return false;
  struct stat st {};
  if (stat(program_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (st.st_uid != geteuid() && st.st_uid != 0) return false;
  // Mode 0755 passes here, 0775 and 0757 do not.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return access(program_.c_str(), X_OK) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool SpawnStarter::start(long pid) {
  if (!available()) return false;
  char pid_text[32] = {0};
  if (qv_kiv_pid_arg(pid, pid_text, sizeof pid_text) != QV_OK) return false;
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&files) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&files);
    return false;
  }
  // The chain stops at the first failure; the spawn is then skipped, but both objects below are
  // still destroyed.
  bool ok = posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID) == 0;
  pid_t child = 0;
  if (ok) {
    // argv takes pointers to mutable characters, hence the local copies instead of literals.
    std::string program = program_;
    char a1[] = "--background";
    char a2[] = "--wow-pid";
    char* argv[] = {program.data(), a1, a2, pid_text, nullptr};
    // posix_spawn returns an error number directly, so 0 is the only success.
    ok = posix_spawn(&child, program_.c_str(), &files, &attr, argv, environ) == 0;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (ok) children_.push_back(child);
  return ok;
}

// WNOHANG keeps the watch loop from blocking on a running child, for which waitpid gives 0. ECHILD
// means there is nothing left to collect, so that entry goes too. After an erase the next child
// slides into index i, so i only advances when an entry stays.
void SpawnStarter::reap() {
  for (std::size_t i = 0; i < children_.size();) {
    int status = 0;
    const pid_t r = waitpid(children_[i], &status, WNOHANG);
    if (r == children_[i] || (r < 0 && errno == ECHILD))
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

// Reads dry_run from config_, since the parameter has already been moved from.
Watcher::Watcher(WatchConfig config) : config_(std::move(config)) { qv_watch_init(&watch_, 0, config_.dry_run); }

Watcher::~Watcher() { drop_exit_watch(); }

void Watcher::say(const std::string& line) const {
  if (config_.dry_run && config_.say) config_.say(line);
}

void Watcher::begin() {
  if (!config_.dry_run) (void)qv_clear_pause(config_.folder.c_str());
  qv_watch_init(&watch_, 0, config_.dry_run);
  std::vector<Proc> procs;
  // If this scan fails, known_ stays empty and the first scan that works treats all listed
  // processes as new.
  if (config_.scan && config_.scan(procs)) {
    // The processes already running: the marker is not read for them.
    for (const Proc& p : procs) {
      // Recorded before the first scan_now(), which would otherwise launch the same process again.
      known_.insert({p.pid, p.start});
      app_started(p);
    }
  }
  say("waiting for World of Warcraft (dry run: nothing will be started)");
  next_scan_ms_ = monotonic_ms() + config_.interval_ms;
}

void Watcher::launched(const Proc& p) {
  // Read again for each new process, so a pause set while the helper runs counts from the next
  // start.
  watch_.paused = config_.dry_run ? 0 : qv_is_paused(config_.folder.c_str());
  app_started(p);
}

void Watcher::app_started(const Proc& p) {
  if (p.image.empty()) return;
  char folder[4096];
  const int kind = qv_wow_program_game(p.image.c_str(), folder, sizeof folder);
  if (kind == 0) return;
  const qv_watch_step r = qv_watch_wow_started(&watch_, p.pid, kind);
  say("World of Warcraft started: " + std::string(folder) + " (pid " + std::to_string(p.pid) + ")");
  if (r == QV_WATCH_REPORT) {
    if (config_.starter && config_.starter->available())
      say("would start: Dovrane Kiv --background --wow-pid " + std::to_string(p.pid));
  } else if (r == QV_WATCH_START) {
    if (config_.starter) config_.starter->start(p.pid);
  }
  // Only the game the record follows gets an exit watch; another one started meanwhile leaves the
  // current descriptor alone.
  if (p.pid != watch_.game_pid) return;
  const int e = config_.exit_watch.open(p.pid);
  if (e == -2) {
    qv_watch_wow_exited(&watch_, p.pid);
    say("the game (pid " + std::to_string(p.pid) + ") had already ended");
  } else if (e >= 0) {
    // Closes the previous descriptor before its number is overwritten, which would leak it.
    drop_exit_watch();
    exit_fd_ = e;
    exit_pid_ = p.pid;
  }
  // -1: the scan notices the end.
}

void Watcher::drop_exit_watch() {
  if (exit_fd_ >= 0) config_.exit_watch.close(exit_fd_);
  exit_fd_ = -1;
  exit_pid_ = 0;
}

void Watcher::exit_watch_ready() {
  if (exit_fd_ < 0) return;
  const qv_result r = config_.exit_watch.ended(exit_fd_);
  if (r == QV_OK) {
    const long pid = exit_pid_;
    // The pair stays in known_, so the next scan that misses it reports this pid's end to the
    // record again.
    qv_watch_wow_exited(&watch_, pid);
    say("the game ended (pid " + std::to_string(pid) + ")");
    drop_exit_watch();
  } else if (r == QV_FAILED) {
    // A descriptor in error polls ready at every turn: let it go and leave
    // the end to the scan, or the loop would never sleep.
    drop_exit_watch();
  }
}

void Watcher::scan_now() {
  std::vector<Proc> procs;
  // A failed scan leaves known_ untouched; an empty list taken as real would end every process.
  if (!config_.scan || !config_.scan(procs)) return;
  std::set<std::pair<long, unsigned long long>> now;
  for (const Proc& p : procs) now.insert({p.pid, p.start});
  // Ended processes first, so a reused pid is seen as a new process.
  for (const auto& k : known_) {
    // The start time is part of the key: pid 500 started at 1000 and pid 500 started at 9000 are
    // one end and one start.
    if (now.count(k)) continue;
    if (k.first == exit_pid_) drop_exit_watch();  // the scan saw the end first
    qv_watch_wow_exited(&watch_, k.first);
  }
  // Collected before known_ is replaced, or nothing would look new. The pointers stay valid
  // because procs is not changed again.
  std::vector<const Proc*> fresh;
  for (const Proc& p : procs)
    if (!known_.count({p.pid, p.start})) fresh.push_back(&p);
  known_ = std::move(now);
  for (const Proc* p : fresh) launched(*p);
}

void Watcher::turn() {
  if (config_.starter) config_.starter->reap();
  const long long wait = next_scan_ms_ - monotonic_ms();
  if (exit_fd_ >= 0) {
    pollfd p{exit_fd_, POLLIN, 0};
    // An overdue scan gives a negative wait, which poll would take as "no limit"; it becomes 0
    // here.
    const int r = poll(&p, 1, wait > 0 ? static_cast<int>(std::min<long long>(wait, INT_MAX)) : 0);
    if (r > 0) exit_watch_ready();
  } else if (wait > 0) {
    poll(nullptr, 0, static_cast<int>(std::min<long long>(wait, INT_MAX)));
  }
  // An exit can wake poll early, and then no scan is due yet. The next interval counts from the
  // end of the scan.
  if (monotonic_ms() >= next_scan_ms_) {
    scan_now();
    next_scan_ms_ = monotonic_ms() + config_.interval_ms;
  }
}

// stop is only read between turns, so stopping can take as long as the current wait.
void Watcher::run(const std::atomic<bool>* stop) {
  begin();
  while (!stop || !stop->load()) turn();
}

}  // namespace kivhelper
