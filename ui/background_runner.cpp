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
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

#include "install/qvc/qv_login.h"
#include "install/qvc/qv_proc.h"
#include "ui/main_window.h"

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

BackgroundRunner::BackgroundRunner(MainWindow& window_, std::string data_dir_, std::int64_t wow_pid_,
                                   BackgroundTimes times_)
    : QObject(&window_),
      quit_program([] { QCoreApplication::exit(0); }),
      window(window_),
      data_dir(std::move(data_dir_)),
      wow_pid(wow_pid_),
      times(times_),
      state(actions()) {}

BackgroundRunner::~BackgroundRunner() {
  delete exit_notifier;
  exit_notifier = nullptr;
  delete retired_notifier.data();  // when its deferred deletion has not come yet
  qv_proc_exit_watch_close(exit_watch);
  exit_watch = -1;
  if (tray != nullptr) tray->hide();
  menu.reset();
}

BackgroundState::Actions BackgroundRunner::actions() {
  BackgroundState::Actions a;
  a.arm_debounce = [this] {
    if (debounce != nullptr) debounce->start();
  };
  a.stop_debounce = [this] {
    if (debounce != nullptr) debounce->stop();
  };
  a.stop_watching = [this] { stop_watching(); };
  a.show_finishing = [this] {
    qCInfo(lcBackground, "game ended");
    if (tray != nullptr) tray->setToolTip(QString::fromUtf8(kTrayFinishing));
  };
  a.run_pass = [this](bool final) {
    qCInfo(lcBackground, "%s", final ? "final pass started" : "pass started");
    QPointer<BackgroundRunner> self(this);
    QElapsedTimer started;
    started.start();
    window.run_background_pass([self, final, started] {
      if (!self) return;
      const auto done = [self, final] {
        if (!self) return;
        qCInfo(lcBackground, "%s", final ? "final pass done" : "pass done");
        self->state.pass_completed(final);
      };
      const qint64 rest = self->times.min_pass_ms - started.elapsed();
      if (rest > 0) {
        QTimer::singleShot(static_cast<int>(rest), self.data(), done);
      } else {
        done();
      }
    });
  };
  a.arm_final_retry = [this] {
    QTimer::singleShot(times.final_retry_ms, timer_type(times.final_retry_ms), this,
                       [this] { state.final_retry_fired(); });
  };
  a.arm_quit_timer = [this] { quit_soon(); };
  a.quit = [this] {
    qCInfo(lcBackground, "quit");
    if (quit_program) quit_program();
  };
  return a;
}

void BackgroundRunner::start() {
  debounce = single_shot_timer(this, times.debounce_ms);
  connect(debounce, &QTimer::timeout, this, [this] { state.debounce_fired(); });
  quit_timer = single_shot_timer(this, times.quit_ms);
  connect(quit_timer, &QTimer::timeout, this,
          [this] { state.quit_test(window.isVisible(), window.jobs().busy.load()); });

  qv_app_set_background(1);

  menu = std::make_unique<QMenu>();
  connect(menu->addAction(QStringLiteral("Open Dovrane Kiv")), &QAction::triggered, this,
          [this] { open_window(); });
  connect(menu->addAction(QStringLiteral("Pause until next login")), &QAction::triggered, this,
          [this] { pause_until_next_login(); });
  menu->addSeparator();
  connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this,
          [this] { state.quit_now(); });

  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  tray = new QSystemTrayIcon(icon, this);
  tray->setContextMenu(menu.get());
  tray->setToolTip(QString::fromUtf8(kTrayWaiting));
  tray->show();

  game_folder = find_game_folder();
  if (game_folder.isEmpty()) {
    state.start(false);
    return;
  }
  exit_watch = qv_proc_exit_watch_open(static_cast<long>(wow_pid));
  if (exit_watch < 0) {
    state.start(false);
    return;
  }
  exit_notifier = new QSocketNotifier(exit_watch, QSocketNotifier::Read);
  connect(exit_notifier, &QSocketNotifier::activated, this, [this] {
    // An error while polling counts as the end.
    if (qv_proc_exit_watch_ended(exit_watch) != 0) game_ended();
  });
  watch_saved_variables();
  qCInfo(lcBackground, "watching %d folder(s) of %s", watched_folders(), qUtf8Printable(game_folder));
  state.start(true);
}

QString BackgroundRunner::find_game_folder() const {
  if (wow_pid < 1) return QString();
  char program[4096];
  if (qv_proc_image_path(static_cast<long>(wow_pid), program, sizeof program) != 0) return QString();
  char folder[4096];
  if (qv_wow_program_game(program, folder, sizeof folder) == 0) return QString();
  return QDir::fromNativeSeparators(QString::fromUtf8(folder));
}

void BackgroundRunner::game_ended() { state.game_ended(); }

void BackgroundRunner::watch_saved_variables() {
  delete watcher;
  watcher = new QFileSystemWatcher(this);
  const QDir accounts(game_folder + QStringLiteral("/WTF/Account"));
  QStringList folders;
  const QStringList names = accounts.entryList(
      QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
  for (const QString& name : names) {
    const QString saved = accounts.filePath(name) + QStringLiteral("/SavedVariables");
    if (QFileInfo(saved).isDir()) folders << saved;
  }
  // Only the account-wide folders: the per-character folders below an
  // account are not watched.
  if (!folders.isEmpty()) watcher->addPaths(folders);
  connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
}

void BackgroundRunner::changed() { state.changed(); }

void BackgroundRunner::pass(bool final) { state.pass(final); }

void BackgroundRunner::quit_soon() {
  if (quit_timer != nullptr) quit_timer->start();
}

void BackgroundRunner::open_window() {
  qv_app_set_background(0);
  window.show();
  window.raise();
  window.activateWindow();
}

void BackgroundRunner::pause_until_next_login() {
  // Quits even when the marker cannot be written: the next game start may
  // then start the program again, which is all that is lost.
  qv_pause_until_next_login(data_dir.c_str());
  state.quit_now();
}

int BackgroundRunner::watched_folders() const {
  return watcher != nullptr ? static_cast<int>(watcher->directories().size()) : 0;
}

void BackgroundRunner::stop_watching() {
  delete watcher;
  watcher = nullptr;
  if (exit_notifier != nullptr) {
    // It may be the sender of the call that got here.
    exit_notifier->setEnabled(false);
    exit_notifier->deleteLater();
    retired_notifier = exit_notifier;
    exit_notifier = nullptr;
  }
}

}  // namespace kivui
