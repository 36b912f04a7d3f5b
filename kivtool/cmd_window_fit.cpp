// kivtool window-fit: the main window at a given size over the scanned game,
// each row shown in turn once its data is in, and whether its page fits: no
// control cut at the page's edge out of a scroll bar's reach, no card that
// only a sideways scroll bar reaches, no text shortened without a tooltip,
// no label broken inside a word or a short name on two lines. The window is made as the background program
// makes it (the install-count notice does not come up, and no count, report
// or price pass is started); offscreen unless a display is there.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/kiv.h"
#include "kivtool/args.h"
#include "kivtool/atspi_bus.h"
#include "kivtool/kivtool.h"
#include "kivtool/orca_speech.h"
#include "kivtool/real_env.h"
#include "kivtool/root_option.h"
#include "plans/page/send_page.h"
#include "talents/page/talent_page.h"
#include "testsupport/fixture_window.h"
#include "testsupport/qt/qt_app.h"
#include "theme/theme.h"
#include "ui/accessible_names.h"
#include "ui/main_window.h"
#include "ui/page_install.h"
#include "ui/window_fit.h"

namespace {

constexpr char kUsage[] = "window-fit [--root DIR] [--size WxH | --screen] [--row N]...";

// What window-fit, tab-walk and page-text are asked: the root, the size and
// the rows (every row when none is named).
struct WindowAsk {
  std::string root;
  int width = 1180, height = 760;
  std::set<int> rows;
  bool bus = false;   // a11y: read over the accessibility bus
  bool dump = false;  // a11y --bus: print every node the bus shows
  // window-fit: the window as large as the program makes it on this screen,
  // its frame checked within the screen's free area.
  bool screen = false;
};

// Reads the options; on bad usage says so and returns the exit code (2).
std::optional<int> parse_window_ask(const kivtool::Args& args, const char* usage, bool sized, WindowAsk& ask,
                                    bool bus_flag = false, bool screen_flag = false) {
  std::vector<std::string> with_value = {"--root"};
  if (sized) with_value.push_back("--size");
  std::vector<std::string> lone;
  if (bus_flag) lone = {"--bus", "--dump"};
  if (screen_flag) lone = {"--screen"};
  kivtool::Options o;
  if (!kivtool::parse_options(args, {.with_value = with_value, .lone = lone, .repeated = {"--row"}}, o) ||
      !o.rest.empty() || (o.given("--root") && o.get("--root").empty()) ||
      !o.read("--size", ask.width,
              [&](const std::string& v, int& w) { return kivtool::parse_size(v, 0, 99999, w, ask.height); }))
    return kivtool::usage_error(usage);
  ask.root = o.get("--root");
  ask.bus = o.has("--bus");
  ask.dump = o.has("--dump");
  ask.screen = o.has("--screen");
  if ((ask.dump && !ask.bus) || (ask.screen && o.given("--size"))) return kivtool::usage_error(usage);
  for (const std::string& v : o.all("--row")) {
    int n = 0;
    if (!kivtool::parse_int(v, n, 0, kivui::MainWindow::kRowCount - 1)) {
      std::cerr << "kivtool: a row is a number from 0 to " << kivui::MainWindow::kRowCount - 1 << "\n";
      return 2;
    }
    ask.rows.insert(n);
  }
  if (ask.width < 960 || ask.height < 600) {
    std::cerr << "kivtool: the window is at least 960x600\n";
    return 2;
  }
  if (ask.rows.empty())
    for (int row = 0; row < kivui::MainWindow::kRowCount; ++row) ask.rows.insert(row);
  return std::nullopt;
}

// "WxH at X,Y" in the screen's pixels, each rounded out (a window's part
// of a pixel takes the pixel) or in (only whole pixels of a free area).
std::string in_screen_pixels(const QRect& r, qreal ratio, bool out) {
  const auto px = [ratio, out](int v) {
    return std::to_string(static_cast<long>(out ? std::ceil(v * ratio - 1e-6) : std::floor(v * ratio + 1e-6)));
  };
  return px(r.width()) + "x" + px(r.height()) + " at " + px(r.x()) + "," + px(r.y());
}

// Waits until the window manager has framed the shown window and the window
// is at rest (half a minute at most: with no window manager there is no
// frame, which it says),
// then prints "frame WxH at X,Y, the screen's free area WxH at X,Y ok" (or
// "... past it"), in the screen's pixels; false when the frame reaches past
// the free area.
bool frame_on_screen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return false;
  const auto framed = [&window] {
    return window.windowHandle() != nullptr && !window.windowHandle()->frameMargins().isNull();
  };
  if (QGuiApplication::platformName() != QLatin1String("offscreen") && !kivtest::wait_until(framed, 30000))
    std::cerr << "kivtool: no window manager framed the window\n";
  // At rest: three looks in a row a tenth of a second apart find the frame
  // where it was.
  QRect frame = window.frameGeometry();
  for (int still = 0, looks = 0; still < 3 && looks < 100; ++looks) {
    kivtest::run_events_for(100);
    const QRect now = window.frameGeometry();
    still = now == frame ? still + 1 : 0;
    frame = now;
  }
  const QRect free = screen->availableGeometry();
  const qreal ratio = screen->devicePixelRatio();
  // In the screen's pixels, the frame's far edges rounded out and the free
  // area's rounded in: a window of 683 pixels scaled by 1.5 takes 1025 of a
  // 1024 screen's, which Qt calls 683 of the window's too.
  const auto out = [ratio](int v) { return static_cast<long>(std::ceil(v * ratio - 1e-6)); };
  const auto in = [ratio](int v) { return static_cast<long>(std::floor(v * ratio + 1e-6)); };
  const bool fits = frame.x() >= free.x() && frame.y() >= free.y() &&
                    out(frame.x() + frame.width()) <= in(free.x() + free.width()) &&
                    out(frame.y() + frame.height()) <= in(free.y() + free.height());
  std::cout << "frame " << in_screen_pixels(frame, ratio, true) << ", the screen's free area "
            << in_screen_pixels(free, ratio, false) << (fits ? " ok" : " past it") << "\n";
  return fits;
}

