#include "testsupport/fake_game_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <fstream>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace fs = std::filesystem;

namespace kivtest {

namespace {
// Set while this process holds the lock exclusively.
bool g_sole_holder = false;

int open_game_lock() { return ::open("/tmp/kivtest-fake-games.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666); }

int take_shared_game_lock() {
  if (g_sole_holder) return -1;
  int fd = open_game_lock();
  if (fd < 0) return -1;
  while (flock(fd, LOCK_SH) < 0 && errno == EINTR) {}
  return fd;
}
}  // namespace

SoleGameLock::SoleGameLock() : fd_(open_game_lock()) {
  if (fd_ >= 0) {
    while (flock(fd_, LOCK_EX) < 0 && errno == EINTR) {}
  }
  g_sole_holder = true;
}

SoleGameLock::~SoleGameLock() {
  g_sole_holder = false;
  if (fd_ >= 0) ::close(fd_);
}

FakeGameProcess::~FakeGameProcess() { kill(); }

void FakeGameProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
  pid_ = 0;
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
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

  const int lock_fd = take_shared_game_lock();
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
  if (rc != 0) {
    if (lock_fd >= 0) ::close(lock_fd);
    return nullptr;
  }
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
  return std::unique_ptr<FakeGameProcess>(new FakeGameProcess(pid, program_path, lock_fd));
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

}  // namespace kivtest
