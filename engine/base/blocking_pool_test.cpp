#include "engine/base/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/base/io_pool.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 5s;

TEST(BlockingPoolTest, SlowJobsDoNotHoldBackOthers) {
  CBlockingPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [released] { released.wait(); }));

  std::promise<void> ran;
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  release.set_value();
}

// Every lane's threads held by blocked jobs: the other lanes still run
// theirs at once.
TEST(BlockingPoolTest, ABusyLaneHoldsBackNoOtherLane) {
  CBlockingPool pool(CBlockingPool::Uniform(2));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Post(BlockingLane::kLong, [released] { released.wait(); }));
  for (BlockingLane lane : {BlockingLane::kQuick, BlockingLane::kAdmin}) {
    std::promise<void> ran;
    ASSERT_TRUE(pool.Post(lane, [&] { ran.set_value(); }));
    EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  }
  release.set_value();
}

TEST(BlockingPoolTest, AFullQueueRefusesUntilAThreadTakesAJob) {
  CBlockingPool::Sizes sizes = CBlockingPool::Uniform(1, 2);
  sizes[static_cast<unsigned>(BlockingLane::kQuick)].queueLimit = 0;
  CBlockingPool pool(sizes);
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&, released] {
    started.set_value();
    released.wait();
  }));
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  std::atomic<int> runs{0};
  EXPECT_TRUE(pool.Post(BlockingLane::kLong, [&] { ++runs; }));
  EXPECT_TRUE(pool.Post(BlockingLane::kLong, [&] { ++runs; }));
  EXPECT_FALSE(pool.Post(BlockingLane::kLong, [&] { ++runs; }));  // two wait already
  // A lane that admits no waiting job still takes one its idle thread can
  // start... once that thread is waiting for work.
  bool quickTaken = false;
  for (int i = 0; i < 500 && !quickTaken; ++i) {
    quickTaken = pool.Post(BlockingLane::kQuick, [&] { ++runs; });
    if (!quickTaken) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(quickTaken);
  release.set_value();
  pool.Join();
  EXPECT_EQ(runs, 3);
}

TEST(BlockingPoolTest, DefaultLanesScaleWithTheMachine) {
  const CBlockingPool::Sizes sizes = CBlockingPool::DefaultSizes();
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  EXPECT_EQ(sizes[static_cast<unsigned>(BlockingLane::kQuick)].threads, cores);
  EXPECT_EQ(sizes[static_cast<unsigned>(BlockingLane::kLong)].threads, cores);
  for (const auto& lane : sizes) EXPECT_GT(lane.queueLimit, 0u);
}

TEST(BlockingPoolTest, JoinRunsEveryQueuedJobThenRefusesNewOnes) {
  CBlockingPool pool(1);
  std::atomic<int> runs{0};
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&] {
      std::this_thread::sleep_for(1ms);
      ++runs;
    }));
  pool.Join();
  EXPECT_EQ(runs, 50);
  EXPECT_FALSE(pool.Post(BlockingLane::kLong, [&] { ++runs; }));
  pool.Join();  // idempotent
  EXPECT_EQ(runs, 50);
}

TEST(BlockingPoolTest, ThrowingJobLeavesThePoolWorking) {
  CBlockingPool pool(1);
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [] { throw std::runtime_error("boom"); }));
  std::promise<void> ran;
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&] { ran.set_value(); }));
  EXPECT_EQ(ran.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(pool.Post(BlockingLane::kLong, {}));
}

// The intended use: blocking work off an I/O thread, the answer back on a
// strand of the io_context.
TEST(BlockingPoolTest, RunDeliversTheResultOnTheGivenExecutor) {
  CIoPool io(2);
  auto strand = asio::make_strand(io.Context());
  CBlockingPool pool(2);

  std::promise<std::pair<std::string, bool>> delivered;
  ASSERT_TRUE(pool.Run(
      BlockingLane::kQuick, strand, [] { return std::string("verdict"); },
      [&, strand](std::string result) {
        delivered.set_value({result, strand.running_in_this_thread()});
      }));
  auto future = delivered.get_future();
  ASSERT_EQ(future.wait_for(kBound), std::future_status::ready);
  const auto [text, onStrand] = future.get();
  EXPECT_EQ(text, "verdict");
  EXPECT_TRUE(onStrand);

  std::promise<void> voidDone;
  ASSERT_TRUE(pool.Run(BlockingLane::kQuick, strand, [] {}, [&] { voidDone.set_value(); }));
  EXPECT_EQ(voidDone.get_future().wait_for(kBound), std::future_status::ready);
}

TEST(BlockingPoolTest, RunWithThrowingWorkSkipsDone) {
  CIoPool io(1);
  CBlockingPool pool(1);
  std::atomic<bool> doneRan{false};
  ASSERT_TRUE(pool.Run(
      BlockingLane::kQuick, io.Context().get_executor(), []() -> int { throw std::runtime_error("x"); },
      [&](int) { doneRan = true; }));
  pool.Join();
  // Whatever |done| would have been posted has had time to run by now.
  std::promise<void> flushed;
  asio::post(io.Context(), [&] { flushed.set_value(); });
  ASSERT_EQ(flushed.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(doneRan);
}

TEST(BlockingPoolTest, GlobalPoolLifecycle) {
  EXPECT_EQ(GetBlockingPool(), nullptr);
  CreateBlockingPool(CBlockingPool::Uniform(1));
  CBlockingPool* first = GetBlockingPool();
  ASSERT_NE(first, nullptr);
  CreateBlockingPool(CBlockingPool::Uniform(3));
  EXPECT_EQ(GetBlockingPool(), first);
  EXPECT_EQ(first->ThreadCountForTesting(BlockingLane::kQuick), 1u);
  DeleteBlockingPool();
  EXPECT_EQ(GetBlockingPool(), nullptr);
  DeleteBlockingPool();
}

}  // namespace
}  // namespace ZORAD
