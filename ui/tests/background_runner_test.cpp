// The background runner in this process, with a hidden main window, a fake
// game process and short intervals: the game folder from the process id, the
// account folders watched, the tray's menu and tool tips, the passes after
// changes, the final pass after the game's end, the quit test and the pause.
#include "ui/background_runner.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell_test_app.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/fixture_game.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace {

using kivtest::GameFixture;
using shelltest::wait_until;

// The runner's log lines ("pass started", "final pass done", ...), caught
// from the "kiv.background" category while a test runs.
class RunnerLog {
 public:
  RunnerLog() {
    current = this;
    QLoggingCategory::setFilterRules(QStringLiteral("kiv.background.info=true"));
    previous = qInstallMessageHandler(&RunnerLog::handle);
  }
  ~RunnerLog() {
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    current = nullptr;
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
  std::vector<std::string> lines;

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (current != nullptr && context.category != nullptr && std::string(context.category) == "kiv.background") {
      current->lines.push_back(text.toStdString());
      return;
    }
    if (current != nullptr && current->previous != nullptr) current->previous(type, context, text);
  }
  static RunnerLog* current;
  QtMessageHandler previous = nullptr;
};
RunnerLog* RunnerLog::current = nullptr;

std::vector<QString> menu_texts(const QMenu& menu) {
  std::vector<QString> texts;
  for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? QStringLiteral("--") : a->text());
  return texts;
}

