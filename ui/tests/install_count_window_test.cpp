// The install-count notice, the Settings page's Privacy switch and the count
// job inside the real window (window mode), with the count aimed at the fake
// report server.
//
// DISABLED_InstallCountScreenshots saves the notice and the Settings page
// into $KIV_PAGE_SHOTS (default /tmp/kiv-page-shots); run it under xvfb-run
// with QT_QPA_PLATFORM=xcb and --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "reports/install_ping.h"
#include "testsupport/fixture_reports.h"
#include "testsupport/net/fake_report_server.h"
#include "testsupport/net/https_server.h"
#include "ui/install_notice.h"
#include "ui/main_window.h"
#include "ui/tests/window_parts.h"

namespace {

using kivui::MainWindow;
using pagetest::PageWorld;
using pagetest::wait_until;

struct CountWindow {
  static constexpr int kAnswerCountMs = 150;

  CountWindow() {
    kivtest::trust_test_ca();
    kivtest::GameFixture::make_dirs(w.tmp.sub("data"));
  }
  // A waiting report, with the report settings aimed at the fake.
  void with_report() {
    kivtest::ReportsDbSetup s;
    s.reports = {kivtest::sample_report("r-1", "ACCOUNT1", 1)};
    kivtest::write_reports_saved(w.era_dir, "ACCOUNT1", false, kivtest::reports_db(s));
    kivtest::GameFixture::write_file(w.tmp.sub("data/report-config.lua"),
                                     "DovraneKivData = { endpoint = \"" + server.reports_url() + "\" }\n");
  }
  // The count aimed at the fake, with no delay after start.
  kivui::WindowSettings settings() const {
    kivui::WindowSettings s;
    s.install_count_address = server.install_url();
    s.count_delay_ms = 0;
    return s;
  }
  // The window as the "mac" build, with short delays after Continue.
  void make() {
    kivui::WindowSettings s = settings();
    s.install_count_os = "mac";
    s.answer_reports_ms = 50;
    s.answer_count_ms = kAnswerCountMs;
    s.answer_prices_ms = 200;
    window = std::make_unique<MainWindow>(*w.kiv, MainWindow::Mode::Window, nullptr, nullptr, false, s);
  }
  kivui::InstallPingNotice* notice() const { return window->findChild<kivui::InstallPingNotice*>(); }
  // The paths of the posts the fake read, in order of arrival.
  std::vector<std::string> post_paths() const {
    std::vector<std::string> paths;
    for (const kivtest::HttpRequest& r : server.requests())
      if (r.method == "POST") paths.push_back(r.path());
    return paths;
  }
  // No count has started nor been sent: a started count keeps the window's
  // count job busy until after its post has arrived.
  bool no_count() const { return !window->install_count_busy() && server.install_posts() == 0; }
  // Runs events until a chain of `steps` zero-delay calls, queued now, has
  // run: the window's own start-up chain that is queued before it
  // (start_install_count, then a count with no delay) has run by then.
  void run_queued(int steps) {
    bool done = false;
    std::function<void(int)> step = [&](int left) {
      if (left == 0) {
        done = true;
        return;
      }
      QTimer::singleShot(0, window.get(), [&step, left] { step(left - 1); });
    };
    step(steps);
    ASSERT_TRUE(wait_until([&] { return done; }, 5000));
  }
  qv::InstallPingState state() const { return window->install_ping().state(); }
  QString status() const {
    return shelltest::row_page<kivui::SettingsPage>(*window, kivui::MainWindow::kRowSettings)->status()->text();
  }

