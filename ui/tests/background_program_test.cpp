// Background mode of the real program, started as a process with a fixture
// home, a fake game process and the test build's shortened intervals; the
// passes are read from the runner's log lines on standard error.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "shell_test_app.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/fixture_game.h"
#include "testsupport/run_tool.h"
#include "testsupport/tempdir.h"

namespace {

using kivtest::GameFixture;
using shelltest::spin;
using shelltest::wait_until;

// The sanitizers make the program several times slower to start and to run;
// the waits for what it must do grow with them (the intervals it is given
// stay the same). A wait ends as soon as what it waits for has happened, so
// its bound is only how long a loaded machine may take: what "at once" means
// is checked by what the program logged, never by the clock.
#ifdef KIV_CHECKED_BUILD
constexpr int kSlower = 4;
#else
constexpr int kSlower = 1;
#endif
constexpr int kPatience = 30000;

// One background start of the program whose log lines are collected.
class Background {
 public:
  Background(const std::string& home, const QString& times, const QStringList& args) {
    shelltest::app();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DISPLAY", "WAYLAND_DISPLAY"})
      env.remove(QString::fromUtf8(name));
    env.insert("HOME", QString::fromStdString(home));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KIV_TEST_BACKGROUND_TIMES", times);
    env.insert("QT_LOGGING_RULES", "kiv.background.info=true");
    env.insert("QT_MESSAGE_PATTERN", "%{category}: %{message}");
    process.setProcessEnvironment(env);
    QObject::connect(&process, &QProcess::readyReadStandardError, [this] { take_lines(); });
    process.start(QStringLiteral(KIV_PROGRAM), QStringList{"--background"} + args);
    EXPECT_TRUE(process.waitForStarted(5000));
  }
  ~Background() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }

  // How many times the runner logged this line so far.
  int count(const std::string& line) {
    take_lines();
    int n = 0;
    for (const std::string& l : lines) n += l == "kiv.background: " + line;
    return n;
  }
  bool wait_for(const std::string& line, int n, int ms = kPatience) {
    return wait_until([&] { return count(line) >= n; }, ms * kSlower);
  }
  // True when the program ended by itself with exit code 0 within ms.
  bool ends_with_zero(int ms) {
    if (!wait_until([&] { return process.state() == QProcess::NotRunning; }, ms * kSlower)) return false;
    take_lines();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  }
  std::string all_lines() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }

  QProcess process;

 private:
  void take_lines() {
    pending += process.readAllStandardError();
    for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0; pending.remove(0, nl + 1))
      lines.push_back(pending.left(nl).toStdString());
  }
  QByteArray pending;
  std::vector<std::string> lines;
};

bool test_build() { return KIV_ADDRESS_POLICY == 1; }

