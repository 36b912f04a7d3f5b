// The Qt application of a test, a benchmark or a kivtool command, made in
// one way everywhere: the platform it draws on, its program name, and how
// long it lives. Call from the main thread, before any other Qt object.
#pragma once

#include <functional>
#include <memory>

class QApplication;
class QCoreApplication;
class QGuiApplication;

namespace kivtest {

// The platform a Qt application is made on.
enum class QtScreen {
  // Always the offscreen platform.
  Offscreen,
  // Offscreen unless QT_QPA_PLATFORM names a platform (run with
  // QT_QPA_PLATFORM=xcb under xvfb-run to watch).
  OffscreenUnlessSet,
  // The display when there is one (QT_QPA_PLATFORM, DISPLAY or
  // WAYLAND_DISPLAY names one), else offscreen.
  DisplayIfAny,
};

// Sets QT_QPA_PLATFORM as screen asks; before the application is made.
void choose_qt_screen(QtScreen screen);

// The process's application, kept until the process ends: the one there is,
// or else one made now with name as its only argument. core_app takes any
// kind; gui_app and widgets_app are made on the platform screen asks for and
// are nullptr when an application of a plainer kind is there already.
// widgets_app runs made (when given) once on the application it makes, to
// install a theme, say.
QCoreApplication& core_app(const char* name);
QGuiApplication* gui_app(const char* name, QtScreen screen);
QApplication* widgets_app(const char* name, QtScreen screen, void (*made)(QApplication&) = nullptr);

// A new application owned by the caller, for the length of a command or a
// benchmark program: with main's arguments (which must outlive it; Qt takes
// its own options out of them), or with name as the only argument.
std::unique_ptr<QApplication> make_widgets_app(int& argc, char** argv, QtScreen screen);
std::unique_ptr<QApplication> make_widgets_app(const char* name, QtScreen screen);

// Runs the application's event loop until pred holds or ms have passed,
// handing it slice_ms at a time; returns pred().
bool wait_until(const std::function<bool()>& pred, int ms = 5000, int slice_ms = 10);

// Runs the application's event loop for ms milliseconds (at least one turn).
void run_events_for(int ms);

}  // namespace kivtest
