// The helper's watch over a scripted process table: starts once per game
// process, pauses, reused pids, the exit watch and its errors, the starter's
// trust checks and the dry-run lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "helper/helper_watch.h"
#include "helper_fixture.h"
#include "install/qvc/qv_login.h"
#include "testsupport/tempdir.h"

namespace {

using helpertest::FakeTable;
using helpertest::game_path;
using helpertest::RecordingStarter;
using kivhelper::Proc;
using kivhelper::WatchConfig;
using kivhelper::Watcher;

// An exit watch that never opens (the scan alone sees ends).
kivhelper::ExitWatchOps no_exit_watch() {
  kivhelper::ExitWatchOps ops;
  ops.open = [](long) { return -1; };
  return ops;
}

struct WatchSetup {
  kivtest::TempDir tmp;
  FakeTable table;
  RecordingStarter starter;
  std::vector<std::string> lines;
  WatchConfig config(bool dry_run = false) {
    WatchConfig c;
    c.folder = tmp.sub("data");
    c.dry_run = dry_run;
    c.scan = table.fn();
    c.starter = &starter;
    c.say = [this](const std::string& l) { lines.push_back(l); };
    c.interval_ms = 10;
    c.exit_watch = no_exit_watch();
    return c;
  }
};

TEST(HelperWatch, OncePerGameProcess) {
  WatchSetup s;
  s.table.procs = {{10, 1, "/usr/bin/bash"}, {20, 5, game_path()}};
  Watcher w(s.config());
  w.begin();
  EXPECT_EQ(s.starter.started, std::vector<long>{20});  // already running: started at once
  EXPECT_EQ(w.watch().game_pid, 20);
  EXPECT_TRUE(s.lines.empty());  // nothing said outside a dry run

  // A second game meanwhile starts nothing and is not remembered.
  s.table.procs.push_back({30, 9, game_path("_classic_era_")});
  w.scan_now();
  w.scan_now();
  EXPECT_EQ(s.starter.started, std::vector<long>{20});
  // The first ends: a third start starts again.
  s.table.procs = {{10, 1, "/usr/bin/bash"}, {30, 9, game_path("_classic_era_")}};
  w.scan_now();
  EXPECT_EQ(w.watch().game_pid, 0);
  s.table.procs.push_back({40, 12, game_path()});
  w.scan_now();
  EXPECT_EQ(s.starter.started, (std::vector<long>{20, 40}));
  // A failed listing keeps the last picture.
  s.table.fail = true;
  w.scan_now();
  EXPECT_EQ(w.watch().game_pid, 40);
}

TEST(HelperWatch, ReusedPidIsANewProcess) {
  WatchSetup s;
  s.table.procs = {{50, 100, game_path()}};
  Watcher w(s.config());
  w.begin();
  s.table.procs = {{50, 200, game_path()}};
  w.scan_now();
  EXPECT_EQ(s.starter.started, (std::vector<long>{50, 50}));
}

TEST(HelperWatch, Pause) {
  WatchSetup s;
  const std::string folder = s.tmp.sub("data");
  ASSERT_EQ(qv_pause_until_next_login(folder.c_str()), QV_OK);
  // A marker at start is removed; the running game is started for.
  s.table.procs = {{20, 5, game_path()}};
  Watcher w(s.config());
  w.begin();
  EXPECT_FALSE(qv_is_paused(folder.c_str()));
  EXPECT_EQ(s.starter.started, std::vector<long>{20});
  s.table.procs = {};
  w.scan_now();

  // A marker written while running holds the next game (tracked) and the one
  // after it.
  ASSERT_EQ(qv_pause_until_next_login(folder.c_str()), QV_OK);
  s.table.procs = {{21, 6, game_path()}};
  w.scan_now();
  EXPECT_EQ(w.watch().game_pid, 21);
  s.table.procs = {{21, 6, game_path()}, {22, 7, game_path()}};
  w.scan_now();
  EXPECT_EQ(w.watch().game_pid, 21);
  s.table.procs = {{22, 7, game_path()}};
  w.scan_now();
  s.table.procs = {{23, 8, game_path()}};
  w.scan_now();
  EXPECT_EQ(w.watch().game_pid, 23);
  EXPECT_EQ(s.starter.started, std::vector<long>{20});
  EXPECT_TRUE(qv_is_paused(folder.c_str()));

  // Unpaused again: the next start starts.
  ASSERT_EQ(qv_clear_pause(folder.c_str()), QV_OK);
  s.table.procs = {};
  w.scan_now();
  s.table.procs = {{24, 9, game_path()}};
  w.scan_now();
  EXPECT_EQ(s.starter.started, (std::vector<long>{20, 24}));
}

TEST(HelperWatch, DryRunLinesAndTheMarkerStays) {
  WatchSetup s;
  const std::string folder = s.tmp.sub("data");
  ASSERT_EQ(qv_pause_until_next_login(folder.c_str()), QV_OK);
  // A real process to watch the exit of: the end comes through the exit watch.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  WatchConfig c = s.config(true);
  c.exit_watch = kivhelper::ExitWatchOps{};
  Watcher w(c);
  w.begin();
  s.table.procs = {{child, 3, game_path()}};
  w.scan_now();
  ASSERT_GE(w.exit_fd(), 0);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  for (int i = 0; i < 100 && w.exit_fd() >= 0; ++i) w.turn();
  const std::string pid = std::to_string(child);
  EXPECT_EQ(s.lines, (std::vector<std::string>{
                         "waiting for World of Warcraft (dry run: nothing will be started)",
                         "World of Warcraft started: /games/World of Warcraft/_forever_ (pid " + pid + ")",
                         "would start: Dovrane Kiv --background --wow-pid " + pid,
                         "the game ended (pid " + pid + ")",
                     }));
  EXPECT_TRUE(s.starter.started.empty());
  EXPECT_TRUE(qv_is_paused(folder.c_str()));
  EXPECT_EQ(w.watch().game_pid, 0);

  // A game that has already ended when its exit watch opens.
  s.lines.clear();
  s.table.procs = {{child, 4, game_path()}};
  w.scan_now();
  EXPECT_EQ(s.lines.back(), "the game (pid " + pid + ") had already ended");
  EXPECT_EQ(w.watch().game_pid, 0);
}

TEST(HelperWatch, UntrustedProgramIsNeverStarted) {
  kivtest::TempDir tmp;
  const std::string log = tmp.sub("log");
  struct Case {
    const char* what;
    mode_t mode;
    bool exists;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"good", 0755, true, true},
      {"group-writable", 0775, true, false},
      {"others-writable", 0757, true, false},
      {"not executable", 0644, true, false},
      {"missing", 0755, false, false},
  };
  for (const Case& c : cases) {
    const std::string program = tmp.sub(std::string(c.what) + "/dovrane-kiv");
    if (c.exists) helpertest::write_stub(program, log, c.mode);
    kivhelper::SpawnStarter starter(program);
    EXPECT_EQ(starter.available(), c.trusted) << c.what;

    FakeTable table;
    table.procs = {{77, 1, game_path()}};
    std::vector<std::string> lines;
    WatchConfig config;
    config.dry_run = true;
    config.scan = table.fn();
    config.starter = &starter;
    config.say = [&](const std::string& l) { lines.push_back(l); };
    config.exit_watch = no_exit_watch();
    Watcher w(config);
    w.begin();
    const bool said =
        std::find(lines.begin(), lines.end(), "would start: Dovrane Kiv --background --wow-pid 77") != lines.end();
    EXPECT_EQ(said, c.trusted) << c.what;
    if (!c.trusted) {
      EXPECT_FALSE(starter.start(77)) << c.what;
    }
  }
  // A directory is not a program either.
  kivhelper::SpawnStarter dir(tmp.path());
  EXPECT_FALSE(dir.available());
  EXPECT_EQ(helpertest::read_text(log), "");
}