// Builds the window at the asked size over the root and shows each row in
// turn once its data is in, calling `check` for it; `check` returns whether
// the row passed. Exit 0 when every row passed and the window had its size.
int over_rows(const WindowAsk& ask, const std::function<bool(kivui::MainWindow&, int)>& check) {
  const std::unique_ptr<QApplication> app = kivtest::make_widgets_app("kivtool", kivtest::QtScreen::DisplayIfAny);
  kivui::theme::apply(*app);

  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  // A folder without a game is said, and the window still shows its pages
  // over what the usual places hold.
  if (!ask.root.empty()) kivtool::use_root(kiv, ask.root);
  kivui::MainWindow window(kiv, kivui::MainWindow::Mode::Background);
  // The size is the screen's pixels, as a player measures a screen: where Qt
  // scales the window for large fonts or a scale factor (QT_FONT_DPI=144 is
  // 1.5), the window's own pixels are that many fewer.
  const qreal ratio = window.screen() != nullptr ? window.screen()->devicePixelRatio() : 1.0;
  const QSize want(static_cast<int>(std::lround(ask.width / ratio)), static_cast<int>(std::lround(ask.height / ratio)));
  if (!ask.screen) window.resize(want);
  window.show();
  QApplication::processEvents();
  bool all_ok = true;
  if (ask.screen) {
    all_ok = frame_on_screen(window);
  } else if (window.size() != want) {
    std::cerr << "kivtool: the window could not be made " << ask.width << "x" << ask.height << " (" << want.width()
              << "x" << want.height() << " in its own pixels); it is " << window.width() << "x" << window.height()
              << "\n";
    all_ok = false;
  }
  for (const int row : ask.rows) {
    if (!kivui::show_row_settled(window, row))
      std::cerr << "kivtool: the data of row " << row << " did not come in within a minute\n";
    all_ok = check(window, row) && all_ok;
  }
  return all_ok ? 0 : 1;
}

int window_fit(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kUsage, true, ask, false, true)) return *bad;
  return over_rows(ask, [](kivui::MainWindow& window, int row) {
    const kivui::RowFit fit = kivui::check_shown_page(window);
    std::cout << kivui::fit_line(row, fit).toStdString() << "\n";
    return fit.ok();
  });
}

constexpr char kTabUsage[] = "tab-walk [--root DIR] [--size WxH] [--row N]...";

int tab_walk(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kTabUsage, true, ask)) return *bad;
  return over_rows(ask, [](kivui::MainWindow& window, int row) {
    const kivui::TabWalk walk = kivui::walk_tabs(window);
    std::cout << kivui::tab_line(row, walk).toStdString() << "\n";
    return walk.ok();
  });
}

constexpr char kKeysUsage[] =
    "a11y-keys [--root DIR] [--size WxH] [--zip FILE] [--orca DIR] --row N --focus OBJECTNAME KEY... [--row N --focus "
    "OBJECTNAME KEY...]...";