TEST(BackgroundProgram, PassesAfterSavesAndAFinalPassWhenTheGameEnds) {
  if (!test_build()) GTEST_SKIP() << "the intervals are shortened in test builds only";
  kivtest::TempDir home;
  const GameFixture game_root(home.sub("Games/World of Warcraft"));
  const std::string version = game_root.add_classic_era(kivtest::GameProgram::None);
  const std::string a1 = GameFixture::add_account(version, "ACCOUNT1");
  const std::string a2 = GameFixture::add_account(version, "ACCOUNT2");
  auto game = kivtest::FakeGameProcess::start(version + "/WowClassic.exe");
  ASSERT_TRUE(game);

  // Each pass lasts at least 600 ms, so that a save can fall into one.
  Background bg(home.path(), "debounce=200,retry=200,quit=200,pass=600", {"--wow-pid", QString::number(game->pid())});
  ASSERT_TRUE(bg.wait_for("watching 2 folder(s) of " + version, 1)) << bg.all_lines();
  // The first pass, one debounce after start.
  ASSERT_TRUE(bg.wait_for("pass done", 1)) << bg.all_lines();

  // A burst of saves as the game makes them (old file kept aside, new file
  // written): one pass.
  for (int i = 0; i < 5; ++i) {
    const std::string dir = i % 2 ? a1 : a2;
    GameFixture::write_file(dir + "/DovraneSuite.lua.tmp", "DovraneSuiteDB = {}\n");
    std::filesystem::rename(dir + "/DovraneSuite.lua.tmp", dir + "/DovraneSuite.lua");
  }
  ASSERT_TRUE(bg.wait_for("pass done", 2)) << bg.all_lines();
  spin(500);
  EXPECT_EQ(bg.count("pass started"), 2) << bg.all_lines();

  // A save during a pass: one more pass after it.
  GameFixture::write_file(a1 + "/Other.lua", "OtherDB = {}\n");
  ASSERT_TRUE(bg.wait_for("pass started", 3)) << bg.all_lines();
  GameFixture::write_file(a2 + "/Other.lua", "OtherDB = {}\n");
  ASSERT_TRUE(bg.wait_for("pass done", 4)) << bg.all_lines();
  spin(500);
  EXPECT_EQ(bg.count("pass started"), 4) << bg.all_lines();

  // The game ends: the final pass, then the program ends with 0.
  game->kill();
  EXPECT_TRUE(bg.ends_with_zero(kPatience)) << bg.all_lines();
  EXPECT_EQ(bg.count("game ended"), 1);
  EXPECT_EQ(bg.count("final pass done"), 1);
  EXPECT_EQ(bg.count("pass started"), 4);
  EXPECT_EQ(bg.count("quit"), 1);
}

TEST(BackgroundProgram, WithoutTheGameTheFinalPassRunsAtOnceAndTheProgramEnds) {
  if (!test_build()) GTEST_SKIP() << "the intervals are shortened in test builds only";
  kivtest::TempDir home;
  // A running program that is not the game, one that has ended, no id, and
  // a malformed id. The debounce keeps its 5 s: "at once" is before it.
  auto other = kivtest::FakeGameProcess::start(home.sub("bin/sleepy"));
  ASSERT_TRUE(other);
  auto gone = kivtest::FakeGameProcess::start(home.sub("Games/World of Warcraft/_classic_era_/Wow.exe"));
  ASSERT_TRUE(gone);
  const pid_t gone_pid = gone->pid();
  gone->kill();
  const std::vector<QStringList> cases = {
      {"--wow-pid", QString::number(other->pid())}, {"--wow-pid", QString::number(gone_pid)}, {}, {"--wow-pid", "12a"}};
  // Each start has its own home: one background instance per data folder.
  std::vector<std::unique_ptr<kivtest::TempDir>> homes;
  std::vector<std::unique_ptr<Background>> starts;
  for (const QStringList& args : cases) {
    homes.push_back(std::make_unique<kivtest::TempDir>());
    starts.push_back(std::make_unique<Background>(homes.back()->path(), "quit=200", args));
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    Background& bg = *starts[i];
    EXPECT_TRUE(bg.ends_with_zero(kPatience)) << i << "\n" << bg.all_lines();
    EXPECT_EQ(bg.count("game ended"), 1) << i;
    EXPECT_EQ(bg.count("final pass done"), 1) << i;
    EXPECT_EQ(bg.count("pass started"), 0) << i;
  }
}

}  // namespace

namespace {

// With no display at all (no X or Wayland server, no platform named), a
// background start ends quietly with 0 instead of aborting in Qt.
TEST(BackgroundProgram, WithoutADisplayTheProgramEndsWithZero) {
  kivtest::TempDir home;
  const std::string cmd =
      "HOME=" + kivtest::shell_quote(home.path()) +
      " timeout 5 env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= " + kivtest::shell_quote(KIV_PROGRAM) +
      " --background";
  kivtest::ToolRun r = kivtest::run_shell(cmd);
  EXPECT_EQ(r.status, 0) << r.err;  // 124 when it hung, 134 when Qt aborted
}

}  // namespace
