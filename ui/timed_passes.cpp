// The work the window does on its own: the archive check on the UI thread,
// and the report and price passes as jobs of the main runner. None of them
// marks the window busy; only the button of the pass is disabled meanwhile.
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>

#include <utility>

#include "app/texts.h"
#include "ui/main_window.h"
#include "ui/page_labels.h"
#include "ui/theme/page_helpers.h"
#include "ui/theme/theme.h"
#include "ui/timed_pass.h"

namespace kivui {

namespace {

double now_seconds() { return static_cast<double>(QDateTime::currentSecsSinceEpoch()); }

void call(const std::function<void()>& done) {
  if (done) done();
}

void set_enabled(const QPointer<QPushButton>& button, bool enabled) {
  if (button) button->setEnabled(enabled);
}

// Appends a soft-ink line (such as "Sending...") under a label's rich text.
void append_soft(const QPointer<QLabel>& label, const char* text) {
  if (!label) return;
  label->setText(label->text() + QStringLiteral("<br>") + span_open(theme::kInkSoft, false) +
                 QString::fromUtf8(text) + QStringLiteral("</span>"));
}

}  // namespace

bool MainWindow::pass_busy() const {
  return jobs_.busy.load() || open_dialogs > 0 || QApplication::activeModalWidget() != nullptr;
}

void MainWindow::check_archive_now() {
  if (jobs_.busy) return;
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
  set_enabled(reports_button_, false);
  append_soft(reports_label_, "Sending...");
  const double now = now_seconds();
  const bool started = start_reports_job(now, [this, done, now](PassOutcome outcome) {
    set_enabled(reports_button_, true);
    if (reports_label_) reports_label_->setText(words_html(outcome.words));
    // A pass with nothing to send would leave the card as it was: it says
    // that it looked, and when.
    if (outcome.nothing_waiting)
      append_soft(reports_label_, ("Nothing was waiting to be sent (looked at " + kiv::time_text(now) + ").").c_str());
    if (outcome.journal_grew) show_journal();
    call(done);
  });
  if (!started) {
    set_enabled(reports_button_, true);
    show_reports();
    call(done);
  }
}

void MainWindow::get_prices_now(bool force, std::function<void()> done) {
  if (pass_busy()) {
    call(done);
    return;
  }
  set_enabled(prices_button_, false);
  if (force) append_soft(prices_label_, "Getting prices...");
  const bool started = start_prices_job(now_seconds(), force, [this, done](PassOutcome outcome) {
    set_enabled(prices_button_, true);
    if (prices_label_) prices_label_->setText(words_html(outcome.words));
    if (outcome.journal_grew) show_journal();
    call(done);
  });
  if (!started) {
    set_enabled(prices_button_, true);
    show_prices();
    call(done);
  }
}

void MainWindow::run_background_pass(std::function<void()> done) {
  if (!jobs_.busy) check_archive_now();
  send_reports_now([this, done = std::move(done)]() { get_prices_now(false, done); });
}

void MainWindow::hourly_report_pass(int tries) {
  hourly_pass(this, tries, settings_.pass_retry_ms, [this] { return pass_busy(); },
              [this] { send_reports_now({}); });
}

void MainWindow::hourly_price_pass(int tries) {
  hourly_pass(this, tries, settings_.pass_retry_ms, [this] { return pass_busy(); },
              [this] { get_prices_now(false, {}); });
}

}  // namespace kivui