// Not a key: with --orca, the next key waits until Orca has said all that
// came before (a question box's answer or a job's wait heard before the
// next key changes it).
constexpr int kCatchUp = -1;

// A key by its name: Tab, Backtab, Left, Right, Up, Down, Home, End, Space,
// Return, Backspace, Delete, Escape; 0 for another word.
int key_named(const std::string& name) {
  static const std::map<std::string, int> keys = {{"Tab", Qt::Key_Tab},
                                                  {"Backtab", Qt::Key_Backtab},
                                                  {"Left", Qt::Key_Left},
                                                  {"Right", Qt::Key_Right},
                                                  {"Up", Qt::Key_Up},
                                                  {"Down", Qt::Key_Down},
                                                  {"Home", Qt::Key_Home},
                                                  {"End", Qt::Key_End},
                                                  {"Space", Qt::Key_Space},
                                                  {"Return", Qt::Key_Return},
                                                  {"Backspace", Qt::Key_Backspace},
                                                  {"Delete", Qt::Key_Delete},
                                                  {"Escape", Qt::Key_Escape}};
  if (name == "Wait") return kCatchUp;
  const auto it = keys.find(name);
  return it == keys.end() ? 0 : it->second;
}

// The X key code and key symbol of a key named by key_named.
struct XKey {
  quint32 code = 0;
  quint32 sym = 0;
};
XKey x_key(int key) {
  switch (key) {
    case Qt::Key_Tab: return {23, 0xff09};
    case Qt::Key_Backtab: return {23, 0xfe20};
    case Qt::Key_Left: return {113, 0xff51};
    case Qt::Key_Right: return {114, 0xff53};
    case Qt::Key_Up: return {111, 0xff52};
    case Qt::Key_Down: return {116, 0xff54};
    case Qt::Key_Home: return {110, 0xff50};
    case Qt::Key_End: return {115, 0xff57};
    case Qt::Key_Space: return {65, 0x20};
    case Qt::Key_Return: return {36, 0xff0d};
    case Qt::Key_Backspace: return {22, 0xff08};
    case Qt::Key_Delete: return {119, 0xffff};
    case Qt::Key_Escape: return {9, 0xff1b};
    default: return {};
  }
}

// When the last key was pressed and when the window's outcome note last
// came to show (ms of the day), for the time an outcome takes.
int last_key_ms = -1;
int note_shown_ms = -1;

class WatchNote : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("outcomeNote"))
      note_shown_ms = QTime::currentTime().msecsSinceStartOfDay();
    return false;
  }
};

// Key releases the program has handed to a control after Qt's bridge to the
// accessibility bus held them back for a screen reader's look (the bridge
// sends them on as posted events, no longer marked as the keyboard's).
int keys_handed_on = 0;

class CountHandedOn : public QObject {
 protected:
  // A release passes here once for each widget it goes up through: it is
  // counted once (its press comes between two releases).
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->spontaneous()) return false;
    if (event->type() == QEvent::KeyPress) {
      last_ = nullptr;
    } else if (event->type() == QEvent::KeyRelease && event != last_) {
      last_ = event;
      ++keys_handed_on;
    }
    return false;
  }

 private:
  const QEvent* last_ = nullptr;
};

// Presses a key on the control that has the focus, as the keyboard does.
// As the keyboard's own (as_keyboard), Qt's bridge shows the key to a
// screen reader on the bus before the control gets it, as it does a real
// key; the screen reader then knows which key moved what.
void press_key(int key, bool as_keyboard = false) {
  QWidget* to = QApplication::focusWidget();
  if (to == nullptr) return;
  last_key_ms = QTime::currentTime().msecsSinceStartOfDay();
  const Qt::KeyboardModifiers mods = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
  const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
  const XKey x = x_key(key);
  const quint32 x_mods = key == Qt::Key_Backtab ? 1 : 0;
  QKeyEvent press(QEvent::KeyPress, key, mods, x.code, x.sym, x_mods, text);
  if (as_keyboard) {
    QSpontaneKeyEvent::setSpontaneous(&press);
    qApp->notify(to, &press);
  } else {
    QApplication::sendEvent(to, &press);
  }
  if (QWidget* now = QApplication::focusWidget()) {
    QKeyEvent release(QEvent::KeyRelease, key, mods, x.code, x.sym, x_mods, text);
    if (as_keyboard) {
      QSpontaneKeyEvent::setSpontaneous(&release);
      qApp->notify(now, &release);
    } else {
      QApplication::sendEvent(now, &release);
    }
  }
}

