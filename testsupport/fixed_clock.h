// A clock whose stamp text is fixed by the test (and may be changed between
// steps with set; not while other threads read it).
#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "core/platform.h"

namespace kivtest {

class FixedClock final : public qv::IClock {
 public:
  explicit FixedClock(std::string stamp = "2024-03-05_14-07-09") : stamp_(std::move(stamp)) {}

  std::string now() const override {
    calls_.fetch_add(1);
    return stamp_;
  }
  void set(std::string stamp) { stamp_ = std::move(stamp); }
  int calls() const { return calls_.load(); }

 private:
  std::string stamp_;
  mutable std::atomic<int> calls_{0};
};

}  // namespace kivtest
