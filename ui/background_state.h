// The decisions of background mode, apart from Qt's timers, the tray and the
// game watch: when a background pass runs, when a change only asks for one
// more, when the final pass runs after the game has ended, and when the
// program may quit. The background runner owns one and wires its actions to
// real timers and the window; tests drive it by hand. UI thread only.
//
// The flow: changes of the saved-data folders (re)arm the debounce; the
// debounce starts a pass, or marks a rerun while one runs; a completed pass
// with a rerun arms the debounce again. Once the game has ended nothing is
// watched any more: a final pass runs (at once, or after the running pass),
// then the quit test runs on the quit timer until the window is hidden and
// the main runner idle.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace kivui {

// The intervals of background mode, in milliseconds.
struct BackgroundTimes {
  int debounce_ms = 5000;     // a pass this long after the last change of a burst
  int final_retry_ms = 5000;  // the final pass asked for again while a pass runs
  int quit_ms = 60000;        // the quit test after the final pass, and again
  int min_pass_ms = 0;        // a pass completes no sooner (test builds only)
};

// The intervals in force. A test build (loopback address policy) takes
// shortened ones from the environment variable KIV_TEST_BACKGROUND_TIMES,
// as read by parse_background_times; a product build always answers the
// defaults above.
BackgroundTimes background_times();

// "debounce=200,retry=300,quit=400,pass=100": each named interval (0 to
// 3600000 ms) replaces the one in base; names may be left out. Empty when
// the text has anything else in it.
std::optional<BackgroundTimes> parse_background_times(std::string_view text, BackgroundTimes base = BackgroundTimes());

class BackgroundState {
 public:
  // Where background mode stands; worked out from the flags below.
  enum class Phase {
    NotStarted,
    Watching,             // the game runs, no pass
    Passing,              // a pass runs while the game runs
    GameOverPassRunning,  // the game ended during a pass; the final pass waits
    GameOver,             // the game ended; the final pass waits for its retry
    FinalPassRunning,
    WaitingToQuit,  // the quit timer is armed
    Ended,          // quit was asked for
  };

  // What the state asks of its owner. Each must be set before the first
  // event; none may call back into the state synchronously except run_pass,
  // which may complete at once.
  struct Actions {
    std::function<void()> arm_debounce;  // (re)start the debounce timer
    std::function<void()> stop_debounce;
    std::function<void()> stop_watching;       // drop the folder watcher and the exit watch
    std::function<void()> show_finishing;      // the "game has closed" tool tip
    std::function<void(bool final)> run_pass;  // later (or at once): pass_completed(final)
    std::function<void()> arm_final_retry;     // single shot: final_retry_fired()
    std::function<void()> arm_quit_timer;      // single shot: quit_test(...)
    std::function<void()> quit;                // end the event loop
  };

  explicit BackgroundState(Actions actions);

  // ---- events --------------------------------------------------------------
  // The start: game_found when the game's process, its folder and an exit
  // watch were had; else the game counts as ended at once.
  void start(bool game_found);
  // A watched folder changed: the debounce starts again, unless the game ended.
  void changed();
  // The debounce timer fired.
  void debounce_fired() { pass(false); }
  // Runs a pass, or marks a rerun when one runs already.
  void pass(bool final);
  // The pass that pass(final) started has ended.
  void pass_completed(bool final);
  // The game has ended (exit watch, or never found). Only the first call acts.
  void game_ended();
  // The final pass's retry timer fired.
  void final_retry_fired() { pass(true); }
  // The quit timer fired: quits unless the window is shown or a job runs,
  // in which case the timer is armed again.
  void quit_test(bool window_visible, bool runner_busy);
  // "Quit" or "Pause until next login": ends at once, in any state.
  void quit_now();

  Phase phase() const;

  // ---- flags ---------------------------------------------------------------
  bool pass_running() const { return pass_running_; }  // a background pass runs
  bool rerun() const { return rerun_; }                // a pass was asked for while one ran
  bool game_over() const { return game_over_; }        // the game has ended; set once, never cleared

 private:
  void quit_soon();

  Actions act_;
  bool pass_running_ = false;
  bool rerun_ = false;
  bool game_over_ = false;
  bool started_ = false;
  bool final_running_ = false;
  bool quit_armed_ = false;
  bool ended_ = false;
};

}  // namespace kivui
