/*
 * Connects a BackgroundState to Qt: timers, tray menu, folder watch and process watch pass events
 * into the state, and the callbacks built by actions() carry out what it decides. start() makes
 * the timers, tray and menu, so a callback that came earlier would find null pointers and skip
 * them. After that a folder change restarts the debounce, a finished pass reports back to the
 * state, and the end of the game process leads to the final pass and the quit timer.
 */
#include "ui/background_runner.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

#include "install/qvc/qv_login.h"
#include "install/qvc/qv_proc.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace kivui {

namespace {

Q_LOGGING_CATEGORY(lcBackground, "kiv.background", QtWarningMsg)

// Full-second timers for the product's intervals; the shortened intervals of
// tests would be rounded away by them.
Qt::TimerType timer_type(int ms) { return ms >= 1000 ? Qt::VeryCoarseTimer : Qt::PreciseTimer; }

QTimer* single_shot_timer(QObject* owner, int ms) {
  auto* timer = new QTimer(owner);
  timer->setSingleShot(true);
  timer->setTimerType(timer_type(ms));
  timer->setInterval(ms);
  return timer;
}

}  // namespace

// actions() runs while the tray, timer and watch members are still uninitialised, since they are
// declared after state_. That works because the callbacks only capture this and read those members
// when called; the BackgroundState constructor must therefore not call any of them.
BackgroundRunner::BackgroundRunner(MainWindow& window, std::string data_dir, std::int64_t wow_pid,
                                   BackgroundTimes times)
    : QObject(&window),
      on_quit_program([] { QCoreApplication::exit(0); }),
      window_(window),
      data_dir_(std::move(data_dir)),
      wow_pid_(wow_pid),
      times_(times),
      state_(actions()) {}

BackgroundRunner::~BackgroundRunner() {
  // The notifier has to go before the watch is closed below, or Qt would go on polling a closed
  // descriptor.
  delete exit_notifier_;
  exit_notifier_ = nullptr;
  delete retired_notifier_.data();  // when its deferred deletion has not come yet
  qv_proc_exit_watch_close(exit_watch_);
  exit_watch_ = -1;
  if (tray_ != nullptr) tray_->hide();
  menu_.reset();
}

BackgroundState::Actions BackgroundRunner::actions() {
  BackgroundState::Actions a;
  // Starting a running QTimer begins its interval anew, so a burst of changes gives one timeout:
  // at 5000 ms, changes at 0, 2 and 4 s fire once, at 9 s.
  a.arm_debounce = [this] {
    if (debounce_ != nullptr) debounce_->start();
  };
  a.stop_debounce = [this] {
    if (debounce_ != nullptr) debounce_->stop();
  };
  a.stop_watching = [this] { stop_watching(); };
  a.show_finishing = [this] {
    qCInfo(lcBackground, "game ended");
    if (tray_ != nullptr) tray_->setToolTip(QString::fromUtf8(kTrayFinishing));
  };
  a.run_pass = [this](bool final) {
    qCInfo(lcBackground, "%s", final ? "final pass started" : "pass started");
    // The window may report the end of a pass after the runner is deleted, so both callbacks test
    // this pointer before they touch the state.
    QPointer<BackgroundRunner> self(this);
    QElapsedTimer started;
    started.start();
    window_.run_background_pass([self, final, started] {
      if (!self) return;
      const auto done = [self, final] {
        if (!self) return;
        qCInfo(lcBackground, "%s", final ? "final pass done" : "pass done");
        self->state_.pass_completed(final);
      };
      // A pass counts as running for at least min_pass_ms: with 200 set and 50 ms used, completion
      // is held back 150 ms; a pass of 200 ms or more completes at once. The runner is the timer's
      // context object, so deleting it cancels the wait.
      const qint64 rest = self->times_.min_pass_ms - started.elapsed();
      if (rest > 0) {
        QTimer::singleShot(static_cast<int>(rest), self.data(), done);
      } else {
        done();
      }
    });
  };
  a.arm_final_retry = [this] {
    QTimer::singleShot(times_.final_retry_ms, timer_type(times_.final_retry_ms), this,
                       [this] { state_.final_retry_fired(); });
  };
  a.arm_quit_timer = [this] { quit_soon(); };
  a.quit = [this] {
    qCInfo(lcBackground, "quit");
    if (on_quit_program) on_quit_program();
  };
  return a;
}

