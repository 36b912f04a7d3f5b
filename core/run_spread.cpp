// run_spread: items shared out to a few threads.
#include "core/run_spread.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace qv {

void run_spread(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& one) {
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each index is claimed by one atomic increment, so no item runs twice.
    for (std::size_t i = next++; i < count; i = next++) one(i);
  };
  std::vector<std::thread> helpers;
  // Counts from 1 because the calling thread works too: 4 threads and 3 items start two helpers.
  for (std::size_t t = 1; t < std::min(threads, count); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& h : helpers) h.join();
}

}  // namespace qv
