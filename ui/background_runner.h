// Background mode: Dovrane Kiv Helper starts the program with "--background"
// and the game's process id. The runner keeps the window hidden and shows a
// tray icon with a small menu; it finds the game version folder the game runs
// from, watches the account-wide "SavedVariables" folders of that folder and
// the game process, runs the window's background pass (archive check, report
// pass, price pass) 5 s after the last change of a burst, runs a final pass
// once the game has ended, and then ends the program at the first quit test
// (every 60 s) that finds the window hidden and no job running.
//
// The decisions themselves are a BackgroundState (ui/background_state.h);
// the runner wires them to its timers, the tray and the window. UI thread
// only. Passes are logged at info level under the logging category
// "kiv.background" (off unless switched on through QT_LOGGING_RULES).
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/background_state.h"

class QFileSystemWatcher;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace kivui {

class MainWindow;

// The tray's tool tips.
inline constexpr const char* kTrayWaiting = "Dovrane Kiv: waiting for your game to save";
inline constexpr const char* kTrayFinishing = "Dovrane Kiv: the game has closed; finishing up";

class BackgroundRunner : public QObject {
 public:
  // Keeps the window, the data folder and the game's process id (0 = none);
  // its Qt parent is the window, but main deletes it before the window.
  // Does nothing else. times: the intervals (the test builds' setting or
  // the defaults, unless a test gives its own).
  BackgroundRunner(MainWindow& window, std::string data_dir, std::int64_t wow_pid,
                   BackgroundTimes times = background_times());
  // Stops the exit watch, hides the tray icon and drops the menu.
  ~BackgroundRunner() override;

  // Called once by main right after construction: timers, tray icon and
  // menu, the game's folder and exit watch, the folder watch and the first
  // pass one debounce later. Without the game (no id, not the game's
  // program, already gone) the final pass runs at once.
  void start();
  // The game is gone: stop watching and run the final pass.
  void game_ended();
  // Watches the "SavedVariables" folder of every account of the game folder.
  void watch_saved_variables();
  // A watched folder changed.
  void changed();
  // Runs one background pass (or marks a rerun while one runs).
  void pass(bool final);
  // Starts the quit timer.
  void quit_soon();
  // Shows the main window.
  void open_window();
  // Writes the pause marker into the data folder and quits, whether or not
  // the marker could be written.
  void pause_until_next_login();
  // The number of folders watched; 0 without a watcher.
  int watched_folders() const;

  // Ends the event loop at once (QCoreApplication::exit(0)); tests set their own.
  std::function<void()> on_quit_program;

  // What the runner holds, to read.
  const QString& game_folder() const { return game_folder_; }
  const BackgroundState& state() const { return state_; }
  QFileSystemWatcher* watcher() const { return watcher_; }
  QTimer* debounce_timer() const { return debounce_; }
  QTimer* quit_timer() const { return quit_timer_; }
  QSystemTrayIcon* tray() const { return tray_; }
  QMenu* menu() const { return menu_.get(); }
  QSocketNotifier* exit_notifier() const { return exit_notifier_; }
  int exit_watch() const { return exit_watch_; }

 private:
  MainWindow& window_;
  const std::string data_dir_;
  const std::int64_t wow_pid_;
  const BackgroundTimes times_;
  QString game_folder_;    // holds the game's "WTF" folder; "/" separators
  BackgroundState state_;  // pass_running, rerun, game_over and the phase

  // Children of the runner, made by start().
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* debounce_ = nullptr;
  QTimer* quit_timer_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  std::unique_ptr<QMenu> menu_;               // no Qt parent
  QSocketNotifier* exit_notifier_ = nullptr;  // no Qt parent, owned here
  int exit_watch_ = -1;
  // The notifier after the game's end, until its deferred deletion.
  QPointer<QSocketNotifier> retired_notifier_;

  BackgroundState::Actions actions();
  // Where the game runs from; empty when the id is not a running copy of the game.
  QString find_game_folder() const;
  void stop_watching();
};

}  // namespace kivui
