/*
 * Decides when a background pass runs and when the program ends, holding no timer or window
 * itself: events arrive as method calls and effects leave through the Actions callbacks. One pass
 * runs at a time; a request during it sets rerun_, which pass_completed() acts on. The end of the
 * game leads to a final pass, whose completion arms the quit timer.
 */
#include "ui/background_state.h"

#include <cstdlib>
#include <utility>

#include "build_settings.h"

namespace kivui {

namespace {

constexpr long kLongestInterval = 3600000;

// Decimal digits only, 0 to kLongestInterval.
std::optional<int> interval_value(std::string_view text) {
  // Seven digits at most keep the sum below ten million, so it can't overflow before the range
  // test: 3600000 is accepted, 3600001 is not.
  if (text.empty() || text.size() > 7) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > kLongestInterval) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

// "retry=200,quit=500" changes two fields of base and keeps the rest. A repeated name takes its
// last value. One bad item, such as the empty one after a trailing comma, rejects the whole text.
std::optional<BackgroundTimes> parse_background_times(std::string_view text, BackgroundTimes base) {
  if (text.empty()) return base;
  for (bool more = true; more;) {
    const size_t comma = text.find(',');
    more = comma != std::string_view::npos;
    const std::string_view item = text.substr(0, comma);
    if (more) text.remove_prefix(comma + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = item.substr(0, eq);
    const std::optional<int> value = interval_value(item.substr(eq + 1));
    if (!value) return std::nullopt;
    if (name == "debounce") {
      base.debounce_ms = *value;
    } else if (name == "retry") {
      base.final_retry_ms = *value;
    } else if (name == "quit") {
      base.quit_ms = *value;
    } else if (name == "pass") {
      base.min_pass_ms = *value;
    } else {
      return std::nullopt;
    }
  }
  return base;
}

BackgroundTimes background_times() {
#if KIV_ADDRESS_POLICY == 1
  // Test builds only: the program tests shorten the intervals.
  if (const char* text = std::getenv("KIV_TEST_BACKGROUND_TIMES")) {
    if (std::optional<BackgroundTimes> times = parse_background_times(text)) return *times;
  }
#endif
  return BackgroundTimes();
}

BackgroundState::BackgroundState(Actions actions) : act_(std::move(actions)) {}

void BackgroundState::start(bool game_found) {
  started_ = true;
  if (!game_found) {
    game_ended();
    return;
  }
  act_.arm_debounce();  // the first pass comes one debounce after start
}

void BackgroundState::changed() {
  if (game_over_ || ended_) return;
  act_.arm_debounce();
}

void BackgroundState::pass(bool final) {
  if (ended_) return;
  if (pass_running_) {
    // Whether the rerun is a final pass is not stored; pass_completed() decides it from
    // game_over_.
    rerun_ = true;
    return;
  }
  pass_running_ = true;
  // Both flags are set before run_pass, since a pass that completes inside the call clears them
  // and must not be overwritten.
  final_running_ = final;
  act_.run_pass(final);  // may complete before it returns
}

void BackgroundState::pass_completed(bool final) {
  pass_running_ = false;
  final_running_ = false;
  if (ended_) return;
  if (final) {
    quit_soon();
    return;
  }
  if (rerun_) {
    rerun_ = false;
    if (game_over_) {
      pass(true);
    } else {
      // While the game runs, a rerun waits for another debounce, so changes still arriving join
      // it.
      act_.arm_debounce();
    }
  }
}

void BackgroundState::game_ended() {
  if (game_over_) return;
  game_over_ = true;
  started_ = true;
  // A debounce still pending would otherwise ask for an ordinary pass beside the final one.
  act_.stop_debounce();
  act_.stop_watching();
  act_.show_finishing();
  if (ended_) return;
  if (pass_running_) {
    // The running pass may have read the saved files before the game's last
    // save: one more pass, as soon as this one is done.
    rerun_ = false;
    // With rerun_ cleared, pass_completed() starts nothing by itself; the final pass hangs on this
    // timer.
    act_.arm_final_retry();
  } else {
    pass(true);
  }
}

void BackgroundState::quit_test(bool window_visible, bool runner_busy) {
  if (ended_) return;
  if (window_visible || runner_busy) {
    act_.arm_quit_timer();
    return;
  }
  quit_now();
}

void BackgroundState::quit_now() {
  // Set before the callback, so calls made from within it already find the state ended.
  ended_ = true;
  act_.quit();
}

void BackgroundState::quit_soon() {
  quit_armed_ = true;
  act_.arm_quit_timer();
}

// The order of the tests matters: during a final pass game_over_ is normally set too, so the
// narrower phases are tested first.
BackgroundState::Phase BackgroundState::phase() const {
  if (ended_) return Phase::Ended;
  if (quit_armed_) return Phase::WaitingToQuit;
  if (pass_running_ && final_running_) return Phase::FinalPassRunning;
  if (game_over_) return pass_running_ ? Phase::GameOverPassRunning : Phase::GameOver;
  if (!started_) return Phase::NotStarted;
  return pass_running_ ? Phase::Passing : Phase::Watching;
}

}  // namespace kivui
