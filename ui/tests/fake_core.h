// The fake core (app/tests/fake_core.h) with a real runner and the host a
// window page is built with. A page built over it with host() never touches
// a file.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/fake_core.h"
#include "core/job_runner.h"
#include "shell_test_app.h"
#include "ui/page_host.h"

namespace pagetest {

// The fake core, a real runner whose completions are queued on a Qt object,
// and the host a page is built with; counts the page's refreshes.
struct FakeWorld {
  FakeCore core;
  QObject owner;
  std::unique_ptr<kiv::JobRunner> jobs;
  int refreshes = 0;
  std::function<void()> on_refresh;

  FakeWorld() {
    shelltest::app();
    QObject* target = &owner;
    jobs = std::make_unique<kiv::JobRunner>([target](std::function<void()> fn) {
      QMetaObject::invokeMethod(
          target, [fn = std::move(fn)]() { fn(); }, Qt::QueuedConnection);
    });
  }
  ~FakeWorld() { jobs.reset(); }

  kivui::PageHost host() {
    kivui::PageHost h{core, *jobs};
    h.set_busy = [](bool, const QString&) {};
    h.refresh_all = [this] {
      ++refreshes;
      if (on_refresh) on_refresh();
    };
    return h;
  }
};

}  // namespace pagetest
