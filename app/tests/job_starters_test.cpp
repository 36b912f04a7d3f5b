/*
 * Checks that work given to a JobRunner runs off the owner's thread, while its result goes to the
 * callback on that thread. Completions arrive through the loop's poster, so a test sees them once
 * it pumps the loop with run_until or drain. One job runs at a time, and a runner destroyed early
 * delivers nothing.
 */
#include "app/job_starters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "testsupport/owner_loop.h"

namespace {

using kivtest::OwnerLoop;

TEST(JobStarters, AuctionTaskHandsItsTextToTheCallbackOnTheOwnerThread) {
  OwnerLoop loop;
  kiv::JobRunner runner(loop.poster());
  const auto owner = std::this_thread::get_id();
  std::thread::id task_thread;
  std::string got;
  bool called = false;
  ASSERT_TRUE(kiv::start_auction_task(
      runner,
      [&] {
        task_thread = std::this_thread::get_id();
        return std::string("synced 12 houses");
      },
      [&](std::string text) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        got = std::move(text);
        called = true;
      }));
  ASSERT_TRUE(loop.run_until([&] { return called; }));
  EXPECT_EQ(got, "synced 12 houses");
  EXPECT_NE(task_thread, owner);
}

TEST(JobStarters, BusyRunnerRefusesAndTheRunningJobStillCompletes) {
  OwnerLoop loop;
  kiv::JobRunner runner(loop.poster());
  std::promise<void> gate;
  // A shared_future can be copied, so the job's lambda holds its own and stays copyable.
  std::shared_future<void> open = gate.get_future().share();
  std::vector<int> first;
  bool first_called = false;
  ASSERT_TRUE(kiv::start_job<std::vector<int>>(
      runner,
      [open] {
        open.wait();
        return std::vector<int>{1, 2, 3};
      },
      [&](std::vector<int> v) {
        first = std::move(v);
        first_called = true;
      }));

  // Atomic because a wrongly accepted task would set it from another thread.
  std::atomic<bool> second_ran{false};
  bool second_called = false;
  // The first job can't finish before the gate opens, so the runner is surely busy here.
  EXPECT_FALSE(kiv::start_auction_task(
      runner,
      [&] {
        second_ran = true;
        return std::string("x");
      },
      [&](std::string) { second_called = true; }));

  gate.set_value();
  ASSERT_TRUE(loop.run_until([&] { return first_called; }));
  EXPECT_EQ(first, (std::vector<int>{1, 2, 3}));
  loop.drain();
  EXPECT_FALSE(second_ran.load());
  EXPECT_FALSE(second_called);
}

TEST(JobStarters, ResultIsDroppedWhenTheRunnerEndsFirst) {
  OwnerLoop loop;
  auto runner = std::make_unique<kiv::JobRunner>(loop.poster());
  bool called = false;
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  ASSERT_TRUE(kiv::start_job<std::shared_ptr<int>>(
      *runner, [token] { return token; }, [&](std::shared_ptr<int>) { called = true; }));
  // The test's own reference has to go, or watch could never expire.
  token.reset();
  // The loop hasn't been pumped yet, so the completion can't have been called before the runner
  // ends.
  runner.reset();
  loop.drain();
  EXPECT_FALSE(called);
  EXPECT_TRUE(watch.expired()) << "the result cell ends with the dropped completion";
}

}  // namespace
