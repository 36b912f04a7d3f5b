// The window's way into the core's timed work: the report pass, the price
// pass and the archive check.
//
// The core does not offer these three yet, so each reports that it did not
// start: the passes then restore their button and label and call their
// continuation, exactly as when the main runner was busy, and the archive
// check leaves the Sessions and deaths page as it is. Each body becomes a
// single call into the core once the core has it.
#include "ui/main_window.h"

namespace kivui {

bool MainWindow::start_reports_job(double /*now*/, std::function<void(PassOutcome)> /*done*/) {
  // Becomes kiv::start_reports(jobs, core, poster, now, ...), with
  // journal_grew = items sent > 0 or items marked > 0.
  return false;
}

bool MainWindow::start_prices_job(double /*now*/, bool /*force*/,
                                  std::function<void(PassOutcome)> /*done*/) {
  // Becomes kiv::start_prices(jobs, core, fetcher, now, force, ...), with
  // journal_grew = house price tables received > 0.
  return false;
}

std::optional<ArchiveOutcome> MainWindow::archive_check() {
  // Becomes core.check_archive(), giving its words and changed count.
  return std::nullopt;
}

}  // namespace kivui
