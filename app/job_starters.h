// The job starters: each wraps one long operation into a work function for a
// job runner's worker and a completion that hands the result to the caller's
// callback on the runner owner's thread. Every starter takes the runner
// first and the callback last, and returns what JobRunner::start returns:
// false when the runner was busy (the work is dropped and the callback is
// never called).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/kiv.h"
#include "core/job_runner.h"

namespace kiv {

// Runs op() on the runner's worker and calls callback(result) on the owner's
// thread. The result travels in one shared cell: written by the work, moved
// out by the completion, which the runner calls only after the work returned.
template <class Result, class Op>
bool start_job(JobRunner& runner, Op op, std::function<void(Result)> callback) {
  auto cell = std::make_shared<Result>();
  return runner.start([cell, op = std::move(op)]() mutable { *cell = op(); },
                      [cell, callback = std::move(callback)]() { callback(std::move(*cell)); });
}

// The core's long operations, run on the main runner. The core must outlive
// the runner; the UI thread leaves it alone while the runner is busy. The
// page jobs take the pages' interface, the passes the Kiv itself.

// run_install for each job in order; the callback receives one outcome per
// job, in job order (an empty list of jobs still runs, giving no outcome).
bool start_installs(JobRunner& runner, ICore& core, std::vector<InstallJob> jobs,
                    std::function<void(std::vector<InstallOutcome>)> callback);
// prepare_install(zip): the zip read, its release list checked and its
// contents unpacked; the callback receives the plan made from it.
bool start_prepare_install(JobRunner& runner, ICore& core, std::string zip, std::function<void(InstallPlan)> callback);
// restore_table(request, confirmed).
bool start_restore(JobRunner& runner, ICore& core, RestoreRequest request, bool confirmed,
                   std::function<void(RestoreOutcome)> callback);
// leave_note(root, account, confirmed).
bool start_note(JobRunner& runner, ICore& core, std::string root, std::string account, bool confirmed,
                std::function<void(NoteOutcome)> callback);
// back_up_now(root, flavor, confirmed).
bool start_backup(JobRunner& runner, ICore& core, std::string root, qv::Flavor flavor, bool confirmed,
                  std::function<void(BackupOutcome)> callback);

// send_reports(poster, now): the report pass with the ticket pass.
bool start_reports(JobRunner& runner, Kiv& core, qv::IReportPoster& poster, double now,
                   std::function<void(ReportsView)> callback);

// update_prices(fetcher, now, force): the price pass over every WoW Forever
// folder.
bool start_prices(JobRunner& runner, Kiv& core, qv::IPriceFetcher& fetcher, double now, bool force,
                  std::function<void(PricesView)> callback);

// Runs a short task of the auction page controller; the callback receives the
// text the task returned.
bool start_auction_task(JobRunner& runner, std::function<std::string()> task,
                        std::function<void(std::string)> callback);

}  // namespace kiv