  PageWorld w;
  kivtest::FakeReportServer server;
  std::unique_ptr<MainWindow> window;
};

TEST(InstallCountWindow, TheNoticeOpensAtStartAndOnlyContinueClosesIt) {
  CountWindow c;
  c.with_report();
  c.make();
  ASSERT_TRUE(wait_until([&] { return c.notice() != nullptr && c.notice()->isVisible(); }, 5000));
  kivui::InstallPingNotice* notice = c.notice();
  EXPECT_EQ(notice->windowTitle(), "Help us count installs");
  EXPECT_TRUE(notice->isModal());
  EXPECT_FALSE(notice->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(notice->findChild<QCheckBox*>("installPingBox")->isChecked());
  EXPECT_EQ(notice->findChild<QLabel*>("installPingBody")->text(), kivui::install_count_body());
  // Escape and the title bar do not close it: both act at once, and a notice
  // that closed would be deleted with the deferred deletions.
  QPointer<kivui::InstallPingNotice> kept(notice);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(notice, &escape);
  notice->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(kept.isNull());
  ASSERT_EQ(c.notice(), notice);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(c.status(), "Nothing is sent until you press Continue on the notice.");

  notice->findChild<QPushButton*>("installPingContinue")->click();
  const qv::InstallPingState answered = c.state();
  EXPECT_TRUE(answered.notice_dismissed);
  EXPECT_TRUE(answered.send);
  EXPECT_EQ(c.status(), "Not sent yet. It is sent once, shortly after Dovrane Kiv opens.");
  // The report pass starts first, then the count: whenever the count is
  // seen started, the pass has started (it is busy until its post has been
  // answered). Which of the two posts the fake reads first is the network's
  // to say, not the window's.
  auto pass_started = [&] { return c.window->jobs().busy() || c.server.posts() >= 1; };
  ASSERT_TRUE(wait_until([&] { return c.window->install_count_busy() || c.server.install_posts() >= 1; }, 5000));
  EXPECT_TRUE(pass_started());
  ASSERT_TRUE(wait_until([&] { return c.server.install_posts() == 1 && !c.window->install_count_busy(); }, 5000));
  ASSERT_TRUE(wait_until([&] { return c.server.posts() == 1; }, 5000));
  std::vector<std::string> paths = c.post_paths();
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/v1/install", "/v1/reports"}));
  EXPECT_EQ(c.server.install_bodies()[0], R"({"event":"install","version":"0.9.9.7","os":"mac"})");
  EXPECT_TRUE(c.server.problems().empty());
  ASSERT_TRUE(wait_until([&] { return c.status().startsWith("Sent once, on "); }, 5000));
  EXPECT_TRUE(c.status().endsWith(". It is never sent again.")) << c.status().toStdString();
  EXPECT_TRUE(c.state().sent);
  // No second count in this run, whatever happens.
  c.window->try_install_count();
  EXPECT_FALSE(c.window->install_count_busy());
}

TEST(InstallCountWindow, UntickedMeansSwitchedOff) {
  CountWindow c;
  c.make();
  ASSERT_TRUE(wait_until([&] { return c.notice() != nullptr; }, 5000));
  c.notice()->findChild<QCheckBox*>("installPingBox")->setChecked(false);
  c.notice()->findChild<QPushButton*>("installPingContinue")->click();
  EXPECT_EQ(c.status(), "Switched off. Nothing is sent.");
  EXPECT_FALSE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                   ->install_switch()
                   ->isChecked());
  // A ticked box would start the count answer_count_ms after Continue; a
  // timer of the same length set after it fires after it.
  bool window_over = false;
  QTimer::singleShot(CountWindow::kAnswerCountMs, c.window.get(), [&] { window_over = true; });
  ASSERT_TRUE(wait_until([&] { return window_over; }, 5000));
  EXPECT_TRUE(c.no_count());
  EXPECT_FALSE(c.state().send);
}

TEST(InstallCountWindow, ASwitchChangeDuringTheJobIsAppliedWhenItEnds) {
  CountWindow c;
  c.server.hold_install(true);
  qv::KivStore store(c.w.fs.get(), c.w.tmp.sub("data"));
  ASSERT_EQ(qv::InstallPing(store).continue_notice(true).status, qv::StoreStatus::ok);
  c.make();
  ASSERT_TRUE(wait_until([&] { return c.server.install_posts() == 1; }, 5000));
  EXPECT_EQ(c.notice(), nullptr);
  EXPECT_TRUE(c.window->install_count_busy());
  shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
      ->install_switch()
      ->click();  // off, while the count runs
  EXPECT_FALSE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                   ->install_switch()
                   ->isChecked());
  EXPECT_EQ(c.window->pending_send(), 0);
  EXPECT_TRUE(c.state().send);  // not stored yet
  c.server.hold_install(false);
  ASSERT_TRUE(wait_until([&] { return !c.window->install_count_busy() && c.window->pending_send() == -1; }, 5000));
  EXPECT_FALSE(c.state().send);
  EXPECT_TRUE(c.state().sent);
  EXPECT_TRUE(c.status().startsWith("Sent once, on "));
  // Switching it on again after the count changes nothing that matters.
  shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)->install_switch()->click();
  EXPECT_TRUE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                  ->install_switch()
                  ->isChecked());
  EXPECT_TRUE(c.status().startsWith("Sent once, on "));
  EXPECT_FALSE(c.window->install_count_busy());  // a count would have started with the click
  EXPECT_EQ(c.server.install_posts(), 1);
}