QAction* menu_action(const QMenu& menu, const char* text) {
  for (QAction* a : menu.actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  return nullptr;
}

struct RunnerTest : ::testing::Test {
  shelltest::World world;
  std::string version = world.tmp.sub("Applications/World of Warcraft/_classic_era_");
  std::unique_ptr<kivui::MainWindow> window;
  kivui::BackgroundRunner* runner = nullptr;  // a child of the window
  RunnerLog log;
  int quits = 0;

  // A hidden window and its runner; the runner's quit only counts unless
  // real_quit asks for the program's own.
  void make(std::int64_t pid, kivui::BackgroundTimes times, const std::string& data = "", bool real_quit = false) {
    window = std::make_unique<kivui::MainWindow>(*world.kiv, kivui::MainWindow::Mode::Background);
    runner = new kivui::BackgroundRunner(*window, data.empty() ? world.tmp.sub("data") : data, pid, times);
    if (!real_quit) runner->on_quit_program = [this] { ++quits; };
    runner->start();
  }
  void TearDown() override {
    delete runner;
    window.reset();
  }
  static kivui::BackgroundTimes short_times() {
    kivui::BackgroundTimes t;
    t.debounce_ms = 150;
    t.final_retry_ms = 150;
    t.quit_ms = 150;
    return t;
  }
};

TEST_F(RunnerTest, FollowsTheGameWatchesItsAccountFoldersAndEndsAfterItsExit) {
  // Two accounts with their folder, one without; a character folder, a file
  // and a link among the accounts: only the two account-wide folders count.
  const std::string a1 = GameFixture::add_account(version, "ACCOUNT1");
  const std::string a2 = GameFixture::add_account(version, "ACCOUNT2");
  GameFixture::make_dirs(version + "/WTF/Account/ACCOUNT3");
  GameFixture::add_character(version, "ACCOUNT1", "Stormhold", "Aerin");
  GameFixture::write_file(version + "/WTF/Account/notes.txt", "x");
  std::filesystem::create_directory_symlink(version + "/WTF/Account/ACCOUNT1", version + "/WTF/Account/LINKED");
  auto game = kivtest::FakeGameProcess::start_bundle(version);
  ASSERT_TRUE(game);

  make(game->pid(), short_times());
  EXPECT_EQ(runner->game_folder().toStdString(), version);
  EXPECT_EQ(runner->watched_folders(), 2);
  QStringList watched = runner->watcher()->directories();
  watched.sort();
  EXPECT_EQ(watched, QStringList({QString::fromStdString(a1), QString::fromStdString(a2)}));
  EXPECT_GE(runner->exit_watch(), 0);
  ASSERT_TRUE(runner->tray());
  EXPECT_EQ(runner->tray()->toolTip(), QString::fromUtf8(kivui::kTrayWaiting));
  EXPECT_EQ(runner->tray()->contextMenu(), runner->menu());
  // No window icon is set in the tests: the tray falls back to the program's
  // own icon, not a style's.
  ASSERT_TRUE(QApplication::windowIcon().isNull());
  EXPECT_EQ(runner->tray()->icon().pixmap(22).toImage(), kivui::program_icon().pixmap(22).toImage());
  EXPECT_FALSE(runner->tray()->icon().pixmap(22).toImage() ==
               QApplication::style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(22).toImage());
  EXPECT_EQ(menu_texts(*runner->menu()),
            (std::vector<QString>{"Open Dovrane Kiv", "Pause until next login", "--", "Quit"}));
  EXPECT_FALSE(window->isVisible());

  // The first pass comes one debounce after start.
  EXPECT_EQ(log.count("pass started"), 0);
  ASSERT_TRUE(wait_until([&] { return log.count("pass done") == 1; }));

  // A burst of saves in both folders: one pass, and once it is done nothing
  // is armed that could bring another (a save seen during the pass would
  // have armed the debounce).
  for (int i = 0; i < 6; ++i)
    GameFixture::write_file((i % 2 ? a1 : a2) + "/Save" + std::to_string(i) + ".lua", "X = 1\n");
  ASSERT_TRUE(wait_until([&] { return log.count("pass done") == 2; }));
  EXPECT_EQ(runner->state().phase(), kivui::BackgroundState::Phase::Watching);
  EXPECT_FALSE(runner->debounce_timer()->isActive());
  EXPECT_EQ(log.count("pass started"), 2);
  // A save in a character folder is not watched: the watcher tells of an
  // account folder's save made after it, and of nothing before that (it
  // tells of changes in the order they came).
  QStringList told;
  QObject listener;
  QObject::connect(runner->watcher(), &QFileSystemWatcher::directoryChanged, &listener,
                   [&](const QString& dir) { told << dir; });
  GameFixture::write_character_saved(version, "ACCOUNT1", "Stormhold", "Aerin", "C.lua", "C = 1\n");
  GameFixture::write_file(a1 + "/After.lua", "X = 2\n");
  ASSERT_TRUE(wait_until([&] { return !told.isEmpty(); }));
  EXPECT_EQ(told.first(), QString::fromStdString(a1));
  ASSERT_TRUE(wait_until([&] { return log.count("pass done") == 3; }));
  EXPECT_EQ(log.count("pass started"), 3);

  // The game ends: no more watching, the final pass, the quit test.
  game->kill();
  ASSERT_TRUE(wait_until([&] { return quits == 1; }));
  EXPECT_EQ(runner->watcher(), nullptr);
  EXPECT_EQ(runner->watched_folders(), 0);
  EXPECT_EQ(runner->exit_notifier(), nullptr);
  EXPECT_TRUE(runner->state().game_over());
  EXPECT_EQ(runner->tray()->toolTip(), QString::fromUtf8(kivui::kTrayFinishing));
  EXPECT_EQ(log.count("game ended"), 1);
  EXPECT_EQ(log.count("final pass done"), 1);
  EXPECT_EQ(log.count("pass started"), 3);
  EXPECT_EQ(runner->state().phase(), kivui::BackgroundState::Phase::Ended);
}

TEST_F(RunnerTest, WithoutTheGameTheFinalPassRunsAtOnce) {
  // No id, the id of a process that is not the game, the id of one that has
  // ended, and a game program whose account folder has no saved folders.
  auto other = kivtest::FakeGameProcess::start(world.tmp.sub("bin/sleepy"));
  ASSERT_TRUE(other);
  auto gone = kivtest::FakeGameProcess::start_bundle(version);
  ASSERT_TRUE(gone);
  const pid_t gone_pid = gone->pid();
  gone->kill();
  for (const std::int64_t pid :
       {std::int64_t{0}, std::int64_t{other->pid()}, std::int64_t{gone_pid}, std::int64_t{getpid()}}) {
    log.lines.clear();
    quits = 0;
    kivui::BackgroundTimes times = short_times();
    times.debounce_ms = 60000;  // "at once" is well before any debounce
    make(pid, times);
    EXPECT_TRUE(runner->game_folder().isEmpty()) << pid;
    EXPECT_TRUE(runner->state().game_over()) << pid;
    EXPECT_EQ(runner->tray()->toolTip(), QString::fromUtf8(kivui::kTrayFinishing)) << pid;
    EXPECT_EQ(log.count("final pass started"), 1) << pid;
    ASSERT_TRUE(wait_until([&] { return quits == 1; })) << pid;
    EXPECT_EQ(log.count("pass started"), 0) << pid;
    delete runner;
    runner = nullptr;
    window.reset();
  }
}

TEST_F(RunnerTest, GameWithoutSavedFoldersIsFollowedWithNothingWatched) {
  auto game = kivtest::FakeGameProcess::start_bundle(version);
  ASSERT_TRUE(game);
  make(game->pid(), short_times());
  EXPECT_FALSE(runner->game_folder().isEmpty());
  EXPECT_EQ(runner->watched_folders(), 0);
  EXPECT_FALSE(runner->state().game_over());
  ASSERT_TRUE(wait_until([&] { return log.count("pass done") == 1; }));
  game->kill();
  ASSERT_TRUE(wait_until([&] { return quits == 1; }));
  EXPECT_EQ(log.count("final pass done"), 1);
}

TEST_F(RunnerTest, QuitTestWaitsWhileTheWindowIsOpen) {
  make(0, short_times());
  ASSERT_TRUE(wait_until([&] { return log.count("final pass done") == 1; }));
  // "Open Dovrane Kiv" shows the window; the program stays while it shows.
  menu_action(*runner->menu(), "Open Dovrane Kiv")->trigger();
  EXPECT_TRUE(window->isVisible());
  int quit_tests = 0;  // counted after the runner's own test of each
  QObject listener;
  QObject::connect(runner->quit_timer(), &QTimer::timeout, &listener, [&] { ++quit_tests; });
  ASSERT_TRUE(wait_until([&] { return quit_tests >= 3; }));
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(runner->state().phase(), kivui::BackgroundState::Phase::WaitingToQuit);
  window->hide();
  ASSERT_TRUE(wait_until([&] { return quits == 1; }));
}

TEST_F(RunnerTest, QuitFromTheMenuEndsAtOnce) {
  auto game = kivtest::FakeGameProcess::start_bundle(version);
  ASSERT_TRUE(game);
  GameFixture::add_account(version, "ACCOUNT1");
  make(game->pid(), short_times());
  menu_action(*runner->menu(), "Quit")->trigger();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(runner->state().phase(), kivui::BackgroundState::Phase::Ended);
  // The first pass was one debounce away: wait until that timer is stopped
  // or has fired.
  ASSERT_TRUE(wait_until([&] { return !runner->debounce_timer()->isActive(); }));
  EXPECT_EQ(log.count("pass started"), 0) << "nothing runs after the end";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(world.tmp.sub("data/pause-until-next-login"))));
}

