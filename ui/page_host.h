// What the general pages of the main window (Your game, Saved data, Install
// or update, Backups, Restore from a backup, Sessions and deaths, Getting
// started) need of the window: the core through the pages' interface
// kiv::ICore (app/core_interface.h), the main runner, the window as the
// parent of their dialogs, the busy mark and the refresh of every page. The
// window makes one with MainWindow::page_host(); page tests with
// pagetest::PageWorld::host() (ui/tests/page_fixture.h), or over a core of
// their own (ui/tests/fake_core.h).
//
// The pages read the core only on the UI thread and only while the main
// runner is idle; they change the game's folders only through the core's job
// starters on that runner, after asking with ask_yes_no.
#pragma once

#include <QString>

#include <functional>

#include "app/core_interface.h"
#include "app/kiv.h"
#include "core/job_runner.h"
#include "theme/page_helpers.h"

class QWidget;

namespace kivui {

struct PageHost {
  PageHost(kiv::ICore& core_, kiv::JobRunner& jobs_) : core(core_), jobs(jobs_) {}

  kiv::ICore& core;
  kiv::JobRunner& jobs;
  // Parent of the pages' dialogs; the page's own window when null.
  QWidget* window = nullptr;
  // Marks the window busy for a page job (navigation and pages disabled,
  // the text in the status bar), or the reverse.
  std::function<void(bool busy, const QString& text)> set_busy;
  // Every page shows itself again from the core's state.
  std::function<void()> refresh_all;

  bool busy() const { return jobs.busy(); }

  JobWindow job_window() const {
    JobWindow w;
    w.window = window;
    kiv::JobRunner* runner = &jobs;
    w.runner_busy = [runner] { return runner->busy(); };
    w.set_busy = set_busy;
    w.refresh_all = refresh_all;
    return w;
  }
  void mark_busy(bool busy, const QString& text) const {
    if (set_busy) set_busy(busy, text);
  }
  void refresh() const {
    if (refresh_all) refresh_all();
  }
};

// Keeps open_dialogs raised for the life of one of the window's own dialogs,
// however it ends.
class OpenDialog {
 public:
  OpenDialog() { ++open_dialogs; }
  ~OpenDialog() { --open_dialogs; }
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;
};

}  // namespace kivui
