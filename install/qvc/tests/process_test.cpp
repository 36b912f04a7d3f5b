// Game program recognition, the process scan (over fake /proc trees and with
// real fake game processes), the exit watch and the helper's watch record.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "install/qvc/qv.h"
#include "qvc_test_env.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/fixture_game.h"
#include "testsupport/tempdir.h"

namespace fs = std::filesystem;
using kivtest::FakeGameProcess;
using kivtest::GameFixture;

namespace {

// The bundle itself, without the program inside it. The folder expected from it is its parent, the
// one ending in _classic_era_.
const std::string kEraApp = "/Applications/World of Warcraft/_classic_era_/World of Warcraft Classic.app";

// The folder around the program decides the kind, not the program's name: WowClassic.exe gives 1
// in _classic_era_ and 2 in _forever_. Letter case is ignored, both kinds of slash work, and the
// folder comes back spelled as in the input. The parent must be named World of Warcraft, so
// "/a/WoW/_forever_/Wow.exe" gives 0. The last three cases stretch the bundle name, the game
// folder and the whole path, and give 0 as well.
TEST(GameProgram, Recognition) {
  struct Case {
    std::string path;
    // 1 for _classic_era_, 2 for _forever_, 0 for anything else.
    int kind;
    std::string folder;
  } cases[] = {
      {kEraApp + "/Contents/MacOS/World of Warcraft Classic", 1, "/Applications/World of Warcraft/_classic_era_"},
      {kEraApp, 1, "/Applications/World of Warcraft/_classic_era_"},
      {kEraApp + "/", 1, "/Applications/World of Warcraft/_classic_era_"},
      {"/Volumes/X/world of warcraft/_CLASSIC_ERA_/WORLD OF WARCRAFT.APP/contents/macos/x", 1,
       "/Volumes/X/world of warcraft/_CLASSIC_ERA_"},
      {"/g/World of Warcraft/_forever_/World of Warcraft.app", 2, "/g/World of Warcraft/_forever_"},
      {"C:\\Games\\World of Warcraft\\_classic_era_\\WowClassic.exe", 1, "C:\\Games\\World of Warcraft\\_classic_era_"},
      {"C:\\Games\\World of Warcraft\\_forever_\\WowClassic.exe", 2, "C:\\Games\\World of Warcraft\\_forever_"},
      {"/p/drive_c/World of Warcraft/_forever_/wowforever.EXE", 2, "/p/drive_c/World of Warcraft/_forever_"},
      {"World of Warcraft/_forever_/Wow.exe", 2, "World of Warcraft/_forever_"},
      {"/a/World of Warcraft/_retail_/World of Warcraft.app", 0, ""},
      {"/a/World of Warcraft/_ptr_/Wow.exe", 0, ""},
      {"/a/World of Warcraft/World of Warcraft.app", 0, ""},
      {"/a/World of Warcraft/_forever_/Battle.net.app", 0, ""},
      {"/a/World of Warcraft/_forever_/Wow-64.exe", 0, ""},
      {"/a/WoW/_forever_/Wow.exe", 0, ""},
      {"/a/World of Warcraft/_forever_/.app", 0, ""},
      {"_forever_/Wow.exe", 0, ""},
      {"Wow.exe", 0, ""},
      {"", 0, ""},
      {"///", 0, ""},
      {"/a/World of Warcraft/_forever_/" + std::string(256, 'x') + ".app", 0, ""},
      {"/a/World of Warcraft/_" + std::string(62, 'f') + "_/Wow.exe", 0, ""},
      {"/a/World of Warcraft/_forever_/" + std::string(4080, 'x') + "/Wow.exe", 0, ""},
  };
  for (const auto& c : cases) {
    // The buffer starts with text, so an expected "" proves that it is cleared when the path is
    // not a game.
    char out[4096] = "junk";
    EXPECT_EQ(qv_wow_program_game(c.path.c_str(), out, sizeof out), c.kind) << c.path;
    EXPECT_EQ(std::string(out), c.folder) << c.path;
    // A null buffer of size 0 asks for the kind alone and must give the same answer.
    EXPECT_EQ(qv_wow_program_game(c.path.c_str(), nullptr, 0), c.kind) << c.path;
  }
  EXPECT_EQ(qv_wow_program_game(nullptr, nullptr, 0), 0);
}

// The folder has 45 characters, so 46 bytes are just enough with the closing zero. With 45 the
// answer is 0, although the path is a game, and the buffer holds an empty string rather than a cut
// folder. A caller therefore cannot mistake a shortened path for a real one.
TEST(GameProgram, OutBufferSize) {
  const std::string path = kEraApp;
  const std::string folder = "/Applications/World of Warcraft/_classic_era_";
  std::vector<char> exact(folder.size() + 1, 'x');
  EXPECT_EQ(qv_wow_program_game(path.c_str(), exact.data(), exact.size()), 1);
  EXPECT_EQ(std::string(exact.data()), folder);
  std::vector<char> small(folder.size(), 'x');
  EXPECT_EQ(qv_wow_program_game(path.c_str(), small.data(), small.size()), 0);
  EXPECT_EQ(small[0], '\0');
}

TEST(GameProgram, WindowsNames) {
  for (const char* n :
       {"WowClassic.exe", "WOWCLASSICT.EXE", "wowclassicb.exe", "Wow.exe", "WowT.exe", "WowB.exe", "WowForever.exe"})
    EXPECT_TRUE(qv_wow_exe_name(n)) << n;
  // The whole name has to match: a trailing space, a missing .exe or a further ending is enough to
  // be refused.
  for (const char* n : {"Wow", "Wow.exe ", "Wow64.exe", "", "WowForever.exe.lnk"})
    EXPECT_FALSE(qv_wow_exe_name(n)) << n;
  EXPECT_FALSE(qv_wow_exe_name(nullptr));
  EXPECT_TRUE(qv_name_eq("ABC", "abc"));
  // Equal up to the end of the shorter name is not equal.
  EXPECT_FALSE(qv_name_eq("abc", "abcd"));
}

// Follows one game at a time. Process 200 is ignored while 100 is followed, and it is not
// remembered: when 100 has ended and 200 is reported again, it gets its own start.
TEST(WatchRecord, OneStartPerGame) {
  qv_watch w;
  // The last two arguments are paused and dry_run, both off here.
  qv_watch_init(&w, 0, 0);
  EXPECT_EQ(qv_watch_wow_started(&w, 100, 1), QV_WATCH_START);
  EXPECT_EQ(qv_watch_wow_started(&w, 100, 1), QV_WATCH_NOTHING);  // the same process again
  EXPECT_EQ(qv_watch_wow_started(&w, 200, 2), QV_WATCH_NOTHING);  // a second game while one is followed
  EXPECT_EQ(qv_watch_wow_started(&w, 300, 0), QV_WATCH_NOTHING);  // not the game
  EXPECT_EQ(w.other_pid, 300);
  // The pid is looked up among the known ones first, so the kind given now, 1, no longer matters.
  EXPECT_EQ(qv_watch_wow_started(&w, 300, 1), QV_WATCH_NOTHING);  // known as not the game
  qv_watch_wow_exited(&w, 100);
  EXPECT_EQ(w.game_pid, 0);
  EXPECT_EQ(qv_watch_wow_started(&w, 200, 2), QV_WATCH_START);
  // Counts the answers that were QV_WATCH_START, for 100 and 200; the reports in between add
  // nothing.
  EXPECT_EQ(w.starts, 2);
  for (long bad : {0L, -1L}) EXPECT_EQ(qv_watch_wow_started(&w, bad, 1), QV_WATCH_NOTHING);
  // 0 stands for "no game followed" in game_pid, so an exit of pid 0 must not disturb the game
  // that is followed.
  qv_watch_wow_exited(&w, 0);
  EXPECT_EQ(w.game_pid, 200);
}

TEST(WatchRecord, PausedAndDryRun) {
  qv_watch w;
  // A flag other than 0 is stored as 1: 7 becomes 1 here, and -3 does so for dry_run below.
  qv_watch_init(&w, 7, 0);
  EXPECT_EQ(w.paused, 1);
  EXPECT_EQ(qv_watch_wow_started(&w, 10, 1), QV_WATCH_NOTHING);  // followed, not started
  EXPECT_EQ(w.game_pid, 10);
  // Without this exit, 11 would be a second game beside 10 and would get no start, even with the
  // pause lifted.
  qv_watch_wow_exited(&w, 10);
  w.paused = 0;
  EXPECT_EQ(qv_watch_wow_started(&w, 11, 1), QV_WATCH_START);
  // Starting over also forgets the followed process 11; otherwise 12 would get QV_WATCH_NOTHING.
  qv_watch_init(&w, 0, -3);
  EXPECT_EQ(w.dry_run, 1);
  EXPECT_EQ(qv_watch_wow_started(&w, 12, 2), QV_WATCH_REPORT);
  // A dry run reports the game but does not count it as started.
  EXPECT_EQ(w.starts, 0);
}

TEST(WatchRecord, PidArgument) {
  char buf[32];
  EXPECT_EQ(qv_kiv_pid_arg(4242, buf, sizeof buf), QV_OK);
  EXPECT_STREQ(buf, "4242");
  // Ten digits, more than 32 bits hold, so the number must be written from the full long.
  EXPECT_EQ(qv_kiv_pid_arg(9999999999L, buf, sizeof buf), QV_OK);
  EXPECT_STREQ(buf, "9999999999");
  EXPECT_EQ(qv_kiv_pid_arg(0, buf, sizeof buf), QV_FAILED);
  EXPECT_EQ(qv_kiv_pid_arg(-5, buf, sizeof buf), QV_FAILED);
  EXPECT_EQ(qv_kiv_pid_arg(5, nullptr, 10), QV_FAILED);
  EXPECT_EQ(qv_kiv_pid_arg(5, buf, 0), QV_FAILED);
  // Room for three digits and the closing zero: 123 fits, 1234 fails instead of being cut to
  // another process's number.
  char tiny[4];
  EXPECT_EQ(qv_kiv_pid_arg(1234, tiny, sizeof tiny), QV_FAILED);
  EXPECT_EQ(qv_kiv_pid_arg(123, tiny, sizeof tiny), QV_OK);
}

TEST(WindowsBuild, RunValueAndStubs) {
  char buf[512];
  // A value that is neither 0 nor 1, so the first call must really have written its answer.
  int portable = 7;
  EXPECT_EQ(qv_run_value_command("C:\\Tools\\Helper.exe", nullptr, buf, sizeof buf, &portable), QV_OK);
  EXPECT_STREQ(buf, "\"C:\\Tools\\Helper.exe\" --background");
  EXPECT_EQ(portable, 0);
  // The path lies in the install folder below the given local app data folder, though in other
  // letter case. The command then uses %LOCALAPPDATA% and the fixed spelling of the rest, and
  // portable becomes 1. Without such a match the path is quoted as it stands.
  EXPECT_EQ(qv_run_value_command("c:\\users\\a\\appdata\\local\\programs\\dovrane kiv\\DOVRANE KIV HELPER.EXE",
                                 "C:\\Users\\a\\AppData\\Local", buf, sizeof buf, &portable),
            QV_OK);
  EXPECT_STREQ(buf, "\"%LOCALAPPDATA%\\Programs\\Dovrane Kiv\\Dovrane Kiv Helper.exe\" --background");
  EXPECT_EQ(portable, 1);
  // The path is put between quotes, so a quote inside it would end it early; such a path is
  // refused.
  EXPECT_EQ(qv_run_value_command("C:\\a\"b.exe", nullptr, buf, sizeof buf, &portable), QV_FAILED);
  EXPECT_EQ(qv_run_value_command("", nullptr, buf, sizeof buf, nullptr), QV_FAILED);
  char small[8] = "x";
  EXPECT_EQ(qv_run_value_command("C:\\long.exe", nullptr, small, sizeof small, nullptr), QV_FAILED);
  // A buffer that is too small ends up empty, not holding the front part of a command.
  EXPECT_STREQ(small, "");
  const unsigned char on[] = {0x02, 0}, off[] = {0x03, 0};
  // No stored value at all counts as allowed; with a value, the first byte makes the difference
  // between on and off.
  EXPECT_TRUE(qv_startup_approved_allows(nullptr, 0));
  EXPECT_TRUE(qv_startup_approved_allows(on, 2));
  EXPECT_FALSE(qv_startup_approved_allows(off, 2));
  // Outside Windows these folder lookups have no answer and give null, and no program counts as
  // running.
  EXPECT_EQ(qv_user_programs_dir(), nullptr);
  EXPECT_EQ(qv_start_menu_dir(), nullptr);
  EXPECT_EQ(qv_local_app_data(), nullptr);
  EXPECT_FALSE(qv_program_running("C:\\x.exe"));
}

struct Seen {
  long pid;
  unsigned long long start;
  std::string image;
};

// Collects what qv_proc_scan reports. The visitor captures nothing, so it can be passed as a plain
// function, and the vector travels through ctx.
std::vector<Seen> scan(const std::string& proc_root) {
  std::vector<Seen> seen;
  auto visit = [](void* ctx, long pid, unsigned long long start, const char* img) -> int {
    static_cast<std::vector<Seen>*>(ctx)->push_back({pid, start, img ? img : "<none>"});
    return 0;
  };
  EXPECT_EQ(qv_proc_scan(proc_root.c_str(), visit, &seen), QV_OK);
  return seen;
}

// Builds a process table with native programs, Wine loaders and broken entries, then compares the
// full scan with the lookups for single processes. For a Wine loader the wanted image is the game
// named in its first argument, turned into a path on this machine, not the loader itself.
TEST(ProcessScan, FakeTreeNativeAndWine) {
  kivtest::TempDir t;
  kivtest::ProcTable proc(t.sub("proc"));
  // A Wine prefix whose drive c: holds the game.
  const std::string prefix = t.sub("prefix");
  FakeGameProcess::make_wine_prefix(prefix);
  const std::string home = t.sub("home");
  FakeGameProcess::make_wine_prefix(home + "/.wine");

  proc.add("12", "/usr/bin/bash", {"bash"});
  // WINEPREFIX must win over HOME, which points to a place without a prefix.
  proc.add("20", "/opt/wine/bin/wine64-preloader",
           {"C:\\Program Files (x86)\\World of Warcraft\\_classic_era_\\WowClassic.exe", "-launch"},
           {"WINEPREFIX=" + prefix, "HOME=/elsewhere"});
  proc.add("21", "/usr/lib/wine/wine-preloader", {"c:\\Games\\World of Warcraft\\_forever_\\Wow.exe"},
           {"HOME=" + home});  // no WINEPREFIX: ~/.wine of the process
  proc.add("22", "/usr/bin/wine64", {"Q:\\Nowhere\\World of Warcraft\\_forever_\\Wow.exe"},
           {"WINEPREFIX=" + prefix});   // no such drive: the Windows path as it is
  proc.add("23", "/usr/bin/wine", {});  // no argv: the loader itself
  proc.add("30", "/Apps/World of Warcraft/_forever_/World of Warcraft.app/Contents/MacOS/World of Warcraft (deleted)");
  proc.add("31", "", {"x"});                                        // exe unreadable
  proc.add("self", "/usr/bin/kivtool");                             // not a pid
  proc.add("0", "/World of Warcraft/_forever_/Wow.exe");            // not a pid
  proc.add("99999999999", "/World of Warcraft/_forever_/Wow.exe");  // too big
  proc.add("32", "/bin/true", {}, {}, "garbage");
  // The name is a number but the entry is not a folder, so 40 must be missing from the list.
  GameFixture::write_file(proc.root() + "/40", "a file where a folder should be");

  auto seen = scan(proc.root());
  std::vector<long> pids;
  for (const auto& s : seen) pids.push_back(s.pid);
  // Names are compared as text, which gives the same order as numbers here because each has two
  // digits. Process 32 stays in the list although its start time cannot be read.
  EXPECT_EQ(pids, (std::vector<long>{12, 20, 21, 22, 23, 30, 31, 32}));  // byte order of names
  auto image = [&](long pid) {
    for (const auto& s : seen)
      if (s.pid == pid) return s.image;
    return std::string("<missing>");
  };
  // The scan gives the image with links resolved, and the temporary folder may itself lie behind a
  // link, so the expected path is resolved too.
  const std::string real_prefix = fs::canonical(prefix).string();
  EXPECT_EQ(image(12), "/usr/bin/bash");
  EXPECT_EQ(image(20), real_prefix + "/drive_c/Program Files (x86)/World of Warcraft/_classic_era_/WowClassic.exe");
  EXPECT_EQ(image(21), fs::canonical(home).string() + "/.wine/drive_c/Games/World of Warcraft/_forever_/Wow.exe");
  EXPECT_EQ(image(22), "Q:\\Nowhere\\World of Warcraft\\_forever_\\Wow.exe");
  EXPECT_EQ(image(23), "/usr/bin/wine");
  // The " (deleted)" that Linux adds when a running program's file has been removed is taken off.
  EXPECT_EQ(image(30), "/Apps/World of Warcraft/_forever_/World of Warcraft.app/Contents/MacOS/World of Warcraft");
  EXPECT_EQ(image(31), "<none>");
  // No start time was passed for process 12, so this is the one ProcTable fills in by itself.
  EXPECT_EQ(seen[0].start, 4711u);
  EXPECT_EQ(seen.back().start, 0u);  // unreadable start time

  char buf[4096];
  EXPECT_EQ(qv_proc_image_path_at(proc.root().c_str(), 20, buf, sizeof buf), QV_OK);
  // The path found for the Wine process can be given straight to the game check: its folder is
  // _classic_era_, hence 1.
  EXPECT_EQ(qv_wow_program_game(buf, nullptr, 0), 1);
  // The scan still lists 31, with a null image; asking for its path alone is a failure, as it is
  // for 777, which does not exist.
  EXPECT_EQ(qv_proc_image_path_at(proc.root().c_str(), 31, buf, sizeof buf), QV_FAILED);
  EXPECT_EQ(qv_proc_image_path_at(proc.root().c_str(), 777, buf, sizeof buf), QV_FAILED);
  // "/usr/bin/bash" needs 14 bytes with the closing zero, so 10 must fail rather than give a
  // shortened path.
  char tiny[10];
  EXPECT_EQ(qv_proc_image_path_at(proc.root().c_str(), 12, tiny, sizeof tiny), QV_FAILED);
  for (long bad : {0L, -3L, 9999999999L})
    EXPECT_EQ(qv_proc_image_path_at(proc.root().c_str(), bad, buf, sizeof buf), QV_FAILED) << bad;
  EXPECT_EQ(qv_proc_image_path_at(proc.root().c_str(), 12, nullptr, 10), QV_FAILED);
  unsigned long long st = 0;
  EXPECT_EQ(qv_proc_start_time_at(proc.root().c_str(), 12, &st), QV_OK);
  EXPECT_EQ(st, 4711u);
  EXPECT_EQ(qv_proc_start_time_at(proc.root().c_str(), 32, &st), QV_FAILED);
  // A pid that cannot exist is a bad argument, while an entry with an unreadable start time, as
  // with 32 above, is a failure.
  EXPECT_EQ(qv_proc_start_time_at(proc.root().c_str(), 0, &st), QV_BAD_ARGUMENT);

  EXPECT_TRUE(qv_wow_running_at(proc.root().c_str()));
  // A process table that cannot be opened counts as "no game running".
  EXPECT_FALSE(qv_wow_running_at(t.sub("no-proc").c_str()));
  EXPECT_EQ(qv_proc_scan(proc.root().c_str(), nullptr, nullptr), QV_BAD_ARGUMENT);
}

// This rule differs from qv_wow_program_game: _retail_ and a bundle outside a game folder count as
// well, but letter case matters. For a Windows program both the folder and the program name are
// needed, so Launcher.exe in the game's folder and Wow.exe in C:\Games each give 0.
TEST(ProcessScan, GameRuleOfTheScan) {
  struct Case {
    std::string exe;
    std::vector<std::string> argv;
    int running;
  } cases[] = {
      {"/A/World of Warcraft/_forever_/World of Warcraft.app/Contents/MacOS/World of Warcraft", {}, 1},
      {"/A/World of Warcraft/_retail_/World of Warcraft.app/Contents/MacOS/World of Warcraft", {}, 1},
      {"/A/World of Warcraft.app/Contents/MacOS/World of Warcraft", {}, 1},  // any bundle after the name
      {"/A/Other.app/Contents/MacOS/World of Warcraft", {}, 0},              // the bundle before the name
      {"/A/world of warcraft/_forever_/World.app/Contents/MacOS/x", {}, 0},  // letter case counts here
      {"/usr/bin/wine64-preloader", {"C:\\World of Warcraft\\_forever_\\Wow.exe"}, 1},
      {"/usr/bin/wine64-preloader", {"C:\\World of Warcraft\\Launcher.exe"}, 0},
      {"/usr/bin/wine64-preloader", {"C:\\Games\\Wow.exe"}, 0},
      {"/home/u/World of Warcraft/_forever_/Wow.exe", {}, 1},
      {"/usr/bin/World of Warcraft-notes", {}, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has a table with a single process, so a game from an earlier case cannot answer
    // for it.
    kivtest::TempDir t;
    kivtest::ProcTable proc(t.sub("proc"));
    proc.add(std::to_string(100 + n++), c.exe, c.argv);
    EXPECT_EQ(qv_wow_running_at(proc.root().c_str()), c.running) << c.exe;
  }
}

// Even root, who could read the entry, must not see it: the scan goes by the owner of the process
// folder and not by what it is able to open.
TEST(ProcessScan, OnlyThisUsersProcesses) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a fake entry another owner";
  kivtest::TempDir t;
  kivtest::ProcTable proc(t.sub("proc"));
  std::string dir = proc.add("50", "/A/World of Warcraft/_forever_/Wow.exe");
  // add returns the folder of the entry, and its owner is what is changed here, to a user other
  // than the one running the test.
  ASSERT_EQ(lchown(dir.c_str(), 4321, 4321), 0);
  EXPECT_FALSE(qv_wow_running_at(proc.root().c_str()));
  EXPECT_TRUE(scan(proc.root()).empty());
}

// Whether the scan of the machine's own /proc lists this pid as a game. Only
// the test's own process is asked about: whether any other copy of the game
// runs (another test's, or the player's) is not this test's to know.
bool listed_as_game(pid_t pid) {
  struct Ctx {
    pid_t pid;
    bool found;
  } ctx{pid, false};
  auto visit = [](void* p, long seen, unsigned long long, const char* img) -> int {
    auto* c = static_cast<Ctx*>(p);
    // The pid is compared first, so the image of other processes is not judged at all.
    if (seen == c->pid && qv_is_game_image(img)) c->found = true;
    return 0;
  };
  qv_proc_scan(nullptr, visit, &ctx);
  return ctx.found;
}

// Uses real processes, once started from an app bundle and once through a Wine loader. Each must
// be listed while it runs and be gone from the scan after kill.
TEST(ProcessScan, RealFakeGames) {
  kivtest::TempDir t;
  GameFixture g = GameFixture::under(t.path());
  std::string era = g.add_classic_era();
  {
    auto game = FakeGameProcess::start_bundle(era);
    ASSERT_TRUE(game);
    EXPECT_TRUE(listed_as_game(game->pid()));
    char buf[4096];
    ASSERT_EQ(qv_proc_image_path(game->pid(), buf, sizeof buf), QV_OK);
    EXPECT_EQ(std::string(buf), game->program());
    char folder[4096];
    EXPECT_EQ(qv_wow_program_game(buf, folder, sizeof folder), 1);
    EXPECT_EQ(std::string(folder), era);
    // Kept before the kill, since the number is still needed to ask about the process afterwards.
    pid_t pid = game->pid();
    game->kill();
    EXPECT_EQ(qv_proc_image_path(pid, buf, sizeof buf), QV_FAILED);
    EXPECT_FALSE(listed_as_game(pid));
  }
  {
    const std::string prefix = t.sub("pfx");
    FakeGameProcess::make_wine_prefix(prefix);
    GameFixture wine(prefix + "/drive_c/Program Files/World of Warcraft");
    wine.add_forever(kivtest::GameProgram::Windows);
    auto game = FakeGameProcess::start_wine(t.sub("wine/bin"), prefix,
                                            "C:\\Program Files\\World of Warcraft\\_forever_\\Wow.exe");
    ASSERT_TRUE(game);
    EXPECT_TRUE(listed_as_game(game->pid()));
    char buf[4096];
    ASSERT_EQ(qv_proc_image_path(game->pid(), buf, sizeof buf), QV_OK);
    // The image must be the game's file below drive_c with links resolved, not the loader that is
    // really running.
    EXPECT_EQ(std::string(buf), fs::canonical(wine.root()).string() + "/_forever_/Wow.exe");
    pid_t pid = game->pid();
    game->kill();
    EXPECT_FALSE(listed_as_game(pid));
  }
}

// Goes through the life of a watch: not yet ended, ended but not reaped, then gone. The first kill
// is sent directly, so that FakeGameProcess does not collect the process before the watch has been
// asked.
TEST(ExitWatch, LiveKilledAndGone) {
  kivtest::TempDir t;
  auto p = FakeGameProcess::start(t.sub("bin/sleeper"));
  ASSERT_TRUE(p);
  int fd = qv_proc_exit_watch_open(p->pid());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(qv_proc_exit_watch_ended(fd), QV_NOT_YET);
  ::kill(p->pid(), SIGKILL);  // not yet reaped: the end shows all the same
  qv_result ended = QV_NOT_YET;
  // A signal takes effect a little later, so the state is asked for up to 500 times, 2 ms apart,
  // about one second in all.
  for (int i = 0; i < 500 && ended == QV_NOT_YET; i++) {
    ended = qv_proc_exit_watch_ended(fd);
    if (ended == QV_NOT_YET) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(ended, QV_OK);
  // Waiting on a process that has already ended returns at once, and asking before did not use up
  // the result.
  EXPECT_EQ(qv_proc_exit_watch_wait(fd), QV_OK);
  qv_proc_exit_watch_close(fd);
  pid_t pid = p->pid();
  // This collects the process, so its number no longer names one and a new watch gets -2.
  p->kill();
  EXPECT_EQ(qv_proc_exit_watch_open(pid), -2);  // already gone
  for (long bad : {0L, -1L, -4242L, 9999999999L}) EXPECT_EQ(qv_proc_exit_watch_open(bad), -2) << bad;
  // -1 is not an open watch: both questions fail, and closing it does nothing.
  EXPECT_EQ(qv_proc_exit_watch_ended(-1), QV_FAILED);
  EXPECT_EQ(qv_proc_exit_watch_wait(-1), QV_FAILED);
  qv_proc_exit_watch_close(-1);
}

TEST(ExitWatch, WaitReturnsWhenTheProcessEnds) {
  kivtest::TempDir t;
  auto p = FakeGameProcess::start(t.sub("bin/sleeper"));
  ASSERT_TRUE(p);
  int fd = qv_proc_exit_watch_open(p->pid());
  ASSERT_GE(fd, 0);
  // The thread uses p by reference, so p must stay alive and be left alone here until the join.
  std::thread killer([&] {
    // The pause normally lets the wait below begin first. If the kill comes earlier the test still
    // holds, because waiting on an ended process also gives QV_OK.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p->kill();
  });
  EXPECT_EQ(qv_proc_exit_watch_wait(fd), QV_OK);
  killer.join();
  // The watch still reports the end after kill has finished, so the order of waiting and asking
  // does not matter.
  EXPECT_EQ(qv_proc_exit_watch_ended(fd), QV_OK);
  qv_proc_exit_watch_close(fd);
}

}  // namespace