TEST(HelperWatch, SpawnedProgramGetsExactlyItsArguments) {
  kivtest::TempDir tmp;
  const std::string log = tmp.sub("log");
  const std::string program = tmp.sub("bin/dovrane-kiv");
  std::filesystem::create_directories(tmp.sub("bin"));
  std::ofstream(program) << "#!/bin/sh\necho \"$# $1 $2 $3\" >> '" << log << "'\n[ -t 0 ] && echo tty >> '" << log
                         << "'\nps -o sid= -p $$ >> '" << log << "'\necho $$ >> '" << log << "'\n";
  chmod(program.c_str(), 0755);
  kivhelper::SpawnStarter starter(program);
  ASSERT_TRUE(starter.start(4242));
  for (int i = 0; i < 500 && !starter.children().empty(); ++i) {
    starter.reap();
    usleep(10000);
  }
  EXPECT_TRUE(starter.children().empty());  // reaped
  std::istringstream in(helpertest::read_text(log));
  std::string args, sid, pid;
  std::getline(in, args);
  std::getline(in, sid);
  std::getline(in, pid);
  EXPECT_EQ(args, "3 --background --wow-pid 4242");
  // Its own session: the session id is its own pid.
  sid.erase(0, sid.find_first_not_of(' '));
  EXPECT_EQ(sid, pid);
}

