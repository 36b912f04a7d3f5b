// The window's side of the install count: the Settings page with its Privacy
// switch, the notice at start, and the one count job on the second runner.
#include <QDateTime>
#include <QTimer>

#include <memory>
#include <string>

#include "ui/install_notice.h"
#include "ui/main_window.h"

namespace kivui {

namespace {

// Both texts are used as the prefix of show_install_count, which puts the current state's sentence
// after them, so each must be a full sentence.
constexpr char kAnswerNotSaved[] =
    "Your answer could not be saved, so nothing is sent. Dovrane Kiv asks again the next time it opens.";
constexpr char kChoiceNotSaved[] = "Your choice could not be saved.";

}  // namespace

QWidget* MainWindow::build_settings_page() {
  settings_page_ = new SettingsPage;
  // The page holds no logic for the switch; it reports the click here, and the new state comes
  // back through show_install_count.
  settings_page_->on_install_count_toggled = [this](bool on) { install_count_toggled(on); };
  rows_->on_shown(kRowSettings, [this] { show_install_count(QString()); });
  return settings_page_;
}

// Shows the stored state as one sentence and sets the switch. It does nothing before the page is
// built or while the count job runs, since that job works on ping_; the job's completion calls
// this again.
void MainWindow::show_install_count(const QString& prefix) {
  if (settings_page_ == nullptr || ping_jobs_.busy()) return;
  qv::StoreStatus status = qv::StoreStatus::ok;
  const qv::InstallPingState s = ping_.state(&status);
  // A missing file counts as readable: nothing has been stored yet, and the state that comes with
  // it is used as it is.
  const bool readable = status == qv::StoreStatus::ok || status == qv::StoreStatus::missing;
  const bool sends = build_sends_install_count();
  QString sentence;
  if (!readable) {
    // The branches go from final to open, and the first match wins. Sent and trying come before
    // the build and the switch, because those no longer matter once a count may have gone out.
    sentence = QStringLiteral(
        "Dovrane Kiv's install count file could not be read, so nothing is sent. The file is left as it is.");
  } else if (s.sent && s.sent_at > 0) {
    // The date is shown in the computer's own time zone. A count marked as sent without a time
    // above 0 falls to the next branch, which names no date.
    sentence = QStringLiteral("Sent once, on ") +
               QDateTime::fromSecsSinceEpoch(static_cast<qint64>(s.sent_at)).toString(QStringLiteral("d MMMM yyyy")) +
               QStringLiteral(". It is never sent again.");
  } else if (s.sent) {
    sentence = QStringLiteral("Sent once. It is never sent again.");
  } else if (s.trying) {
    // trying without sent means a try was begun and its result is not known. try_install_count
    // refuses in this state, so a count cannot go out twice.
    sentence = QStringLiteral("An earlier try may have reached the server, so it is never sent again.");
  } else if (!sends) {
    sentence = QStringLiteral(
        "This build of Dovrane Kiv does not send the install count: it is sent only from the "
        "Mac and Windows builds.");
  } else if (s.send && s.notice_dismissed && s.tries < 1) {
    // tries tells a first send still to come (0) from one that has already failed (1 or more).
    sentence = QStringLiteral("Not sent yet. It is sent once, shortly after Dovrane Kiv opens.");
  } else if (s.send && s.notice_dismissed) {
    sentence =
        QStringLiteral("Not sent yet: the last try got no answer. Dovrane Kiv tries again the next time it opens.");
  } else if (s.send) {
    sentence = QStringLiteral("Nothing is sent until you press Continue on the notice.");
  } else {
    sentence = QStringLiteral("Switched off. Nothing is sent.");
  }
  const QString text = prefix.isEmpty() ? sentence : prefix + QLatin1Char(' ') + sentence;
  // On a build that never sends, the switch stays unticked and cannot be
  // changed: a ticked box there would promise a count that never goes out.
  settings_page_->show_install_count(readable && sends && s.send, readable && sends, text);
}

// Asks for the message itself instead of comparing system names, so this answer and what would be
// sent cannot drift apart. The same test decides whether the notice is shown.
bool MainWindow::build_sends_install_count() const {
  // A build whose system word makes no message never sends the count.
  return !qv::install_ping_body("0.9.9.7", settings_.install_count_os).empty();
}

// The notice deletes itself on closing, and open returns at once, so its answer arrives later
// through on_answer, which must be set before opening.
void MainWindow::show_install_notice() {
  auto* notice = new InstallPingNotice(this);
  notice->setAttribute(Qt::WA_DeleteOnClose);
  notice->on_answer = [this](bool send) {
    // The answer is stored before anything is sent. If it cannot be saved, no count is started and
    // the page says so.
    const qv::StoreSaveResult saved = ping_.continue_notice(send);
    const bool ok = saved.status == qv::StoreStatus::ok;
    show_install_count(ok ? QString() : QString::fromUtf8(kAnswerNotSaved));
    if (ok && send) QTimer::singleShot(settings_.answer_count_ms, this, [this] { try_install_count(); });
    // Reports and prices are fetched whatever the answer was; it concerns just the count. The
    // timers are tied to this window, so they do not fire once it is gone.
    QTimer::singleShot(settings_.answer_reports_ms, this, [this] { send_reports_now({}); });
    QTimer::singleShot(settings_.answer_prices_ms, this, [this] { get_prices_now(false, {}); });
  };
  notice->open();
}

void MainWindow::install_count_toggled(bool on) {
  if (ping_jobs_.busy()) {
    // The job is using ping_, so the choice waits: 1 for on, 0 for off, -1 for none. The last
    // click wins: on and then off leaves 0. The job's completion stores it.
    pending_send_ = on ? 1 : 0;
    return;
  }
  const qv::StoreSaveResult saved = ping_.set_send(on);
  const bool ok = saved.status == qv::StoreStatus::ok;
  show_install_count(ok ? QString() : QString::fromUtf8(kChoiceNotSaved));
  if (ok && on) try_install_count();
}

// Can be called from the notice, the switch and the start timer, so it checks everything itself
// and reads the state afresh, as the switch may have changed during a delay.
void MainWindow::try_install_count() {
  if (mode_ != Mode::Window || count_started_ || ping_jobs_.busy()) return;
  qv::StoreStatus status = qv::StoreStatus::ok;
  const qv::InstallPingState s = ping_.state(&status);
  if ((status != qv::StoreStatus::ok && status != qv::StoreStatus::missing) || s.sent || s.trying ||
      !s.notice_dismissed || !s.send)
    return;
  // Set before the start and left set afterwards, even if the try fails: one run of the program
  // makes at most one try, however often the switch is turned.
  count_started_ = true;
  const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
  // The time, address and system word are copied into the job, which then does not read settings_
  // while it runs. ping_ is shared with it, which is why the other functions check
  // ping_jobs_.busy().
  const bool started =
      ping_jobs_.start([this, now, address = settings_.install_count_address,
                        os = settings_.install_count_os] { ping_.attempt(&ping_poster_, now, address, "0.9.9.7", os); },
                       [this] {
                         if (pending_send_ == 0 || pending_send_ == 1) {
                           const bool on = pending_send_ == 1;
                           // Cleared before saving, so a waiting choice is applied once even when
                           // saving it fails.
                           pending_send_ = -1;
                           if (ping_.set_send(on).status != qv::StoreStatus::ok) {
                             show_install_count(QString::fromUtf8(kChoiceNotSaved));
                             // Returns here so that the plain state below does not replace the
                             // message that the choice was not saved.
                             return;
                           }
                         }
                         show_install_count(QString());
                       });
  // The runner took no job, so the one try of this run has not been used up.
  if (!started) count_started_ = false;
}

void MainWindow::start_install_count() {
  // A build that never sends asks no consent for it.
  if (mode_ != Mode::Window || !build_sends_install_count()) return;
  // While the notice is still due, no count is scheduled; its answer does that. Otherwise the try
  // waits count_delay_ms, and try_install_count decides whether it is allowed.
  if (ping_.should_show_notice())
    show_install_notice();
  else
    QTimer::singleShot(settings_.count_delay_ms, this, [this] { try_install_count(); });
}

}  // namespace kivui
