// The accessibility bus (AT-SPI) for the window commands, so they read the
// window as a screen reader does rather than through Qt's own tree: a private
// session bus when there is none (the bus activates Debian's at-spi2-core
// registry on it), a private Xvfb display when there is none (the offscreen
// platform has no bridge to the bus), and the walker, Debian's python3 with
// pyatspi (kivtool/atspi_walk.py), run against this process. Main thread only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/qt/qt_app.h"

extern char** environ;

namespace kivtool {

#ifndef KIVTOOL_ATSPI_WALKER
#define KIVTOOL_ATSPI_WALKER "atspi_walk.py"
#endif

// Where the walker's python is: Debian's, never a wrapper earlier on PATH.
inline const char* atspi_python() { return "/usr/bin/python3"; }

class AtspiSession {
 public:
  AtspiSession() = default;
  AtspiSession(const AtspiSession&) = delete;
  AtspiSession& operator=(const AtspiSession&) = delete;
  ~AtspiSession() {
    for (const pid_t pid : children_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (lock_fd_ >= 0) close(lock_fd_);
  }

  // Sets the process's environment for the bus before the application is
  // made. Empty when all is in place, else what is missing, in words.
  std::string start() {
    // One session on the bus at a time on this machine: two at once (tests
    // run side by side) were seen to lose a drop-down box's text change in
    // one of them. The lock goes with the process.
    lock_fd_ = open("/tmp/kivtool-atspi.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock_fd_ >= 0) (void)flock(lock_fd_, LOCK_EX);
    if (access(atspi_python(), X_OK) != 0) return "Debian's /usr/bin/python3 is not there";
    if (std::system("/usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1") != 0)
      return "pyatspi is not installed (python3-pyatspi)";
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr || *std::getenv("DBUS_SESSION_BUS_ADDRESS") == 0) {
      const std::string address = run_reading({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
      if (address.empty()) return "a session bus could not be started (dbus-daemon)";
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    const char* display = std::getenv("DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((display == nullptr || *display == 0) && (platform == nullptr || std::string(platform) != "wayland")) {
      const std::string number =
          run_reading({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp"});
      if (number.empty()) return "no display, and Xvfb could not be started";
      setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    if (platform == nullptr || std::string(platform) == "offscreen") setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    setenv("NO_AT_BRIDGE", "0", 1);
    return {};
  }

  // Runs the walker against this process with the extra words, keeping the
  // event loop turning so the window answers it; its standard output lines
  // and its exit code (-1 when it did not end within a few minutes).
  static int walk(const QStringList& extra, QStringList& lines) {
    QProcess walker;
    walker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    walker.start(QString::fromLatin1(atspi_python()),
                 QStringList{QStringLiteral(KIVTOOL_ATSPI_WALKER), QString::number(getpid())} + extra);
    const bool ended = kivtest::wait_until([&] { return walker.state() == QProcess::NotRunning; }, 180000, 5);
    if (!ended) {
      walker.kill();
      walker.waitForFinished();
    }
    for (const QByteArray& line : walker.readAllStandardOutput().split('\n'))
      if (!line.isEmpty()) lines << QString::fromUtf8(line);
    return ended && walker.exitStatus() == QProcess::NormalExit ? walker.exitCode() : -1;
  }

 private:
  // Starts a program that prints one line when it is ready and keeps
  // running; returns that line (empty when it could not start). The program is ended with the session.
  std::string run_reading(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (null_fd >= 0) close(null_fd);
    if (rc != 0) {
      close(fds[0]);
      return {};
    }
    children_.push_back(pid);
    // Both programs print their line once ready, or end (and the pipe with
    // them) when they cannot start.
    std::string line;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    return line;
  }

  std::vector<pid_t> children_;
  int lock_fd_ = -1;  // held while the session lasts
};

}  // namespace kivtool
