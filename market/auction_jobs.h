// The auction desk's long operations as jobs of the auction page
// controller's runner: each runs on the runner's worker and hands its result
// to the callback on the runner owner's thread. Each returns false, dropping
// the work and never calling the callback, when the runner is busy. The desk
// and the fetcher must outlive the runner.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/job_runner.h"
#include "market/auction_desk.h"

namespace kiv {

// desk.sync(inputs, fetcher, now, force); the callback gets the snapshot as a
// shared constant record that outlives the desk.
bool start_auction_sync(JobRunner& runner, AuctionDesk& desk, AuctionInputs inputs, qv::IPriceFetcher* fetcher,
                        double now, bool force, std::function<void(std::shared_ptr<const AuctionSnapshot>)> callback);
// desk.history(region, house, item, fetcher, now, newer_than).
bool start_auction_history(JobRunner& runner, AuctionDesk& desk, std::string region, std::string house, long long item,
                           qv::IPriceFetcher* fetcher, double now, double newer_than,
                           std::function<void(ItemHistory)> callback);
// desk.portfolio(inputs), as a shared constant record.
bool start_auction_portfolio(JobRunner& runner, AuctionDesk& desk, AuctionInputs inputs,
                             std::function<void(std::shared_ptr<const PortfolioData>)> callback);

}  // namespace kiv
