// Running the Qt event loop of the calling thread in tests.
#pragma once

#include <chrono>
#include <functional>

namespace kivtest {

// Runs the thread's event loop until `done()` is true or the time is up;
// returns done(). done() is checked every few milliseconds.
bool run_qt_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs the thread's event loop for the given time.
void run_qt_for(std::chrono::milliseconds how_long);

}  // namespace kivtest
