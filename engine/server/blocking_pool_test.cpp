/*
 * Exercises the pool: jobs running at the same time on separate threads, Join draining the queue
 * and then refusing new jobs, jobs that throw, Run delivering results onto a strand and skipping
 * done after a throw, and the create-once global pool. Every wait is bounded by kBound, so a
 * broken pool fails the test instead of hanging it.
 */
#include "engine/server/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/server/io_pool.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 5s;

TEST(BlockingPoolTest, SlowJobsDoNotHoldBackOthers) {
  CBlockingPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // This job occupies one of the two threads until it is released, so the next job must run on the
  // other thread.
  ASSERT_TRUE(pool.Post([released] { released.wait(); }));

  std::promise<void> ran;
  ASSERT_TRUE(pool.Post([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  // Released only at the end so that the pool's destructor, which joins, can finish.
  release.set_value();
}

TEST(BlockingPoolTest, JoinRunsEveryQueuedJobThenRefusesNewOnes) {
  CBlockingPool pool(1);
  std::atomic<int> runs{0};
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(pool.Post([&] {
      // The sleep makes it likely that jobs are still queued when Join starts, so Join has work to
      // drain.
      std::this_thread::sleep_for(1ms);
      ++runs;
    }));
  pool.Join();
  EXPECT_EQ(runs, 50);
  EXPECT_FALSE(pool.Post([&] { ++runs; }));
  pool.Join();  // idempotent
  EXPECT_EQ(runs, 50);
}

TEST(BlockingPoolTest, ThrowingJobLeavesThePoolWorking) {
  CBlockingPool pool(1);
  ASSERT_TRUE(pool.Post([] { throw std::runtime_error("boom"); }));
  std::promise<void> ran;
  ASSERT_TRUE(pool.Post([&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  // An empty std::function is refused rather than queued.
  EXPECT_FALSE(pool.Post({}));
}

// The intended use: blocking work off an I/O thread, the answer back on a
// strand of the io_context.
TEST(BlockingPoolTest, RunDeliversTheResultOnTheGivenExecutor) {
  CIoPool io(2);
  auto strand = asio::make_strand(io.Context());
  CBlockingPool pool(2);

  std::promise<std::pair<std::string, bool>> delivered;
  ASSERT_TRUE(pool.Run(
      strand, [] { return std::string("verdict"); },
      [&, strand](std::string result) {
        // running_in_this_thread is read inside done, which proves done was posted to the strand
        // rather than run on a pool thread.
        delivered.set_value({result, strand.running_in_this_thread()});
      }));
  auto future = delivered.get_future();
  ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
  const auto [text, onStrand] = future.get();
  EXPECT_EQ(text, "verdict");
  EXPECT_TRUE(onStrand);

  std::promise<void> voidDone;
  // With void work, done is called with no argument.
  ASSERT_TRUE(pool.Run(strand, [] {}, [&] { voidDone.set_value(); }));
  EXPECT_EQ(voidDone.get_future().wait_for(kBound), std::future_status::ready);
}

TEST(BlockingPoolTest, RunWithThrowingWorkSkipsDone) {
  CIoPool io(1);
  CBlockingPool pool(1);
  std::atomic<bool> doneRan{false};
  ASSERT_TRUE(pool.Run(
      io.Context().get_executor(), []() -> int { throw std::runtime_error("x"); },
      [&](int) { doneRan = true; }));
  // Join returns only after the throwing job has run, so any done would already have been posted.
  pool.Join();
  // Whatever |done| would have been posted has had time to run by now.
  std::promise<void> flushed;
  asio::post(io.Context(), [&] { flushed.set_value(); });
  ASSERT_EQ(flushed.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(doneRan);
}

TEST(BlockingPoolTest, GlobalPoolLifecycle) {
  EXPECT_EQ(GetBlockingPool(), nullptr);
  CreateBlockingPool(1);
  CBlockingPool* first = GetBlockingPool();
  ASSERT_NE(first, nullptr);
  // This call is ignored: the first pool stays, still with one thread.
  CreateBlockingPool(3);
  EXPECT_EQ(GetBlockingPool(), first);
  EXPECT_EQ(first->ThreadCount(), 1u);
  DeleteBlockingPool();
  EXPECT_EQ(GetBlockingPool(), nullptr);
  // Deleting again deletes nullptr, which does nothing.
  DeleteBlockingPool();
}

}  // namespace
}  // namespace ZORAD
