// Start-up of Dovrane Kiv beside a minimal Qt Widgets program that shows one
// empty window: each iteration starts both, each a new process (this program
// again, in a child mode), one right after the other, and measures from the
// start of each process to the first paint of its first window; the best
// time of each side gives the ratio, and the peak memory (maximum resident
// set) of each side is reported as a counter. Target: Dovrane Kiv's time to
// first paint within 2x of the empty window's (the memory is shown beside it).
//
// The children use the platform the benchmark is run with (QT_QPA_PLATFORM,
// or the X display); with neither, the offscreen platform. As on a desktop,
// they have a session message bus (see SessionBus). Dovrane Kiv runs
// in window mode on a fixture home folder holding one game (both versions,
// with saved data), so its scan finds something.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"
#include "ui/program.h"

extern char** environ;

namespace {

// Tells the parent, through the pipe, when the window has painted once, then
// ends the event loop.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(int fd) : fd_(fd) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      QTimer::singleShot(0, qApp, [fd = fd_] {
        const char line[] = "shown\n";
        if (::write(fd, line, sizeof line - 1) < 0) std::perror("startup_bench");
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  int fd_;
  bool seen_ = false;
};

int run_child(const std::string& what, int fd, char* program) {
  char* argv[] = {program, nullptr};
  int argc = 1;
  if (what == "kiv") {
    FirstPaint* watch = nullptr;
    const int code = kivui::kiv_main(argc, argv, [&watch, fd](QWidget& window) {
      watch = new FirstPaint(fd);
      window.installEventFilter(watch);
    });
    delete watch;
    return code;
  }
  QApplication app(argc, argv);
  QWidget window;
  FirstPaint watch(fd);
  window.installEventFilter(&watch);
  window.show();
  return QApplication::exec();
}

