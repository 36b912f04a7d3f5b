// A small event loop standing in for the owner's thread of a job runner: post
// queues a closure from any thread, run_until runs queued closures on the
// calling thread until a condition holds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kivtest {

class OwnerLoop {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

  // The post function to hand to a runner.
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> fn) { post(std::move(fn)); };
  }

  // Runs closures until pred() is true; false when the time ran out first.
  bool run_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_until(lock, end, [&] { return !q_.empty(); })) return pred();
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
    return true;
  }

  // Runs whatever is queued now, without waiting.
  void drain() {
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard<std::mutex> lock(m_);
        if (q_.empty()) return;
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
  }

  size_t pending() {
    std::lock_guard<std::mutex> lock(m_);
    return q_.size();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

}  // namespace kivtest
