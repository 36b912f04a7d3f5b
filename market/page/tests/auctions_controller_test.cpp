// The auctions controller over a real desk, runner and page: the order in
// which waiting work runs, the syncs it asks for, the cadence, the store and
// export tasks, the icon cache and what happens when it or the page goes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>

#include <cmath>
#include <limits>

#include "controller_test_support.h"
#include "market/page/elided_label.h"

namespace {

using ctltest::Gate;
using ctltest::World;
using kivui::auc::AuctionsController;
using Mode = AuctionsController::Mode;

QString status_of(const AuctionsController& c) { return c.page_widget()->status_text(); }

TEST(AuctionsController, WaitingWorkRunsTasksThenOneSyncThenHistoryThenPortfolio) {
  World w;
  w.serve_market();
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, w.options());
  c.page_widget()->setParent(&host);
  ctltest::set_region(c);
  auto& log = w.fetcher.log;
  // inputs() is read right before a sync and a portfolio start.
  c.set_core_free([&] {
    log.push_back("inputs");
    return true;
  });

  // A first visible sync shows the house, so that histories can be asked.
  c.page_widget()->callbacks().view_house("1-horde");
  ASSERT_TRUE(ctltest::wait_idle(c));
  ASSERT_TRUE(c.last_snapshot());
  ASSERT_EQ(c.last_snapshot()->house_id, "1-horde");
  c.page_widget()->callbacks().want_portfolio();  // portfolio_asked from now on
  ASSERT_TRUE(ctltest::wait_idle(c));
  log.clear();

  Gate gate;
  c.request_task(gate.task(&log, "gate"));
  c.page_widget()->callbacks().want_history(2770);
  c.page_widget()->callbacks().want_history(2840);
  c.page_widget()->callbacks().want_history(2589);  // three picks: only the last loads
  c.refresh_now();                                  // a visible sync and the portfolio again
  c.request_sync(false);
  c.request_task([&log]() -> std::string {
    log.push_back("task A");
    return {};
  });
  c.request_sync(false);
  c.request_task([&log]() -> std::string {
    log.push_back("task B");
    return {};
  });
  EXPECT_FALSE(c.idle());
  EXPECT_EQ(c.task_count(), 2u);
  gate.open = true;
  ASSERT_TRUE(ctltest::wait_idle(c));

  const std::string houses = "GET " + *qv::v2_houses_url(ctltest::endpoint(), "eu");
  std::vector<std::string> order;
  for (const std::string& l : log)
    if (l == "gate" || l == "task A" || l == "task B" || l == "inputs" || l == houses ||
        l.find("/history/") != std::string::npos)
      order.push_back(l);
  EXPECT_EQ(order, (std::vector<std::string>{"gate", "task A", "task B", "inputs", houses,
                                             "GET " + ctltest::history_url("1-horde", 2589), "inputs"}));
  EXPECT_EQ(w.fetcher.count("/houses"), 1);  // one sync for three requests, forced since one was visible
  EXPECT_GT(c.cadence_delay_ms(), 0);
  EXPECT_TRUE(c.page_widget()->portfolio());
}

TEST(AuctionsController, QuietSyncsNeverAskTheServerNorPlanTheCadence) {
  World w;
  w.serve_market();
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, w.options(Mode::Automatic));
  c.page_widget()->setParent(&host);
  ctltest::set_region(c);
  c.page_shown();
  ASSERT_TRUE(ctltest::wait_idle(c));
  ASSERT_TRUE(c.last_snapshot());
  c.page_widget()->callbacks().save_watchlist({});
  ASSERT_TRUE(ctltest::wait_idle(c));
  c.request_sync(false);
  ASSERT_TRUE(ctltest::wait_idle(c));
  EXPECT_EQ(w.fetcher.calls.load(), 0);
  EXPECT_EQ(c.cadence_delay_ms(), 0);
  EXPECT_FALSE(c.cadence_timer()->isActive());
  // page_shown loads no portfolio before the page ever asked for one.
  EXPECT_FALSE(c.held_portfolio());
}

TEST(AuctionsController, AutomaticModeSyncsAfterOneAndAHalfSecondsAndPlansTheTimer) {
  World w;
  w.serve_market();
  QWidget host;
  QElapsedTimer since;
  since.start();
  AuctionsController automatic(*w.core, w.fetcher, w.options(Mode::Automatic));
  automatic.page_widget()->setParent(&host);
  ctltest::set_region(automatic);
  World m;
  AuctionsController manual(*m.core, m.fetcher, m.options(Mode::Manual));
  QWidget manual_host;
  manual.page_widget()->setParent(&manual_host);

  ASSERT_TRUE(kivtest::run_qt_until([&] { return w.fetcher.calls.load() > 0; }, std::chrono::seconds(5)));
  EXPECT_GE(since.elapsed(), 1400);
  ASSERT_TRUE(ctltest::wait_idle(automatic));
  // The houses answer says the next refresh comes in 1800 s; the offset is 30 s.
  EXPECT_EQ(automatic.cadence_delay_ms(), 1830 * 1000);
  EXPECT_TRUE(automatic.cadence_timer()->isActive());
  EXPECT_TRUE(automatic.cadence_timer()->isSingleShot());
  EXPECT_GE(automatic.cadence_timer()->interval(), 1000);

  // Manual mode: no first sync, no timer, even after a visible sync.
  EXPECT_EQ(m.fetcher.calls.load(), 0);
  EXPECT_FALSE(manual.last_snapshot());
  manual.refresh_now();
  ASSERT_TRUE(ctltest::wait_idle(manual));
  EXPECT_GE(manual.cadence_delay_ms(), 1000);
  EXPECT_FALSE(manual.cadence_timer()->isActive());
}

