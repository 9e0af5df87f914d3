#include "engine/base/blocking_pool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/base/io_pool.h"

namespace ZORAD {
namespace {

using namespace std::chrono_literals;
constexpr auto kBound = 5s;

template <class Condition>
bool Eventually(Condition condition) {
  for (auto deadline = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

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
  EXPECT_TRUE(Eventually([&] { return runs == 3; }));
}

TEST(BlockingPoolTest, DefaultLanesScaleWithTheMachine) {
  const CBlockingPool::Sizes sizes = CBlockingPool::DefaultSizes();
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  const CBlockingPool::LaneSize& quick = sizes[static_cast<unsigned>(BlockingLane::kQuick)];
  const CBlockingPool::LaneSize& slow = sizes[static_cast<unsigned>(BlockingLane::kLong)];
  EXPECT_EQ(quick.threads, cores);
  EXPECT_EQ(slow.threads, cores - 1);
  // One address always leaves a thread of each client lane to the others.
  EXPECT_EQ(quick.addressShare, quick.threads - 1);
  EXPECT_EQ(slow.addressShare, std::max(1u, slow.threads - 1));
  // Quick work first inside the engine; long work at the engine's own
  // priority, level with the rest of the machine.
  EXPECT_LT(quick.niceness, 0);
  EXPECT_EQ(slow.niceness, 0);
  for (const auto& lane : sizes) EXPECT_GT(lane.queueLimit, 0u);
}

// At the engine's end nothing queued is waited for, and running work is
// asked to stop at its next piece.
TEST(BlockingPoolTest, JoinDropsQueuedJobsStopsRunningOnesThenRefusesNewOnes) {
  CBlockingPool pool(1);
  std::promise<void> started;
  std::atomic<bool> stopSeen{false};
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&] {
    const CJobStop stop = pool.StopFor({});
    started.set_value();
    while (!stop.Requested()) std::this_thread::sleep_for(1ms);
    stopSeen = true;
  }));
  ASSERT_EQ(started.get_future().wait_for(kBound), std::future_status::ready);
  std::atomic<int> runs{0};
  auto held = std::make_shared<int>(0);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&runs, held] { ++runs; }));
  pool.Join();
  EXPECT_TRUE(stopSeen);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(held.use_count(), 1);  // the dropped jobs are gone, not kept
  EXPECT_FALSE(pool.Post(BlockingLane::kLong, [&] { ++runs; }));
  pool.Join();  // idempotent
  EXPECT_EQ(runs, 0);
}

// A client that has gone leaves nothing to run behind it.
TEST(BlockingPoolTest, AQueuedJobWhoseOwnerHasGoneNeverRuns) {
  CBlockingPool pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [released] { released.wait(); }));
  std::stop_source connection;
  const JobOwner owner{htonl(0x7F000002), connection.get_token()};
  std::atomic<bool> ran{false};
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&] { ran = true; }, owner));
  connection.request_stop();
  EXPECT_FALSE(pool.Post(BlockingLane::kLong, [&] { ran = true; }, owner));
  EXPECT_TRUE(pool.StopFor(owner).Requested());
  std::promise<void> after;
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, [&] { after.set_value(); }));
  release.set_value();
  ASSERT_EQ(after.get_future().wait_for(kBound), std::future_status::ready);
  EXPECT_FALSE(ran);
}

// Records the order in which jobs start; a job may wait for a release.
class StartOrder {
 public:
  std::function<void()> Job(std::string name, bool hold = false) {
    return [this, name, hold, released = released_] {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(name);
      }
      if (hold) released.wait();
    };
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }
  void Release() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::mutex mutex_;
  std::vector<std::string> order_;
};

const JobOwner kFlood{htonl(0x7F000002), {}};
const JobOwner kOther{htonl(0x7F000003), {}};

// One address flooding a lane holds at most its share of the threads and a
// quarter of the queue: another address is served at once.
TEST(BlockingPoolTest, OneAddressHoldsAtMostItsShareOfALane) {
  CBlockingPool::Sizes sizes = CBlockingPool::Uniform(3, 8);
  sizes[static_cast<unsigned>(BlockingLane::kLong)].addressShare = 2;
  StartOrder jobs;
  CBlockingPool pool(sizes);
  for (const char* name : {"f1", "f2"}) ASSERT_TRUE(pool.Post(BlockingLane::kLong, jobs.Job(name, true), kFlood));
  ASSERT_TRUE(Eventually([&] { return jobs.Order().size() == 2; }));
  for (const char* name : {"f3", "f4"}) ASSERT_TRUE(pool.Post(BlockingLane::kLong, jobs.Job(name, true), kFlood));
  EXPECT_FALSE(pool.Post(BlockingLane::kLong, jobs.Job("f5"), kFlood));  // a quarter of 8 waits already
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, jobs.Job("o1"), kOther));
  ASSERT_TRUE(Eventually([&] { return jobs.Order().size() == 3; }));
  EXPECT_EQ(jobs.Order()[2], "o1");
  std::this_thread::sleep_for(50ms);  // the third thread is free again, yet the flood's share is full
  EXPECT_EQ(jobs.Order().size(), 3u);
  jobs.Release();
  EXPECT_TRUE(Eventually([&] { return jobs.Order().size() == 5; }));
}

// Addresses that wait take turns, whatever one of them has queued: of two
// waiting alike, the one that started a job the longer ago goes first.
TEST(BlockingPoolTest, AddressesTakeTurns) {
  StartOrder jobs;
  CBlockingPool pool(1);
  ASSERT_TRUE(pool.Post(BlockingLane::kLong, jobs.Job("engine", true)));
  for (const char* name : {"f1", "f2", "f3"}) ASSERT_TRUE(pool.Post(BlockingLane::kLong, jobs.Job(name), kFlood));
  for (const char* name : {"o1", "o2"}) ASSERT_TRUE(pool.Post(BlockingLane::kLong, jobs.Job(name), kOther));
  jobs.Release();
  ASSERT_TRUE(Eventually([&] { return jobs.Order().size() == 6; }));
  EXPECT_EQ(jobs.Order(), (std::vector<std::string>{"engine", "f1", "o1", "f2", "o2", "f3"}));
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
  std::atomic<bool> workRan{false};
  ASSERT_TRUE(pool.Run(
      BlockingLane::kQuick, io.Context().get_executor(),
      [&]() -> int {
        workRan = true;
        throw std::runtime_error("x");
      },
      [&](int) { doneRan = true; }));
  ASSERT_TRUE(Eventually([&] { return workRan.load(); }));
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
