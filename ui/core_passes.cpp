// The window's way into the core's timed work: the report pass, the price
// pass and the archive check.
//
// The core does not offer the report and price passes yet, so their starts
// report that nothing started: the passes then restore their button and
// label and call their continuation, exactly as when the main runner was
// busy. Each body becomes a single call into the core once the core has it.
#include "app/archive_ops.h"
#include "app/job_starters.h"
#include "ui/main_window.h"

#include <utility>

namespace kivui {

bool MainWindow::start_reports_job(double /*now*/, std::function<void(PassOutcome)> /*done*/) {
  // Becomes kiv::start_reports(jobs, core, poster, now, ...), with
  // journal_grew = items sent > 0 or items marked > 0.
  return false;
}

bool MainWindow::start_prices_job(double now, bool force, std::function<void(PassOutcome)> done) {
  return kiv::start_prices(jobs, core, fetcher, now, force, [done = std::move(done)](kiv::PricesView view) {
    done(PassOutcome{std::move(view.words), view.houses_downloaded > 0});
  });
}

ArchiveOutcome MainWindow::archive_check() {
  kiv::ArchiveCheck check = core.check_archive();
  return ArchiveOutcome{std::move(check.words), check.files_changed};
}

}  // namespace kivui
