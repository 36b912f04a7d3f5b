/*
 * Waits inside a nested Qt event loop, which a repeating 5 ms timer ends once the condition holds
 * or time runs out.
 */
#include "testsupport/net/qt_wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace kivtest {

bool run_qt_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    // The limit is checked only on ticks, so 12 ms ends near 15 ms.
    if (done() || clock.elapsed() >= limit.count()) loop.quit();
  });
  tick.start(5);
  loop.exec();
  return done();
}

void run_qt_for(std::chrono::milliseconds how_long) {
  run_qt_until([] { return false; }, how_long);
}

}  // namespace kivtest
