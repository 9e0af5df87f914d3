/*
 * Tests CTimerQueue on an io_context run by two threads. Promises and futures tell the test when
 * callbacks start and finish, and each wait is bounded by kBound. A missing run is shown by adding
 * a later one-shot and waiting for it. RunningCallback holds a callback in the middle of its run,
 * so that removal and destruction can be tested while it executes.
 */
#include "engine/base/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ZORAD {
namespace {

using namespace std::chrono_literals;

// Every wait in these tests is bounded so a broken queue fails instead of
// hanging the suite.
constexpr auto kBound = 5s;

bool Ready(const std::future<void>& f) { return f.wait_for(kBound) == std::future_status::ready; }

// A queue on an io_context run by two threads, as the engine runs it.
class TimerQueueTest : public ::testing::Test {
 protected:
  // The work guard keeps io_.run from returning while no timer is pending.
  TimerQueueTest() : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    queue_ = std::make_unique<CTimerQueue>(io_);
  }
  // The queue goes first, so its destructor waits for callbacks while the threads can still run
  // them; dropping the work guard then lets run return so the joins end.
  ~TimerQueueTest() override {
    queue_.reset();
    work_.reset();
    for (auto& t : threads_) t.join();
  }

  // Returns once a one-shot timer added now with |due| has fired: every
  // timer due earlier has had its turn by then.
  void LetTimersDueBeforeRun(std::chrono::milliseconds due) {
    auto fired = std::make_shared<std::promise<void>>();
    std::future<void> done = fired->get_future();
    // The callback holds the promise by shared_ptr, so the promise outlives this call even if the
    // assertion fails and returns early.
    queue_->AddOneShot(static_cast<uint32_t>(due.count()), [fired] { fired->set_value(); });
    ASSERT_TRUE(Ready(done));
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::unique_ptr<CTimerQueue> queue_;
};

TEST_F(TimerQueueTest, OneShotRunsOnceAndIsThenGone) {
  std::atomic<int> runs{0};
  const TimerHandle timer = queue_->AddOneShot(1, [&] { ++runs; });
  ASSERT_NE(timer, kNoTimer);
  LetTimersDueBeforeRun(40ms);
  EXPECT_EQ(runs, 1);
  // A fired one-shot has left the table, so Remove finds nothing.
  EXPECT_FALSE(queue_->Remove(timer, CTimerQueue::Wait::kNoWait));
}

TEST_F(TimerQueueTest, PeriodicRunsUntilRemoved) {
  std::atomic<int> runs{0};
  std::promise<void> third_run;
  std::future<void> three = third_run.get_future();
  const TimerHandle timer = queue_->AddPeriodic(1, 2, [&] {
    if (++runs == 3) third_run.set_value();
  });
  ASSERT_TRUE(Ready(three));

  // Waiting for the callback means no run is in progress once Remove returns, so the count is
  // stable.
  EXPECT_TRUE(queue_->Remove(timer, CTimerQueue::Wait::kForCallback));
  const int runs_at_removal = runs;
  LetTimersDueBeforeRun(20ms);
  EXPECT_EQ(runs, runs_at_removal);
}

TEST_F(TimerQueueTest, PendingTimerRemovedWithoutWaitingNeverRuns) {
  std::atomic<bool> ran{false};
  const TimerHandle timer = queue_->AddOneShot(10, [&] { ran = true; });
  // The first removal of a pending timer reports true, and the second finds it erased.
  EXPECT_TRUE(queue_->Remove(timer, CTimerQueue::Wait::kNoWait));
  EXPECT_FALSE(queue_->Remove(timer, CTimerQueue::Wait::kNoWait));
  LetTimersDueBeforeRun(50ms);
  EXPECT_FALSE(ran);
}

TEST_F(TimerQueueTest, RemovalWithWaitingFromItsOwnCallbackReturns) {
  std::promise<TimerHandle> handle;
  std::shared_future<TimerHandle> own = handle.get_future().share();
  std::atomic<int> runs{0};
  std::atomic<bool> removed{false};
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  // The handle reaches the callback through a shared_future because the 1 ms expiry may come
  // before AddPeriodic returns; own.get() blocks until it is set.
  handle.set_value(queue_->AddPeriodic(1, 1, [&] {
    // The guard keeps any later run from setting the promise a second time.
    if (++runs > 1) return;
    removed = queue_->Remove(own.get(), CTimerQueue::Wait::kForCallback);
    returned.set_value();
  }));

  ASSERT_TRUE(Ready(done));
  EXPECT_TRUE(removed);
  LetTimersDueBeforeRun(20ms);
  EXPECT_EQ(runs, 1);
}

// A callback that blocks until told, so that tests can act while it runs.
struct RunningCallback {
  std::promise<void> started;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};

