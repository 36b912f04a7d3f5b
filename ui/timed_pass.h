// The retry rule of the window's timed passes: a pass that finds the window
// busy tries again later, a fixed number of times, and is then dropped until
// its next trigger. UI thread only.
#pragma once

#include <functional>

class QObject;

namespace kivui {

// Calls fn once on the owner's thread, never earlier than ms after this call:
// a timer that woke early (coarse timers may) is armed again for the rest.
// Nothing is called when the owner is destroyed first.
void single_shot_at_least(QObject* owner, int ms, std::function<void()> fn);

// Runs run() now when busy() is false. Otherwise, while tries are left, asks
// again interval_ms later with one try less; with none left, gives up. So a
// pass with n tries is tried at most n + 1 times and runs at the first try
// that finds the window idle.
void hourly_pass(QObject* owner, int tries, int interval_ms, std::function<bool()> busy, std::function<void()> run);

}  // namespace kivui
