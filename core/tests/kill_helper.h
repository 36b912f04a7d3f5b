// Runs a loop of writes in a child process and ends it with SIGKILL after a
// chosen delay, so tests can check what a crash at a random moment leaves.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kivtest {

// The child runs step() over and over until it is killed; the parent waits
// delay_us microseconds, kills it and reaps it. True when the child was
// started and ended by the kill (not by a crash or exit of its own).
inline bool run_then_kill(const std::function<void()>& step, unsigned delay_us) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    for (;;) step();
    ::_exit(0);
  }
  ::usleep(delay_us);
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {}
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace kivtest