  TimerCallback Body() {
    return [this] {
      started.set_value();
      released.wait();
      std::this_thread::sleep_for(30ms);  // so that a waiter that did not wait sees it
      finished = true;
    };
  }
};

TEST_F(TimerQueueTest, RemovalWaitsForRunningCallbackOnlyWhenAskedTo) {
  RunningCallback running;
  std::future<void> started = running.started.get_future();
  const TimerHandle timer = queue_->AddOneShot(1, running.Body());
  ASSERT_TRUE(Ready(started));

  // Without waiting: returns while the callback is still blocked.
  auto no_wait = std::async(std::launch::async, [&] {
    return queue_->Remove(timer, CTimerQueue::Wait::kNoWait);
  });
  ASSERT_EQ(no_wait.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(no_wait.get());

  // With waiting: returns only after the callback has returned.
  auto waited = std::async(std::launch::async, [&] {
    queue_->Remove(timer, CTimerQueue::Wait::kForCallback);
    // Because the callback sleeps 30 ms before setting finished, this reads true only if Remove
    // waited for the callback to return.
    return running.finished.load();
  });
  running.release.set_value();
  ASSERT_EQ(waited.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(waited.get());
}

TEST_F(TimerQueueTest, DestroyedQueueWaitsForRunningCallback) {
  RunningCallback running;
  std::future<void> started = running.started.get_future();
  queue_->AddOneShot(1, running.Body());
  std::atomic<bool> other_ran{false};
  // Due far in the future, so it is still pending when the queue is destroyed and must be
  // cancelled.
  queue_->AddOneShot(10000, [&] { other_ran = true; });
  ASSERT_TRUE(Ready(started));

  running.release.set_value();
  queue_.reset();
  // The destructor waited for the running callback to return.
  EXPECT_TRUE(running.finished);
  EXPECT_FALSE(other_ran);
}

TEST_F(TimerQueueTest, ThrowingCallbackLeavesQueueWorking) {
  queue_->AddOneShot(1, [] { throw std::runtime_error("boom"); });
  queue_->AddOneShot(2, [] { throw 42; });
  // Reaching the later one-shot shows both throwing callbacks were caught and the io threads still
  // run.
  LetTimersDueBeforeRun(20ms);
}

TEST_F(TimerQueueTest, EmptyCallbackAndUnknownHandleAreRefused) {
  EXPECT_EQ(queue_->AddOneShot(1, TimerCallback()), kNoTimer);
  // Handles are counted up from kNoTimer, so it names no timer.
  EXPECT_FALSE(queue_->Remove(kNoTimer, CTimerQueue::Wait::kForCallback));
  EXPECT_FALSE(queue_->Remove(12345, CTimerQueue::Wait::kNoWait));
}

TEST(TimerQueueHolderTest, CreatesOnceAndDeletes) {
  asio::io_context io;
  // The holder is process-wide, so this test relies on no other test having left it set.
  ASSERT_EQ(GetTimerQueue(), nullptr);
  CreateTimerQueueHolder(io);
  CTimerQueue* first = GetTimerQueue();
  ASSERT_NE(first, nullptr);
  CreateTimerQueueHolder(io);
  EXPECT_EQ(GetTimerQueue(), first);
  DeleteTimerQueueHolder();
  EXPECT_EQ(GetTimerQueue(), nullptr);
}

}  // namespace
}  // namespace ZORAD
