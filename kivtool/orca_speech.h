// Orca, Debian's screen reader, listening to this process on the session's
// accessibility bus (kivtool/atspi_bus.h) with no speech server: every line
// it would say is written to its debug file as "SPEECH OUTPUT: '...'". Marks
// tell when it has caught up: a part in the notification role comes to
// show under a new name, and once Orca has spoken that name it has spoken
// everything the program sent the bus before. Main thread only.
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTime>

#include <iostream>
#include <vector>

#include "testsupport/qt/qt_app.h"
#include "theme/drawn_accessible.h"

namespace kivtool {

class OrcaSpeech {
 public:
  OrcaSpeech() = default;
  OrcaSpeech(const OrcaSpeech&) = delete;
  OrcaSpeech& operator=(const OrcaSpeech&) = delete;
  ~OrcaSpeech() {
    if (orca_.state() != QProcess::NotRunning) {
      orca_.terminate();
      if (!orca_.waitForFinished(10000)) {
        orca_.kill();
        orca_.waitForFinished(5000);
      }
    }
    delete mark_;
  }

  // Starts Orca with its settings and debug file in `dir` (made when
  // missing); false (said) when it cannot start. No speech server: the
  // speech library finds none and may start none.
  bool start(const QString& dir) {
    QDir().mkpath(dir + QStringLiteral("/settings"));
    log_path_ = dir + QStringLiteral("/orca-debug.log");
    QFile::remove(log_path_);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SPEECHD_ADDRESS"), QStringLiteral("unix_socket:") + dir + QStringLiteral("/no-speechd"));
    env.insert(QStringLiteral("SPEECHD_CMD"), dir + QStringLiteral("/no-speechd-here"));
    env.insert(QStringLiteral("GTK_A11Y"), QStringLiteral("none"));
    orca_.setProcessEnvironment(env);
    orca_.setProcessChannelMode(QProcess::MergedChannels);
    orca_.setStandardOutputFile(dir + QStringLiteral("/orca-out.txt"));
    orca_.start(QStringLiteral("orca"), {QStringLiteral("--replace"), QStringLiteral("-u"),
                                         dir + QStringLiteral("/settings"), QStringLiteral("--debug-file"), log_path_});
    if (!orca_.waitForStarted(20000)) {
      std::cerr << "kivtool: Orca does not start (is Debian's orca installed?)\n";
      return false;
    }
    return true;
  }

  bool running() const { return orca_.state() == QProcess::Running; }

  // The time of day (ms) at which Orca said each line said_until_mark has
  // handed out so far, in order (-1 where the line carried no time).
  const std::vector<int>& said_ms() const { return said_ms_; }
  // The events Orca was sent, and the times it found its queue flooded,
  // so far.
  int events() const { return events_; }
  int deluges() const { return deluges_; }

  // Shows a new mark in the window and waits (minutes at most) until Orca
  // says it; the lines Orca said since the last mark (the marks left out)
  // go to `said`, with what Orca said after it until it fell quiet. False
  // when Orca never said it (it stopped, or the bus
  // carried nothing for minutes). A mark Orca dropped (a burst of events
  // makes it drop the showing of a part that has no focus) is shown again
  // under a new name once Orca has fallen quiet without saying it; so is one
  // Orca said but has not written out yet (it writes its debug file in
  // blocks, and the next mark's lines push the last one out). Never while
  // Orca is still at work: on a loaded machine a mark shown again every
  // second filled its queue with marks until it dropped what the program
  // said.
  bool said_until_mark(QWidget& window, QStringList& said) {
    if (mark_ == nullptr) {
      mark_ = new QLabel(&window);
      kivui::describe_drawn_widget(*mark_, QAccessible::Notification, QString());
      mark_->setGeometry(0, 0, 1, 1);
    }
    const QString number = QString::number(++marks_);
    const QString stem = QStringLiteral("kivtool mark ") + number + QLatin1Char('/');
    bool heard = false;
    QElapsedTimer waited;
    waited.start();
    for (int tries = 0; !heard && running() && waited.elapsed() < kMarkWaitMs; ++tries) {
      mark_->hide();
      mark_->setAccessibleName(stem + QString::number(tries));
      mark_->show();
      mark_->raise();
      qint64 size = QFileInfo(log_path_).size();
      QElapsedTimer still;
      still.start();
      kivtest::wait_until(
          [&] {
            read_lines(stem, said, heard);
            if (heard || !running()) return true;
            const qint64 now = QFileInfo(log_path_).size();
            if (now != size) {
              size = now;
              still.restart();
            }
            return still.elapsed() >= kStillMs;
          },
          kMarkWaitMs, 10);
    }
    mark_->hide();
    if (!heard) {
      std::cerr << "kivtool: Orca did not say the mark " << number.toStdString() << "\n";
      return false;
    }
    // Orca takes in events out of order at times (it asks the program about
    // one while the next come in), so the mark can be said before an event
    // sent ahead of it: what is left is waited for too, until its debug file
    // stays quiet for a moment (a file that grows is Orca still at work).
    wait_quiet();
    bool none = false;
    read_lines(QStringLiteral("\n"), said, none);
    return true;
  }

