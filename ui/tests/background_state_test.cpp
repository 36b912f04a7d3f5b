// The decisions of background mode, driven by hand: every row of the runner's
// state table, the debounce of bursts, the rerun, the final pass after the
// game's end and the quit test.
#include "ui/background_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kivui::BackgroundState;
using kivui::BackgroundTimes;
using Phase = BackgroundState::Phase;

// Records what the state asks for; the timers are flags the test fires.
struct Host {
  std::vector<std::string> log;
  bool debounce_armed = false;
  bool retry_armed = false;
  bool quit_armed = false;
  bool watching = true;
  bool finishing_tip = false;
  bool quit = false;
  int passes = 0;
  int final_passes = 0;
  bool complete_at_once = false;  // run_pass completes before it returns
  BackgroundState state{actions()};

  BackgroundState::Actions actions() {
    BackgroundState::Actions a;
    a.arm_debounce = [this] {
      debounce_armed = true;
      log.push_back("arm debounce");
    };
    a.stop_debounce = [this] {
      debounce_armed = false;
      log.push_back("stop debounce");
    };
    a.stop_watching = [this] {
      watching = false;
      log.push_back("stop watching");
    };
    a.show_finishing = [this] { finishing_tip = true; };
    a.run_pass = [this](bool final) {
      ++passes;
      if (final) ++final_passes;
      log.push_back(final ? "final pass" : "pass");
      if (complete_at_once) state.pass_completed(final);
    };
    a.arm_final_retry = [this] {
      retry_armed = true;
      log.push_back("arm retry");
    };
    a.arm_quit_timer = [this] {
      quit_armed = true;
      log.push_back("arm quit");
    };
    a.quit = [this] {
      quit = true;
      log.push_back("quit");
    };
    return a;
  }

  // The timers firing.
  void fire_debounce() {
    ASSERT_TRUE(debounce_armed);
    debounce_armed = false;
    state.debounce_fired();
  }
  void fire_retry() {
    ASSERT_TRUE(retry_armed);
    retry_armed = false;
    state.final_retry_fired();
  }
  void fire_quit(bool visible, bool busy) {
    ASSERT_TRUE(quit_armed);
    quit_armed = false;
    state.quit_test(visible, busy);
  }

  // Brings the state to a row's starting point.
  void to_watching() {
    state.start(true);
    log.clear();
  }
  void to_passing() {
    to_watching();
    fire_debounce();
    log.clear();
  }
};

TEST(BackgroundState, StartWithTheGameArmsTheDebounceAndWatches) {
  Host h;
  EXPECT_EQ(h.state.phase(), Phase::NotStarted);
  h.state.start(true);
  EXPECT_EQ(h.state.phase(), Phase::Watching);
  EXPECT_EQ(h.log, (std::vector<std::string>{"arm debounce"}));
  EXPECT_EQ(h.passes, 0) << "the first pass waits for the debounce";
  EXPECT_FALSE(h.finishing_tip);
}

TEST(BackgroundState, StartWithoutTheGameRunsTheFinalPassAtOnce) {
  Host h;
  h.state.start(false);
  EXPECT_EQ(h.state.phase(), Phase::FinalPassRunning);
  EXPECT_TRUE(h.state.game_over());
  EXPECT_TRUE(h.finishing_tip);
  EXPECT_EQ(h.log, (std::vector<std::string>{"stop debounce", "stop watching", "final pass"}));
  h.state.pass_completed(true);
  EXPECT_EQ(h.state.phase(), Phase::WaitingToQuit);
  EXPECT_TRUE(h.quit_armed);
  h.fire_quit(false, false);
  EXPECT_TRUE(h.quit);
  EXPECT_EQ(h.state.phase(), Phase::Ended);
  EXPECT_EQ(h.passes, 1);
}

