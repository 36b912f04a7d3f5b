/*
 * Both functions repeat by calling themselves from a timer callback, which carries the remaining
 * time or tries and the moved callables in its captures, so no state is kept elsewhere.
 */
#include "ui/timed_pass.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <utility>

namespace kivui {

void single_shot_at_least(QObject* owner, int ms, std::function<void()> fn) {
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(ms, owner, [owner, ms, clock, fn = std::move(fn)]() mutable {
    // With ms at 1000 and a wake at 990, the 10 left become a new wait.
    const qint64 remaining = ms - clock.elapsed();
    if (remaining < 1) {
      fn();
      return;
    }
    single_shot_at_least(owner, static_cast<int>(remaining), std::move(fn));
  });
}

void hourly_pass(QObject* owner, int tries, int interval_ms, std::function<bool()> busy, std::function<void()> run) {
  if (!busy()) {
    run();
    return;
  }
  if (tries < 1) return;
  single_shot_at_least(owner, interval_ms,
                       [owner, tries, interval_ms, busy = std::move(busy), run = std::move(run)]() mutable {
                         hourly_pass(owner, tries - 1, interval_ms, std::move(busy), std::move(run));
                       });
}

}  // namespace kivui
