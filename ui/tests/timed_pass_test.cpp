// The retry rule of the timed passes, the single shot that never fires early,
// and the window's passes: the busy test and the continuation that always
// runs once.
#include "ui/timed_pass.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <future>
#include <memory>

#include "shell_test_app.h"
#include "theme/page_helpers.h"
#include "ui/main_window.h"

namespace {

using shelltest::spin;
using shelltest::wait_until;

// Runs events until a wait of ms, set now, has ended: a call that an earlier
// wait of the same length would bring has come by then.
void run_past(int ms) {
  QObject owner;
  bool over = false;
  kivui::single_shot_at_least(&owner, ms, [&] { over = true; });
  ASSERT_TRUE(wait_until([&] { return over; }));
}

TEST(HourlyPass, TriesAtMostNPlusOneTimesThenGivesUp) {
  shelltest::app();
  for (int tries : {0, 1, 3, 5}) {
    QObject owner;
    int asked = 0, ran = 0;
    kivui::hourly_pass(
        &owner, tries, 5,
        [&] {
          ++asked;
          return true;
        },
        [&] { ++ran; });
    EXPECT_EQ(asked, 1) << "the first try is made at once";
    wait_until([&] { return asked == tries + 1; }, 3000);
    run_past(5);  // a try that should not come would come by then
    EXPECT_EQ(asked, tries + 1) << tries;
    EXPECT_EQ(ran, 0) << tries;
  }
}

TEST(HourlyPass, RunsOnceAtTheFirstIdleTry) {
  shelltest::app();
  struct Case {
    int tries;
    int busy_tries;  // the first tries that find the window busy
    int asked;
    int ran;
  };
  const Case cases[] = {
      {5, 0, 1, 1},  // idle at once: runs now
      {5, 3, 4, 1},  // idle at the fourth try
      {5, 5, 6, 1},  // idle at the last try
      {5, 6, 6, 0},  // still busy at the last try: dropped
      {10, 10, 11, 1},
  };
  for (const Case& c : cases) {
    QObject owner;
    int asked = 0, ran = 0;
    kivui::hourly_pass(
        &owner, c.tries, 5, [&] { return ++asked <= c.busy_tries; }, [&] { ++ran; });
    wait_until([&] { return ran > 0 || asked == c.tries + 1; }, 3000);
    run_past(5);
    EXPECT_EQ(asked, c.asked) << c.tries << "/" << c.busy_tries;
    EXPECT_EQ(ran, c.ran) << c.tries << "/" << c.busy_tries;
  }
}

TEST(HourlyPass, ChainEndsWithItsOwner) {
  shelltest::app();
  int asked = 0;
  auto owner = std::make_unique<QObject>();
  kivui::hourly_pass(
      owner.get(), 5, 20,
      [&] {
        ++asked;
        return true;
      },
      [] {});
  owner.reset();
  run_past(20);
  EXPECT_EQ(asked, 1);
}

TEST(SingleShotAtLeast, NeverEarlyAndNothingAfterTheOwnerIsGone) {
  shelltest::app();
  QObject owner;
  QElapsedTimer clock;
  clock.start();
  qint64 fired_at = -1;
  int calls = 0;
  kivui::single_shot_at_least(&owner, 80, [&] {
    fired_at = clock.elapsed();
    ++calls;
  });
  ASSERT_TRUE(wait_until([&] { return calls > 0; }));
  run_past(80);
  EXPECT_EQ(calls, 1);
  EXPECT_GE(fired_at, 80);

  auto gone = std::make_unique<QObject>();
  bool called = false;
  kivui::single_shot_at_least(gone.get(), 10, [&] { called = true; });
  gone.reset();
  run_past(10);
  EXPECT_FALSE(called);
}

struct PassTest : ::testing::Test {
  shelltest::World world;
  std::unique_ptr<kivui::MainWindow> window;
  void SetUp() override {
    window = std::make_unique<kivui::MainWindow>(*world.kiv, kivui::MainWindow::Mode::Background);
  }
};

TEST_F(PassTest, BusyTestSeesTheRunnerOpenDialogsAndModalWidgets) {
  EXPECT_FALSE(window->pass_busy());

  ++kivui::open_dialogs;
  EXPECT_TRUE(window->pass_busy());
  --kivui::open_dialogs;

  QDialog modal(window.get());
  modal.setModal(true);
  modal.show();
  EXPECT_TRUE(window->pass_busy());
  modal.hide();
  EXPECT_FALSE(window->pass_busy());

  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  bool done = false;
  ASSERT_TRUE(window->jobs().start([gate] { gate.wait(); }, [&] { done = true; }));
  EXPECT_TRUE(window->pass_busy());
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return done; }));
  EXPECT_FALSE(window->pass_busy());
}

TEST_F(PassTest, ArchiveCheckRunsOnlyWhileTheRunnerIsIdle) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  bool done = false;
  ASSERT_TRUE(window->jobs().start([gate] { gate.wait(); }, [&] { done = true; }));
  window->check_archive_now();
  EXPECT_EQ(window->archive_words().headline, "");
  release.set_value();
  ASSERT_TRUE(wait_until([&] { return done; }));

  window->check_archive_now();
  EXPECT_NE(window->archive_words().headline, "");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the wait cursor is gone again
}

TEST_F(PassTest, EveryPassCallsItsContinuationOnceBusyOrNot) {
  for (bool busy : {false, true}) {
    if (busy) ++kivui::open_dialogs;
    int reports = 0, prices = 0, background = 0;
    window->send_reports_now([&] { ++reports; });
    window->get_prices_now(true, [&] { ++prices; });
    window->run_background_pass([&] { ++background; });
    // The passes now do real work on the runner: wait for all three, then
    // for the runner to be idle, after which no completion is left to call
    // one again.
    ASSERT_TRUE(wait_until([&] { return reports >= 1 && prices >= 1 && background >= 1; })) << busy;
    ASSERT_TRUE(wait_until([&] { return !window->jobs().busy(); })) << busy;
    EXPECT_EQ(reports, 1) << busy;
    EXPECT_EQ(prices, 1) << busy;
    EXPECT_EQ(background, 1) << busy;
    if (busy) --kivui::open_dialogs;
  }
}

TEST_F(PassTest, HourlyPassesRetryWhileADialogIsOpenAndStopWithTheWindow) {
  // With the retry interval shortened, the passes keep trying while a
  // question box is open; destroying the window ends their chains.
  kivui::WindowSettings settings;
  settings.pass_retry_ms = 5;
  window.reset();
  window = std::make_unique<kivui::MainWindow>(*world.kiv, kivui::MainWindow::Mode::Background, nullptr, nullptr, false,
                                               settings);
  ++kivui::open_dialogs;
  window->hourly_report_pass(5);
  window->hourly_price_pass(10);
  spin(20);
  window.reset();
  --kivui::open_dialogs;
  spin(50);
  SUCCEED();
}

}  // namespace
