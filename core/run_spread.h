// Work spread over a few threads, each taking the next item in turn.
#pragma once

#include <cstddef>
#include <functional>

namespace qv {

// Runs one(i) for every i below count, the items taken in order by up to
// `threads` threads: this one, and others started here (where none can be
// started, this one runs them all). All have run on return.
void run_spread(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& one);

}  // namespace qv
