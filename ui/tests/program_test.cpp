// The real program, started as a process on the offscreen platform: the
// background lock, the exits with code 0, and one window per user.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <memory>
#include <string>

#include "build_settings.h"
#include "shell_test_app.h"
#include "testsupport/fake_game_process.h"
#include "testsupport/tempdir.h"
#include "ui/program.h"

namespace {

using shelltest::wait_until;

// The environment of a start: offscreen, no XDG folders, HOME as given
// (unset when empty), and the empty process table: no game runs.
QProcessEnvironment program_env(const std::string& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name :
       {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
    env.remove(QString::fromUtf8(name));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  if (!home.empty()) env.insert("HOME", QString::fromStdString(home));
  const auto [table, root] = kivtest::ProcTable::empty().program_env();
  env.insert(QString::fromStdString(table), QString::fromStdString(root));
  return env;
}

// One start of the program, killed at the end of the test when still running.
struct Start {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();

  Start(const std::string& home, const QStringList& args,
        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    shelltest::app();
    process->setProcessEnvironment(program_env(home));
    process->setProcessChannelMode(channels);
    process->start(QStringLiteral(KIV_PROGRAM), args);
    EXPECT_TRUE(process->waitForStarted(5000));
  }
  ~Start() {
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
  // True when the process ended with exit code 0 within ms.
  bool ends_with_zero(int ms) {
    if (!process->waitForFinished(ms)) return false;
    return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
  }
  // True when the process is still running after ms.
  bool keeps_running(int ms) { return !process->waitForFinished(ms); }
};

std::string data_dir(const kivtest::TempDir& home) { return home.sub(".local/share/DovraneKiv"); }

// Whether a window instance answers on the socket now (the file alone may be
// a leftover of a process that is gone, or made just before the listen).
bool listening(const QString& socket) {
  QLocalSocket probe;
  probe.connectToServer(socket);
  const bool up = probe.waitForConnected(200);
  probe.abort();
  return up;
}

// How long a start that must end is given: a guard against a hang, not a
// speed check (a second start under a loaded sanitizer build takes seconds).
constexpr int kEndsWithin = 20000;

TEST(Program, BackgroundWithoutHomeEndsAtOnceWithZero) {
  Start start("", {"--background"});
  EXPECT_TRUE(start.ends_with_zero(kEndsWithin));
}

TEST(Program, BackgroundEndsWithZeroWhileTheLockIsHeld) {
  kivtest::TempDir home;
  const QString data = QString::fromStdString(data_dir(home));
  ASSERT_TRUE(QDir().mkpath(data));
  QLockFile held(data + "/kiv-background.lock");
  ASSERT_TRUE(held.tryLock(0));
  QFile lock_file(data + "/kiv-background.lock");
  ASSERT_TRUE(lock_file.open(QIODevice::ReadOnly));
  const QByteArray owner = lock_file.readAll();
  lock_file.close();

  Start second(home.path(), {"--background", "--wow-pid", "1"});
  EXPECT_TRUE(second.ends_with_zero(kEndsWithin));
  // The lock still belongs to its holder.
  EXPECT_TRUE(held.isLocked());
  ASSERT_TRUE(lock_file.open(QIODevice::ReadOnly));
  EXPECT_EQ(lock_file.readAll(), owner);
}

TEST(Program, BackgroundStartHoldsTheLockAndASecondOneEndsWithZero) {
  kivtest::TempDir home;
  const QString data = QString::fromStdString(data_dir(home));
  const QString lock = data + "/kiv-background.lock";
  Start first(home.path(), {"--background"});
  // The first start makes the data folder (for this user only) and holds the
  // lock while it runs; it may also have finished its work and ended.
  ASSERT_TRUE(wait_until([&] { return QFile::exists(lock) || first.process->state() == QProcess::NotRunning; }, 8000));
  EXPECT_TRUE(QFileInfo(data).isDir());
  EXPECT_EQ(QFileInfo(data).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  if (first.process->state() == QProcess::NotRunning) {
    EXPECT_EQ(first.process->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(lock)) << "the lock is released at the end";
    return;
  }
  Start second(home.path(), {"--background", "--wow-pid", "1"});
  EXPECT_TRUE(second.ends_with_zero(kEndsWithin));
  EXPECT_TRUE(QFile::exists(lock) || first.process->state() == QProcess::NotRunning);
  if (first.process->state() != QProcess::NotRunning) {
    first.process->terminate();
    first.process->waitForFinished(5000);
  }
}

TEST(Program, HelpAndVersionAnswerAndStartNothing) {
  kivtest::TempDir home;
  struct Case {
    QStringList args;
    QByteArray out;
  };
  const Case cases[] = {
      {{"--version"}, "Dovrane Kiv " KIV_VERSION "\n"},
      {{"--background", "--wow-pid", "5", "--version"}, "Dovrane Kiv " KIV_VERSION "\n"},
      {{"--help"}, "Usage: dovrane-kiv [--background] [--wow-pid PID]\n"},
      {{"--background", "--help"}, "Usage: dovrane-kiv [--background] [--wow-pid PID]\n"},
  };
  for (const Case& c : cases) {
    Start start(home.path(), c.args, QProcess::SeparateChannels);
    EXPECT_TRUE(start.ends_with_zero(kEndsWithin)) << c.args.join(' ').toStdString();
    const QByteArray out = start.process->readAllStandardOutput();
    EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
    EXPECT_TRUE(start.process->readAllStandardError().isEmpty());
  }
  // Every option on a line of its own in the usage.
  Start help(home.path(), {"--help"});
  ASSERT_TRUE(help.ends_with_zero(kEndsWithin));
  const QByteArray usage = help.process->readAllStandardOutput();
  for (const char* option : {"\n  --background ", "\n  --wow-pid PID ", "\n  --help ", "\n  --version "})
    EXPECT_TRUE(usage.contains(option)) << option;
  // Nothing was started: no data folder, no lock, no window socket.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(data_dir(home))));
}

TEST(Program, UnknownWordsAreIgnoredAndTheWindowStarts) {
  kivtest::TempDir home;
  Start start(home.path(), {"--bogus", "-h"});
  EXPECT_TRUE(start.keeps_running(1500));
  EXPECT_TRUE(wait_until([&] { return QFile::exists(QString::fromStdString(data_dir(home)) + "/kiv-window.sock"); },
                         kEndsWithin));
}

TEST(Program, WindowStartWithoutHomeStillOpensItsWindow) {
  Start start("", {});
  EXPECT_TRUE(start.keeps_running(1500));
}

TEST(Program, SecondWindowStartHandsOverAndEndsWithZero) {
  kivtest::TempDir home;
  Start first(home.path(), {});
  const QString socket = QString::fromStdString(data_dir(home)) + "/kiv-window.sock";
  ASSERT_TRUE(wait_until([&] { return listening(socket); }, kEndsWithin));

  Start second(home.path(), {});
  EXPECT_TRUE(second.ends_with_zero(kEndsWithin));
  EXPECT_EQ(first.process->state(), QProcess::Running);
}

TEST(Program, WindowLockOfAProcessThatIsGoneIsTakenOver) {
  kivtest::TempDir home;
  const QString socket = QString::fromStdString(data_dir(home)) + "/kiv-window.sock";
  {
    Start crashed(home.path(), {});
    ASSERT_TRUE(wait_until([&] { return QFile::exists(socket); }, 8000));
    crashed.process->kill();  // leaves its lock file and socket behind
    crashed.process->waitForFinished(5000);
  }
  ASSERT_TRUE(QFile::exists(QString::fromStdString(data_dir(home)) + "/kiv-window.lock"));
  Start next(home.path(), {});
  EXPECT_TRUE(next.keeps_running(1500));
  // And it answers later starts.
  ASSERT_TRUE(wait_until([&] { return listening(socket); }, kEndsWithin));
  Start later(home.path(), {});
  EXPECT_TRUE(later.ends_with_zero(kEndsWithin));
}

}  // namespace

namespace {

// Everything in a file, empty when it cannot be read.
QByteArray file_bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Program, InstallsAsADesktopApplication) {
  shelltest::app();
  kivtest::TempDir prefix;
  QProcess install;
  install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  install.setStandardOutputFile(QProcess::nullDevice());
  install.start(QStringLiteral(KIV_CMAKE),
                {"--install", KIV_BINARY_DIR, "--prefix", QString::fromStdString(prefix.path())});
  ASSERT_TRUE(install.waitForFinished(60000));
  ASSERT_EQ(install.exitCode(), 0);

  const QString root = QString::fromStdString(prefix.path());
  const QFileInfo program(root + "/bin/dovrane-kiv");
  EXPECT_TRUE(program.isFile());
  EXPECT_TRUE(program.isExecutable());

  const QByteArray desktop = file_bytes(root + "/share/applications/dovrane-kiv.desktop");
  EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n"));
  for (const char* line : {"\nType=Application\n", "\nName=Dovrane Kiv\n", "\nExec=dovrane-kiv\n", "\nTerminal=false\n",
                           "\nIcon=dovrane-kiv\n", "\nCategories=Game;\n"})
    EXPECT_TRUE(desktop.contains(line)) << line;
  // The launcher names the class the program's windows carry.
  EXPECT_TRUE(desktop.contains("\nStartupWMClass=" + QByteArray(kivui::kApplicationName) + "\n")) << desktop.data();

  // The icon in the hicolor theme: the drawing and a PNG of each size.
  EXPECT_TRUE(file_bytes(root + "/share/icons/hicolor/scalable/apps/dovrane-kiv.svg").contains("<svg"));
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QImage png(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/dovrane-kiv.png").arg(root).arg(size));
    EXPECT_EQ(png.size(), QSize(size, size)) << size;
  }
  const QByteArray metainfo = file_bytes(root + "/share/metainfo/com.dovrane.kiv.metainfo.xml");
  EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">dovrane-kiv.desktop</launchable>"));
  EXPECT_TRUE(metainfo.contains("<release version=\"" KIV_VERSION "\""));
  for (const char* page : {"/share/man/man1/dovrane-kiv.1.gz", "/share/man/man1/dovrane-kiv-helper.1.gz"})
    EXPECT_TRUE(file_bytes(root + page).startsWith("\x1f\x8b")) << page;
  EXPECT_TRUE(file_bytes(root + "/share/doc/dovrane-kiv/copyright").startsWith("Format: "));

  // The desktop's own checkers, where this machine has them, have nothing to say.
  for (const QStringList& check :
       {QStringList{"desktop-file-validate", root + "/share/applications/dovrane-kiv.desktop"},
        QStringList{"appstreamcli", "validate", "--no-net", "--pedantic",
                    root + "/share/metainfo/com.dovrane.kiv.metainfo.xml"}}) {
    if (QStandardPaths::findExecutable(check.front()).isEmpty()) continue;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(check.front(), check.mid(1));
    ASSERT_TRUE(tool.waitForFinished(60000)) << check.front().toStdString();
    const QString said = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitCode(), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(QRegularExpression("^[IWEP]: ", QRegularExpression::MultilineOption)) ||
                 (check.front() == "desktop-file-validate" && !said.isEmpty()))
        << said.toStdString();
  }

  // The licence texts the About page names, and the notices.
  for (const char* name :
       {"LGPL-3.0.txt", "GPL-3.0.txt", "Lato-OFL.txt", "SpectralSC-OFL.txt", "zlib.txt", "NOTICES.txt"})
    EXPECT_GT(file_bytes(root + "/share/dovrane-kiv/licenses/" + name).size(), 200) << name;
  EXPECT_TRUE(
      file_bytes(root + "/share/dovrane-kiv/licenses/LGPL-3.0.txt").contains("GNU LESSER GENERAL PUBLIC LICENSE"));
  EXPECT_TRUE(file_bytes(root + "/share/dovrane-kiv/licenses/Lato-OFL.txt").contains("SIL OPEN FONT LICENSE"));
}

}  // namespace