TEST(BackgroundState, ABurstOfChangesGivesOnePassAfterTheLast) {
  Host h;
  h.to_watching();
  for (int i = 0; i < 5; ++i) h.state.changed();
  EXPECT_EQ(h.state.phase(), Phase::Watching);
  EXPECT_EQ(h.log, std::vector<std::string>(5, "arm debounce")) << "each change restarts the delay";
  EXPECT_EQ(h.passes, 0);
  h.fire_debounce();
  EXPECT_EQ(h.state.phase(), Phase::Passing);
  EXPECT_EQ(h.passes, 1);
  h.state.pass_completed(false);
  EXPECT_EQ(h.state.phase(), Phase::Watching);
  EXPECT_FALSE(h.debounce_armed) << "no rerun: nothing more until the next change";
  EXPECT_EQ(h.passes, 1);
}

TEST(BackgroundState, AChangeDuringAPassGivesOneMorePassAfterIt) {
  Host h;
  h.to_passing();
  // Passing, folder changed: the debounce starts again; passing goes on.
  h.state.changed();
  h.state.changed();
  EXPECT_EQ(h.state.phase(), Phase::Passing);
  // Passing, debounce fired: only the rerun mark.
  h.fire_debounce();
  EXPECT_EQ(h.state.phase(), Phase::Passing);
  EXPECT_TRUE(h.state.rerun());
  EXPECT_EQ(h.passes, 1);
  // Passing, completed with rerun: rerun cleared, debounce armed, watching.
  h.state.pass_completed(false);
  EXPECT_FALSE(h.state.rerun());
  EXPECT_EQ(h.state.phase(), Phase::Watching);
  EXPECT_TRUE(h.debounce_armed);
  h.fire_debounce();
  EXPECT_EQ(h.passes, 2);
  h.state.pass_completed(false);
  EXPECT_FALSE(h.debounce_armed);
  EXPECT_EQ(h.passes, 2);
}

TEST(BackgroundState, GameExitWhileWatchingRunsTheFinalPassThenQuitsAfterTheTest) {
  Host h;
  h.to_watching();
  h.state.changed();  // a pending debounce is dropped
  h.state.game_ended();
  EXPECT_FALSE(h.debounce_armed);
  EXPECT_FALSE(h.watching);
  EXPECT_TRUE(h.finishing_tip);
  EXPECT_EQ(h.state.phase(), Phase::FinalPassRunning);
  EXPECT_EQ(h.final_passes, 1);
  // Changes after the end are ignored.
  h.state.changed();
  EXPECT_FALSE(h.debounce_armed);
  h.state.game_ended();  // only the first call acts
  EXPECT_EQ(h.final_passes, 1);
  h.state.pass_completed(true);
  EXPECT_EQ(h.state.phase(), Phase::WaitingToQuit);
  h.fire_quit(false, false);
  EXPECT_TRUE(h.quit);
}

TEST(BackgroundState, GameExitDuringAPassThatEndsBeforeTheRetry) {
  Host h;
  h.to_passing();
  h.state.changed();
  h.fire_debounce();  // rerun set before the game ends ...
  h.state.game_ended();
  EXPECT_FALSE(h.state.rerun()) << "... and cleared by the end";
  EXPECT_TRUE(h.retry_armed);
  EXPECT_EQ(h.state.phase(), Phase::GameOverPassRunning);
  EXPECT_EQ(h.final_passes, 0);
  // Pass completed, rerun clear: nothing yet; the retry will run the final pass.
  h.state.pass_completed(false);
  EXPECT_EQ(h.state.phase(), Phase::GameOver);
  EXPECT_FALSE(h.debounce_armed);
  EXPECT_EQ(h.final_passes, 0);
  // 5 s retry, no pass runs: the final pass.
  h.fire_retry();
  EXPECT_EQ(h.state.phase(), Phase::FinalPassRunning);
  EXPECT_EQ(h.final_passes, 1);
  h.state.pass_completed(true);
  EXPECT_EQ(h.state.phase(), Phase::WaitingToQuit);
  EXPECT_EQ(h.passes, 2);
}

