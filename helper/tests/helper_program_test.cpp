// The built helper program: its command line, its login item, and watch mode
// over real processes (copies of /bin/sleep at game paths) with a stub
// Dovrane Kiv beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "build_settings.h"
#include "helper/helper_watch.h"
#include "helper_fixture.h"
#include "install/qvc/qv_login.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::run_shell;
using kivtest::shell_quote;
using kivtest::ToolOptions;
using kivtest::ToolRun;

// HOME and the XDG folders inside the temporary folder.
ToolOptions home_in(const kivtest::TempDir& tmp) {
  // Keeps the tests away from the login item and data folder of the account that runs them.
  ToolOptions o;
  o.env = {{"HOME", tmp.sub("home")},
           {"XDG_CONFIG_HOME", tmp.sub("home/.config")},
           {"XDG_DATA_HOME", tmp.sub("home/.local/share")}};
  return o;
}

// args goes to the shell unquoted so that one string can hold several options; the program path is
// quoted because one test puts blanks and an apostrophe in it.
ToolRun helper(const std::string& args, const ToolOptions& o, const std::string& program = KIV_HELPER) {
  return run_shell(shell_quote(program) + " " + args, o);
}

// The helper prints the state words followed by one newline, so the expected text needs it too.
std::string words(int state) { return std::string(qv_autostart_words(state)) + "\n"; }

// Walks one login item through its life in a single home folder: absent, registered, outdated,
// refreshed, removed. The steps depend on each other, so their order matters.
TEST(HelperProgram, CommandLine) {
  kivtest::TempDir tmp;
  std::filesystem::create_directories(tmp.sub("home"));
  const ToolOptions o = home_in(tmp);
  const std::string entry = tmp.sub("home/.config/autostart/dovrane-kiv-helper.desktop");

  ToolRun r = helper("--status", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, words(QV_AUTOSTART_OFF));
  // Removing an entry that does not exist still counts as success.
  r = helper("--unregister", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, words(QV_AUTOSTART_OFF));

  // Options are handled from left to right and --register returns at once, so --bogus is not
  // reached and the status is 0.
  r = helper("--register --bogus", o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, words(QV_AUTOSTART_ON));
  EXPECT_TRUE(std::filesystem::is_regular_file(entry));
  // The entry names the program's icon and the helper that registered it.
  const std::string text = helpertest::read_text(entry);
  EXPECT_NE(text.find("\nIcon=dovrane-kiv\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"" + std::string(KIV_HELPER) + "\"\n"), std::string::npos) << text;
  // --dry-run and --background do not end the option loop, so --status is still reached after
  // them; in "--status --dry-run" it returns before the second option is read.
  for (const char* args : {"--status", "--dry-run --status", "--status --dry-run", "--background --status"}) {
    r = helper(args, o);
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, words(QV_AUTOSTART_ON)) << args;
  }
  // An older version's entry, without TryExec=, is brought up to date by a check.
  std::ofstream(entry, std::ios::trunc) << "[Desktop Entry]\nType=Application\nExec=\"" << KIV_HELPER << "\"\n";
  // --status refreshes the entry before it prints the state. The rewritten file must equal the
  // registered text byte for byte.
  r = helper("--status", o);
  EXPECT_EQ(r.out, words(QV_AUTOSTART_ON));
  EXPECT_EQ(helpertest::read_text(entry), text);
  // The unknown option comes first, so the helper stops with 64 before --status can print to
  // standard output.
  r = helper("--bogus --status", o);
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Dovrane Kiv Helper: unknown option --bogus\nUsage: dovrane-kiv-helper ")) << r.err;

  r = helper("--unregister", o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, words(QV_AUTOSTART_OFF));
  EXPECT_FALSE(std::filesystem::exists(entry));

  // Without HOME and the XDG folders there is no login item to speak of.
  ToolOptions bare;
  // Unsetting the variables differs from pointing them at an empty folder, which gives the OFF
  // state seen above. Even so the status is 0, because --status reports a state and does not judge
  // it.
  bare.unset_env = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
  r = helper("--status", bare);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, words(QV_AUTOSTART_UNAVAILABLE));
}

