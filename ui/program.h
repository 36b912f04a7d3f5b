// The whole run of Dovrane Kiv, from the command line to the exit code; the
// program's main calls it. Window mode shows the main window; background mode
// keeps it hidden and hands over to the background runner.
#pragma once

#include <QIcon>

#include <functional>

class QWidget;

namespace kivui {

// The application's name. Qt gives it to every window as the class part of
// its X11 class ("dovrane-kiv", "Dovrane Kiv"), so the launcher's
// StartupWMClass names it too, and a desktop ties the window to the launcher.
inline constexpr char kApplicationName[] = "Dovrane Kiv";

// Runs the program. on_shown (when set) is called once right after the main
// window was shown in window mode; the start-up benchmark uses it to see the
// first window. Returns the process exit code.
int kiv_main(int argc, char** argv, const std::function<void(QWidget&)>& on_shown = {});

// The program's own icon, carried in the program at 16 to 256 pixels: the
// window's icon and the tray's. Needs the application object.
QIcon program_icon();

}  // namespace kivui