TEST(BackgroundState, GameExitDuringASlowPassRunsTheFinalPassWhenItCompletes) {
  Host h;
  h.to_passing();
  h.state.game_ended();
  // 5 s retry while the pass still runs: the rerun mark.
  h.fire_retry();
  EXPECT_TRUE(h.state.rerun());
  EXPECT_EQ(h.state.phase(), Phase::GameOverPassRunning);
  EXPECT_EQ(h.final_passes, 0);
  // Pass completed with rerun: the final pass at once.
  h.state.pass_completed(false);
  EXPECT_FALSE(h.state.rerun());
  EXPECT_EQ(h.state.phase(), Phase::FinalPassRunning);
  EXPECT_EQ(h.final_passes, 1);
  EXPECT_FALSE(h.retry_armed);
  h.state.pass_completed(true);
  EXPECT_EQ(h.state.phase(), Phase::WaitingToQuit);
  EXPECT_EQ(h.passes, 2);
  EXPECT_EQ(h.final_passes, 1);
}

TEST(BackgroundState, QuitTestWaitsWhileTheWindowIsShownOrAJobRuns) {
  struct Case {
    bool visible;
    bool busy;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
    Host h;
    h.state.start(false);
    h.state.pass_completed(true);
    for (int i = 0; i < 3; ++i) {
      h.fire_quit(c.visible, c.busy);
      EXPECT_TRUE(h.quit_armed) << "armed again";
      EXPECT_FALSE(h.quit);
      EXPECT_EQ(h.state.phase(), Phase::WaitingToQuit);
    }
    h.fire_quit(false, false);
    EXPECT_TRUE(h.quit);
    EXPECT_FALSE(h.quit_armed);
    EXPECT_EQ(h.state.phase(), Phase::Ended);
  }
}

TEST(BackgroundState, QuitFromTheMenuEndsInEveryState) {
  // Watching, passing, game over with a pass, final pass, waiting to quit.
  for (int at = 0; at < 5; ++at) {
    Host h;
    h.to_watching();
    if (at >= 1) h.fire_debounce();
    if (at >= 2) h.state.game_ended();
    if (at >= 3) h.state.pass_completed(false), h.fire_retry();
    if (at >= 4) h.state.pass_completed(true);
    h.state.quit_now();
    EXPECT_TRUE(h.quit) << at;
    EXPECT_EQ(h.state.phase(), Phase::Ended) << at;
    // Nothing starts after the end, whatever still fires.
    const int passes = h.passes;
    h.state.changed();
    h.state.pass(true);
    if (h.state.pass_running()) h.state.pass_completed(false);
    EXPECT_EQ(h.passes, passes) << at;
    EXPECT_EQ(h.state.phase(), Phase::Ended) << at;
  }
}

TEST(BackgroundState, PassesThatCompleteAtOnceKeepTheChainGoing) {
  // The window's pass may call its completion before run_pass returns.
  Host h;
  h.complete_at_once = true;
  h.state.start(true);
  h.fire_debounce();
  EXPECT_EQ(h.state.phase(), Phase::Watching);
  h.state.game_ended();
  EXPECT_EQ(h.final_passes, 1);
  EXPECT_EQ(h.state.phase(), Phase::WaitingToQuit);
  EXPECT_EQ(h.passes, 2);
}

TEST(BackgroundTimes, DefaultsAndTheTestSetting) {
  const BackgroundTimes d;
  EXPECT_EQ(d.debounce_ms, 5000);
  EXPECT_EQ(d.final_retry_ms, 5000);
  EXPECT_EQ(d.quit_ms, 60000);
  EXPECT_EQ(d.min_pass_ms, 0);

  auto t = kivui::parse_background_times("debounce=200,retry=300,quit=400,pass=100");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->debounce_ms, 200);
  EXPECT_EQ(t->final_retry_ms, 300);
  EXPECT_EQ(t->quit_ms, 400);
  EXPECT_EQ(t->min_pass_ms, 100);
  t = kivui::parse_background_times("quit=0");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->quit_ms, 0);
  EXPECT_EQ(t->debounce_ms, 5000) << "names left out keep their value";
  ASSERT_TRUE(kivui::parse_background_times(""));
  for (const char* bad : {"quit", "quit=", "quit=-1", "quit=1e3", "quit=3600001", "wait=10", "quit=10,",
                          "quit=10;debounce=5", " quit=10"})
    EXPECT_FALSE(kivui::parse_background_times(bad)) << bad;
}

}  // namespace