// Pointers to the texts, ended by a null one, for posix_spawn.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Reads from fd up to and with the first newline (or to the end).
std::string read_line(int fd) {
  std::string got;
  char buf[64];
  while (got.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// A desktop session has a message bus, which Qt's accessibility asks for at
// a window's first widgets; without one (as under a bare Xvfb), the bus
// library tries to start one for each process. When the run has no session
// bus, one of its own is started for the children (both sides) while the
// benchmark runs, where dbus-daemon is installed.
class SessionBus {
 public:
  SessionBus() {
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if ((given != nullptr && *given != 0) || ::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    std::string print = "--print-address=" + fd_text;
    std::vector<std::string> args = {"dbus-daemon", "--session", "--nofork", print};
    std::vector<char*> argv = c_strings(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int rc = ::posix_spawn(&pid_, "/usr/bin/dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) pid_ = 0;
    const std::string line = rc == 0 ? read_line(fds[0]) : std::string();
    ::close(fds[0]);
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) ::setenv("DBUS_SESSION_BUS_ADDRESS", line.substr(0, end).c_str(), 1);
  }
  ~SessionBus() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

 private:
  pid_t pid_ = 0;
};

// The fixture home of the Dovrane Kiv child: made once.
const std::string& fixture_home() {
  static kivtest::TempDir dir;
  static const std::string home = [] {
    const std::string h = dir.sub("home");
    kivtest::GameFixture game = kivtest::GameFixture::under(h + "/.wine/drive_c/Program Files (x86)");
    kivtest::SavedVarsSetup setup;
    setup.accounts = {"ACCOUNT1", "ACCOUNT2"};
    setup.characters = {"Aerin", "Brannoc", "Cyrel"};
    for (const std::string& version :
         {game.add_classic_era(kivtest::GameProgram::Windows), game.add_forever(kivtest::GameProgram::Windows)})
      kivtest::GameFixture::add_saved_vars(version, setup);
    return h;
  }();
  return home;
}

// The child's environment: the parent's, with HOME set to the fixture and no
// XDG folders, and the offscreen platform when there is no display.
std::vector<std::string> child_env(const std::string& home) {
  std::vector<std::string> env;
  bool platform = false;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    if (var.rfind("HOME=", 0) == 0 || var.rfind("XDG_", 0) == 0) continue;
    if (var.rfind("QT_QPA_PLATFORM=", 0) == 0 || var.rfind("DISPLAY=", 0) == 0 || var.rfind("WAYLAND_DISPLAY=", 0) == 0)
      platform = true;
    env.push_back(var);
  }
  if (!platform) env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("HOME=" + home);
  return env;
}

struct Sample {
  double seconds = 0;  // process start to first paint
  long peak_kib = 0;   // maximum resident set of the child
  bool ok = false;
};

Sample start_once(const char* what, const std::string& home) {
  Sample sample;
  int fds[2];
  if (::pipe(fds) != 0) return sample;
  const std::string self = "/proc/self/exe";
  const std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args = {"startup_bench", "--child", what, fd_text};
  std::vector<char*> argv = c_strings(args);
  std::vector<std::string> env = child_env(home);
  std::vector<char*> envp = c_strings(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return sample;
  }
  const std::string got = read_line(fds[0]);
  const auto t1 = std::chrono::steady_clock::now();
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  sample.seconds = std::chrono::duration<double>(t1 - t0).count();
  sample.peak_kib = usage.ru_maxrss;
  sample.ok = got == "shown\n" && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return sample;
}

// One side's start, its time given to the benchmark's summary of that side.
bool note_start(const char* what, const std::string& home, double& ms_sum, double& peak_sum) {
  const Sample s = start_once(what, home);
  if (!s.ok) return false;
  kivbench::note_ms(what, s.seconds * 1000);
  long& peak = kivbench::peak_kib()[what];
  if (s.peak_kib > peak) peak = s.peak_kib;
  ms_sum += s.seconds * 1000;
  peak_sum += static_cast<double>(s.peak_kib);
  return true;
}

// Each iteration starts the empty window and Dovrane Kiv one right after the
// other (which goes first alternates), so that both sides meet the machine
// in the same state; the iteration's time is Dovrane Kiv's.
void BM_StartDovraneKivBesideEmptyWindow(benchmark::State& state) {
  const std::string& home = fixture_home();
  // One start of each first, not counted: the very first client of a fresh
  // display server is served faster than any later one.
  for (const char* what : {"empty", "kiv"}) {
    if (!start_once(what, home).ok) {
      state.SkipWithError("a child did not show its window");
      return;
    }
  }
  double kiv_ms = 0, empty_ms = 0, kiv_peak = 0, empty_peak = 0;
  bool kiv_first = false;
  for (auto _ : state) {
    const double kiv_before = kiv_ms;
    const bool ok = kiv_first
                        ? note_start("kiv", home, kiv_ms, kiv_peak) && note_start("empty", home, empty_ms, empty_peak)
                        : note_start("empty", home, empty_ms, empty_peak) && note_start("kiv", home, kiv_ms, kiv_peak);
    if (!ok) {
      state.SkipWithError("a child did not show its window");
      return;
    }
    state.SetIterationTime((kiv_ms - kiv_before) / 1000);
    kiv_first = !kiv_first;
  }
  using benchmark::Counter;
  state.counters["empty_ms"] = Counter(empty_ms, Counter::kAvgIterations);
  state.counters["peak_rss_MiB"] = Counter(kiv_peak / 1024.0, Counter::kAvgIterations);
  state.counters["empty_peak_rss_MiB"] = Counter(empty_peak / 1024.0, Counter::kAvgIterations);
}
BENCHMARK(BM_StartDovraneKivBesideEmptyWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Started again as "--child WHAT FD" for one timed start-up.
std::optional<int> child_mode(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return run_child(argv[2], std::atoi(argv[3]), argv[0]);
  return std::nullopt;
}

// The session bus the windows started here use, kept through the runs.
std::shared_ptr<void> session_bus(int&, char**) { return std::make_shared<SessionBus>(); }

void note_targets() {
  kivbench::ratios().push_back({"kiv", "empty", "at most 2 (Dovrane Kiv's window beside an empty Qt window)"});
}

}  // namespace

KIVBENCH_MAIN({.own_mode = child_mode, .start = session_bus, .before = note_targets})