// The name of the part shown as a mark to the walker (atspi_walk.py's
// MARK): before the keys, to know it hears the window; after them, to know it
// heard all.
constexpr char kHeardAllMark[] = "kivtool mark";

// Makes the window with a question box over it (or the window itself once
// the box is gone) the active one, as a window manager does; a private Xvfb
// has none.
void activate_top(QWidget& window) {
  QWidget* top = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : &window;
  if (!top->isActiveWindow()) QApplication::setActiveWindow(top);
}

// Presses the keys one by one from the event loop, so that a key that opens
// a question box leaves the next keys to that box, each once the box has
// the focus.
void press_keys(QWidget& window, const std::vector<int>& keys, bool as_keyboard = false,
                const std::function<void()>& catch_up = {}) {
  std::size_t next = 0;
  int pressed = 0;
  bool done = false;
  // As the keyboard's, a key reaches its control once the bridge hands it
  // on: the next one waits for that (a few seconds at most, should the
  // bridge hand on nothing).
  const int handed_before = keys_handed_on;
  int waited_ms = 0;
  // The steps' timers end with this function, should the keys not all be
  // pressed in time.
  QObject steps;
  // A question box closed: its window is the active one again at once, as
  // a window manager makes it.
  QTimer manager;
  QObject::connect(&manager, &QTimer::timeout, &steps, [&window] { activate_top(window); });
  manager.start(10);
  std::function<void()> step = [&] {
    activate_top(window);
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* now = QApplication::focusWidget();
    const bool held = as_keyboard && keys_handed_on - handed_before < pressed && waited_ms < 10000;
    if (held || now == nullptr || (modal != nullptr && !modal->isAncestorOf(now))) {
      waited_ms += held ? 50 : 0;
      QTimer::singleShot(50, &steps, step);
      return;
    }
    waited_ms = 0;
    if (next == keys.size()) {
      done = true;
      return;
    }
    const int key = keys[next++];
    if (key == kCatchUp) {
      if (catch_up) catch_up();
      QTimer::singleShot(0, &steps, step);
      return;
    }
    // The next key is due even while this one runs a question box's loop.
    QTimer::singleShot(400, &steps, step);
    ++pressed;
    press_key(key, as_keyboard);
    // A question box answered: the window is active again at once.
    activate_top(window);
  };
  QTimer::singleShot(0, &steps, step);
  if (!kivtest::wait_until([&] { return done; }, 120000, 5))
    std::cerr << "kivtool: the keys could not all be pressed (no control had the focus)\n";
}

// The window's page of type T, nullptr when it has none. Not findChild<T*>:
// the pages have no meta-object of their own, so that would hand back the
// first widget of any kind.
template <class T>
T* page_in(kivui::MainWindow& window) {
  for (QWidget* w : window.findChildren<QWidget*>())
    if (auto* page = dynamic_cast<T*>(w)) return page;
  return nullptr;
}

// Waits until no job of the window runs (the window's runner, a send of
// Send to game or of the Talent planner) and the focus is back.
void wait_idle(kivui::MainWindow& window) {
  const auto* send = page_in<kivui::SendPage>(window);
  const auto* talents = page_in<kivui::TalentPage>(window);
  kivtest::wait_until(
      [&] {
        activate_top(window);
        return !window.jobs().busy() && !(send != nullptr && send->write_running()) &&
               !(talents != nullptr && talents->send_running()) && QApplication::activeModalWidget() == nullptr;
      },
      120000, 5);
  kivtest::run_events_for(300);
}

// Shows a part in the window, names it as a new mark ("kivtool mark N/K")
// and waits (minutes at most) until the walker says it heard that one; false
// when it never did. The program learns of the walker's listeners on its own
// time, and sends no event before: the mark is renamed (K counts the tries)
// every two seconds until it is heard.
bool heard_mark(QWidget& window, QProcess& walker, QByteArray& out) {
  static int marks = 0;
  const QByteArray number = QByteArray::number(++marks);
  QLabel mark(&window);
  mark.setGeometry(0, 0, 1, 1);
  mark.show();
  const QByteArray heard = "mark " + number + "\n";
  for (int tries = 0; tries < 60; ++tries) {
    mark.setAccessibleName(QString::fromLatin1(kHeardAllMark) + QLatin1Char(' ') + QString::fromLatin1(number) +
                           QLatin1Char('/') + QString::number(tries));
    if (kivtest::wait_until(
            [&] {
              out += walker.readAllStandardOutput();
              return out.contains(heard) || walker.state() == QProcess::NotRunning;
            },
            2000, 5))
      return out.contains(heard);
  }
  return false;
}

