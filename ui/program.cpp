#include "ui/program.h"

#include <QApplication>
#include <QLockFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/kiv.h"
#include "core/memory_room.h"
#include "core/platform.h"
#include "install/qvc/qv.h"
#include "theme/theme.h"
#include "ui/background_runner.h"
#include "ui/kiv_args.h"
#include "ui/main_window.h"
#include "ui/window_handover.h"

namespace kivui {

namespace {

// Makes the data folder (missing parents too, new folders with mode 0700);
// false when it cannot be made or is not the user's own folder.
bool make_data_folder() {
  char* made = qv_kiv_data_dir_make();
  if (made == nullptr) return false;
  std::free(made);
  return true;
}

// Whether Qt can have a platform to show anything on: one is named in
// QT_QPA_PLATFORM, or an X or Wayland display is there.
bool display_available() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

QIcon program_icon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icon/dovrane-kiv-%1.png").arg(size), QSize(size, size));
  return icon;
}

int kiv_main(int argc, char** argv, const std::function<void(QWidget&)>& on_shown) {
  // "--help" and "--version" answer and end before anything is made.
  switch (kiv::kiv_ask(argc, argv)) {
    case kiv::KivAsk::Help: std::fputs(kiv::kKivUsage, stdout); return 0;
    case kiv::KivAsk::Version: std::fputs(kiv::kKivVersion, stdout); return 0;
    case kiv::KivAsk::Run: break;
  }
  // Owned for the whole run, in this order; torn down in the reverse order.
  const kiv::KivArgs args = kiv::parse_kiv_args(argc, argv);
  // A background start with no display (a session without a desktop) has
  // nothing to do and ends quietly, as it does without a data folder.
  if (args.background && !display_available()) return 0;
  // A window start makes most of its memory at once, on the heap: taken in
  // one piece it is not faulted in page by page.
  if (!args.background) qv::map_in_heap(std::size_t(16) << 20);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  QApplication::setOrganizationName(QStringLiteral("Halvern Holdings LLC"));
  QApplication::setOrganizationDomain(QStringLiteral("dovrane.example"));
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setWindowIcon(program_icon());
  // The launcher's name: a desktop matches the window to it and shows its icon.
  QGuiApplication::setDesktopFileName(QStringLiteral("dovrane-kiv"));
  theme::apply(app);

  std::string data_dir = qv::default_kiv_data_dir();
  const QString data_folder = QString::fromStdString(data_dir);

  std::unique_ptr<QLockFile> lock;           // background mode
  std::unique_ptr<WindowHandover> handover;  // window mode
  if (args.background) {
    QApplication::setQuitOnLastWindowClosed(false);
    if (data_dir.empty()) return 0;
    if (!make_data_folder()) return 0;
    lock = std::make_unique<QLockFile>(data_folder + QStringLiteral("/kiv-background.lock"));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
      lock.reset();
      return 0;
    }
  } else if (!data_dir.empty() && make_data_folder()) {
    // One window per user: a running window instance shows its window instead.
    handover = std::make_unique<WindowHandover>(data_folder);
    if (handover->claim() == WindowHandover::Claim::HandedOver) return 0;
  }

  std::unique_ptr<qv::IFileSystem> fs = qv::make_real_file_system();
  std::unique_ptr<qv::IWowProcess> wow = qv::make_real_wow_process();
  std::unique_ptr<qv::IClock> clock = qv::make_system_clock();
  kiv::Env env;
  env.fs = fs.get();
  env.wow = wow.get();
  env.clock = clock.get();
  env.backup_root = qv::default_backup_root();
  env.data_dir = data_dir;
  env.temp_dir = qv::default_temp_dir();

  kiv::Kiv kiv(env);
  kiv.remove_leftover_zip_folders();
  kiv.finish_interrupted_installs();

  // A window start shows the first page at once and builds the others
  // right after.
  MainWindow window(kiv, args.background ? MainWindow::Mode::Background : MainWindow::Mode::Window, nullptr, nullptr,
                    !args.background);
  BackgroundRunner* runner = nullptr;
  if (args.background) {
    runner = new BackgroundRunner(window, data_dir, args.wow_pid);
    runner->start();
  } else {
    if (handover) {
      handover->listen([&window] {
        if (window.isMinimized()) {
          window.showNormal();
        } else {
          window.show();
        }
        window.raise();
        window.activateWindow();
      });
    }
    window.show();
    if (on_shown) on_shown(window);
  }

  const int code = QApplication::exec();
  delete runner;
  return code;
}

}  // namespace kivui
