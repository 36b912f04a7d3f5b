// Background mode: Dovrane Kiv Helper starts the program with "--background"
// and the game's process id; the runner keeps the window hidden, runs the
// background pass and ends the program.
//
// For now the runner runs one background pass right after start and then
// quits, as if the game had already ended; the tray icon, the watch of the
// game and its saved-data folders and the quit test come with its full form.
#pragma once

#include <QObject>

#include <cstdint>
#include <string>

namespace kivui {

class MainWindow;

class BackgroundRunner : public QObject {
 public:
  // Keeps the window, the data folder and the game's process id; its Qt
  // parent is the window, but main deletes it before the window.
  BackgroundRunner(MainWindow& window, std::string data_dir, std::int64_t wow_pid);
  ~BackgroundRunner() override;

  // Called once by main right after construction.
  void start();

  MainWindow& window;
  const std::string data_dir;
  const std::int64_t wow_pid;
};

}  // namespace kivui