TEST(HelperWatch, ExitWatchErrorIsDroppedAndTheLoopSleeps) {
  WatchSetup s;
  const int null_fd = open("/dev/null", O_RDONLY);  // always polls ready
  ASSERT_GE(null_fd, 0);
  int closed = -1;
  WatchConfig c = s.config();
  c.interval_ms = 100;
  c.exit_watch.open = [&](long) { return dup(null_fd); };
  c.exit_watch.ended = [](int) { return QV_FAILED; };
  c.exit_watch.close = [&](int fd) {
    closed = fd;
    close(fd);
  };
  s.table.procs = {{20, 5, game_path()}};
  Watcher w(c);
  w.begin();
  ASSERT_GE(w.exit_fd(), 0);
  const int fd = w.exit_fd();
  timespec cpu0{}, cpu1{}, wall0{}, wall1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
  clock_gettime(CLOCK_MONOTONIC, &wall0);
  for (int i = 0; i < 4; ++i) w.turn();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  clock_gettime(CLOCK_MONOTONIC, &wall1);
  EXPECT_EQ(w.exit_fd(), -1);
  EXPECT_EQ(closed, fd);
  const double cpu = (cpu1.tv_sec - cpu0.tv_sec) + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e9;
  const double wall = (wall1.tv_sec - wall0.tv_sec) + (wall1.tv_nsec - wall0.tv_nsec) / 1e9;
  EXPECT_GE(wall, 0.2);         // the turns slept until their scans
  EXPECT_LT(cpu, wall * 0.25);  // and did not spin meanwhile
  // The game still runs, so it stays tracked until the scan sees it go.
  EXPECT_EQ(w.watch().game_pid, 20);
  s.table.procs = {};
  w.scan_now();
  EXPECT_EQ(w.watch().game_pid, 0);
  close(null_fd);
}

}  // namespace

namespace {

// A fake process table on disk: /proc/PID folders with "stat" and "exe".
void fake_proc(const std::string& root, long pid, unsigned long long start, const std::string& exe) {
  const std::string dir = root + "/" + std::to_string(pid);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/stat") << pid << " (Wow.exe) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << start << " 0 0\n";
  if (!exe.empty()) std::filesystem::create_symlink(exe, dir + "/exe");
}

TEST(HelperScan, OwnProcessesWithAProgramOnly) {
  kivtest::TempDir tmp;
  const std::string root = tmp.sub("proc");
  fake_proc(root, 100, 11, game_path());
  fake_proc(root, 101, 12, "");  // its program link cannot be read
  fake_proc(root, 102, 13, game_path("_classic_era_"));
  std::filesystem::create_directories(root + "/self");
  const bool can_chown = geteuid() == 0;
  if (can_chown) {
    ASSERT_EQ(chown((root + "/102").c_str(), 12345, 12345), 0);  // another user's process
  }

  std::vector<Proc> procs;
  ASSERT_TRUE(kivhelper::proc_scanner(root)(procs));
  std::vector<long> pids;
  for (const Proc& p : procs) pids.push_back(p.pid);
  std::sort(pids.begin(), pids.end());
  const std::vector<long> expected = can_chown ? std::vector<long>{100} : std::vector<long>{100, 102};
  EXPECT_EQ(pids, expected);
  ASSERT_FALSE(procs.empty());
  const auto own = std::find_if(procs.begin(), procs.end(), [](const Proc& p) { return p.pid == 100; });
  EXPECT_EQ(own->start, 11u);
  EXPECT_EQ(own->image, game_path());

  // Watching that table: the other user's game is never started for.
  RecordingStarter starter;
  WatchConfig c;
  c.scan = kivhelper::proc_scanner(root);
  c.starter = &starter;
  c.exit_watch = no_exit_watch();
  Watcher w(c);
  w.begin();
  EXPECT_EQ(starter.started, std::vector<long>{100});
  std::filesystem::remove_all(root + "/100");
  w.scan_now();
  EXPECT_EQ(starter.started, std::vector<long>{100});
  EXPECT_EQ(w.watch().game_pid, can_chown ? 0 : 102);

  // No table at all: the scan fails and the picture is kept.
  std::vector<Proc> none;
  EXPECT_FALSE(kivhelper::proc_scanner(tmp.sub("no-such-proc"))(none));
}

}  // namespace
