// The window's way into the core's timed work: the report pass, the price
// pass and the archive check.
#include "app/archive_ops.h"
#include "app/job_starters.h"
#include "ui/main_window.h"

#include <utility>

namespace kivui {

bool MainWindow::start_reports_job(double now, std::function<void(PassOutcome)> done) {
  return kiv::start_reports(jobs_, core_, poster_, now, [done = std::move(done)](kiv::ReportsView view) {
    // Marked reports count as growth too, so a pass with taken_now 0 and marked_now 2 sets grew.
    const bool grew = view.taken_now > 0 || view.marked_now > 0;
    // A pass that did not run never counts as having nothing to do, even with its counts at zero.
    const bool nothing = view.ran && view.waiting == 0 && view.problems_waiting == 0 && view.taken_now == 0;
    done(PassOutcome{std::move(view.words), grew, nothing});
  });
}

bool MainWindow::start_prices_job(double now, bool force, std::function<void(PassOutcome)> done) {
  return kiv::start_prices(jobs_, core_, fetcher_, now, force, [done = std::move(done)](kiv::PricesView view) {
    // The third value, set by the report pass, is left at its default here.
    done(PassOutcome{std::move(view.words), view.houses_downloaded > 0});
  });
}

// Works in the calling thread without jobs_ or a callback, so the caller waits until the check is
// over.
ArchiveOutcome MainWindow::archive_check() {
  kiv::ArchiveCheck check = core_.check_archive();
  return ArchiveOutcome{std::move(check.words), check.files_changed};
}

}  // namespace kivui
