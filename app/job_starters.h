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

#include "app/job_runner.h"

namespace kiv {

// Runs op() on the runner's worker and calls callback(result) on the owner's
// thread. The result travels in one shared cell: written by the work, moved
// out by the completion, which the runner calls only after the work returned.
template <class Result, class Op>
bool start_job(JobRunner& runner, Op op, std::function<void(Result)> callback) {
  auto cell = std::make_shared<Result>();
  return runner.start(
      [cell, op = std::move(op)]() mutable { *cell = op(); },
      [cell, callback = std::move(callback)]() { callback(std::move(*cell)); });
}

// Runs a short task of the auction page controller; the callback receives the
// text the task returned.
bool start_auction_task(JobRunner& runner, std::function<std::string()> task,
                        std::function<void(std::string)> callback);

}  // namespace kiv
