#include "testsupport/fake_game_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "testsupport/tempdir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace kivtest {

FakeGameProcess::~FakeGameProcess() { kill(); }

void FakeGameProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  pid_ = 0;
}

std::unique_ptr<FakeGameProcess> FakeGameProcess::start(const std::string& program_path, const std::string& argv0,
                                                        const std::vector<std::string>& extra_env) {
  std::error_code ec;
  fs::create_directories(fs::path(program_path).parent_path(), ec);
  fs::copy_file("/bin/sleep", program_path, fs::copy_options::overwrite_existing, ec);
  if (ec) return nullptr;
  fs::permissions(program_path,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  ec);

  std::string arg0 = argv0.empty() ? program_path : argv0;
  std::string seconds = "600";
  std::vector<char*> argv{arg0.data(), seconds.data(), nullptr};
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const auto& e : extra_env) env_store.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The stand-in gets none of the test's output streams: should the test
  // die before it ends the stand-in, the test runner must not wait on it.
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&streams, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ETXTBSY;
  // A just-written program can be busy for a moment when another thread forks.
  for (int attempt = 0; attempt < 50 && rc == ETXTBSY; ++attempt) {
    rc = posix_spawn(&pid, program_path.c_str(), &streams, nullptr, argv.data(), envp.data());
    if (rc == ETXTBSY) usleep(20000);
  }
  posix_spawn_file_actions_destroy(&streams);
  if (rc != 0) return nullptr;
  // posix_spawn returns once the new program replaced the old one, but the
  // kernel fills in the new argument list a moment later: wait until
  // /proc/PID/cmdline shows it, so a scan right away sees the game as it is.
  const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(cmdline, std::ios::binary);
    std::string first;
    std::getline(in, first, '\0');
    if (first == arg0) break;
    usleep(5000);
  }
  return std::unique_ptr<FakeGameProcess>(new FakeGameProcess(pid, program_path));
}

std::unique_ptr<FakeGameProcess> FakeGameProcess::start_bundle(const std::string& version_dir) {
  return start(version_dir + "/World of Warcraft.app/Contents/MacOS/World of Warcraft");
}

void FakeGameProcess::make_wine_prefix(const std::string& prefix) {
  std::error_code ec;
  fs::create_directories(prefix + "/drive_c", ec);
  fs::create_directories(prefix + "/dosdevices", ec);
  fs::remove(prefix + "/dosdevices/c:", ec);
  fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:", ec);
}

std::unique_ptr<FakeGameProcess> FakeGameProcess::start_wine(const std::string& loader_dir,
                                                             const std::string& wine_prefix,
                                                             const std::string& windows_argv0) {
  return start(loader_dir + "/wine64-preloader", windows_argv0, {"WINEPREFIX=" + wine_prefix});
}

ProcTable::ProcTable(std::string root) : root_(std::move(root)) {
  std::error_code ec;
  fs::create_directories(root_, ec);
}

const ProcTable& ProcTable::empty() {
  static const TempDir folder;
  static const ProcTable table(folder.sub("proc"));
  return table;
}

namespace {
void write_whole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

namespace {
// Makes the entry whole under a name the scan passes over, then renames it
// into place: a program that scans meanwhile sees it whole or not at all.
std::string put_entry(const std::string& root, const std::string& name, const fs::path& exe, const std::string& cmdline,
                      const std::string& environ_text, const std::string& stat) {
  const std::string dir = root + "/" + name;
  const std::string making = root + "/.making-" + name;
  std::error_code ec;
  fs::remove_all(making, ec);
  fs::create_directories(making, ec);
  if (!exe.empty()) fs::create_symlink(exe, making + "/exe", ec);
  write_whole(making + "/cmdline", cmdline);
  write_whole(making + "/environ", environ_text);
  write_whole(making + "/stat", stat);
  fs::remove_all(dir, ec);
  fs::rename(making, dir, ec);
  return ec ? "" : dir;
}
}  // namespace

std::string ProcTable::add(const std::string& name, const std::string& exe, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& start) const {
  std::string cmd, e;
  for (const auto& a : argv) cmd += a + '\0';
  for (const auto& v : env) e += v + '\0';
  // Field 2 may hold blanks and parentheses; field 22 is the start time.
  return put_entry(root_, name, exe, cmd, e,
                   name + " (odd (name) x) S 1 1 1 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 " + start + " 1000 100\n");
}

std::string ProcTable::add(const FakeGameProcess& process) const {
  if (!process.alive()) return "";
  const std::string from = "/proc/" + std::to_string(process.pid());
  std::error_code ec;
  const fs::path exe = fs::read_symlink(from + "/exe", ec);
  if (ec) return "";
  return put_entry(root_, std::to_string(process.pid()), exe, read_whole(from + "/cmdline"),
                   read_whole(from + "/environ"), read_whole(from + "/stat"));
}

void ProcTable::remove(pid_t pid) const {
  std::error_code ec;
  fs::remove_all(root_ + "/" + std::to_string(pid), ec);
}

}  // namespace kivtest
