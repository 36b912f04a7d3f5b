#include "core/job_runner.h"

#include <utility>

namespace kiv {

JobRunner::JobRunner(Post post_fn) : post_(std::move(post_fn)), alive_(std::make_shared<std::atomic<bool>>(true)) {}

JobRunner::~JobRunner() {
  if (worker_.joinable()) {
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();  // destroyed from its own completion on the worker
    else
      worker_.join();
  }
  alive_->store(false);
}

bool JobRunner::start(std::function<void()> work, std::function<void()> done) {
  if (busy_.exchange(true)) return false;
  if (worker_.joinable()) {
    // The last job's completion ran on its worker, which still has to end.
    // When that completion is the one starting the next job, the worker is
    // this very thread: it ends right after, so let it go instead.
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
  try {
    worker_ = std::thread(&JobRunner::run_job, this, std::move(work), std::move(done));
  } catch (...) {
    // No thread could be made: the work is dropped with the lambda's
    // arguments, and the runner stays usable.
    busy_.store(false);
    return false;
  }
  return true;
}

void JobRunner::run_job(JobRunner* self, std::function<void()> work, std::function<void()> done) {
  work();
  work = nullptr;
  std::shared_ptr<std::atomic<bool>> alive = self->alive_;
  const std::thread::id me = std::this_thread::get_id();
  self->post_([self, alive, me, done = std::move(done)]() mutable { complete(self, alive, me, done); });
}

void JobRunner::complete(JobRunner* self, const std::shared_ptr<std::atomic<bool>>& alive, std::thread::id worker_id,
                         std::function<void()>& done) {
  if (!alive->load()) return;
  // On the owner's thread the worker has posted and is ending: wait for it.
  // A completion that runs on the worker itself leaves the handle alone (the
  // owner may still be storing it); the next start or the destructor joins.
  if (std::this_thread::get_id() != worker_id && self->worker_.joinable()) self->worker_.join();
  self->busy_.store(false);
  done();
}

}  // namespace kiv