// The text printed by --help is kept and becomes the expected output of later cases, since an
// unknown option prints the same usage to standard error after its own line.
TEST(HelperProgram, HelpVersionAndUnknownOptions) {
  kivtest::TempDir tmp;
  std::filesystem::create_directories(tmp.sub("home"));
  const ToolOptions o = home_in(tmp);
  const std::string version = "Dovrane Kiv Helper " KIV_VERSION "\n";
  ToolRun help = helper("--help", o);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: dovrane-kiv-helper ")) << help.out;
  // The leading newline and two blanks tie each match to the option's own line in the list; the
  // names in the "Usage:" line would not match.
  for (const char* option : {"\n  --dry-run ", "\n  --background ", "\n  --status ", "\n  --register ",
                             "\n  --unregister ", "\n  --help ", "\n  --version "})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  struct Case {
    const char* args;
    int status;
    std::string out;
    std::string err;
  };
  // Options are compared whole and with case, so "-h" and "--Version" are unknown. Where two
  // deciding options are given, the first one settles status and output.
  const Case cases[] = {
      {"--version", 0, version, ""},
      {"--dry-run --background --version", 0, version, ""},
      {"--version --register", 0, version, ""},  // the first decides; nothing is registered
      {"--help --bogus", 0, help.out, ""},
      {"-h", 64, "", "Dovrane Kiv Helper: unknown option -h\n" + help.out},
      {"--Version", 64, "", "Dovrane Kiv Helper: unknown option --Version\n" + help.out},
      {"--bogus --help", 64, "", "Dovrane Kiv Helper: unknown option --bogus\n" + help.out},
  };
  for (const Case& c : cases) {
    const ToolRun r = helper(c.args, o);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // None of them touched the login item or the data folder.
  EXPECT_FALSE(std::filesystem::exists(tmp.sub("home/.config")));
  // --help, --version and unknown options return before the refresh of the login item and the
  // lookup of the data folder, so the home folder stays empty.
  EXPECT_FALSE(std::filesystem::exists(tmp.sub("home/.local")));
}

// Checks that a path with blanks and an apostrophe survives the quoting in the desktop entry and
// is read back by a separate program, dex.
TEST(HelperProgram, PathWithBlanksRegistersAndDexStartsIt) {
  if (run_shell("command -v dex").status != 0) GTEST_SKIP() << "dex is not installed";
  kivtest::TempDir tmp;
  std::filesystem::create_directories(tmp.sub("home"));
  const ToolOptions o = home_in(tmp);
  const std::string dir = tmp.sub("Program Files/Dovrane Kiv's");
  std::filesystem::create_directories(dir);
  const std::string copy = dir + "/dovrane-kiv-helper";
  // The entry names the helper that registered it, so the copy in the awkward folder has to do the
  // registering itself.
  std::filesystem::copy_file(KIV_HELPER, copy);
  ToolRun r = helper("--register", o, copy);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, words(QV_AUTOSTART_ON));
  // Put a stub at the registered path: dex must reach exactly that file.
  const std::string started = tmp.sub("started");
  std::filesystem::remove(copy);
  // The stub writes $0, the path it was called by, which shows what dex made of the Exec line.
  std::ofstream(copy) << "#!/bin/sh\necho \"$0\" > " << shell_quote(started) << "\n";
  chmod(copy.c_str(), 0755);
  r = run_shell("dex " + shell_quote(tmp.sub("home/.config/autostart/dovrane-kiv-helper.desktop")), o);
  EXPECT_EQ(r.status, 0) << r.err;
  // Allows the stub up to 3 s (300 waits of 10 ms) to write its file.
  for (int i = 0; i < 300 && helpertest::read_text(started).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(helpertest::read_text(started), copy + "\n");
}

// The helper program copied beside a stub Dovrane Kiv, running in watch mode.
struct RunningHelper {
  // Declared first because the members below take their paths from it; members are destroyed in
  // reverse order, so it also goes last.
  kivtest::TempDir tmp;
  std::string bin = tmp.sub("bin");
  std::string log = tmp.sub("kiv-args");
  std::string err = tmp.sub("helper-err");
  std::string data = tmp.sub("home/.local/share/DovraneKiv");
  // The helper's game processes: the test's own table, never the machine's.
  kivtest::ProcTable procs{tmp.sub("proc")};
  // Stays -1 until start() runs, and the destructor then has nothing to kill.
  pid_t pid = -1;

  RunningHelper() {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(data);
    std::filesystem::copy_file(KIV_HELPER, bin + "/dovrane-kiv-helper");
    // The helper looks for "dovrane-kiv" in the folder of its own executable, so both files must
    // share one folder.
    helpertest::write_stub(bin + "/dovrane-kiv", log);
  }
  void start(bool dry_run) {
    // The variables are set in the child only, so the test process keeps its own environment.
    pid = fork();
    if (pid == 0) {
      setenv("HOME", tmp.sub("home").c_str(), 1);
      setenv("XDG_DATA_HOME", tmp.sub("home/.local/share").c_str(), 1);
      setenv("XDG_CONFIG_HOME", tmp.sub("home/.config").c_str(), 1);
      // The helper's main gives proc_scanner no root, so the test's table has to reach it through
      // the environment.
      setenv(kivtest::ProcTable::kVariable, procs.root().c_str(), 1);
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // Sends the helper's diagnostic lines to the file that the tests read as err.
      dup2(fd, 2);
      const std::string program = bin + "/dovrane-kiv-helper";
      // --background is accepted and ignored, so this is the plain watch mode.
      execl(program.c_str(), program.c_str(), dry_run ? "--dry-run" : "--background", (char*)nullptr);
      // Reached only when execl fails. _exit leaves without running the test program's exit
      // handlers in the forked copy.
      _exit(127);
    }
  }
  ~RunningHelper() {
    if (pid > 0) {
      // The program runs its watch without a stop flag, so it has to be killed; waitpid then
      // collects it and leaves no zombie.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Waits until the file holds at least `lines` lines.
  std::string wait_lines(const std::string& file, int lines) {
    std::string text;
    // Gives up after about 10 s and returns what is there, so a missing line shows up as a failed
    // comparison and not as a hang.
    for (int i = 0; i < 1000; ++i) {
      text = helpertest::read_text(file);
      // Counts newlines, so a line that is only half written does not count yet.
      if (std::count(text.begin(), text.end(), '\n') >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
};

TEST(HelperProgram, GameAlreadyRunningIsStartedForAndAPauseAtStartEnds) {
  RunningHelper h;
  // The marker must exist before the helper starts, because ending a pause is part of its start.
  ASSERT_EQ(qv_pause_until_next_login(h.data.c_str()), QV_OK);
  auto game = kivtest::FakeGameProcess::start(h.tmp.sub("games/World of Warcraft/_forever_/Wow.exe"));
  ASSERT_TRUE(game);
  ASSERT_NE(h.procs.add(*game), "");
  h.start(false);
  const std::string text = h.wait_lines(h.log, 1);
  EXPECT_EQ(text, "--background --wow-pid " + std::to_string(game->pid()) + "\n");
  // The marker is cleared before the first scan, so it is already gone once the stub has logged
  // its line.
  EXPECT_FALSE(qv_is_paused(h.data.c_str()));
  // Outside a dry run the watcher says nothing, and a failed refresh of the login item would show
  // here.
  EXPECT_EQ(helpertest::read_text(h.err), "");
}

TEST(HelperProgram, DryRunSaysItsLinesAndKeepsTheMarker) {
  RunningHelper h;
  ASSERT_EQ(qv_pause_until_next_login(h.data.c_str()), QV_OK);
  auto game = kivtest::FakeGameProcess::start(h.tmp.sub("games/World of Warcraft/_forever_/Wow.exe"));
  ASSERT_TRUE(game);
  ASSERT_NE(h.procs.add(*game), "");
  const std::string pid = std::to_string(game->pid());
  h.start(true);
  // Waits for the start, "would start" and waiting lines before ending the game, so that the end
  // comes as a fourth line. The waiting line is third because games already running are played
  // first.
  h.wait_lines(h.err, 3);
  h.procs.remove(game->pid());
  game->kill();
  const std::string text = h.wait_lines(h.err, 4);
  EXPECT_EQ(text, "[helper] World of Warcraft started: " + h.tmp.sub("games/World of Warcraft/_forever_") + " (pid " +
                      pid + ")\n[helper] would start: Dovrane Kiv --background --wow-pid " + pid +
                      "\n[helper] waiting for World of Warcraft (dry run: nothing will be started)\n"
                      "[helper] the game ended (pid " +
                      pid + ")\n");
  // A dry run neither clears the marker nor reads it, which is why "would start" appeared despite
  // the pause.
  EXPECT_TRUE(qv_is_paused(h.data.c_str()));
  // read_text gives an empty string for a file that does not exist, so this holds when the stub
  // was not run at all.
  EXPECT_EQ(helpertest::read_text(h.log), "");
}

// The watch over real processes in the test's process table, with the real
// starter and a short scan interval.
TEST(HelperProgram, RealGamesStartOncePerProcess) {
  // Only the folders, the stub and the process table are used here; start() is not called, since
  // the watcher runs inside the test.
  RunningHelper h;
  const std::string root = h.tmp.sub("games/World of Warcraft");
  // The configuration holds a plain pointer to the starter, so the starter is declared before the
  // watcher and outlives it.
  kivhelper::SpawnStarter starter(h.bin + "/dovrane-kiv");
  kivhelper::WatchConfig c;
  c.folder = h.data;
  c.scan = kivhelper::proc_scanner(h.procs.root());
  c.starter = &starter;
  c.interval_ms = 20;
  kivhelper::Watcher w(c);
  // The table is still empty, so the first game is found by a later scan and not as one already
  // running.
  w.begin();
  // Bounded at 300 turns, each waiting no longer than about 20 ms for the next scan, so a
  // condition that does not come true ends in a failed check.
  auto turn_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) w.turn();
  };

  auto first = kivtest::FakeGameProcess::start(root + "/_forever_/Wow.exe");
  ASSERT_TRUE(first);
  ASSERT_NE(h.procs.add(*first), "");
  // Kept because the expected log is put together after the first game has been killed.
  const pid_t first_pid = first->pid();
  turn_until([&] { return w.watch().game_pid == first->pid(); });
  std::string text = h.wait_lines(h.log, 1);
  EXPECT_EQ(text, "--background --wow-pid " + std::to_string(first->pid()) + "\n");

  auto second = kivtest::FakeGameProcess::start(root + "/_classic_era_/WowClassic.exe");
  ASSERT_TRUE(second);
  ASSERT_NE(h.procs.add(*second), "");
  // A turn normally ends with a scan, so five turns let the watcher see the second game while the
  // first is still followed.
  for (int i = 0; i < 5; ++i) w.turn();
  h.procs.remove(first_pid);
  first->kill();
  turn_until([&] { return w.watch().game_pid == 0; });
  // The second game is still running, yet the record does not move on to it: game_pid goes back to
  // 0.
  EXPECT_EQ(w.watch().game_pid, 0);

  // With no game followed any more, a new process leads to a start again.
  auto third = kivtest::FakeGameProcess::start(root + "/_forever_/Wow.exe");
  ASSERT_TRUE(third);
  ASSERT_NE(h.procs.add(*third), "");
  turn_until([&] { return w.watch().game_pid == third->pid(); });
  text = h.wait_lines(h.log, 2);
  // Comparing the whole log shows that the second game led to no start: there is one line for the
  // first and one for the third.
  EXPECT_EQ(text, "--background --wow-pid " + std::to_string(first_pid) + "\n--background --wow-pid " +
                      std::to_string(third->pid()) + "\n");
  // Ended children are collected at the beginning of a turn, so the list empties only after both
  // stubs have exited and another turn has run.
  for (int i = 0; i < 300 && !starter.children().empty(); ++i) w.turn();
  EXPECT_TRUE(starter.children().empty());
}

}  // namespace
