/*
 * Checks how JobRunner takes a job through its two halves: work runs on a thread of its own, then
 * a completion goes through the given poster and calls done. OwnerLoop stands for the owner's
 * thread, where posted completions wait until the test runs them, so a test can choose what
 * happens between the end of work and done. The runner holds one job at a time, and destroying it
 * waits for the work but drops a completion that has not run yet.
 */
#include "core/job_runner.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "testsupport/owner_loop.h"

namespace {

using kiv::JobRunner;
using kivtest::OwnerLoop;
using namespace std::chrono_literals;

TEST(JobRunner, BusyRunnerRefusesAndDropsTheSecondJob) {
  OwnerLoop loop;
  JobRunner runner(loop.poster());
  // The gate keeps the first job inside its work, so the runner is certain to be busy when the
  // second start is tried.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> first_work{0}, second_work{0};
  int first_done = 0, second_done = 0;

  ASSERT_TRUE(runner.start(
      [&, open] {
        open.wait();
        ++first_work;
      },
      [&] { ++first_done; }));
  EXPECT_TRUE(runner.busy());
  // Both refused functions hold a copy of the token. Once the local one is reset, watch expires
  // only if neither function was kept.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  EXPECT_FALSE(runner.start([&, token] { ++second_work; }, [&, token] { ++second_done; }));
  token.reset();
  EXPECT_TRUE(watch.expired()) << "a refused job's functions must be destroyed at once";

  gate.set_value();
  ASSERT_TRUE(loop.run_until([&] { return first_done == 1; }));
  EXPECT_FALSE(runner.busy());
  EXPECT_EQ(first_work.load(), 1);
  EXPECT_EQ(second_work.load(), 0);
  EXPECT_EQ(second_done, 0);
}

TEST(JobRunner, DoneRunsOnTheOwnerThreadAfterWorkAndMayStartTheNextJob) {
  OwnerLoop loop;
  JobRunner runner(loop.poster());
  const auto owner = std::this_thread::get_id();
  // These plain ids are written by the worker and read by the owner only after the job's
  // completion has come through the loop.
  std::thread::id work_thread, done_thread;
  std::atomic<bool> work_ran{false};
  bool restarted = false;
  int second_done = 0;
  std::thread::id second_work_thread;

  ASSERT_TRUE(runner.start(
      [&] {
        work_thread = std::this_thread::get_id();
        work_ran = true;
      },
      [&] {
        done_thread = std::this_thread::get_id();
        EXPECT_TRUE(work_ran.load());
        EXPECT_FALSE(runner.busy()) << "busy is cleared before done runs";
        restarted = runner.start([&] { second_work_thread = std::this_thread::get_id(); }, [&] { ++second_done; });
      }));
  ASSERT_TRUE(loop.run_until([&] { return second_done == 1; }));
  EXPECT_TRUE(restarted);
  EXPECT_NE(work_thread, owner);
  EXPECT_NE(second_work_thread, owner);
  EXPECT_EQ(done_thread, owner);
  EXPECT_FALSE(runner.busy());
}

TEST(JobRunner, JobsOneAfterAnotherEachRunAwayFromTheOwner) {
  OwnerLoop loop;
  JobRunner runner(loop.poster());
  const auto owner = std::this_thread::get_id();
  for (int i = 0; i < 5; ++i) {
    std::thread::id where;
    bool done = false;
    ASSERT_TRUE(runner.start([&] { where = std::this_thread::get_id(); }, [&] { done = true; }));
    // The job refers to where and done, which live for one round only, so the round must not end
    // before its completion has run.
    ASSERT_TRUE(loop.run_until([&] { return done; }));
    EXPECT_NE(where, owner);
  }
}

TEST(JobRunner, DestroyingDuringAJobWaitsForTheWorkAndNeverCallsDone) {
  OwnerLoop loop;
  auto runner = std::make_unique<JobRunner>(loop.poster());
  std::atomic<bool> started{false}, finished{false};
  int done_calls = 0;
  ASSERT_TRUE(runner->start(
      [&] {
        started = true;
        std::this_thread::sleep_for(150ms);
        finished = true;
      },
      [&] { ++done_calls; }));
  while (!started.load()) std::this_thread::yield();
  // The work has already reported that it started, so reset meets a running job, and finished can
  // be true afterwards only if the destructor waited.
  runner.reset();
  EXPECT_TRUE(finished.load()) << "the destructor must wait for the running work";
  EXPECT_EQ(loop.pending(), 1u) << "the completion was posted before the runner ended";
  // The completion left in the queue runs after its runner is gone; it must neither touch the
  // runner nor call done.
  loop.drain();
  EXPECT_EQ(done_calls, 0);
}

TEST(JobRunner, CompletionPostedButNotRunBeforeDestructionIsDropped) {
  OwnerLoop loop;
  auto runner = std::make_unique<JobRunner>(loop.poster());
  int done_calls = 0;
  ASSERT_TRUE(runner->start([] {}, [&] { ++done_calls; }));
  while (loop.pending() == 0) std::this_thread::sleep_for(1ms);
  // Here the work is over and its completion already queued, so destruction has no running work to
  // wait for and only the dropping of done is checked.
  runner.reset();
  loop.drain();
  EXPECT_EQ(done_calls, 0);
}

TEST(JobRunner, PostThatRunsAtOnceOnTheWorkerStillCompletes) {
  // The completion runs on the worker itself; the worker thread is then
  // joined by the next start or by the destructor.
  std::atomic<int> done_calls{0};
  std::atomic<bool> done_on_worker{false};
  const auto owner = std::this_thread::get_id();
  {
    // This poster calls the completion directly instead of queuing it, so done runs on the worker
    // thread.
    JobRunner runner([](std::function<void()> fn) { fn(); });
    for (int round = 1; round <= 3; ++round) {
      ASSERT_TRUE(runner.start([] {},
                               [&] {
                                 done_on_worker = std::this_thread::get_id() != owner;
                                 ++done_calls;
                               }));
      // The wait is bounded at 10000 sleeps of 1 ms, about ten seconds or more, so a lost
      // completion fails the check below instead of hanging.
      for (int i = 0; i < 10000 && done_calls.load() < round; ++i) std::this_thread::sleep_for(1ms);
      ASSERT_EQ(done_calls.load(), round);
      EXPECT_TRUE(done_on_worker.load());
      for (int i = 0; i < 10000 && runner.busy(); ++i) std::this_thread::sleep_for(1ms);
      EXPECT_FALSE(runner.busy());
    }
  }
  EXPECT_EQ(done_calls.load(), 3);
}

// A thread that cannot be started must leave the runner idle and usable, drop
// the work and report the refusal. The child process lowers its thread limit
// to zero (as an ordinary user, since root ignores the limit), so every new
// thread fails.
TEST(JobRunner, FailedThreadStartClearsBusyAndDropsTheWork) {
  // The lowered limit and the changed user stay in the child, so the other tests keep their
  // threads.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group must be changed first, since the process may no longer change it after giving up
    // root. Exit code 77 means skipped and cannot be mistaken for a failure: the bits below add up
    // to 63 at most.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    rlimit lim{};
    if (getrlimit(RLIMIT_NPROC, &lim) != 0) _exit(77);
    rlimit none = lim;
    // Only the soft limit drops to zero. The hard limit stays, which lets an ordinary user raise
    // the soft one again further down.
    none.rlim_cur = 0;
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(77);

    OwnerLoop loop;
    int code = 0;
    {
      JobRunner runner(loop.poster());
      std::atomic<int> work_calls{0};
      int done_calls = 0;
      auto token = std::make_shared<int>(0);
      std::weak_ptr<int> watch = token;
      bool ok = runner.start([&, token] { ++work_calls; }, [&, token] { ++done_calls; });
      token.reset();
      if (ok) code |= 1;
      if (runner.busy()) code |= 2;
      if (!watch.expired()) code |= 4;

      // With threads allowed again the same runner takes work as usual.
      if (setrlimit(RLIMIT_NPROC, &lim) != 0) _exit(77);
      bool again = runner.start([&] { ++work_calls; }, [&] { ++done_calls; });
      if (!again) code |= 8;
      if (again && !loop.run_until([&] { return done_calls == 1; })) code |= 16;
      // Exactly one call is right: the refused job's work must never run, and the second job's
      // must run once.
      if (work_calls.load() != 1) code |= 32;
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended abnormally (status " << status << ")";
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot lower the thread limit here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failure bits: " << WEXITSTATUS(status);
}

}  // namespace