TEST_F(RunnerTest, PauseUntilNextLoginWritesTheMarkerAndQuits) {
  auto game = kivtest::FakeGameProcess::start_bundle(version);
  ASSERT_TRUE(game);
  make(game->pid(), short_times());
  menu_action(*runner->menu(), "Pause until next login")->trigger();
  EXPECT_EQ(quits, 1);
  const std::string marker = kivtest::TempDir::read(world.tmp.sub("data/pause-until-next-login"));
  EXPECT_EQ(marker, "Dovrane Kiv is paused until the next login (the tray menu's \"Pause until next login\").\n");
  EXPECT_EQ(marker.size(), 87u);
}

TEST_F(RunnerTest, PauseQuitsEvenWhenTheMarkerCannotBeWritten) {
  // The data folder's place is taken by a file.
  GameFixture::write_file(world.tmp.sub("blocked"), "x");
  make(0, short_times(), world.tmp.sub("blocked"));
  menu_action(*runner->menu(), "Pause until next login")->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(RunnerTest, PauseEndsTheApplicationsEventLoop) {
  // The real quit: the application's event loop returns 0.
  kivui::BackgroundTimes times = short_times();
  times.quit_ms = 60000;
  make(0, times, "", true);
  QTimer::singleShot(0, runner, [this] { menu_action(*runner->menu(), "Pause until next login")->trigger(); });
  QObject guard;
  QTimer::singleShot(5000, &guard, [] { QCoreApplication::exit(7); });  // a safety net
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(QFile::exists(QString::fromStdString(world.tmp.sub("data/pause-until-next-login"))));
}

}  // namespace
