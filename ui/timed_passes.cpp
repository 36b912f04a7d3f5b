// The work the window does on its own: the archive check on the UI thread,
// and the report and price passes as jobs of the main runner. None of them
// marks the window busy; only the button of the pass is disabled meanwhile.
#include <QApplication>
#include <QDateTime>

#include <utility>

#include "app/texts.h"
#include "ui/main_window.h"
#include "ui/page_game.h"
#include "ui/timed_pass.h"

namespace kivui {

namespace {

double now_seconds() { return static_cast<double>(QDateTime::currentSecsSinceEpoch()); }

void call(const std::function<void()>& done) {
  if (done) done();
}

}  // namespace

bool MainWindow::pass_busy() const {
  return jobs_.busy() || open_dialogs > 0 || QApplication::activeModalWidget() != nullptr;
}

void MainWindow::check_archive_now() {
  if (jobs_.busy()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ArchiveOutcome outcome = archive_check();
  QApplication::restoreOverrideCursor();
  archive_words_ = std::move(outcome.words);
  show_archive();
  if (outcome.changed >= 1) auctions_page_shown();
}

void MainWindow::send_reports_now(std::function<void()> done) {
  if (pass_busy()) {
    call(done);
    return;
  }
  if (home_page_) home_page_->reports_pass_begins();
  const double now = now_seconds();
  const bool started = start_reports_job(now, [this, done, now](PassOutcome outcome) {
    // A pass with nothing to send would leave the card as it was: it says
    // that it looked, and when.
    QString after;
    if (outcome.nothing_waiting)
      after = QString::fromStdString("Nothing was waiting to be sent (looked at " + kiv::time_text(now) + ").");
    if (home_page_) home_page_->reports_pass_ends(outcome.words, after);
    if (outcome.journal_grew) show_journal();
    call(done);
  });
  if (!started) {
    if (home_page_) home_page_->reports_pass_not_started();
    show_reports();
    call(done);
  }
}

void MainWindow::get_prices_now(bool force, std::function<void()> done) {
  if (pass_busy()) {
    call(done);
    return;
  }
  if (home_page_) home_page_->prices_pass_begins(force);
  const bool started = start_prices_job(now_seconds(), force, [this, done](PassOutcome outcome) {
    if (home_page_) home_page_->prices_pass_ends(outcome.words);
    if (outcome.journal_grew) show_journal();
    call(done);
  });
  if (!started) {
    if (home_page_) home_page_->prices_pass_not_started();
    show_prices();
    call(done);
  }
}

void MainWindow::run_background_pass(std::function<void()> done) {
  if (!jobs_.busy()) check_archive_now();
  send_reports_now([this, done = std::move(done)]() { get_prices_now(false, done); });
}

void MainWindow::hourly_report_pass(int tries) {
  hourly_pass(
      this, tries, settings_.pass_retry_ms, [this] { return pass_busy(); }, [this] { send_reports_now({}); });
}

void MainWindow::hourly_price_pass(int tries) {
  hourly_pass(
      this, tries, settings_.pass_retry_ms, [this] { return pass_busy(); }, [this] { get_prices_now(false, {}); });
}

}  // namespace kivui