// Starts the walker listening for this program's focus events,
// announcements and changes; false (said) when it does not listen.
bool start_listening(QProcess& walker) {
  walker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  walker.start(QString::fromLatin1(kivtool::atspi_python()),
               {QStringLiteral(KIVTOOL_ATSPI_WALKER), QString::number(QCoreApplication::applicationPid()),
                QStringLiteral("--focus-log"), QStringLiteral("3600")});
  QByteArray out;
  if (!kivtest::wait_until(
          [&] {
            out += walker.readAllStandardOutput();
            return out.contains("listening\n") || walker.state() == QProcess::NotRunning;
          },
          20000, 5) ||
      !out.contains("listening\n")) {
    std::cerr << "kivtool: the walker did not start listening\n";
    return false;
  }
  return true;
}

// One row's turn: the control to start on and the keys pressed there.
struct KeyTurn {
  int row = -1;
  std::string focus;
  std::vector<int> keys;
};

// Puts the focus on the turn's control, then presses its keys while the
// walker listens on the bus; prints each focus event and announcement the
// bus carried for the window, in order, and where the focus rests then.
// The shown control of that object name, else the first shown one whose
// name for screen readers begins with the words (a row's "Remove ...").
QWidget* control_named(QWidget& window, const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  if (QWidget* w = window.findChild<QWidget*>(wanted); w != nullptr && w->isVisible()) return w;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisible() || w->focusPolicy() == Qt::NoFocus) continue;
    if (QAccessibleInterface* at = QAccessible::queryAccessibleInterface(w);
        at != nullptr && at->text(QAccessible::Name).startsWith(wanted))
      return w;
  }
  return nullptr;
}

// Puts the keyboard focus on the turn's control in an active window; false,
// with a line saying why, where the control is not shown or takes no focus.
bool focus_turn_start(kivui::MainWindow& window, const KeyTurn& group) {
  QWidget* start = control_named(window, group.focus);
  if (start == nullptr) {
    std::cerr << "kivtool: no shown control " << group.focus << " on the row\n";
    return false;
  }
  // Without a window manager (a private Xvfb) nothing makes the window
  // active but this.
  QApplication::setActiveWindow(&window);
  kivtest::wait_until([&window] { return window.isActiveWindow(); }, 5000);
  start->setFocus(Qt::OtherFocusReason);
  if (!kivtest::wait_until([start] { return start->hasFocus(); }, 5000)) {
    std::cerr << "kivtool: " << group.focus << " does not take the focus (turned off?)\n";
    return false;
  }
  return true;
}

bool keys_on_row(kivui::MainWindow& window, const KeyTurn& group, QProcess& walker, QStringList& heard_lines) {
  if (!focus_turn_start(window, group)) return false;
  // What the focus there says comes before the mark (a view names its
  // current item a moment later).
  kivtest::run_events_for(300);
  // The program sends the bus only the events someone listens to, and
  // learns of a new listener on its own time: once the walker hears the mark
  // (after the focus was put on the control), it hears the keys' events too.
  QByteArray out;
  if (!heard_mark(window, walker, out)) {
    std::cerr << "kivtool: the walker hears nothing of the window\n";
    return false;
  }
  out.clear();
  note_shown_ms = -1;
  press_keys(window, group.keys);
  // Once the window is idle again, the mark once more: the walker has heard
  // everything before once it hears that (the bus delivers late on a loaded
  // machine, never out of order).
  wait_idle(window);
  if (note_shown_ms >= 0)
    std::cerr << "kivtool: the outcome showed " << note_shown_ms - last_key_ms << " ms after the last key\n";
  const bool listened = heard_mark(window, walker, out);
  for (const QByteArray& line : out.split('\n'))
    if (!line.isEmpty() && !line.startsWith("mark ")) heard_lines << QString::fromUtf8(line);
  // Where the focus rests now, by the name a screen reader reads.
  QAccessibleInterface* at = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
  heard_lines << (at != nullptr ? QStringLiteral("rests on '") + at->text(QAccessible::Name) + QLatin1Char('\'')
                                : QStringLiteral("rests on nothing"));
  if (!listened)
    std::cerr << "kivtool: the walker did not hear all (it stopped, or the bus said nothing for minutes)\n";
  return listened;
}