TEST(InstallCountWindow, AnUnreadableDocument) {
  CountWindow c;
  kivtest::GameFixture::write_file(c.w.tmp.sub("data/install-ping.lua"), "garbage");
  c.make();
  c.run_queued(2);
  EXPECT_EQ(c.notice(), nullptr);
  EXPECT_EQ(c.status(),
            "Dovrane Kiv's install count file could not be read, so nothing is sent. The file is left as it is.");
  EXPECT_FALSE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                   ->install_switch()
                   ->isChecked());
  EXPECT_FALSE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                   ->install_switch()
                   ->isEnabled());
  EXPECT_TRUE(c.no_count());
  EXPECT_EQ(kivtest::TempDir::read(c.w.tmp.sub("data/install-ping.lua")), "garbage");
}

TEST(InstallCountWindow, ThisBuildsOwnSystemWordNeverSendsNorAsks) {
  constexpr char kNeverSent[] =
      "This build of Dovrane Kiv does not send the install count: it is sent only from the Mac and Windows builds.";
  // A first start (nothing stored) and a start after an earlier answer with
  // the count on: neither asks, and the switch can neither be ticked nor used.
  for (const bool answered_before : {false, true}) {
    SCOPED_TRACE(answered_before);
    CountWindow c;
    if (answered_before) {
      qv::KivStore store(c.w.fs.get(), c.w.tmp.sub("data"));
      ASSERT_EQ(qv::InstallPing(store).continue_notice(true).status, qv::StoreStatus::ok);
    }
    c.window = std::make_unique<MainWindow>(*c.w.kiv, MainWindow::Mode::Window, nullptr, nullptr, false, c.settings());
    c.run_queued(2);
    EXPECT_EQ(c.notice(), nullptr);
    EXPECT_TRUE(c.no_count());
    EXPECT_EQ(c.status(), kNeverSent);
    EXPECT_FALSE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                     ->install_switch()
                     ->isChecked());
    EXPECT_FALSE(shelltest::row_page<kivui::SettingsPage>(*c.window, kivui::MainWindow::kRowSettings)
                     ->install_switch()
                     ->isEnabled());
  }
}

TEST(InstallCountWindow, DISABLED_InstallCountScreenshots) {
  CountWindow c;
  c.make();
  c.window->show();
  ASSERT_TRUE(wait_until([&] { return c.notice() != nullptr && c.notice()->isVisible(); }, 5000));
  wait_until([] { return false; }, 300);
  const QString dir = qEnvironmentVariable("KIV_PAGE_SHOTS", QStringLiteral("/tmp/kiv-page-shots"));
  QDir().mkpath(dir);
  EXPECT_TRUE(c.notice()->grab().save(dir + "/install-count-notice.png"));
  c.notice()->findChild<QPushButton*>("installPingContinue")->click();
  c.window->show_page(MainWindow::kRowSettings);
  wait_until([] { return false; }, 300);
  EXPECT_TRUE(c.window->grab().save(dir + "/settings-privacy.png"));
}

}  // namespace
