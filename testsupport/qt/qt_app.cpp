/*
 * Finds or makes the process's one Qt application and runs its event loop for a bounded time. The
 * shared getters return an existing instance before they think of making one, and what they make
 * is never deleted here; make_widgets_app skips that look and gives ownership to its caller. Where
 * a screen is asked for, the platform variable is set before the constructor, since Qt reads it
 * while constructing.
 */
#include "testsupport/qt/qt_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <deque>
#include <string>

namespace kivtest {
namespace {

// One program name as an argument list. Qt keeps a reference to the count and
// the list for the life of the application, so they are never freed.
struct NameArgs {
  explicit NameArgs(const char* n) : name(n) { argv[0] = name.data(); }
  std::string name;
  int argc = 1;
  char* argv[2] = {nullptr, nullptr};
};

// A deque adds at its end without moving its elements, so the count, the list and the text that
// argv[0] points into keep their addresses when a later call adds another name. In a vector,
// growth would move them under Qt.
NameArgs& args_of(const char* name) {
  static std::deque<NameArgs> kept;
  return kept.emplace_back(name);
}

}  // namespace

void choose_qt_screen(QtScreen screen) {
  bool offscreen = true;
  if (screen == QtScreen::OffscreenUnlessSet) {
    offscreen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  } else if (screen == QtScreen::DisplayIfAny) {
    offscreen = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
                qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  }
  // This replaces any value already set, and processes started later inherit it.
  if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
}

QCoreApplication& core_app(const char* name) {
  if (QCoreApplication* there = QCoreApplication::instance()) return *there;
  NameArgs& a = args_of(name);
  return *new QCoreApplication(a.argc, a.argv);
}

QGuiApplication* gui_app(const char* name, QtScreen screen) {
  if (QCoreApplication* there = QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(there);
  choose_qt_screen(screen);
  NameArgs& a = args_of(name);
  return new QGuiApplication(a.argc, a.argv);
}

QApplication* widgets_app(const char* name, QtScreen screen, void (*made)(QApplication&)) {
  if (QCoreApplication* there = QCoreApplication::instance()) return qobject_cast<QApplication*>(there);
  choose_qt_screen(screen);
  NameArgs& a = args_of(name);
  auto* app = new QApplication(a.argc, a.argv);
  if (made) made(*app);
  return app;
}

std::unique_ptr<QApplication> make_widgets_app(int& argc, char** argv, QtScreen screen) {
  choose_qt_screen(screen);
  return std::make_unique<QApplication>(argc, argv);
}

std::unique_ptr<QApplication> make_widgets_app(const char* name, QtScreen screen) {
  NameArgs& a = args_of(name);
  return make_widgets_app(a.argc, a.argv, screen);
}

// pred is asked before the clock, so a condition that already holds returns without a turn of the
// loop, even with ms at 0.
bool wait_until(const std::function<bool()>& pred, int ms, int slice_ms) {
  QElapsedTimer t;
  t.start();
  while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, slice_ms);
  // Asked again because the last turn may have made it true just as the time ran out. pred
  // therefore runs at least twice and must bear repeating.
  return pred();
}

void run_events_for(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (t.elapsed() < ms);
}

}  // namespace kivtest
