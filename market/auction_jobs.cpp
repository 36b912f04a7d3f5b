/*
 * Wraps three blocking desk calls as runner jobs through one helper, which passes the result from
 * the worker to the owner's thread in a heap cell.
 */
#include "market/auction_jobs.h"

#include <utility>

namespace kiv {

namespace {

// One result cell shared by the work (which fills it on the worker) and the
// completion (which moves it out on the owner's thread, after the work).
template <class Result, class Op>
bool run(JobRunner& runner, Op op, std::function<void(Result)> callback) {
  // Result must be default-constructible: the cell exists before the work runs. Both closures hold
  // it, so it lives until the later of them is destroyed.
  auto cell = std::make_shared<Result>();
  return runner.start([cell, op = std::move(op)]() mutable { *cell = op(); },
                      [cell, callback = std::move(callback)]() { callback(std::move(*cell)); });
}

}  // namespace

// The inputs are taken by value and moved into the job, so the caller may change or drop its own
// copy while the worker reads.
bool start_auction_sync(JobRunner& runner, AuctionDesk& desk, AuctionInputs inputs, qv::IPriceFetcher* fetcher,
                        double now, bool force, std::function<void(std::shared_ptr<const AuctionSnapshot>)> callback) {
  return run<std::shared_ptr<const AuctionSnapshot>>(
      runner,
      [&desk, inputs = std::move(inputs), fetcher, now, force]() {
        // Built on the worker, so only a pointer crosses threads, not the snapshot's vectors.
        return std::make_shared<const AuctionSnapshot>(desk.sync(inputs, fetcher, now, force));
      },
      std::move(callback));
}

bool start_auction_history(JobRunner& runner, AuctionDesk& desk, std::string region, std::string house, long long item,
                           qv::IPriceFetcher* fetcher, double now, double newer_than,
                           std::function<void(ItemHistory)> callback) {
  return run<ItemHistory>(
      runner,
      [&desk, region = std::move(region), house = std::move(house), item, fetcher, now, newer_than]() {
        // The closure owns both strings, which keeps the views passed here valid for the whole
        // call.
        return desk.history(region, house, item, fetcher, now, newer_than);
      },
      std::move(callback));
}

bool start_auction_portfolio(JobRunner& runner, AuctionDesk& desk, AuctionInputs inputs,
                             std::function<void(std::shared_ptr<const PortfolioData>)> callback) {
  return run<std::shared_ptr<const PortfolioData>>(
      runner,
      [&desk, inputs = std::move(inputs)]() { return std::make_shared<const PortfolioData>(desk.portfolio(inputs)); },
      std::move(callback));
}

}  // namespace kiv