TEST(AuctionsController, TimerTickSyncsVisibly) {
  World w;
  w.serve_market();
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, w.options(Mode::Automatic));
  c.page_widget()->setParent(&host);
  ctltest::set_region(c);
  c.cadence_timer()->start(1);
  ASSERT_TRUE(kivtest::run_qt_until([&] { return c.sync_waiting_visible() || !c.idle(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(ctltest::wait_idle(c));
  EXPECT_EQ(w.fetcher.count("/houses"), 1);
  EXPECT_TRUE(c.cadence_timer()->isActive());
  EXPECT_GE(c.cadence_timer()->interval(), 1000);
}

TEST(AuctionsController, CadenceOffsets) {
  EXPECT_EQ(AuctionsController::cadence_offset_for(0), 0);
  EXPECT_EQ(AuctionsController::cadence_offset_for(500), 500);  // the cadence clamps it
  double low = 100, high = 0;
  for (int i = 0; i < 500; ++i) {
    for (double option : {-1.0, std::numeric_limits<double>::quiet_NaN()}) {
      const double d = AuctionsController::cadence_offset_for(option);
      ASSERT_GE(d, 20);
      ASSERT_LE(d, 90);
      ASSERT_EQ(d, std::floor(d));
      low = std::min(low, d);
      high = std::max(high, d);
    }
  }
  EXPECT_LE(low, 22);
  EXPECT_GE(high, 88);

  World w;
  const struct {
    double option;
    double lo, hi;
  } cases[] = {{0, 0, 0}, {-1, 20, 90}, {std::numeric_limits<double>::quiet_NaN(), 20, 90}, {500, 120, 120}};
  for (const auto& k : cases) {
    auto o = w.options();
    o.cadence_offset = k.option;
    AuctionsController c(*w.core, w.fetcher, std::move(o));
    EXPECT_GE(c.cadence_offset(), k.lo) << k.option;
    EXPECT_LE(c.cadence_offset(), k.hi) << k.option;
    delete c.page_widget();
  }
}

TEST(AuctionsController, FailedStoreShowsItsPrefixedTextThenSyncs) {
  World w;
  w.serve_market();
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, w.options());
  c.page_widget()->setParent(&host);
  ctltest::set_region(c);

  // The failing change runs at once; a gate queued behind it holds the sync
  // back, so the status line can be read between the two.
  const struct {
    std::function<void()> call;
    std::string expected;  // the whole text, or a prefix when it ends in ": "
  } fails[] = {
      {[&] { c.page_widget()->callbacks().choose_region("xx"); },
       "The region could not be saved: " + std::string(kiv::kNotARegion)},
      {[&] { c.page_widget()->callbacks().view_house("commodities"); }, "The auction house could not be shown: "},
      {[&] { c.page_widget()->callbacks().choose_house("commodities", ""); }, "The auction house could not be saved: "},
  };
  int syncs = 0;
  for (const auto& f : fails) {
    Gate gate;
    f.call();
    c.request_task(gate.task());
    ASSERT_TRUE(kivtest::run_qt_until([&] { return (c.task_count() == 0); }, std::chrono::seconds(5)));
    const std::string shown = status_of(c).toStdString();
    if (f.expected.back() == ' ') {
      EXPECT_EQ(shown.rfind(f.expected, 0), 0u) << shown;
      EXPECT_GT(shown.size(), f.expected.size());
    } else {
      EXPECT_EQ(shown, f.expected);
    }
    EXPECT_TRUE(c.sync_waiting() && c.sync_waiting_visible());
    gate.open = true;
    ASSERT_TRUE(ctltest::wait_idle(c));
    EXPECT_EQ(w.fetcher.count("/houses"), ++syncs);  // the visible sync followed
  }

  // A change that is stored shows nothing of its own; the sync shows it.
  c.page_widget()->callbacks().choose_region("us");
  ASSERT_TRUE(ctltest::wait_idle(c));
  EXPECT_EQ(c.last_snapshot()->region, "us");
  EXPECT_EQ(status_of(c).indexOf("could not"), -1);
}

TEST(AuctionsController, ExportAsksForAPathOnlyWithAPortfolioAndNeverWritesIntoAGame) {
  World w;
  int asked = 0;
  QString path;
  auto o = w.options();
  o.choose_export_path = [&](const qv::PortfolioFilter&) {
    ++asked;
    return path;
  };
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, std::move(o));
  c.page_widget()->setParent(&host);

  c.page_widget()->callbacks().export_csv({});
  EXPECT_EQ(asked, 0);  // no portfolio: no question, no message
  EXPECT_TRUE(c.idle());

  c.page_widget()->callbacks().want_portfolio();
  ASSERT_TRUE(ctltest::wait_idle(c));
  ASSERT_TRUE(c.held_portfolio());

  c.page_widget()->set_status("before");
  c.export_csv({});  // the chooser was cancelled
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE((c.task_count() == 0));
  EXPECT_TRUE(c.idle());
  EXPECT_EQ(status_of(c), "before");

  path = QString::fromStdString(w.tmp.sub("World of Warcraft/_forever_/ledger.csv"));
  c.export_csv({});
  ASSERT_TRUE(ctltest::wait_idle(c));
  EXPECT_EQ(status_of(c), QString::fromUtf8(kiv::kExportInGame.data()));

  path = QString::fromStdString(w.tmp.sub("ledger.csv"));
  c.export_csv({});
  ASSERT_TRUE(ctltest::wait_idle(c));
  EXPECT_EQ(status_of(c), "Exported 0 rows of your own auction ledger.");
}

TEST(AuctionsController, IconCacheOnlyForAnAllowedDataFolder) {
  {
    World w;
    AuctionsController c(*w.core, w.fetcher, w.options());
    ASSERT_TRUE(c.icon_cache());
    EXPECT_EQ(kivui::auc::item_icons(), c.icon_cache());
    EXPECT_EQ(c.icon_cache()->folder(), QString::fromStdString(w.tmp.sub("data") + "/icons"));
    delete c.page_widget();
  }
  EXPECT_EQ(kivui::auc::item_icons(), nullptr);  // unregistered by the destructor
  for (const std::string& bad : {std::string("relative/data"), std::string("/tmp/x/../data")}) {
    World w(bad);
    AuctionsController c(*w.core, w.fetcher, w.options());
    EXPECT_FALSE(c.icon_cache()) << bad;
    EXPECT_EQ(kivui::auc::item_icons(), nullptr) << bad;
    delete c.page_widget();
  }
  World g;
  World w(g.tmp.sub("World of Warcraft/_forever_/WTF/data"));
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, w.options());
  c.page_widget()->setParent(&host);
  EXPECT_FALSE(c.icon_cache());
  delete c.page_widget();
}