// The turn as keyboard keys while Orca listens: puts the focus on the
// turn's control, waits until Orca has caught up, presses the keys and,
// once the window is idle, prints each line Orca said since ("said '...'")
// and where the focus rests.
bool speech_on_row(kivui::MainWindow& window, const KeyTurn& group, kivtool::OrcaSpeech& orca,
                   QStringList& heard_lines) {
  if (!focus_turn_start(window, group)) return false;
  QStringList before;
  if (!orca.said_until_mark(window, before)) return false;
  note_shown_ms = -1;
  QStringList said;
  const std::size_t first_said = orca.said_ms().size();
  const int events_before = orca.events();
  const int deluges_before = orca.deluges();
  bool caught_up = true;
  press_keys(window, group.keys, true, [&] { caught_up = orca.said_until_mark(window, said) && caught_up; });
  wait_idle(window);
  caught_up = orca.said_until_mark(window, said) && caught_up;
  std::cerr << "kivtool: Orca was sent " << orca.events() - events_before << " events (its queue flooded "
            << orca.deluges() - deluges_before << " times)\n";
  // How long the outcome took from the last key: shown, and said by Orca.
  if (note_shown_ms >= 0) {
    auto* note = window.findChild<QLabel*>(QStringLiteral("outcomeNote"));
    int spoken_ms = -1;
    for (qsizetype i = 0; note != nullptr && i < said.size(); ++i)
      if (said[i].contains(note->text().left(30)) && first_said + static_cast<std::size_t>(i) < orca.said_ms().size()) {
        spoken_ms = orca.said_ms()[first_said + static_cast<std::size_t>(i)];
        break;
      }
    std::cerr << "kivtool: the outcome showed " << note_shown_ms - last_key_ms << " ms after the last key";
    if (spoken_ms >= 0) std::cerr << ", Orca said it after " << spoken_ms - last_key_ms << " ms";
    std::cerr << "\n";
  }
  for (const QString& line : said) heard_lines << QStringLiteral("said '") + line + QLatin1Char('\'');
  QAccessibleInterface* at = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
  heard_lines << (at != nullptr ? QStringLiteral("rests on '") + at->text(QAccessible::Name) + QLatin1Char('\'')
                                : QStringLiteral("rests on nothing"));
  // A drop-down box's choice, to be found in what was said.
  if (at != nullptr && at->role() == QAccessible::ComboBox)
    heard_lines << QStringLiteral("choice '") + at->text(QAccessible::Value) + QLatin1Char('\'');
  return caught_up;
}

constexpr char kNamesUsage[] = "a11y [--root DIR] [--size WxH] [--row N]... [--bus [--dump]]";

// Each row read over the accessibility bus by the walker: its problems
// printed under the row's line.
int a11y_over_bus(const WindowAsk& ask) {
  kivtool::AtspiSession session;
  if (const std::string missing = session.start(); !missing.empty()) {
    std::cerr << "kivtool: the accessibility bus cannot be read here: " << missing << "\n";
    return 1;
  }
  return over_rows(ask, [&ask](kivui::MainWindow& window, int row) {
    QStringList lines;
    const int code =
        kivtool::AtspiSession::walk(ask.dump ? QStringList{QStringLiteral("--dump")} : QStringList{}, lines);
    if (ask.dump) {
      std::cout << "row " << row << " " << kivui::MainWindow::row_title(row) << "\n";
      for (const QString& line : lines) std::cout << line.toStdString() << "\n";
      return code == 0;
    }
    kivui::RowNames names;
    names.unnamed = lines;
    if (code != 0 && lines.isEmpty())
      names.unnamed << (code == 3 ? QStringLiteral("the window is not on the accessibility bus")
                                  : QStringLiteral("the walk failed"));
    // A talent taken by Space tells its new rank on the talent.
    if (row == kivui::MainWindow::kRowTalents && code != 3) {
      QProcess walker;
      QStringList heard;
      const KeyTurn space{row, "talentTreeView1", {Qt::Key_Space}};
      if (!start_listening(walker) || !keys_on_row(window, space, walker, heard)) {
        names.unnamed << QStringLiteral("the keys on a talent were not heard");
      } else if (std::none_of(heard.begin(), heard.end(),
                              [](const QString& line) { return line.startsWith(QLatin1String("value list item ")); })) {
        names.unnamed << QStringLiteral("list item talent: a rank taken by Space tells no value change");
      }
      walker.terminate();
      walker.waitForFinished(5000);
    }
    std::cout << QStringLiteral("row %1 %2 %3")
                     .arg(row)
                     .arg(QString::fromUtf8(kivui::MainWindow::row_title(row)))
                     .arg(names.ok() ? QStringLiteral("ok") : QStringLiteral("over the bus:"))
                     .toStdString()
              << "\n";
    for (const QString& line : names.unnamed) std::cout << "  " << line.toStdString() << "\n";
    return names.ok();
  });
}

