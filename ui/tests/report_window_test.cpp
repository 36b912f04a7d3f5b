// The reports card of "Your game" inside the real window: its status words,
// and "Send waiting reports now" sending to the fake report server.
//
// DISABLED_ReportsCardScreenshot saves the page after a send into
// $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots); run it under xvfb-run with
// QT_QPA_PLATFORM=xcb and --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <string>

#include "page_fixture.h"
#include "testsupport/fixture_reports.h"
#include "testsupport/net/fake_report_server.h"
#include "testsupport/net/https_server.h"
#include "testsupport/qt/find_part.h"
#include "ui/main_window.h"
#include "ui/page_backups.h"
#include "ui/page_game.h"
#include "ui/tests/window_parts.h"

namespace {

using kivui::MainWindow;
using pagetest::PageWorld;
using pagetest::wait_until;

// The world of these tests: saved report data and the endpoint of a fake server are written to
// disk first, then a real window is built over them. The constructor body runs after the members
// exist, so the game folders and the server's address are ready to be used in it.
struct ReportWindow {
  explicit ReportWindow(bool with_reports = true) {
    kivtest::trust_test_ca();
    kivtest::ReportsDbSetup s;
    s.install_id = "inst0001";
    // With false the saved file is still written, but with no report and no error in it. The card
    // then starts at "No problem reports to send." instead of "1 waiting, 0 sent".
    if (with_reports) {
      s.reports = {kivtest::sample_report("r-1", "ACCOUNT1", 1)};
      s.errors = {{qv::Value("sigA"), kivtest::sample_error("sigA", 1)}};
    }
    kivtest::write_reports_saved(w.era_dir, "ACCOUNT1", false, kivtest::reports_db(s));
    kivtest::GameFixture::write_file(w.tmp.sub("data/report-config.lua"),
                                     "DovraneKivData = { endpoint = \"" + server.reports_url() + "\" }\n");
    // Built last: the tests read the card without asking for a refresh, so both files must be in
    // place before the window first looks.
    window = std::make_unique<MainWindow>(*w.kiv, MainWindow::Mode::Background);
  }
  // The order matters: members are destroyed from the last to the first, so the window goes before
  // the server it sends to and the world whose core it was given.
  PageWorld w;
  kivtest::FakeReportServer server;
  std::unique_ptr<MainWindow> window;
};

TEST(ReportWindow, SendWaitingReportsNowSendsAndShowsTheWords) {
  ReportWindow r;
  MainWindow& window = *r.window;
  // Before: the card shows the status look of the core.
  EXPECT_TRUE(kivtest::part<QLabel>(shelltest::home_page(window), "reportsWords")
                  ->text()
                  .startsWith("<b>Problem reports: 1 waiting, 0 sent.</b>"))
      << kivtest::part<QLabel>(shelltest::home_page(window), "reportsWords")->text().toStdString();
  // Counted before the click, so the later check measures only what this send adds.
  const int journal_rows =
      shelltest::row_page<kivui::BackupPage>(window, kivui::MainWindow::kRowBackups)->journal()->rowCount();

  // The click only starts the send and returns. The checks up to the wait therefore see the state
  // in between: button off, words ending in "Sending...".
  kivtest::button_with_text(shelltest::home_page(window), "Send waiting reports now")->click();
  EXPECT_FALSE(kivtest::button_with_text(shelltest::home_page(window), "Send waiting reports now")->isEnabled());
  EXPECT_TRUE(
      kivtest::part<QLabel>(shelltest::home_page(window), "reportsWords")->text().endsWith("Sending...</span>"));
  // Waits for both the end of the job and the button coming back, so the words read below are
  // those of the finished send.
  ASSERT_TRUE(wait_until(
      [&] {
        return !window.jobs().busy() &&
               kivtest::button_with_text(shelltest::home_page(window), "Send waiting reports now")->isEnabled();
      },
      20000));

  // One post is enough for the whole send, though the saved data holds a report and an error.
  EXPECT_EQ(r.server.posts(), 1);
  EXPECT_TRUE(r.server.problems().empty());
  const QString text = kivtest::part<QLabel>(shelltest::home_page(window), "reportsWords")->text();
  EXPECT_TRUE(text.startsWith("<b>Problem reports: 0 waiting, 1 sent.</b>")) << text.toStdString();
  EXPECT_TRUE(text.contains("Report DS-0001 received.")) << text.toStdString();
  // Two journal entries were added and the Backups page shows them.
  EXPECT_EQ(shelltest::row_page<kivui::BackupPage>(window, kivui::MainWindow::kRowBackups)->journal()->rowCount(),
            journal_rows + 2);

  // Shown again later: the status look with the kept ticket.
  window.show_reports();
  // The bytes \xc2\xb7 are the middle dot in UTF-8. The status look words the ticket differently
  // from the "Report DS-0001 received." shown right after the send.
  EXPECT_TRUE(
      kivtest::part<QLabel>(shelltest::home_page(window), "reportsWords")->text().contains("DS-0001 \xc2\xb7 received"))
      << text.toStdString();
}

TEST(ReportWindow, SendWithNothingWaitingSaysItLooked) {
  ReportWindow r(false);
  MainWindow& window = *r.window;
  kivui::GamePage& home = *shelltest::row_page<kivui::GamePage>(window, MainWindow::kRowHome);
  const QString before = kivtest::part<QLabel>(home, "reportsWords")->text();
  EXPECT_TRUE(before.startsWith("<b>No problem reports to send.</b>")) << before.toStdString();
  kivtest::button_with_text(home, "Send waiting reports now")->click();
  ASSERT_TRUE(wait_until(
      [&] { return !window.jobs().busy() && kivtest::button_with_text(home, "Send waiting reports now")->isEnabled(); },
      20000));
  EXPECT_EQ(r.server.posts(), 0);
  // The new words must begin with the old ones and yet differ: the send keeps the status and adds
  // a note after it, so the player sees that the click did something.
  const QString after = kivtest::part<QLabel>(home, "reportsWords")->text();
  EXPECT_NE(after, before);
  EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
  EXPECT_TRUE(after.contains("Nothing was waiting to be sent (looked at ")) << after.toStdString();
}

TEST(ReportWindow, DISABLED_ReportsCardScreenshot) {
  ReportWindow r;
  MainWindow& window = *r.window;
  window.show();
  window.show_page(MainWindow::kRowHome);
  kivtest::button_with_text(shelltest::home_page(window), "Send waiting reports now")->click();
  ASSERT_TRUE(wait_until(
      [&] {
        return !window.jobs().busy() &&
               kivtest::button_with_text(shelltest::home_page(window), "Send waiting reports now")->isEnabled();
      },
      20000));
  // The condition is never true, so this waits the full 300 ms and lets the window paint before
  // the grab; the result is ignored on purpose.
  wait_until([] { return false; }, 300);
  const QString dir = qEnvironmentVariable("KIV_PAGE_SHOTS", QStringLiteral("/tmp/kiv-page-shots"));
  QDir().mkpath(dir);
  EXPECT_TRUE(window.grab().save(dir + "/your-game-reports.png"));
}

}  // namespace