TEST(AuctionsController, ItemPickedWithoutAHouseIsForgotten) {
  World w;
  QWidget host;
  AuctionsController c(*w.core, w.fetcher, w.options());
  c.page_widget()->setParent(&host);
  c.page_widget()->callbacks().want_history(2770);
  EXPECT_EQ(c.history_waiting(), 0);  // no snapshot with a house: forgotten at once
  EXPECT_TRUE(c.idle());
  EXPECT_EQ(w.fetcher.calls.load(), 0);
}

TEST(AuctionsController, DestructionWaitsForTheJobAndDropsItsCompletion) {
  World w;
  auto page_owner = std::make_unique<QWidget>();
  std::atomic<bool> ran{false};
  {
    AuctionsController c(*w.core, w.fetcher, w.options());
    c.page_widget()->setParent(page_owner.get());
    c.request_task([&]() -> std::string {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ran = true;
      return "late";
    });
    EXPECT_FALSE(c.idle());
  }
  EXPECT_TRUE(ran.load());  // the destructor waited for the work
  EXPECT_EQ(kivui::auc::item_icons(), nullptr);
  auto* page = page_owner->findChild<kivui::auc::AuctionsPage*>();
  ASSERT_NE(page, nullptr);
  const QString before = page->status_text();
  kivtest::run_qt_for(std::chrono::milliseconds(100));
  EXPECT_EQ(page->status_text(), before);  // the late completion was dropped
  // The page's cadence timer no longer reaches the controller.
  page->findChild<QTimer*>()->start(0);
  kivtest::run_qt_for(std::chrono::milliseconds(20));
}

TEST(AuctionsController, ACompletionForAGonePageIsDropped) {
  World w;
  AuctionsController c(*w.core, w.fetcher, w.options());
  std::atomic<bool> ran{false};
  c.request_task([&]() -> std::string {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ran = true;
    return "late";
  });
  delete c.page_widget();
  EXPECT_TRUE(kivtest::run_qt_until([&] { return ran.load(); }, std::chrono::seconds(5)));
  kivtest::run_qt_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(c.page_widget());
  c.refresh_now();  // nothing to show it on: never a crash
}

}  // namespace