int a11y(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kNamesUsage, true, ask, true)) return *bad;
  if (ask.bus) return a11y_over_bus(ask);
  return over_rows(ask, [](kivui::MainWindow& window, int row) {
    const kivui::RowNames names = kivui::check_accessible_names(window);
    std::cout << kivui::names_line(row, names).toStdString() << "\n";
    return names.ok();
  });
}

// Shows each row named in turn, with its keys.
int a11y_keys(const kivtool::Args& args) {
  WindowAsk ask;
  kivtool::Args window_words;
  std::vector<KeyTurn> turns;
  QString zip;
  QString orca_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--zip" && i + 1 < args.size() && zip.isEmpty() && !args[i + 1].empty()) {
      zip = QString::fromStdString(args[++i]);
    } else if (args[i] == "--orca" && i + 1 < args.size() && orca_dir.isEmpty() && !args[i + 1].empty()) {
      orca_dir = QString::fromStdString(args[++i]);
    } else if (args[i] == "--row" && i + 1 < args.size()) {
      KeyTurn turn;
      if (!kivtool::parse_int(args[++i], turn.row, 0, kivui::MainWindow::kRowCount - 1))
        return kivtool::usage_error(kKeysUsage);
      turns.push_back(turn);
    } else if (args[i] == "--focus" && i + 1 < args.size() && !turns.empty() && turns.back().focus.empty()) {
      turns.back().focus = args[++i];
    } else if (args[i] == "--root" || args[i] == "--size") {
      window_words.push_back(args[i]);
      if (i + 1 < args.size()) window_words.push_back(args[++i]);
    } else if (const int key = key_named(args[i]); key != 0 && !turns.empty()) {
      turns.back().keys.push_back(key);
    } else {
      return kivtool::usage_error(kKeysUsage);
    }
  }
  if (turns.empty()) return kivtool::usage_error(kKeysUsage);
  for (const KeyTurn& turn : turns)
    if (turn.focus.empty() || turn.keys.empty()) return kivtool::usage_error(kKeysUsage);
  window_words.push_back("--row");
  window_words.push_back(std::to_string(turns.front().row));
  if (const std::optional<int> bad = parse_window_ask(window_words, kKeysUsage, true, ask)) return *bad;
  kivtool::AtspiSession session;
  if (const std::string missing = session.start(); !missing.empty()) {
    std::cerr << "kivtool: the accessibility bus cannot be read here: " << missing << "\n";
    return 1;
  }
  WatchNote watch_note;
  return over_rows(ask, [&](kivui::MainWindow& window, int) {
    if (auto* note = window.findChild<QLabel*>(QStringLiteral("outcomeNote"))) note->installEventFilter(&watch_note);
    // Choose zip... picks the zip given, with no file dialog.
    if (auto* install = page_in<kivui::InstallPage>(window); install != nullptr && !zip.isEmpty())
      install->on_pick_zip = [zip](QWidget*) { return zip; };
    if (!orca_dir.isEmpty()) {
      // Orca listens through every turn; the keys come as the keyboard's.
      CountHandedOn counter;
      qApp->installEventFilter(&counter);
      kivtool::OrcaSpeech orca;
      if (!orca.start(orca_dir)) return false;
      // Orca reads the whole window as it comes: that is over before the
      // first turn.
      QStringList first_look;
      bool all = orca.said_until_mark(window, first_look);
      for (const KeyTurn& turn : turns) {
        if (turns.size() > 1) std::cout << "row " << turn.row << "\n";
        if (turn.row != turns.front().row && !kivui::show_row_settled(window, turn.row))
          std::cerr << "kivtool: the data of row " << turn.row << " did not come in within a minute\n";
        QStringList heard;
        all = speech_on_row(window, turn, orca, heard) && all;
        for (const QString& line : heard) std::cout << line.toStdString() << "\n";
        std::cout.flush();
      }
      qApp->removeEventFilter(&counter);
      return all;
    }
    // One walker listens through every turn, until it is told to stop.
    QProcess walker;
    if (!start_listening(walker)) return false;
    bool all = true;
    for (const KeyTurn& turn : turns) {
      if (turns.size() > 1) std::cout << "row " << turn.row << "\n";
      if (turn.row != turns.front().row && !kivui::show_row_settled(window, turn.row))
        std::cerr << "kivtool: the data of row " << turn.row << " did not come in within a minute\n";
      QStringList heard;
      all = keys_on_row(window, turn, walker, heard) && all;
      for (const QString& line : heard) std::cout << line.toStdString() << "\n";
      std::cout.flush();
    }
    walker.terminate();
    walker.waitForFinished(5000);
    return all;
  });
}

