// Runs one long job at a time on a worker thread and hands its completion
// back to the thread that owns the runner.
//
// The runner knows nothing of any window toolkit: its owner gives it a post
// function that takes a closure and arranges for it to run later on the
// owner's thread (the desktop shell makes that a queued call on the owning
// object). Each job gets a new thread; there is no pool, no queue and no
// cancellation. A busy runner refuses new work.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace kiv {

class JobRunner {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // post is called on the worker, once per job, with the completion closure.
  explicit JobRunner(Post post);
  // Waits for a running job's work to return, then marks the runner dead so
  // that a completion still in flight does nothing (its done is not called).
  ~JobRunner();

  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;
  JobRunner(JobRunner&&) = delete;
  JobRunner& operator=(JobRunner&&) = delete;

  // Starts work on a new worker thread; done runs later where post delivers,
  // after work has returned. Returns false and drops both functions (done is
  // never called) when a job is running or the thread cannot be started.
  bool start(std::function<void()> work, std::function<void()> done);

  // True from an accepted start until its completion has run. Owners read it
  // before they touch the core or start work. Any thread.
  bool busy() const { return busy_.load(); }

 private:
  static void run_job(JobRunner* self, std::function<void()> work, std::function<void()> done);
  static void complete(JobRunner* self, const std::shared_ptr<std::atomic<bool>>& alive, std::thread::id worker_id,
                       std::function<void()>& done);

  Post post_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::atomic<bool> busy_{false};
  std::thread worker_;
};

}  // namespace kiv
