/*
 * Runs shell commands as child processes and collects their output and exit code. run_kivtool
 * builds a quoted command line for run_shell, which prepares input and environment, forks, drains
 * the output pipes until they close, and only then waits for the child. A command that leaves a
 * background process holding its standard output keeps run_shell reading until that process ends
 * too. shell_output is a plainer route through popen that uses neither the options nor the
 * environment changes.
 */
#include "testsupport/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "testsupport/fake_game_process.h"

extern char** environ;

namespace kivtest {

namespace {

// Writes text into an unlinked temporary file and gives a descriptor that
// reads it from the start; -1 on failure.
int input_fd(const std::string& text) {
  // A file, unlike a pipe, takes input of any length before the child exists, so the parent cannot
  // block while writing it.
  FILE* f = std::tmpfile();
  if (!f) return -1;
  if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) || std::fflush(f) != 0) {
    std::fclose(f);
    return -1;
  }
  // fclose closes the stream's own descriptor, so a duplicate is kept. The duplicate shares the
  // file position, which stands after the written text, hence the seek back to 0.
  const int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  std::fclose(f);
  if (fd >= 0) lseek(fd, 0, SEEK_SET);
  return fd;
}

// The parent's environment with the options' changes. The child's game
// processes are those of the empty process table unless the options name one:
// a test never sees the machine's own.
std::vector<std::string> child_env(const ToolOptions& o) {
  std::vector<std::string> env;
  bool table = false;
  for (char** e = environ; e && *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    bool drop = false;
    for (const auto& u : o.unset_env) drop = drop || u == name;
    for (const auto& kv : o.env) drop = drop || kv.first == name;
    if (!drop) env.push_back(var);
    // Counts only a variable that stays: one named in unset_env is dropped and leaves table false,
    // so the empty table is put in below.
    table = table || (!drop && name == ProcTable::kVariable);
  }
  for (const auto& kv : o.env) {
    env.push_back(kv.first + "=" + kv.second);
    table = table || kv.first == ProcTable::kVariable;
  }
  if (!table) env.push_back(std::string(ProcTable::kVariable) + "=" + ProcTable::empty().root());
  return env;
}

}  // namespace

std::string kivtool_path() { return std::string(KIV_BINARY_DIR) + "/kivtool/kivtool"; }

bool kivtool_built() { return access(kivtool_path().c_str(), X_OK) == 0; }

// A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

ToolRun run_shell(const std::string& command, const ToolOptions& options) {
  ToolRun r;
  // Everything the child needs is made before fork: the child only calls
  // functions that are safe there.
  const std::vector<std::string> env = child_env(options);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must stay unchanged until execve has run.
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};

  const int in = input_fd(options.input);
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (in < 0 || pipe2(out, O_CLOEXEC) != 0 || (!options.together && pipe2(err, O_CLOEXEC) != 0)) {
    for (int fd : {in, out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
    return r;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // The copies made by dup2 do not carry close-on-exec, so they survive execve while the
    // original descriptors close by themselves.
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(options.together ? out[1] : err[1], 2);
    execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which exit would
    // run and flush a second time. A shell also reports 127 for a command it cannot find, so the
    // two cases look alike in status.
    _exit(127);
  }
  close(in);
  // While the parent holds a write end open, read never reports end of file and the loop below
  // would not finish.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (pid < 0) {
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    return r;
  }

  struct Stream {
    int fd;
    std::string* text;
  };
  std::vector<Stream> open_streams = {{out[0], &r.out}};
  if (err[0] >= 0) open_streams.push_back({err[0], &r.err});
  // Both pipes are drained together. Reading one to its end first could hang: the child would
  // block on the other once it was full.
  while (!open_streams.empty()) {
    std::vector<pollfd> fds;
    for (const auto& s : open_streams) fds.push_back({s.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Goes backwards so that erasing stream i leaves the lower indexes of fds and open_streams in
    // step.
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        open_streams[i].text->append(buf, std::size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        open_streams.erase(open_streams.begin() + std::ptrdiff_t(i));
      }
    }
  }
  for (const auto& s : open_streams) close(s.fd);

  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return r;
  }
  // A child ended by a signal has no exit code and gives -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

ToolRun run_kivtool(const std::string& args, const ToolOptions& options) {
  return run_shell(shell_quote(kivtool_path()) + " " + args, options);
}

ToolOptions home_options(const std::string& home) {
  ToolOptions o;
  o.env = {{"HOME", home}};
  o.unset_env = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"};
  return o;
}

std::string shell_output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace kivtest