constexpr char kTextUsage[] = "page-text [--root DIR] --row N";

int page_text(const kivtool::Args& args) {
  WindowAsk ask;
  if (const std::optional<int> bad = parse_window_ask(args, kTextUsage, false, ask)) return *bad;
  if (ask.rows.size() != 1) return kivtool::usage_error(kTextUsage);
  return over_rows(ask, [](kivui::MainWindow& window, int) {
    for (const QString& text : kivui::page_texts(window)) std::cout << text.toStdString() << "\n";
    return true;
  });
}

constexpr char kFixtureUsage[] = "fixture-game DIR";

// The fixture game of the window's checks under DIR/World of Warcraft, its
// deaths and sessions read into this user's archive and both games backed up
// into this user's backup folder (run it with HOME set to a scratch folder).
int fixture_game(const kivtool::Args& args) {
  if (args.size() != 1 || args[0].empty()) return kivtool::usage_error(kFixtureUsage);
  const std::string root = args[0] + "/World of Warcraft";
  kivtest::write_window_game(root);
  kivtool::RealEnv real;
  kiv::Kiv kiv(real.env());
  if (!kivtool::use_root(kiv, root)) return 1;
  kiv.check_archive();
  for (const qv::Flavor flavor : {qv::Flavor::Forever, qv::Flavor::ClassicEra}) {
    const kiv::BackupOutcome backup = kiv.back_up_now(root, flavor, true);
    if (!backup.ok) {
      std::cerr << backup.words.headline << "\n";
      for (const std::string& line : backup.words.lines) std::cerr << line << "\n";
      return 1;
    }
  }
  std::cout << root << "\n";
  return 0;
}

// "rows 0 to N" with N the main window's last row.
std::string row_range() { return "rows 0 to " + std::to_string(kivui::MainWindow::kRowCount - 1); }

}  // namespace

KIVTOOL_COMMAND("window-fit", kUsage,
                "show each row of the main window at that size (" + row_range() +
                    "; default 1180x760 in the screen's pixels; every view of Auctions) over the scanned game and "
                    "print whether its page fits; with --screen the window is as large as the program makes it on "
                    "this screen, and a first line says whether its frame (the window manager's title bar and "
                    "borders) lies within the screen's free area",
                window_fit);
KIVTOOL_COMMAND("tab-walk", kTabUsage,
                "press Tab from the navigation list through each row's page (" + row_range() +
                    "; default 1180x760) until focus comes back, and print whether every control of the page "
                    "was reached and in view when it had the focus",
                tab_walk);
KIVTOOL_COMMAND(
    "a11y", kNamesUsage,
    "show each row of the main window (" + row_range() +
        "; default 1180x760) over the scanned game, walk Qt's accessibility tree and print every "
        "control that takes the focus without a name, and every chart without a name or value text; "
        "with --bus read the window over the accessibility bus (AT-SPI) as a screen reader does and "
        "print every unnamed stop, drop-down box read only as its choice or whose choice is not on the bus (no text, "
        "no selected item), stop read as a bare frame and silent view, and whether a talent taken by Space "
        "tells its rank",
    a11y);
KIVTOOL_COMMAND("a11y-keys", kKeysUsage,
                "show a row over the accessibility bus (Choose zip... on Install picks --zip), put the focus on the "
                "control of that object name, press "
                "the keys (Tab, Backtab, arrows, Home, End, Space, Return, Backspace, Delete, Escape; a question "
                "box takes the keys after the one that opened it), wait until no job runs, and print each focus "
                "event, announced outcome and change of the focused control's value, description, text or selection "
                "a screen reader heard, in order, then where the focus rests; each "
                "further --row takes its turn in the same window; with --orca DIR, Debian's Orca screen reader "
                "listens instead (its settings and debug file in DIR), the keys come as the keyboard's, and each "
                "line Orca said is printed (the word Wait among the keys waits until Orca has said all so far)",
                a11y_keys);
KIVTOOL_COMMAND("page-text", kTextUsage, "print every visible text of a row's page once its data is in, one per line",
                page_text);
KIVTOOL_COMMAND("fixture-game", kFixtureUsage,
                "write the window checks' fixture game under DIR/World of Warcraft, read its deaths and sessions "
                "and back both games up into this user's folders",
                fixture_game);