// The timers are made first because state_.start() can arm them before it returns. Each path ends
// in one call of it: false when the game folder or the exit watch is missing, true once both
// watches are in place.
void BackgroundRunner::start() {
  debounce_ = single_shot_timer(this, times_.debounce_ms);
  connect(debounce_, &QTimer::timeout, this, [this] { state_.debounce_fired(); });
  quit_timer_ = single_shot_timer(this, times_.quit_ms);
  // The timer is single shot: a quit test that finds the window visible or a job running arms it
  // again, otherwise the program ends.
  connect(quit_timer_, &QTimer::timeout, this,
          [this] { state_.quit_test(window_.isVisible(), window_.jobs().busy()); });

  qv_app_set_background(1);

  menu_ = std::make_unique<QMenu>();
  connect(menu_->addAction(QStringLiteral("Open Dovrane Kiv")), &QAction::triggered, this, [this] { open_window(); });
  connect(menu_->addAction(QStringLiteral("Pause until next login")), &QAction::triggered, this,
          [this] { pause_until_next_login(); });
  menu_->addSeparator();
  connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] { state_.quit_now(); });

  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = program_icon();
  tray_ = new QSystemTrayIcon(icon, this);
  tray_->setContextMenu(menu_.get());
  tray_->setToolTip(QString::fromUtf8(kTrayWaiting));
  tray_->show();

  game_folder_ = find_game_folder();
  if (game_folder_.isEmpty()) {
    state_.start(false);
    return;
  }
  exit_watch_ = qv_proc_exit_watch_open(static_cast<long>(wow_pid_));
  if (exit_watch_ < 0) {
    state_.start(false);
    return;
  }
  // Becoming readable only prompts a check: while the answer is QV_NOT_YET the runner keeps
  // waiting.
  exit_notifier_ = new QSocketNotifier(exit_watch_, QSocketNotifier::Read);
  connect(exit_notifier_, &QSocketNotifier::activated, this, [this] {
    // An error while polling counts as the end.
    if (qv_proc_exit_watch_ended(exit_watch_) != QV_NOT_YET) game_ended();
  });
  watch_saved_variables();
  qCInfo(lcBackground, "watching %d folder(s) of %s", watched_folders(), qUtf8Printable(game_folder_));
  state_.start(true);
}

// An empty result covers three cases: no process id, a process whose program path can't be read,
// and a program that is not the game. start() then goes straight to the final pass.
QString BackgroundRunner::find_game_folder() const {
  if (wow_pid_ < 1) return QString();
  char program[4096];
  if (qv_proc_image_path(static_cast<long>(wow_pid_), program, sizeof program) != QV_OK) return QString();
  char folder[4096];
  if (qv_wow_program_game(program, folder, sizeof folder) == 0) return QString();
  return QDir::fromNativeSeparators(QString::fromUtf8(folder));
}

void BackgroundRunner::game_ended() { state_.game_ended(); }

void BackgroundRunner::watch_saved_variables() {
  // Deleting the old watcher first lets this be called again without a second connection reporting
  // each change twice.
  delete watcher_;
  watcher_ = new QFileSystemWatcher(this);
  const QDir accounts(game_folder_ + QStringLiteral("/WTF/Account"));
  QStringList folders;
  const QStringList names =
      accounts.entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
  for (const QString& name : names) {
    const QString saved = accounts.filePath(name) + QStringLiteral("/SavedVariables");
    // An account without this folder is left out; the list is taken once, at the time of the call.
    if (QFileInfo(saved).isDir()) folders << saved;
  }
  // Only the account-wide folders: the per-character folders below an
  // account are not watched.
  if (!folders.isEmpty()) watcher_->addPaths(folders);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
}

void BackgroundRunner::changed() { state_.changed(); }

void BackgroundRunner::pass(bool final) { state_.pass(final); }

void BackgroundRunner::quit_soon() {
  if (quit_timer_ != nullptr) quit_timer_->start();
}

// Background passes go on as before. While the window is visible each quit test only rearms its
// timer, so the program stays open after the game ends.
void BackgroundRunner::open_window() {
  qv_app_set_background(0);
  window_.show();
  window_.raise();
  window_.activateWindow();
}

void BackgroundRunner::pause_until_next_login() {
  // Quits even when the marker cannot be written: the next game start may
  // then start the program again, which is all that is lost.
  qv_pause_until_next_login(data_dir_.c_str());
  state_.quit_now();
}

int BackgroundRunner::watched_folders() const {
  return watcher_ != nullptr ? static_cast<int>(watcher_->directories().size()) : 0;
}

void BackgroundRunner::stop_watching() {
  delete watcher_;
  watcher_ = nullptr;
  if (exit_notifier_ != nullptr) {
    // It may be the sender of the call that got here.
    exit_notifier_->setEnabled(false);
    // Deleting the notifier directly could destroy it in the middle of its own activated signal,
    // so it is disabled and left to the event loop. The descriptor stays open until the
    // destructor.
    exit_notifier_->deleteLater();
    // This QPointer turns null once the deferred deletion happens, so the destructor deletes the
    // notifier only if the event loop never got to it.
    retired_notifier_ = exit_notifier_;
    exit_notifier_ = nullptr;
  }
}

}  // namespace kivui