 private:
  // How long Orca's debug file stays still before Orca counts as idle, and
  // the longest wait for a mark.
  static constexpr qint64 kStillMs = 1000;
  static constexpr qint64 kMarkWaitMs = 180000;

  // Waits (two minutes at most) until the debug file has not grown for one
  // and a half seconds.
  void wait_quiet() {
    qint64 size = QFileInfo(log_path_).size();
    int still_ms = 0;
    for (int waited = 0; waited < 120000 && still_ms < 1500 && running(); waited += 50) {
      kivtest::run_events_for(50);
      const qint64 now = QFileInfo(log_path_).size();
      still_ms = now == size ? still_ms + 50 : 0;
      size = now;
    }
  }

  // Reads the debug file's new whole lines: each spoken line goes to `said`
  // until the mark with that stem is spoken (earlier marks are left out).
  void read_lines(const QString& stem, QStringList& said, bool& heard) {
    QFile log(log_path_);
    if (!log.open(QIODevice::ReadOnly)) return;
    if (!log.seek(read_at_)) return;
    const QByteArray more = log.readAll();
    const qsizetype end = more.lastIndexOf('\n');
    if (end < 0) return;
    const QList<QByteArray> lines = more.left(end).split('\n');
    qint64 at_line = read_at_;
    read_at_ += end + 1;
    for (const QByteArray& bytes : lines) {
      const qint64 next_line = at_line + bytes.size() + 1;
      const QString line = QString::fromUtf8(bytes);
      if (line.contains(QLatin1String("EVENT MANAGER: object:")) ||
          line.contains(QLatin1String("EVENT MANAGER: window:")))
        ++events_;
      if (line.contains(QLatin1String("EVENT MANAGER: DELUGE!"))) ++deluges_;
      const qsizetype at = line.indexOf(QLatin1String("SPEECH OUTPUT: '"));
      if (at < 0) {
        at_line = next_line;
        continue;
      }
      // "SPEECH OUTPUT: 'text'" with the voice after it on most lines.
      const qsizetype from = at + 16;
      qsizetype to = -1;
      for (const char* end : {"'[{", "'{", "' {"})
        if (to < from) to = line.lastIndexOf(QLatin1String(end));
      if (to < from) to = line.lastIndexOf(QLatin1Char('\''));
      // A text of several lines goes on over the next lines of the file:
      // its first line is enough to know it by.
      const QString text = to >= from ? line.mid(from, to - from) : line.mid(from);
      if (text.contains(QLatin1String("kivtool mark "))) {
        if (text.contains(stem)) {
          heard = true;
          // What follows the mark belongs to the next turn.
          read_at_ = next_line;
          return;
        }
      } else if (!text.trimmed().isEmpty()) {
        said << text;
        // Orca's lines begin with the time of day they were written.
        const QTime at_time = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
        said_ms_.push_back(at_time.isValid() ? at_time.msecsSinceStartOfDay() : -1);
      }
      at_line = next_line;
    }
  }

  QProcess orca_;
  QString log_path_;
  qint64 read_at_ = 0;
  QPointer<QLabel> mark_;
  int marks_ = 0;
  std::vector<int> said_ms_;
  int events_ = 0;
  int deluges_ = 0;
};

}  // namespace kivtool
